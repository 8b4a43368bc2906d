#pragma once

// The interface's two foot switches, A (0) and B (1). The output thread queues each
// press and release it reads; the timing, once per 64-sample sub-block on the audio
// thread, decides per switch whether the user clicked, double-clicked or held, and
// the action of that gesture waits in a small FIFO until the 10 ms message-thread
// timer hands it to a host-link client (next and previous preset, while one is
// attached) or to every observer, in order. The timing follows the audio clock, so a
// stopped engine decides nothing; the event queue then drops its oldest events.
// Each method says which thread calls it and whether the caller holds dmxLock.

#include "output/FootswitchSettings.h"
#include "output/FswObserver.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace velta
{

class FswHandler
{
public:
    static constexpr int numSwitches = 2;
    // Dozens of presses and releases; more only pile up while no engine takes them.
    static constexpr int maxQueuedEvents = 64;
    // One tick decides at most one action per queued event and one per switch's timer.
    static constexpr int maxWaitingActions = 2 * maxQueuedEvents;
    static constexpr int timerPeriodMs = 10;
    // The engine runs the timing once per sub-block of this many samples.
    static constexpr int samplesPerTick = 64;
    // The interface stamps events in 10 ms units, 12 bits wide: the stamp wraps every
    // 40.96 s.
    static constexpr int stampUnitMs = 10;
    static constexpr int stampRangeMs = 4096 * stampUnitMs;

    struct Event
    {
        int32_t timeStamp = 0;    // the interface's clock in 10 ms units, 0..4095
        int32_t switchIndex = 0;  // 0 = A, 1 = B
        bool pressed = false;     // already corrected by the switch's invert setting
    };

    struct Action
    {
        int32_t switchIndex = 0;
        int32_t action = 0;
    };

    // setup
    // offlineFlag: the output's offline state; while it is set the timing waits and the
    // events stay queued. Null: always online. Starts the 10 ms timer when the process
    // has a message loop; without one, the owner calls timerCallback.
    explicit FswHandler (const std::atomic<bool>* offlineFlag = nullptr);
    // Stops the timer and waits for a delivery under way on another thread to end. Not
    // from inside a delivery.
    ~FswHandler();

    FswHandler (const FswHandler&) = delete;
    FswHandler& operator= (const FswHandler&) = delete;

    // settings: caller holds dmxLock
    void setSettings (const FootswitchSettings& settings) { config = settings; }
    const FootswitchSettings& getSettings() const { return config; }
    // Non-zero: the switch reports pressed and released the other way round.
    void setInvert (int switchIndex, int32_t invert);
    int32_t getInvert (int switchIndex) const;

    // events: the output thread appends, the timing takes them; caller holds dmxLock
    // Appends an event with pressed inverted when the switch's invert setting is on,
    // dropping the oldest event when the queue is full. Other switch indices are ignored.
    void pushEvent (int timeStamp, int switchIndex, bool pressed);
    int getNumQueuedEvents() const { return numEvents; }
    // Event `index` of the queue, 0 = the oldest; index < getNumQueuedEvents().
    const Event& getQueuedEvent (int index) const;
    // Removes up to maxEvents of the oldest events into `destination`; returns how many.
    int takeEvents (Event* destination, int maxEvents);
    void clearEvents() { firstEvent = numEvents = 0; }
    // Events dropped because the queue was full, since the handler was made.
    int getNumDroppedEvents() const { return numDropped; }

    // timing
    // Advances the switches' waits by the time of one sub-block at the sample rate and
    // interprets the queued events. Nothing while offline. Takes dmxLock without waiting:
    // while another thread holds it, the sub-block's time is kept for the next call. A
    // rate of 0 or less advances no time. Audio thread.
    // Each sub-block counts 64000 / rate whole milliseconds up to 64 kHz (1 ms at 44.1
    // and 48 kHz); above, where that would be 0, the real time of the sub-blocks.
    void tick (int sampleRate);

    // delivery
    // Queues an action for the timer; dropped when the FIFO is full. Caller holds dmxLock.
    void setPendingAction (int switchIndex, int action);
    int getNumWaitingActions() const noexcept;  // any thread
    int getNumDroppedActions() const noexcept { return numDroppedActions.load(); }  // any thread
    // Delivers every waiting action, oldest first, each once: actions 1 and 2 to an
    // attached host-link client, every other one (and those without a client) to the
    // observers in the order they were added. Message thread.
    void timerCallback();

    // observers: any thread, under the list's own lock; not owned
    void addObserver (FswObserver* observer);       // appended; no duplicate check
    // The first entry equal to it; a delivery under way on another thread ends first, so
    // the observer is not called once this returns.
    void removeObserver (FswObserver* observer);
    int getNumObservers() const;

private:
    class DeliveryTimer;
    class DeliveringThread;

    struct SwitchState
    {
        int32_t pressTime = -1;     // ms of the first press of a possible double click; -1: none
        int32_t holdStart = -1;     // ms of a press that may become a hold; -1: none
        int64_t holdElapsed = 0;    // ms counted since the hold start
        int64_t pressElapsed = 0;   // ms counted since the press time
        bool latch = false;         // a hold delivered "LAST PRESET ON"; the release turns it off

        void reset() { pressTime = holdStart = -1; pressElapsed = holdElapsed = 0; }
    };

    static bool isSwitch (int switchIndex) { return switchIndex == 0 || switchIndex == 1; }

    // The rest is called by tick with dmxLock held.
    int64_t advanceClock (int sampleRate, int numTicks);
    void runTimers (int64_t elapsedMs);
    void interpretEvents();
    void press (int s, int32_t timeMs, std::array<bool, numSwitches>& dropRest);
    void release (int s);
    int singleClickAction (int s) const { return s == 0 ? config.singleClickActionA : config.singleClickActionB; }
    int doubleClickAction (int s) const { return s == 0 ? config.doubleClickActionA : config.doubleClickActionB; }
    int holdAction (int s) const { return s == 0 ? config.holdActionA : config.holdActionB; }

    const std::atomic<bool>* offline = nullptr;

    // Under dmxLock.
    FootswitchSettings config;
    std::array<Event, maxQueuedEvents> events {};
    int firstEvent = 0;
    int numEvents = 0;
    int numDropped = 0;
    std::array<SwitchState, numSwitches> switches {};
    int64_t clockRemainder = 0;  // sample-milliseconds not yet a whole millisecond, above 64 kHz

    // Sub-blocks whose time no tick has counted yet (dmxLock was busy). Audio thread.
    std::atomic<int> uncountedTicks { 0 };

    // Decided actions: written under dmxLock, read by the delivery under its own lock.
    std::array<Action, maxWaitingActions> waiting {};
    std::atomic<uint32_t> waitingWritten { 0 };
    std::atomic<uint32_t> waitingRead { 0 };
    std::atomic<int> numDroppedActions { 0 };
    std::mutex deliveryLock;
    std::atomic<std::thread::id> deliveringThread {};  // while a delivery runs

    mutable std::mutex observerLock;
    std::vector<FswObserver*> observers;
    std::vector<FswObserver*> deliveryList;  // the copy the delivery calls, under deliveryLock

    std::unique_ptr<DeliveryTimer> timer;  // last: runs while everything above exists
};

} // namespace velta
