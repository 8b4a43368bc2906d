#pragma once

// Low-frequency oscillators of the lighting core and of the oscillator modules: plain
// value classes that turn a shape, level, symmetry and rate into control values, and
// the process-wide speed factor and clock sync they follow. They take no lock; the
// owner serialises setters against the thread that advances and reads them (the
// universe does that with dmxLock, the modules run both on the audio thread).

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace velta
{

// Shapes of WavetableLfo::setShape. Any other index builds nothing.
enum LfoShape
{
    lfoSine = 0,
    lfoSquare = 1,
    lfoTriangle = 2,
    lfoSawUp = 3,
    lfoSawDown = 4
};

// Base value under the shape, from the level L: 0 gives 0 (0..L), 1 gives 0.5 - L/2
// (centred on 0.5), 2 gives 1 - L (hanging from 1); anything else gives 0.
using LfoPolarity = int;

// Process-wide: every WavetableLfo advance and clock sync runs this many times as fast.
// Written by the universe's timer from "Master Speed", read by the audio thread. Any thread.
class LfoSpeedFactor
{
public:
    // A factor that is not finite, or below 0, is ignored.
    void set (float factor) noexcept;
    float get() const noexcept { return factor.load (std::memory_order_relaxed); }

private:
    std::atomic<float> factor { 1.0f };
};

inline LfoSpeedFactor lfoSpeedFactor;

// Process-wide: while on, WavetableLfo::syncToClock derives the phase from the global
// clock. A universe takes the plug-in setting "syncPlugin" when it is built; the value
// read last is remembered, so that a missing key keeps it (on before any read). A host
// link turns it off until the next universe is built. Any thread.
class LfoClockSync
{
public:
    void set (bool on) noexcept { sync.store (on, std::memory_order_relaxed); }
    bool get() const noexcept { return sync.load (std::memory_order_relaxed); }

    // The setting's integer, or nothing when the settings lack the key: sync is on for 1.
    void takeSetting (std::optional<int> syncPlugin) noexcept
    {
        if (syncPlugin.has_value())
            remembered.store (*syncPlugin == 1, std::memory_order_relaxed);
        set (remembered.load (std::memory_order_relaxed));
    }

private:
    std::atomic<bool> sync { true };
    std::atomic<bool> remembered { true };
};

inline LfoClockSync lfoClockSync;

// Maps a 0..1 module parameter onto the five shapes: 4 for 1.0, else v x 5 truncated,
// kept within 0..4.
int shapeFromValue (double v);

//==============================================================================
// One cycle of a shape in a single-precision table read at a floating phase. The
// table is sized to the length in use; the band-limited ramp tables exist only once
// band-limiting has been switched on.
class WavetableLfo
{
public:
    static constexpr int maxTableLength = 8000;
    static constexpr int bandTableLength = 1024;
    static constexpr int numBands = 9;

    // tableLength lets an owner that plays short tables build them at that size at
    // once (the universe uses 500); it acts like setTableLength right after building.
    WavetableLfo (LfoPolarity polarity, float outputScale, float sampleRate, float frequency, float level,
                  int tableLength = maxTableLength);

    // settings (each recomputes or rebuilds only when the value changes)
    void setSampleRate (float rate);
    void setFrequency (float hz);        // non-finite or not above 0: ignored
    void setPeriod (float samples);      // non-finite or not above 0: ignored
    void setLevel (float level);         // non-finite: ignored
    void setShape (int shape);
    void setSymmetry (double symmetry);  // clamped to 0..1; NaN ignored
    // The three above at once, with the same guards and one rebuild at most. With a
    // prebuilt oscillator of the same kind (length, polarity, scale) that already holds
    // these settings, its entries are copied instead of computed.
    void setTableSettings (int shape, float level, double symmetry, const WavetableLfo* prebuilt = nullptr);
    void setInterpolate (bool on);
    // Band-limited ramps: sets the table length to 1024 and rebuilds.
    void setBandLimited (bool on);
    // Makes the band tables and the sums they are built from, so that a later switch
    // to band-limiting allocates nothing and computes only the scaling. Message thread.
    void prepareBandLimiting();
    // Below 8000 (at least 1, at most 1024 while band-limited): phase 0 and a rebuild;
    // 8000 and more are ignored. May allocate when the table grows.
    void setTableLength (int length);
    void buildTable();

    // phase
    void setPhaseOffset (float offset);  // |x| modulo 1; non-finite counts as 0
    void resetPhase();
    // Re-derives the phase from the global clock while lfoClockSync is on, or always
    // with force.
    void syncToClock (bool force);
    // The same from a given clock count (the global clock's, or a test's).
    void syncToCount (uint32_t clockCount, bool force);
    // Audio thread.
    void advance (int samples);
    float wrapPhase (float phase) const;
    float getValue() const;

    // read-back
    float getFrequency() const { return frequency; }
    float getSampleRate() const { return sampleRate; }
    float getSamplesPerCycle() const { return samplesPerCycle; }
    float getPhaseIncrement() const { return phaseIncrement; }
    float getPhase() const { return phase; }
    float getPhaseOffset() const { return phaseOffset; }
    float getLevel() const { return level; }
    double getSymmetry() const { return symmetry; }
    int getShape() const { return shape; }
    int getBand() const { return band; }
    int getTableLength() const { return tableLength; }
    bool isInterpolating() const { return interpolate; }
    bool isBandLimited() const { return bandLimited; }
    float getTableEntry (int index) const;
    float getBandTableEntry (int bandIndex, int index) const;

private:
    void recomputeIncrement();
    void resizeTable (int length);
    void buildBandLimitedRamp();
    float baseValue() const;

    std::vector<float> table;
    std::unique_ptr<float[]> bandTables;  // numBands x bandTableLength, once needed
    int band = 0;
    float level = 0.0f;
    double symmetry = 0.5;
    float outputScale = 1.0f;
    float phaseOffset = 0.0f;
    float frequency = 0.0f;
    float phaseIncrement = 0.0f;
    float phase = 0.0f;
    float sampleRate = 44100.0f;
    float samplesPerCycle = 0.0f;
    int tableLength = maxTableLength;
    LfoPolarity polarity = 0;
    int shape = lfoSine;
    bool interpolate = false;
    bool bandLimited = false;
};

//==============================================================================
// One cycle in a double-precision table of up to 8000 entries, stepped one entry per
// whole number of samples; pulse and ramps have short linear edges. Used by the
// oscillator modules, one per module; the table is allocated once at full size since
// its length follows the frequency on the audio thread.
class CycleTableLfo
{
public:
    static constexpr int maxTableLength = 8000;

    CycleTableLfo (double outputScale, double sampleRate, double frequency, double level);

    // Retunes the table for the frequency at the new rate; non-finite or not above 0:
    // ignored.
    void setSampleRate (double rate);
    void setFrequency (double hz);       // non-finite or not above 0: ignored
    void setPeriod (double samples);     // non-finite or not above 0: ignored
    void setShape (int shape);
    void setLevel (double level);        // non-finite: ignored
    // Edges of one entry; takes effect at the next build.
    void setEdgeLength();
    void setPhaseOffset (double offset); // clamped to 0..1
    void resetPhase();
    void buildTable();

    // Audio thread: one sample on; true when the index moved.
    bool advance() noexcept
    {
        sampleCounter += 1.0;
        if (sampleCounter < stepLength)
            return false;

        index = index + 1 >= tableLength ? 0 : index + 1;
        sampleCounter -= stepLength;
        return true;
    }

    double getValue() const noexcept
    {
        return table[(size_t) (index < 0 ? 0 : (index >= tableLength ? tableLength - 1 : index))];
    }

    int getTableLength() const { return tableLength; }
    double getStepLength() const { return stepLength; }
    double getSampleCounter() const { return sampleCounter; }
    double getSampleRate() const { return sampleRate; }
    int getIndex() const { return index; }
    int getShape() const { return shape; }
    double getTableEntry (int i) const;
    float getFrequency() const { return frequency; }
    unsigned getEdgeLength() const { return edgeLength; }

private:
    void tune (double hz);

    std::vector<double> table;
    double level = 0.0;
    double sampleCounter = 0.0;
    double stepLength = 1.0;
    double symmetry = 0.5;
    double outputScale = 1.0;
    double phaseOffset = 0.0;
    float frequency = 0.0f;
    int index = 0;
    double sampleRate = 44100.0;
    int tableLength = maxTableLength;
    int polarity = 2;
    int shape = 0;
    unsigned edgeLength = 0;
};

} // namespace velta
