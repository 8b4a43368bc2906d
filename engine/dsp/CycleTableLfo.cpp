// CycleTableLfo: the oscillator of one cycle in a double-precision table (declared in
// TableOscillators.h).

#include "engine/dsp/TableOscillators.h"

#include <algorithm>
#include <cmath>

namespace velta
{

namespace
{
constexpr double pi = 3.14159265358979323846;

// Shared guard for rates, frequencies and periods: NaN, infinities, zero and negatives all fail.
bool isUsableRate (double value)
{
    return std::isfinite (value) && value > 0.0;
}
} // namespace

CycleTableLfo::CycleTableLfo (double scale, double rate, double hz, double levelToUse)
    : table ((size_t) maxTableLength, 0.0),
      level (std::isfinite (levelToUse) ? levelToUse : 0.0),
      outputScale (scale),
      sampleRate (isUsableRate (rate) ? rate : 44100.0)
{
    // setFrequency builds only when it retunes. When hz is rejected, the frequency stays unchanged
    // and the table is built here, so it is not left all zeros.
    const float before = frequency;
    setFrequency (hz);
    if (frequency == before)
        buildTable();
}

void CycleTableLfo::setSampleRate (double rate)
{
    if (! isUsableRate (rate) || rate == sampleRate)
        return;

    sampleRate = rate;
    // Without a frequency yet there is nothing to retune; the rate waits for the first tune.
    if (frequency > 0.0f)
        tune (frequency);
}

void CycleTableLfo::setFrequency (double hz)
{
    // The comparison is at float precision, so an hz that rounds to the stored frequency leaves
    // the table alone.
    if (! isUsableRate (hz) || static_cast<float> (hz) == frequency)
        return;

    tune (hz);
}

void CycleTableLfo::tune (double hz)
{
    // Samples per cycle. 44100 / 10 gives 4410 entries at one sample each. 1 Hz gives 44100, which
    // exceeds the table, so all 8000 entries are used at 5.5125 samples each.
    const double cycle = sampleRate / hz;
    frequency = static_cast<float> (hz);

    if (cycle < maxTableLength)
    {
        // A frequency above the sample rate gives a cycle under one sample; the length stays at
        // least 1.
        tableLength = std::max (static_cast<int> (cycle), 1);
        stepLength = 1.0;
    }
    else
    {
        tableLength = maxTableLength;
        stepLength = sampleRate / (hz * maxTableLength);
    }
    buildTable();
}

void CycleTableLfo::setPeriod (double samples)
{
    if (! isUsableRate (samples))
        return;

    // This never grows the table. A shorter period cuts the table down to the period, and a longer
    // one stretches the step: 16000 samples over 8000 entries gives 2.
    if (tableLength > samples)
    {
        tableLength = std::max (static_cast<int> (samples), 1);
        buildTable();
        stepLength = 1.0;
    }
    else
    {
        stepLength = samples / tableLength;
    }
}

void CycleTableLfo::setShape (int newShape)
{
    if (newShape == shape)
        return;
    shape = newShape;
    buildTable();
}

void CycleTableLfo::setLevel (double newLevel)
{
    if (newLevel == level || ! std::isfinite (newLevel))
        return;
    level = newLevel;
    buildTable();
}

void CycleTableLfo::setEdgeLength()
{
    edgeLength = 1;
}

void CycleTableLfo::setPhaseOffset (double offset)
{
    // NaN is mapped to 0 before the check, since NaN would compare unequal on every call and reset
    // the phase each time.
    offset = std::isnan (offset) ? 0.0 : std::clamp (offset, 0.0, 1.0);
    if (offset == phaseOffset)
        return;

    phaseOffset = offset;
    resetPhase();
}

void CycleTableLfo::resetPhase()
{
    sampleCounter = 0.0;
    // Offset 0.5 over 4410 entries starts at index 2204.
    index = static_cast<int> ((tableLength - 1) * phaseOffset);
}

double CycleTableLfo::getTableEntry (int i) const
{
    // Indexes outside the length in use read as 0, not as leftover entries.
    return i >= 0 && i < tableLength ? table[(size_t) i] : 0.0;
}

void CycleTableLfo::buildTable()
{
    const int n = tableLength;
    const double s = symmetry;
    const double l = level;
    // With level 0.4, polarity 2 gives base 0.6 (values 0.6..1.0), polarity 1 gives 0.3
    // (0.3..0.7), and any other polarity gives 0.
    const double b = polarity == 2 ? 1.0 - l : (polarity == 1 ? 0.5 - l / 2.0 : 0.0);
    const int e = static_cast<int> (edgeLength);
    double* t = table.data();

    // Writes past the table length are dropped: with a wide pulse the edges would
    // otherwise run over the end.
    int pos = 0;
    auto put = [&] (double v) {
        if (pos < n)
            t[pos] = v;
        ++pos;
    };

    switch (shape)
    {
        // Two half cosines: the first n x symmetry entries fall from l + b to b, and the rest rise
        // back. Symmetry 0.5 over 100 entries gives 50 falling and 50 rising.
        case 0:
        {
            const int m = static_cast<int> (n * s);
            for (int i = 0; i < m; ++i)
                put ((std::sin (pi * i / (n * s) + pi / 2.0) + 1.0) / 2.0 * l + b);
            for (int k = 0; k < n - m; ++k)
                put ((std::sin (pi * k / ((1.0 - s) * n) + 3.0 * pi / 2.0) + 1.0) / 2.0 * l + b);
            break;
        }
        case 1:
        {
            // n 100, symmetry 0.5 and edge 1 give 49 high entries, 1 falling edge, 49 low and 1
            // rising. A one-entry edge holds its start value.
            const int m = std::max (static_cast<int> (n * s - e), 0);
            for (int i = 0; i < m; ++i)
                put (l + b);
            for (int k = 0; k < e; ++k)
                put ((l + b) - l / e * k);
            for (int k = 0; k < n - 2 * e - m; ++k)
                put (b);
            for (int k = 0; k < e; ++k)
                put (l / e * k + b);
            break;
        }
        case 2:
        {
            // n 5 gives l + b, l + b - l/2, b, b + l/2, then the top.
            const int h = n / 2;
            for (int k = 0; k < h; ++k)
                put ((l + b) - k * l / h);
            for (int k = 0; k < h; ++k)
                put (k * l / h + b);
            // An odd length leaves one entry: the top, where the cycle starts again.
            if (pos < n)
                put (l + b);
            break;
        }
        case 3:
        {
            // Rises from b and stops one step short of the top, then falls over the edge; with
            // edge 0 it is a plain ramp.
            const int rise = n - e;
            for (int k = 0; k < rise; ++k)
                put (k * l / rise + b);
            for (int k = 0; k < e; ++k)
                put ((l + b) - k * l / e);
            break;
        }
        case 4:
        {
            const int fall = n - e;
            for (int k = 0; k < fall; ++k)
                put ((l + b) - k * l / fall);
            for (int k = 0; k < e; ++k)
                put (l / e * k + b);
            break;
        }
        default:
            break;
    }

    // A scale of exactly 1 skips the pass over the first n entries.
    if (outputScale != 1.0)
        for (int i = 0; i < n; ++i)
            t[i] *= outputScale;
}

} // namespace velta
