#pragma once

// The gain computer of the compressor and expander modules. Per sample, Sensor measures
// the moving RMS level of a detector signal; the static gain for that level comes from
// a table of 10000 entries (a compressor curve with a soft knee, or a downward-expander
// curve); the current gain moves towards it with separate falling and rising
// coefficients and a hold, and the audio is multiplied by it and by a make-up gain.
//
// Threads: the setters, updateTimes and the gain steps run on the audio thread;
// rebuildIfDirty runs on the message thread and fills the table the gain steps do not
// read, then hands it over through an atomic index (release, acquire). It writes a table
// only once the gain steps have moved on to the newest one, so no table is ever written
// while it is read, and a change that arrives meanwhile waits for the next rebuild.
// Construction and destruction on the message thread; nothing allocates afterwards.

#include "engine/model/RelaxedAtomic.h"

#include <array>
#include <atomic>
#include <vector>

namespace velta
{

// A moving-RMS detector over the last N samples (1 to 44100).
class Sensor
{
public:
    static constexpr int maxWindow = 44100;

    Sensor();
    virtual ~Sensor() = default;

    // A new window clears the detector; 0 or less gives 1, more than maxWindow gives
    // maxWindow; the same window changes nothing.
    void setWindow (int numSamples);
    int getWindow() const noexcept { return window; }

    // Takes the next sample and returns the RMS level of the window.
    float detect (float x) noexcept;

    // The detector's state in locals, for a loop of detect calls: begin, detect on the
    // run as often as needed, end writes it back.
    struct Run
    {
        float* ring;
        float sum;
        float reciprocal;
        int window;
        int writeIndex;
    };

    Run begin() noexcept { return { ring.data(), sum, reciprocal, window, writeIndex }; }
    void end (const Run& run) noexcept;
    static float detect (Run& run, float x) noexcept;

    // Forgets the signal; the window stays.
    void clear() noexcept;

    float getSum() const noexcept { return sum; }

private:
    int window = 10;
    float reciprocal = 0.1f;
    float sum = 0.0f;
    std::vector<float> ring;
    int writeIndex = 0;
};

class Compressor
{
public:
    static constexpr int tableSize = 10000;

    // Table entry i stands for the level i x levelStep above the first, added up in
    // single precision.
    static constexpr float levelStep = 0.0002f;

    // threshold is linear; ratio R is 1 / ratio (0.25 for 4:1); times in ms, knee in dB.
    Compressor (double sampleRate, float threshold, float ratio, float attackMs, float releaseMs, float kneeDb,
                bool autoGain, bool expander);
    virtual ~Compressor() = default;

    Compressor (const Compressor&) = delete;
    Compressor& operator= (const Compressor&) = delete;

    //==============================================================================
    // Settings. Each stores a finite value that differs from the stored one and runs
    // updateTimes. Audio thread.
    void setThreshold (float decibels);
    void setRatio (float ratio);
    void setKnee (float decibels);
    void setAttack (float milliseconds);
    void setRelease (float milliseconds);
    void setHold (float milliseconds);
    void setRmsTime (float milliseconds);
    void setAutoGain (bool on);

    // Recomputes the detector window, the hold lengths, the make-up gain and the
    // coefficients, and marks the table for a rebuild. Audio thread.
    void updateTimes();

    //==============================================================================
    // Rebuilds the table when a setting changed and the gain steps have taken up the last
    // one; returns whether it did. Message thread.
    bool rebuildIfDirty();

    // Forgets the detector's signal. Audio thread (the module's reset).
    void clearDetector() noexcept { detector.clear(); }

    //==============================================================================
    // Gain steps, one per sample: each returns the new current gain (without the make-up
    // gain) and multiplies the audio in place by both. The side-chain forms detect the
    // side-chain values and keep the gain at or above floor. Audio thread.
    float processStereo (float& left, float& right) noexcept;
    float processMono (float& sample) noexcept;
    float processStereoSidechain (float& left, float& right, float sideLeft, float sideRight, float floor) noexcept;
    float processMonoSidechain (float& sample, float side, float floor) noexcept;

    // The same steps over a block, in place, each sample's gain into gains. Audio thread.
    void processStereoBlock (float* left, float* right, float* gains, int numSamples) noexcept;
    void processMonoBlock (float* samples, float* gains, int numSamples) noexcept;
    void processStereoSidechainBlock (float* left, float* right, const float* sideLeft, const float* sideRight,
                                      float floor, float* gains, int numSamples) noexcept;
    void processMonoSidechainBlock (float* samples, const float* side, float floor, float* gains, int numSamples) noexcept;

    //==============================================================================
    // State, for tests and meters. Any thread between blocks.
    bool isExpander() const noexcept { return expander; }
    bool isDirty() const noexcept { return dirty.load (std::memory_order_relaxed); }
    float getThresholdDb() const noexcept { return thresholdDb; }
    float getThreshold() const noexcept { return threshold; }
    float getGain() const noexcept { return gain; }
    float getMakeUpGain() const noexcept { return makeUpGain; }
    float getFallCoefficient() const noexcept { return fallCoefficient; }
    float getRiseCoefficient() const noexcept { return riseCoefficient; }
    int getRiseHoldLength() const noexcept { return riseHoldLength; }
    int getFallHoldLength() const noexcept { return fallHoldLength; }
    float getRmsTime() const noexcept { return rmsTime; }
    float getHold() const noexcept { return hold; }
    const Sensor& getDetector() const noexcept { return detector; }

    // Entry i of the table the gain steps read.
    float getTableEntry (int i) const;

    // The detector level entry i stands for.
    float getTableLevel (int i) const noexcept;

private:
    // Fills the table the gain steps do not read and hands it over. Message thread.
    void buildGainTable();

    // What a block of gain steps works on, in locals for the block's length: the table
    // they read (taken once per block, which tells the builder once the other table is
    // free), the detector, the gain and the hold counters.
    struct BlockRun
    {
        const float* table;
        Sensor::Run detector;
        float gain, fallCoefficient, riseCoefficient, makeUpGain;
        int riseHoldCounter, fallHoldCounter, riseHoldLength, fallHoldLength;
    };

    BlockRun beginBlock() noexcept;
    void endBlock (const BlockRun& run) noexcept;
    static float step (BlockRun& run, float x, bool useFloor, float floor) noexcept;

    const float sampleRate;
    const bool expander;

    // Read by the table builder on the message thread.
    RelaxedAtomic<float> threshold;
    RelaxedAtomic<float> thresholdDb;
    RelaxedAtomic<float> ratio;
    RelaxedAtomic<float> knee;

    float makeUpGain = 1.0f;
    float attack = 0.0f;
    float release = 0.0f;
    float hold = 0.0f;
    float rmsTime = 1.0f;
    bool autoGain = false;

    int riseHoldLength = 0;
    int riseHoldCounter = 0;
    int fallHoldLength = 0;
    int fallHoldCounter = 0;
    float gain = 1.0f;
    float fallCoefficient = 1.0f;
    float riseCoefficient = 1.0f;

    Sensor detector;

    std::array<std::vector<float>, 2> tables;
    std::atomic<bool> dirty { false };
    std::atomic<int> currentTable { 0 };    // written by the builder, read by the gain steps
    std::atomic<int> tableInUse { 0 };      // the table the gain steps last moved to
    int lastTableRead = 0;                  // audio thread's copy of tableInUse
};

} // namespace velta
