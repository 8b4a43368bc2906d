// WavetableLfo, the speed factor and the shape mapping (declared in TableOscillators.h).

#include "engine/dsp/TableOscillators.h"

#include "engine/model/GlobalClock.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace velta
{

namespace
{
constexpr double pi = 3.14159265358979323846;

// The notes C1 to C9: a frequency at or above threshold k is in band k + 1.
constexpr std::array<float, WavetableLfo::numBands> bandThresholds {
    32.7032f, 65.4064f, 130.8128f, 261.6256f, 523.2512f, 1046.5023f, 2093.0046f, 4186.0093f, 8372.0186f
};

// Highest harmonic of each band's ramp, as a fraction of the table length.
constexpr std::array<float, WavetableLfo::numBands> bandCutoffs {
    0.37f, 0.23f, 0.17f, 0.09f, 0.06f, 0.03f, 0.015f, 0.008f, 0.0035f
};

// Weight of the ramp's harmonics and of the summed ramp.
constexpr double rampWeight = 0.571;

// Index of a phase into a table of the given length, never outside it.
int tableIndex (float phase, int length)
{
    if (! (phase >= 0.0f))
        return 0;
    if (phase >= static_cast<float> (length))
        return length - 1;
    return std::min (static_cast<int> (phase), length - 1);
}

bool isUsableRate (double value)
{
    return std::isfinite (value) && value > 0.0;
}

// std::fmod (count, cycle) for a whole count, without fmod's long division. Where the
// cycle is at least 1 and far below 2^53, count and cycle are whole multiples of the
// cycle's last bit, and so is count - q x cycle for the quotient q read off the rounded
// division (the true one or one above): that difference fits a double, so the fused
// multiply-add gives it exactly, and a quotient one too high is mended by one exact
// addition. Elsewhere fmod itself answers.
double remainderOfCount (uint32_t count, double cycle)
{
    const auto x = static_cast<double> (count);
    if (! (cycle >= 1.0 && cycle < 0x1p50))
        return std::fmod (x, cycle);

    const double q = std::trunc (x / cycle);
    const double r = std::fma (-q, cycle, x);
    return r < 0.0 ? r + cycle : r;
}

// The unscaled ramp sums of the nine bands for a table of n entries: entry j of band
// i is sum over k (while cutoff > k / n) of cos(2 pi k / n) x (0.571 / k) x sin(2 pi k j / n).
void computeRampSums (int n, double* sums)
{
    for (int i = 0; i < WavetableLfo::numBands; ++i)
    {
        const double cutoff = bandCutoffs[(size_t) i];
        double* out = sums + (size_t) i * (size_t) n;

        for (int j = 0; j < n; ++j)
        {
            double sum = 0.0;
            for (int k = 1; cutoff > static_cast<double> (k) / n; ++k)
                sum += std::cos (2.0 * pi * k / n) * (rampWeight / k) * std::sin (2.0 * pi * k * j / n);
            out[j] = sum;
        }
    }
}

// The sums depend only on the table length, which is 1024 in band-limited mode, so
// every oscillator of the process shares one copy, computed on first use.
const double* sharedRampSums()
{
    static const std::vector<double> sums = [] {
        std::vector<double> s ((size_t) WavetableLfo::numBands * WavetableLfo::bandTableLength);
        computeRampSums (WavetableLfo::bandTableLength, s.data());
        return s;
    }();
    return sums.data();
}

// The curve of the triangle and the ramps: slow start below symmetry 0.5, fast start
// from 0.5 on, with a steeper bend the farther the symmetry is from 0.5.
struct ShapeCurve
{
    explicit ShapeCurve (float s)
        : slowStart (s < 0.5f),
          exponent (slowStart ? 1.0f + 12.0f * (0.5f - s) : 1.0f + 12.0f * (s - 0.5f))
    {
    }

    float operator() (float x) const
    {
        return slowStart ? std::pow (x, exponent) : 1.0f - std::pow (1.0f - x, exponent);
    }

    bool slowStart;
    float exponent;
};
} // namespace

void LfoSpeedFactor::set (float value) noexcept
{
    if (std::isfinite (value) && value >= 0.0f)
        factor.store (value, std::memory_order_relaxed);
}

int shapeFromValue (double v)
{
    if (v == 1.0)
        return lfoSawDown;
    if (! (v > 0.0))
        return lfoSine;
    if (v >= 1.0)
        return lfoSawDown;
    return std::min (static_cast<int> (v * 5.0), static_cast<int> (lfoSawDown));
}

//==============================================================================
WavetableLfo::WavetableLfo (LfoPolarity polarityToUse, float scale, float rate, float hz, float levelToUse,
                            int length)
    : level (std::isfinite (levelToUse) ? levelToUse : 0.0f),
      outputScale (scale),
      sampleRate (isUsableRate (rate) ? rate : 44100.0f),
      tableLength (std::clamp (length, 1, maxTableLength)),
      polarity (polarityToUse)
{
    table.assign ((size_t) tableLength, 0.0f);
    setFrequency (hz);
    buildTable();
}

float WavetableLfo::baseValue() const
{
    switch (polarity)
    {
        case 1: return 0.5f - level / 2.0f;
        case 2: return 1.0f - level;
        default: return 0.0f;
    }
}

void WavetableLfo::recomputeIncrement()
{
    phaseIncrement = static_cast<float> (tableLength) / sampleRate * frequency;
}

void WavetableLfo::resizeTable (int length)
{
    tableLength = length;
    if (table.size() < (size_t) length)
        table.resize ((size_t) length, 0.0f);
}

void WavetableLfo::setSampleRate (float rate)
{
    if (rate == sampleRate || ! isUsableRate (rate))
        return;

    sampleRate = rate;
    if (frequency > 0.0f)
    {
        samplesPerCycle = sampleRate / frequency;
        recomputeIncrement();
    }
}

void WavetableLfo::setFrequency (float hz)
{
    if (hz == frequency || ! isUsableRate (hz))
        return;

    frequency = hz;
    samplesPerCycle = sampleRate / frequency;
    recomputeIncrement();

    band = numBands - 1;
    for (int i = 0; i < numBands; ++i)
    {
        if (bandThresholds[(size_t) i] > hz)
        {
            band = i;
            break;
        }
    }
}

void WavetableLfo::setPeriod (float samples)
{
    if (! isUsableRate (samples))
        return;
    setFrequency (sampleRate / samples);
}

void WavetableLfo::setLevel (float newLevel)
{
    if (newLevel == level || ! std::isfinite (newLevel))
        return;
    level = newLevel;
    buildTable();
}

void WavetableLfo::setShape (int newShape)
{
    if (newShape == shape)
        return;
    shape = newShape;
    buildTable();
}

void WavetableLfo::setSymmetry (double newSymmetry)
{
    if (newSymmetry == symmetry || std::isnan (newSymmetry))
        return;
    symmetry = std::clamp (newSymmetry, 0.0, 1.0);
    buildTable();
}

void WavetableLfo::setTableSettings (int newShape, float newLevel, double newSymmetry, const WavetableLfo* prebuilt)
{
    bool changed = false;
    if (newShape != shape)
    {
        shape = newShape;
        changed = true;
    }
    if (newLevel != level && std::isfinite (newLevel))
    {
        level = newLevel;
        changed = true;
    }
    if (newSymmetry != symmetry && ! std::isnan (newSymmetry))
    {
        symmetry = std::clamp (newSymmetry, 0.0, 1.0);
        changed = true;
    }
    if (! changed)
        return;

    // Unknown shapes keep their entries and the band-limited ramp has tables of its own:
    // only plain known shapes are copied.
    const bool copyable = prebuilt != nullptr && shape >= lfoSine && shape <= lfoSawDown && ! bandLimited
                       && ! prebuilt->bandLimited && prebuilt->shape == shape && prebuilt->level == level
                       && prebuilt->symmetry == symmetry && prebuilt->tableLength == tableLength
                       && prebuilt->polarity == polarity && prebuilt->outputScale == outputScale;
    if (copyable)
        std::copy (prebuilt->table.begin(), prebuilt->table.begin() + tableLength, table.begin());
    else
        buildTable();
}

void WavetableLfo::setInterpolate (bool on)
{
    interpolate = on;
}

void WavetableLfo::setBandLimited (bool on)
{
    if (on == bandLimited)
        return;

    resizeTable (bandTableLength);
    phase = 0.0f;
    recomputeIncrement();
    buildTable();
    bandLimited = on;
    buildTable();
}

void WavetableLfo::setTableLength (int length)
{
    if (length >= maxTableLength)
        return;

    length = std::max (length, 1);
    if (bandLimited)
        length = std::min (length, static_cast<int> (bandTableLength));

    resizeTable (length);
    phase = 0.0f;
    recomputeIncrement();
    buildTable();
}

void WavetableLfo::setPhaseOffset (float offset)
{
    float a = std::fmod (std::fabs (offset), 1.0f);
    if (! std::isfinite (a))
        a = 0.0f;
    if (a == phaseOffset)
        return;

    phase = wrapPhase (phase + (a - phaseOffset) * static_cast<float> (tableLength - 1));
    phaseOffset = a;
}

void WavetableLfo::resetPhase()
{
    phase = wrapPhase (static_cast<float> (tableLength - 1) * phaseOffset);
}

void WavetableLfo::syncToClock (bool force)
{
    if (! force && ! lfoClockSync.get())
        return;
    syncToCount (GlobalClock::instance().getSampleCount(), force);
}

void WavetableLfo::syncToCount (uint32_t clockCount, bool force)
{
    if (! force && ! lfoClockSync.get())
        return;

    const float speed = lfoSpeedFactor.get();
    const double cycle = static_cast<double> (samplesPerCycle) / static_cast<double> (speed);
    const double elapsed = std::trunc (remainderOfCount (clockCount, cycle));

    const double newPhase = elapsed * static_cast<double> (speed * phaseIncrement)
                          + static_cast<double> (static_cast<float> (tableLength - 1) * phaseOffset);
    phase = wrapPhase (static_cast<float> (newPhase));
}

void WavetableLfo::advance (int samples)
{
    const float speed = lfoSpeedFactor.get();
    phase = wrapPhase (phase + speed * phaseIncrement * static_cast<float> (samples));
}

float WavetableLfo::wrapPhase (float value) const
{
    const auto length = static_cast<float> (tableLength);
    // A step of less than a cycle leaves at most one length to take off, which is exact
    // here, as fmod's answer is (NaN fails the test).
    if (value >= 0.0f && value < 2.0f * length)
        return value < length ? value : value - length;

    if (! std::isfinite (value))
        return 0.0f;

    float wrapped = std::fmod (value, length);
    if (wrapped < 0.0f)
        wrapped += length;
    // A tiny negative value plus the length can round up to the length itself.
    if (wrapped >= length)
        wrapped = 0.0f;
    return wrapped;
}

float WavetableLfo::getValue() const
{
    const int i = tableIndex (phase, tableLength);

    // Band-limiting applies to the ramp, the only shape with band tables.
    if (bandLimited && shape == lfoSawUp && bandTables != nullptr)
        return bandTables[(size_t) band * bandTableLength + (size_t) std::min (i, bandTableLength - 1)];

    if (! interpolate)
        return table[(size_t) i];

    const float r = phase - static_cast<float> (i);
    const int j = i + 1 >= tableLength ? 0 : i + 1;
    return (1.0f - r) * table[(size_t) i] + r * table[(size_t) j];
}

float WavetableLfo::getTableEntry (int i) const
{
    return i >= 0 && i < tableLength ? table[(size_t) i] : 0.0f;
}

float WavetableLfo::getBandTableEntry (int bandIndex, int i) const
{
    if (bandTables == nullptr || bandIndex < 0 || bandIndex >= numBands || i < 0 || i >= bandTableLength)
        return 0.0f;
    return bandTables[(size_t) bandIndex * bandTableLength + (size_t) i];
}

void WavetableLfo::prepareBandLimiting()
{
    if (bandTables == nullptr)
        bandTables = std::make_unique<float[]> ((size_t) numBands * bandTableLength);
    sharedRampSums();
}

void WavetableLfo::buildBandLimitedRamp()
{
    if (bandTables == nullptr)
        bandTables = std::make_unique<float[]> ((size_t) numBands * bandTableLength);

    const int n = tableLength;
    std::vector<double> ownSums;
    const double* sums = nullptr;
    if (n == bandTableLength)
    {
        sums = sharedRampSums();
    }
    else
    {
        ownSums.resize ((size_t) numBands * (size_t) n);
        computeRampSums (n, ownSums.data());
        sums = ownSums.data();
    }

    const double l = level;
    const double b = baseValue();
    // Built on the audio thread by the oscillator modules: no report of each band's
    // range is written anywhere.
    for (int i = 0; i < numBands; ++i)
    {
        float* out = bandTables.get() + (size_t) i * bandTableLength;
        const double* in = sums + (size_t) i * (size_t) n;

        for (int j = 0; j < n; ++j)
            out[j] = static_cast<float> (in[j] * rampWeight * l + b);
    }
}

void WavetableLfo::buildTable()
{
    const int n = tableLength;
    const auto s = static_cast<float> (symmetry);
    const float l = level;
    const float b = baseValue();
    float* t = table.data();

    if (shape == lfoSawUp && bandLimited)
    {
        buildBandLimitedRamp();
        return;
    }

    if (shape < lfoSine || shape > lfoSawDown)
    {
        // Unknown shapes keep the previous entries; only the scale applies.
    }
    else if (l == 0.0f)
    {
        // Every shape is base + level x (a finite value), so a silent oscillator is its
        // base throughout; this keeps a new universe's 1024 oscillators cheap to build.
        std::fill (t, t + n, b);
    }
    else if (shape == lfoSine)
    {
        const int m = static_cast<int> (static_cast<float> (n) * s);
        for (int i = 0; i < m; ++i)
            t[i] = static_cast<float> ((std::sin (pi * i / (static_cast<double> (n) * s) + pi / 2.0) + 1.0) / 2.0 * l + b);
        for (int k = 0; k < n - m; ++k)
            t[m + k] = static_cast<float> ((std::sin (pi * k / ((1.0 - s) * n) + 3.0 * pi / 2.0) + 1.0) / 2.0 * l + b);
    }
    else if (shape == lfoSquare)
    {
        const int m = std::min (static_cast<int> (static_cast<float> (n) * s), n);
        std::fill (t, t + m, l + b);
        std::fill (t + m, t + n, b);
    }
    else
    {
        const ShapeCurve curve (s);
        const auto fn = static_cast<float> (n);

        if (shape == lfoTriangle)
        {
            const int h = static_cast<int> (fn * 0.5f);
            for (int i = 0; i < h; ++i)
                t[i] = curve (static_cast<float> (i) / static_cast<float> (h)) * l + b;
            const int rest = n - h;
            for (int k = rest - 1, j = h; k >= 0; --k, ++j)
                t[j] = curve (static_cast<float> (k) / static_cast<float> (rest)) * l + b;
        }
        else if (shape == lfoSawUp)
        {
            for (int i = 0; i < n; ++i)
                t[i] = curve (static_cast<float> (i) / fn) * l + b;
        }
        else
        {
            for (int j = 0; j < n; ++j)
                t[j] = curve (static_cast<float> (n - 1 - j) / fn) * l + b;
        }
    }

    if (outputScale != 1.0f)
        for (int i = 0; i < n; ++i)
            t[i] *= outputScale;
}

} // namespace velta
