#pragma once

// "TkTransport" (type id 12001): the transport of the multitrack family. Play, record,
// stop, go to start or end and winding set the parameters of the same names ("Play",
// "tRecord", "Rewind", "tPos", "Position") on every module of its compound, so the
// recorders there follow it by name. While it plays, records or winds it counts the
// samples and shows the position in seconds in "Position". No audio pins.
//
// Threads: parameter changes arrive on the thread that makes them; process runs on the
// audio thread. One process-wide busy flag keeps the notifications a transport causes
// itself (and any transport's changes meanwhile) from being handled again.

#include "engine/graph/ADspModule.h"
#include "engine/model/Observable.h"

#include <atomic>
#include <string>

namespace velta
{

class ADspParam;
class IntegerParam;
class TkTimeParam;

class TkTransport : public ADspModule, public Observer
{
public:
    static constexpr int typeId = 12001;

    // Notifications to the transport's observers.
    static constexpr int playChanged = 15;
    static constexpr int recordChanged = 14;
    static constexpr int stopped = 16;

    // Winding moves the position this many times faster than playing.
    static constexpr int windingSpeed = 8;

    TkTransport (int typeId, const std::string& name, double sampleRate, ADspModule* parent);
    ~TkTransport() override;

    TkTransport (const TkTransport&) = delete;
    TkTransport& operator= (const TkTransport&) = delete;

    // Sets every parameter called name on the modules of the compound that holds the
    // transport, its own included (code 1). Any thread; allocates nothing.
    void setParamsByName (const std::string& name, float value);

    //==============================================================================
    // Moves the position while playing, recording or winding. Audio thread.
    void process (int numSamples) override;
    bool needsProcess() override { return true; }

    // Position 0, without notification.
    void reset() override;

    // Parameter changes (code 1 only). The thread that made them.
    void update (Observable* source, int code) override;

    //==============================================================================
    double getPosition() const noexcept { return position.load (std::memory_order_relaxed); }
    int getPlaying() const noexcept { return playing.load (std::memory_order_relaxed); }
    int getRecording() const noexcept { return recording.load (std::memory_order_relaxed); }
    bool isWinding() const noexcept { return windingForward.load (std::memory_order_relaxed) || windingBack.load (std::memory_order_relaxed); }

    TkTimeParam* getPositionParam() const noexcept { return positionParam; }
    IntegerParam* getPlayParam() const noexcept { return play; }
    IntegerParam* getRecordParam() const noexcept { return record; }
    IntegerParam* getStopParam() const noexcept { return stop; }
    IntegerParam* getGoStartParam() const noexcept { return goStart; }
    IntegerParam* getGoEndParam() const noexcept { return goEnd; }
    IntegerParam* getFfwdParam() const noexcept { return ffwd; }
    IntegerParam* getRewParam() const noexcept { return rew; }

private:
    void handle (Observable* source);
    void wind (std::atomic<bool>& flag, bool on);
    void setGlobalClockToPosition();

    TkTimeParam* positionParam = nullptr;
    IntegerParam* play = nullptr;
    IntegerParam* record = nullptr;
    IntegerParam* goStart = nullptr;
    IntegerParam* goEnd = nullptr;
    IntegerParam* ffwd = nullptr;
    IntegerParam* rew = nullptr;
    ADspParam* slowSpeed = nullptr;
    ADspParam* fastSpeed = nullptr;
    ADspParam* speedDelay = nullptr;
    IntegerParam* stop = nullptr;

    // Samples since the start: moved by the audio thread, set to 0 by "GoStart" on any
    // thread; a move that loses the race to a reset is dropped.
    std::atomic<double> position { 0.0 };
    std::atomic<int> playing { 0 };
    std::atomic<int> recording { 0 };
    std::atomic<bool> windingForward { false };
    std::atomic<bool> windingBack { false };
};

} // namespace velta
