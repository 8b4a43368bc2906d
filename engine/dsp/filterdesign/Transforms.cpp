#include "engine/dsp/filterdesign/Transforms.h"

#include <cmath>

namespace velta::Dsp
{

namespace
{
    constexpr double pi = 3.14159265358979323846;

    // The analog frequency that the bilinear transform maps onto f (fraction of the rate).
    double prewarp (double f) { return std::tan (pi * f); }

    Complex bilinear (Complex s) { return (1.0 + s) / (1.0 - s); }

    bool isReal (Complex pole) { return pole.imag() == 0.0; }

    int stagesForBand (const AnalogPrototype& prototype)
    {
        // Each pole pair of the prototype becomes two sections, its real pole one.
        return prototype.order;
    }

    bool finish (Cascade& work, double omega, double gain, Cascade& out)
    {
        if (! work.normaliseAt (omega, gain) || ! work.isFinite())
            return false;
        out = work;
        return true;
    }

    // Roots of s^2 - b s + c = 0, the analog band transform of one prototype pole.
    void bandRoots (Complex b, double c, Complex& s1, Complex& s2)
    {
        const Complex root = std::sqrt (b * b - 4.0 * c);
        s1 = (b + root) * 0.5;
        s2 = (b - root) * 0.5;
    }

    // Band-pass and band-stop share the pole mapping; only b and the zeros differ.
    template <typename BOfPole>
    bool bandToDigital (const AnalogPrototype& prototype, double centreSquared, BOfPole bOfPole,
                        Complex zero1, Complex zero2, Cascade& work)
    {
        if (stagesForBand (prototype) > maxStages)
            return false;

        work.numStages = 0;
        for (int i = 0; i < prototype.numPoles; ++i)
        {
            const Complex p = prototype.poles[(size_t) i];
            Complex s1, s2;
            bandRoots (bOfPole (p), centreSquared, s1, s2);

            if (isReal (p))
            {
                // The two roots are real or each other's conjugate: one real section.
                work.stages[(size_t) work.numStages++] = sectionFromRoots (bilinear (s1), bilinear (s2), zero1, zero2);
            }
            else
            {
                // The conjugate prototype pole gives the conjugates of s1 and s2.
                const Complex z1 = bilinear (s1);
                const Complex z2 = bilinear (s2);
                work.stages[(size_t) work.numStages++] = sectionFromRoots (z1, std::conj (z1), zero1, zero2);
                work.stages[(size_t) work.numStages++] = sectionFromRoots (z2, std::conj (z2), zero1, zero2);
            }
        }
        return true;
    }
} // namespace

bool lowPassToDigital (const AnalogPrototype& prototype, double cutoff, Cascade& out)
{
    const double wc = prewarp (cutoff);
    Cascade work;
    for (int i = 0; i < prototype.numPoles; ++i)
    {
        const Complex p = prototype.poles[(size_t) i];
        const Complex z = bilinear (p * wc);

        // The zeros at infinity land on Nyquist.
        work.stages[(size_t) work.numStages++] = isReal (p) ? firstOrderSection (z.real(), -1.0)
                                                            : sectionFromRoots (z, std::conj (z), -1.0, -1.0);
    }
    return finish (work, 0.0, prototype.dcGain, out);
}

bool highPassToDigital (const AnalogPrototype& prototype, double cutoff, Cascade& out)
{
    // s -> wc / s: the poles invert, the zeros at infinity move to DC.
    const double wc = prewarp (cutoff);
    Cascade work;
    for (int i = 0; i < prototype.numPoles; ++i)
    {
        const Complex p = prototype.poles[(size_t) i];
        const Complex z = bilinear (wc / p);
        work.stages[(size_t) work.numStages++] = isReal (p) ? firstOrderSection (z.real(), 1.0)
                                                            : sectionFromRoots (z, std::conj (z), 1.0, 1.0);
    }
    return finish (work, pi, prototype.dcGain, out);
}

bool bandPassToDigital (const AnalogPrototype& prototype, double lowEdge, double highEdge, Cascade& out)
{
    // s -> (s^2 + w0^2) / (B s) with w0^2 = wl wh and B = wh - wl: the prototype's -3 dB
    // (or ripple-edge) points land on the prewarped edges. Each pole p gives the roots of
    // s^2 - p B s + w0^2; zeros at DC and at Nyquist.
    const double wl = prewarp (lowEdge);
    const double wh = prewarp (highEdge);
    const double bandwidth = wh - wl;
    const double centreSquared = wl * wh;

    Cascade work;
    if (! bandToDigital (prototype, centreSquared, [bandwidth] (Complex p) { return p * bandwidth; },
                         1.0, -1.0, work))
        return false;

    return finish (work, 2.0 * std::atan (std::sqrt (centreSquared)), prototype.dcGain, out);
}

bool bandStopToDigital (const AnalogPrototype& prototype, double lowEdge, double highEdge, Cascade& out)
{
    // s -> B s / (s^2 + w0^2): each pole p gives the roots of s^2 - (B / p) s + w0^2; the
    // zeros sit at +-j w0, on the unit circle at the centre.
    const double wl = prewarp (lowEdge);
    const double wh = prewarp (highEdge);
    const double bandwidth = wh - wl;
    const double centreSquared = wl * wh;
    const Complex notch = std::polar (1.0, 2.0 * std::atan (std::sqrt (centreSquared)));

    Cascade work;
    if (! bandToDigital (prototype, centreSquared, [bandwidth] (Complex p) { return bandwidth / p; },
                         notch, std::conj (notch), work))
        return false;

    return finish (work, 0.0, prototype.dcGain, out);
}

} // namespace velta::Dsp
