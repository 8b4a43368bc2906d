#pragma once

// The bridge from a universe's parameters to the DMX output. Every change of a channel
// or of the universe's own observed parameters is queued, from whatever thread made it,
// and the 25 ms message-thread timer turns each entry into its effect: a channel's byte
// in the output table, the oscillator speed factor, the tempo or a page step. The bytes
// of one pass enter the table under one hold of dmxLock, so that a frame never shows
// part of a pass; the other effects follow, in queue order, outside it. Channels
// queue themselves by their number; the tick queues every channel it moved in one go.
// Queueing runs on any thread under universeQueueLock, which may be taken while dmxLock
// is held, never the other way round; the timer runs on the message thread.

#include "dmx/universe/DmxChannelParam.h"
#include "engine/model/Observable.h"

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace velta
{

class DmxUniverse;

// Guards the universes' queues of changed parameters; held only to append entries or to
// take the whole queue. May be taken while dmxLock is held, never the other way round.
extern std::mutex universeQueueLock;

class UniverseOutput
{
public:
    static constexpr int numChannels = 512;

    // Holds nothing of the universe yet. Message thread.
    explicit UniverseOutput (DmxUniverse& universe);
    ~UniverseOutput();

    // As soon as the universe's channels exist: observes them and starts the timer when
    // a message loop runs. Message thread.
    void start();

    // Stops the timer and the observing; queued entries are dropped. Message thread.
    void stop();

    UniverseOutput (const UniverseOutput&) = delete;
    UniverseOutput& operator= (const UniverseOutput&) = delete;

    // Queues one of the universe's observed parameters ("NextPage", "PrevPage",
    // "Master Speed", "Tempo", "Macros"); anything else is ignored. A "Tempo" entry
    // sets the host tempo; it files the tempo in the current bank only when a
    // notification since the last pass came with a value other than the one seen
    // before (startTempo, then each notification's): a notification that changed no
    // value (the algorithm renaming the control at load, a host sending the same value)
    // must not put the control's value over the bank's own. Any thread.
    void queueParameter (const Observable* source);

    // The value "Tempo" has when the universe starts observing it. Before the observing
    // starts, message thread.
    void startTempo (float value);

    // Queues channel index 0..511. Any thread.
    void queueChannel (int i);

    // While one lives on the thread running a tick pass, the channels the pass announces
    // gather here and are queued under one lock when it ends. Caller holds dmxLock.
    class TickBatch
    {
    public:
        explicit TickBatch (UniverseOutput& output);
        ~TickBatch();
        TickBatch (const TickBatch&) = delete;
        TickBatch& operator= (const TickBatch&) = delete;

    private:
        UniverseOutput& output;
        const UniverseOutput* outer;
    };

    // Seconds of MIDI controller 112 for the timer to show as a status text. Any thread;
    // the audio thread composes no text.
    void showFadeOverride (float seconds) { pendingFadeOverride = seconds; }

    // The timer's work; callable directly (tests, a host without a message loop).
    // Message thread.
    void timerCallback();

    // Entries waiting for the timer. Any thread.
    size_t getNumQueued() const;

private:
    class Timer;

    // Observes the channels: their notifications carry the channel, so no search.
    class ChannelWatcher : public Observer
    {
    public:
        explicit ChannelWatcher (UniverseOutput& o) : output (o) {}
        void update (Observable* source, int code) override;

    private:
        UniverseOutput& output;
    };

    static constexpr int numParameters = 5;  // "NextPage", "PrevPage", "Master Speed", "Tempo", "Macros"
    static constexpr int numSlots = numChannels + numParameters;

    void queueSlot (int slot);  // caller holds universeQueueLock
    void takeParametersOnly();  // moves the non-channel entries to working; caller holds universeQueueLock
    // Writes and applies the entries of working, then empties it; tempoChanged: whether
    // "Tempo" changed value since the last pass.
    void processWorking (bool tempoChanged);
    void writeChannels();       // the channel entries of working, under one hold of dmxLock
    void applyParameter (int parameter, bool tempoChanged);
    void showPendingFadeOverride();

    DmxUniverse& universe;
    ChannelWatcher channelWatcher { *this };

    // Slots of the changed parameters (channel index, then numChannels + parameter) in
    // notification order, under universeQueueLock; the timer swaps the list with the
    // second one, so neither allocates once both have grown. A slot stands in the queue
    // at most once until the timer takes it: its entry acts on the value of that moment
    // anyway, and the queue stays bounded while the message thread is busy.
    std::vector<int> changed;
    std::vector<int> working;
    std::array<bool, numSlots> queued {};

    // The channels a running tick pass announced, on that pass's thread, each once: a
    // pass may announce a channel for its crossfade and again for its offset.
    std::array<int, numChannels> batch {};
    std::array<bool, numChannels> inBatch {};
    int batchSize = 0;

    // Since when passes have left the queue to a preset being applied on another thread.
    // After maxDeferral a pass takes it anyway, so a thread that never stops applying
    // presets cannot hold the output back for more than four passes of 25 ms.
    static constexpr std::chrono::milliseconds maxDeferral { 100 };
    std::optional<std::chrono::steady_clock::time_point> deferredSince;

    // "Tempo"'s value at its last notification, and whether a notification since the
    // last pass changed it; under universeQueueLock.
    float seenTempo = 0.0f;
    bool tempoMoved = false;

    std::atomic<float> pendingFadeOverride { -1.0f };  // below 0: none
    std::unique_ptr<Timer> timer;
    bool started = false;
};

} // namespace velta
