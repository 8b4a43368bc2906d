#pragma once

// "Recorder" (type ids 12000 mono, 12006 stereo): the tape machine of the multitrack
// family. It records its input into a tape of "Seconds" seconds and plays the tape back
// to "Out", forward or backward, at "Speed" 0.5 to 2 with linear interpolation. Its
// "Play", "Record", "Rewind" and "Position" parameters are among those a TkTransport in
// the same compound sets by name.
//
// Threads: parameter changes arrive on any thread and only store what they ask for.
// Tapes are built on the message thread (idle), handed to the audio thread through an
// atomic slot and taken at the start of its next block; the tape they replace goes back
// the same way and is freed at the next idle. A tape holds at most getMaxTapeSamples()
// per channel: asking for more gives a shorter tape, and a recording that reaches its
// end stops with a status text. The audio thread never allocates, frees or waits.

#include "engine/graph/ADspModule.h"
#include "engine/model/Observable.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velta
{

class ADspParam;
class IntegerParam;
class TkTimeParam;

class Recorder : public ADspModule, public Observer
{
public:
    static constexpr int typeIdMono = 12000;
    static constexpr int typeIdStereo = 12006;

    // 2^26 samples, 256 MiB per channel: about 25 minutes at 44.1 kHz. "Seconds" goes
    // up to an hour, which would be 635 MB per channel at 44.1 kHz.
    static constexpr uint32_t defaultMaxTapeSamples = 1u << 26;

    Recorder (int typeId, const std::string& name, double sampleRate, bool stereo, ADspModule* parent);
    ~Recorder() override;

    Recorder (const Recorder&) = delete;
    Recorder& operator= (const Recorder&) = delete;

    //==============================================================================
    // The most samples per channel a tape may hold; the next tape built follows it.
    // Message thread.
    void setMaxTapeSamples (uint32_t samples) noexcept { maxTapeSamples = samples; }
    uint32_t getMaxTapeSamples() const noexcept { return maxTapeSamples; }

    //==============================================================================
    // Block work. Audio thread.

    // Takes a waiting tape, gives the output its silent state, then plays one block.
    void process (int numSamples) override;
    bool needsProcess() override { return true; }

    // The input's silence is not the tape's: nothing to pass on.
    void silenceChanged (ADspConnectable*, bool) override {}

    // Position 0; the output tells every connected input its silent state anew.
    void reset() override;

    //==============================================================================
    // Builds the tape "Seconds" asked for, frees the one the audio thread gave back,
    // and stops a recording that reached a shortened tape's end. Message thread.
    void idle() override;

    // Parameter changes; the thread that made them.
    void update (Observable* source, int code) override;

    //==============================================================================
    // State, for the editor and tests. Any thread.
    bool isStereo() const noexcept { return stereo; }
    double getPosition() const noexcept { return position.load (std::memory_order_relaxed); }
    int getPlaying() const noexcept { return playing.load (std::memory_order_relaxed); }
    int getRecording() const noexcept { return recording.load (std::memory_order_relaxed); }

    // The tape the audio thread plays; null before the first one was taken. Audio
    // thread, or any thread while no block runs.
    struct Tape
    {
        std::vector<float> left, right;   // right is empty in the mono form
        uint32_t length = 0;              // samples per channel
        bool shortened = false;           // the cap made it shorter than asked for
    };
    const Tape* getTape() const noexcept { return tape.get(); }

    IntegerParam* getSecondsParam() const noexcept { return seconds; }
    IntegerParam* getPlayParam() const noexcept { return play; }
    TkTimeParam* getPositionParam() const noexcept { return positionParam; }
    ADspParam* getSpeedParam() const noexcept { return speed; }
    IntegerParam* getDirectionParam() const noexcept { return direction; }
    IntegerParam* getArmParam() const noexcept { return arm; }
    IntegerParam* getRecordParam() const noexcept { return record; }
    IntegerParam* getStopParam() const noexcept { return stop; }
    IntegerParam* getRewindParam() const noexcept { return rewind; }

private:
    int recordMono (const float* samples, int numSamples, int latency, bool silent);
    int recordStereo (const float* left, const float* right, int numSamples, int latency, bool silent);
    void recordBlock (const float* left, const float* right, int numSamples);

    void takeTape();
    void setSilent (bool flag);
    bool isRecordingArmed() const noexcept { return recording == 1 && armed == 1; }
    void playBlock (int numSamples);
    void moveTo (double from, double to);
    void stopAtCap();

    bool stereo = false;

    IntegerParam* seconds = nullptr;
    IntegerParam* play = nullptr;
    TkTimeParam* positionParam = nullptr;
    ADspParam* speed = nullptr;
    IntegerParam* direction = nullptr;
    IntegerParam* arm = nullptr;
    IntegerParam* record = nullptr;
    IntegerParam* stop = nullptr;
    IntegerParam* rewind = nullptr;

    // What the parameters asked for; written by any thread, read by the audio thread.
    std::atomic<int> playing { 0 };
    std::atomic<int> forward { 0 };
    std::atomic<int> recording { 0 };
    std::atomic<int> armed { 0 };
    std::atomic<float> playSpeed { 1.0f };

    // Read and write position in samples: moved by the audio thread, set to 0 by
    // "Rewind" on any thread; a move that loses the race to a rewind is dropped.
    std::atomic<double> position { 0.0 };

    // The tape hand-over. The audio thread owns tape; idle fills incoming and frees
    // outgoing; each slot is taken with an exchange, so one side owns each tape.
    std::unique_ptr<Tape> tape;
    std::atomic<Tape*> incoming { nullptr };
    std::atomic<Tape*> outgoing { nullptr };
    std::atomic<int> tapeRequests { 0 };
    int tapesBuilt = 0;
    uint32_t maxTapeSamples = defaultMaxTapeSamples;
    std::atomic<bool> capReached { false };
    std::atomic<uint32_t> fullLength { 0 };   // the length of the tape a take filled

    bool silent = true;
    bool silentSent = false;
};

} // namespace velta
