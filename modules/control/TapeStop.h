#pragma once

// The tape-stop effect ("Tape Stop": type id 183). While "Power" is off the stereo input
// passes unchanged. Switching "Power" on starts recording the input into one second of
// buffer (44100 samples per channel, whatever the rate) and plays the recording back
// from its start at a speed that begins at 1 and is multiplied by "StopFactor" after
// every 46 output samples, so pitch and tempo fall until the playback stands still.
// Output past the end of the recording is silence.
//
// Threads: the input handler runs on the audio thread; update runs on whichever thread
// changes "Power" or "StopFactor" and only hands the audio thread a state change or the
// new factor through atomics. Buffers are allocated and cleared at construction.

#include "engine/graph/ADspModule.h"
#include "engine/model/RelaxedAtomic.h"

#include <atomic>
#include <vector>

namespace velta
{

class DspModuleFactory;
class IntegerParam;

class TapeStop : public ADspModule, public Observer
{
public:
    static constexpr int typeId = 183;
    static constexpr int bufferLength = 44100;           // one second at 44.1 kHz
    static constexpr int samplesPerSpeedStep = 46;

    TapeStop (int typeId, const std::string& name, double sampleRate, ADspModule* parent);
    ~TapeStop() override;

    TapeStop (const TapeStop&) = delete;
    TapeStop& operator= (const TapeStop&) = delete;

    // "Power" not 0 (re)starts the effect at the next block, 0 ends it at once;
    // "StopFactor" applies at the next speed change. Any thread.
    void update (Observable* source, int code) override;

    IntegerParam* getPowerParam() const noexcept { return power; }
    ADspParam* getStopFactorParam() const noexcept { return stopFactor; }

    // Playback state. Audio thread, or any thread while no block runs.
    bool isRunning() const noexcept { return state.load (std::memory_order_relaxed) == running; }
    float getSpeed() const noexcept { return speed; }
    float getReadPosition() const noexcept { return readPosition; }
    int getWriteIndex() const noexcept { return writeIndex; }

private:
    enum State : int
    {
        off,
        starting,
        running
    };

    int handleInput (const float* left, const float* right, int numSamples, int latency, bool silent);

    // The recorded value at the playback position, linearly interpolated.
    static float readAt (const std::vector<float>& buffer, int index, float fraction) noexcept;

    OutputPinS* out = nullptr;
    IntegerParam* power = nullptr;
    ADspParam* stopFactor = nullptr;

    std::atomic<int> state { off };
    RelaxedAtomic<float> decay { 0.5f };

    // Audio thread.
    std::vector<float> bufferL;
    std::vector<float> bufferR;
    int writeIndex = 0;
    float readPosition = 0.0f;
    float speed = 1.0f;
    int decayCounter = 0;
};

// Binds "TapeStop" (183).
void registerTapeStopModules (DspModuleFactory& factory);

} // namespace velta
