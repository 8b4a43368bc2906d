#pragma once

// Measures a filter's response the way a listener would: runs a sine (or DC, or the
// Nyquist alternation) through it in 64-sample blocks until it settles, then projects the
// output onto the sine and cosine over whole cycles. Also the analytic magnitudes of the
// analog prototypes under the bilinear transform, written from the textbook formulas,
// independently of the code under test.

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <random>
#include <vector>

namespace velta::test
{

constexpr double pi = 3.14159265358979323846;

inline double toDb (double gain) { return 20.0 * std::log10 (gain); }

// Repeatable white noise in -1..1.
inline std::vector<float> noise (int n, unsigned seed)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    std::vector<float> samples (static_cast<size_t> (n));
    for (auto& s : samples)
        s = uniform (generator);
    return samples;
}

// process (channels, numSamples) filters numChannels blocks in place.
using BlockProcessor = std::function<void (float* const*, int)>;

// Complex gain of every channel at frequency hz (0 for DC, rate / 2 for Nyquist).
inline std::vector<std::complex<double>> measureGains (const BlockProcessor& process, int numChannels,
                                                       double rate, double hz, int settleSamples = 16384)
{
    const bool dc = hz <= 0.0;
    const bool nyquist = hz >= rate * 0.5;
    const double omega = 2.0 * pi * hz / rate;

    // Whole cycles, at least 8192 samples, so the projections are orthogonal.
    int window = 1;
    if (! dc && ! nyquist)
    {
        const double period = rate / hz;
        const double cycles = std::max (1.0, std::ceil (8192.0 / period));
        window = (int) std::lround (cycles * period);
    }

    const int total = settleSamples + window;
    std::vector<std::vector<float>> signal ((size_t) numChannels, std::vector<float> ((size_t) total));
    for (int n = 0; n < total; ++n)
    {
        const float x = dc ? 1.0f : nyquist ? (n % 2 == 0 ? 1.0f : -1.0f) : (float) std::sin (omega * n);
        for (auto& channel : signal)
            channel[(size_t) n] = x;
    }

    std::vector<float*> pointers ((size_t) numChannels);
    for (int start = 0; start < total; start += 64)
    {
        const int count = std::min (64, total - start);
        for (int c = 0; c < numChannels; ++c)
            pointers[(size_t) c] = signal[(size_t) c].data() + start;
        process (pointers.data(), count);
    }

    std::vector<std::complex<double>> gains;
    for (const auto& channel : signal)
    {
        const double last = channel[(size_t) total - 1];
        if (dc)
            gains.emplace_back (last, 0.0);
        else if (nyquist)
            gains.emplace_back ((total - 1) % 2 == 0 ? last : -last, 0.0);
        else
        {
            double inPhase = 0.0, quadrature = 0.0;
            for (int n = settleSamples; n < total; ++n)
            {
                inPhase += channel[(size_t) n] * std::sin (omega * n);
                quadrature += channel[(size_t) n] * std::cos (omega * n);
            }
            gains.emplace_back (2.0 * inPhase / window, 2.0 * quadrature / window);
        }
    }
    return gains;
}

//==============================================================================
// Analytic magnitudes

enum class Prototype { bessel, butterworth, chebyshevI };
enum class Shape { lowPass, highPass, bandPass, bandStop };

// Magnitude of the normalised analog prototype at w rad/s (w >= 0, may be infinite).
inline double prototypeMagnitude (Prototype prototype, int order, double rippleDb, double w)
{
    if (std::isinf (w))
        return 0.0;

    switch (prototype)
    {
        case Prototype::butterworth:
            return 1.0 / std::sqrt (1.0 + std::pow (w, 2.0 * order));

        case Prototype::chebyshevI:
        {
            const double eps2 = std::pow (10.0, rippleDb / 10.0) - 1.0;
            const double t = w <= 1.0 ? std::cos (order * std::acos (w)) : std::cosh (order * std::acosh (w));
            return 1.0 / std::sqrt (1.0 + eps2 * t * t);
        }

        case Prototype::bessel:
        {
            if (order == 1)
                return 1.0 / std::sqrt (1.0 + w * w);

            // 3 / (s^2 + 3 s + 3) with its -3 dB point moved to 1 rad/s.
            const double w3dB = std::sqrt ((std::sqrt (45.0) - 3.0) / 2.0);
            const std::complex<double> s (0.0, w * w3dB);
            return std::abs (3.0 / (s * s + 3.0 * s + 3.0));
        }
    }
    return 0.0;
}

// Digital magnitude at hz of a design whose frequency is a cutoff (low/high-pass) or the
// centre of a band of width bandwidth (Hz), with prewarped edges.
inline double designMagnitude (Prototype prototype, Shape shape, int order, double rippleDb,
                               double rate, double frequency, double bandwidth, double hz)
{
    auto warp = [rate] (double f) { return std::tan (pi * f / rate); };
    const double omega = warp (hz);

    double w = 0.0;
    switch (shape)
    {
        case Shape::lowPass:  w = omega / warp (frequency); break;
        case Shape::highPass: w = hz <= 0.0 ? INFINITY : warp (frequency) / omega; break;
        case Shape::bandPass:
        case Shape::bandStop:
        {
            const double low = warp (frequency - bandwidth / 2.0);
            const double high = warp (frequency + bandwidth / 2.0);
            const double width = high - low;
            const double centre2 = low * high;
            const double bp = hz <= 0.0 ? INFINITY : std::abs ((omega * omega - centre2) / (omega * width));
            w = shape == Shape::bandPass ? bp : (bp == 0.0 ? INFINITY : 1.0 / bp);
            break;
        }
    }
    return prototypeMagnitude (prototype, order, rippleDb, w);
}

// The digital frequency (Hz) of a band's warped geometric centre.
inline double warpedCentre (double rate, double frequency, double bandwidth)
{
    const double low = std::tan (pi * (frequency - bandwidth / 2.0) / rate);
    const double high = std::tan (pi * (frequency + bandwidth / 2.0) / rate);
    return rate / pi * std::atan (std::sqrt (low * high));
}

} // namespace velta::test
