/*
 * Turns the foot switches' queued presses and releases into gesture actions and carries those
 * actions from the audio thread to the message thread. The output thread fills the event ring with
 * pushEvent. On the audio thread, tick advances each switch's hold and double-click waits by audio
 * time, then turns the batch of events into actions through press and release. Each action goes
 * into a single-writer FIFO that timerCallback drains on the message thread, sending it to the
 * host-link client or to a copy of the observer list. deliveryLock and the recorded delivering
 * thread let the destructor and removeObserver wait for a delivery on another thread without
 * deadlocking inside one.
 */
#include "output/FswHandler.h"

#include "output/DmxHandler.h"
#include "output/HostLinkClient.h"

#include <juce_events/juce_events.h>

#include <algorithm>

namespace velta
{

// The counters are free-running uint32_t values and the slot is counter % maxWaitingActions; only
// a power of two divides 2^32, so the slot stays continuous when a counter wraps.
static_assert ((FswHandler::maxWaitingActions & (FswHandler::maxWaitingActions - 1)) == 0,
               "the FIFO's counters wrap around 2^32 onto the same slot");

namespace
{
// Milliseconds from one stamped time to a later one, across the stamp's wrap.
int32_t millisecondsBetween (int32_t from, int32_t to)
{
    // The double modulo keeps the result in 0..stampRangeMs-1 even when `to` has wrapped below
    // `from`: from 40900, to 50 gives -40850, then 110 ms.
    return ((to - from) % FswHandler::stampRangeMs + FswHandler::stampRangeMs) % FswHandler::stampRangeMs;
}
} // namespace

//==============================================================================
// Marks the thread that delivers for the delivery's duration.
class FswHandler::DeliveringThread
{
public:
    // Records the current thread for the guard's lifetime; copying is deleted because it holds a
    // reference to the handler's atomic.
    explicit DeliveringThread (std::atomic<std::thread::id>& t) : thread (t) { thread = std::this_thread::get_id(); }
    ~DeliveringThread() { thread = std::thread::id(); }
    DeliveringThread (const DeliveringThread&) = delete;
    DeliveringThread& operator= (const DeliveringThread&) = delete;

private:
    std::atomic<std::thread::id>& thread;
};

// Forwards the message-thread timer to the handler; stopTimer in the destructor ends callbacks
// before the handler's members go.
class FswHandler::DeliveryTimer : public juce::Timer
{
public:
    explicit DeliveryTimer (FswHandler& h) : handler (h) {}
    ~DeliveryTimer() override { stopTimer(); }

    void timerCallback() override { handler.timerCallback(); }

private:
    FswHandler& handler;
};

//==============================================================================
FswHandler::FswHandler (const std::atomic<bool>* offlineFlag)
    : offline (offlineFlag)
{
    // Reserving up front keeps the copy into deliveryList from allocating for a few observers.
    observers.reserve (4);
    deliveryList.reserve (4);

    // Without a message loop no callback would come; the owner then calls timerCallback.
    timer = std::make_unique<DeliveryTimer> (*this);
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        timer->startTimer (timerPeriodMs);
}

FswHandler::~FswHandler()
{
    // No delivery starts any more; one under way on another thread ends first.
    timer.reset();
    // Taking and releasing the lock waits for a timerCallback running on another thread; called
    // from inside one, this lock would deadlock.
    const std::lock_guard<std::mutex> delivering (deliveryLock);
}

//==============================================================================
void FswHandler::setInvert (int switchIndex, int32_t invert)
{
    if (switchIndex == 0)
        config.invertA = invert;
    else if (switchIndex == 1)
        config.invertB = invert;
}

int32_t FswHandler::getInvert (int switchIndex) const
{
    // Any index other than 0 or 1 reads as not inverted.
    return switchIndex == 0 ? config.invertA : switchIndex == 1 ? config.invertB : 0;
}

void FswHandler::pushEvent (int timeStamp, int switchIndex, bool pressed)
{
    if (! isSwitch (switchIndex))
        return;

    // When full, the oldest event is overwritten: firstEvent moves on and the drop is counted.
    if (numEvents == maxQueuedEvents)
    {
        firstEvent = (firstEvent + 1) % maxQueuedEvents;
        --numEvents;
        ++numDropped;
    }

    // The new slot follows the last event: first 60 with 10 events gives slot 6.
    auto& event = events[(size_t) ((firstEvent + numEvents) % maxQueuedEvents)];
    event.timeStamp = timeStamp;
    event.switchIndex = switchIndex;
    event.pressed = pressed != (getInvert (switchIndex) != 0);
    ++numEvents;
}

const FswHandler::Event& FswHandler::getQueuedEvent (int index) const
{
    return events[(size_t) ((firstEvent + index) % maxQueuedEvents)];
}

int FswHandler::takeEvents (Event* destination, int maxEvents)
{
    if (destination == nullptr)
        return 0;

    // A negative maxEvents takes nothing; more than are queued takes all of them.
    const int count = std::clamp (maxEvents, 0, numEvents);
    for (int i = 0; i < count; ++i)
        destination[i] = getQueuedEvent (i);

    firstEvent = (firstEvent + count) % maxQueuedEvents;
    numEvents -= count;
    return count;
}

//==============================================================================
void FswHandler::tick (int sampleRate)
{
    // Offline, the events wait for the interface to come back, and so do the waits.
    if (offline != nullptr && offline->load (std::memory_order_relaxed))
        return;

    // The audio thread never waits: a busy lock only postpones this sub-block's count.
    const std::unique_lock<std::recursive_mutex> guard (dmxLock, std::try_to_lock);
    if (! guard.owns_lock())
    {
        // The skipped sub-block is counted so the next tick that gets the lock adds its time.
        uncountedTicks.fetch_add (1, std::memory_order_relaxed);
        return;
    }

    // This tick plus every sub-block skipped since the last counted one.
    const int numTicks = 1 + uncountedTicks.exchange (0, std::memory_order_relaxed);
    runTimers (advanceClock (sampleRate, numTicks));
    interpretEvents();
}

int64_t FswHandler::advanceClock (int sampleRate, int numTicks)
{
    if (sampleRate <= 0)
        return 0;

    constexpr int64_t sampleMillisecondsPerTick = samplesPerTick * 1000;
    // At 48 kHz, 64000 / 48000 gives 1 ms per sub-block by integer division.
    if (sampleRate <= sampleMillisecondsPerTick)
        return numTicks * (sampleMillisecondsPerTick / sampleRate);

    // Above 64 kHz a sub-block is shorter than a millisecond: carry the rest.
    clockRemainder += sampleMillisecondsPerTick * numTicks;
    // At 96 kHz the first tick leaves 64000 and gives 0 ms; the second has 128000, gives 1 ms and
    // keeps 32000.
    const int64_t elapsed = clockRemainder / sampleRate;
    clockRemainder -= elapsed * sampleRate;
    return elapsed;
}

void FswHandler::runTimers (int64_t elapsedMs)
{
    for (int s = 0; s < numSwitches; ++s)
    {
        auto& sw = switches[(size_t) s];
        // A pending hold is checked first; the double-click wait only counts while no hold is
        // pending.
        if (sw.holdStart >= 0)
        {
            sw.holdElapsed += elapsedMs;
            if (sw.holdElapsed > config.holdTime)
            {
                const int action = holdAction (s);
                setPendingAction (s, action);
                // The latch makes the next release send lastPresetOff.
                if (action == FswAction::lastPresetOn)
                    sw.latch = true;
                // reset also clears pressTime, so a hold ends any double click that was still
                // possible.
                sw.reset();
            }
        }
        else if (sw.pressTime >= 0)
        {
            sw.pressElapsed += elapsedMs;
            if (sw.pressElapsed > config.doubleClickTime)
            {
                setPendingAction (s, singleClickAction (s));
                sw.reset();
            }
        }
    }
}

void FswHandler::interpretEvents()
{
    // After a double click the switch's further events of this batch are the tail of
    // the same gesture; the other switch's events still count.
    std::array<bool, numSwitches> dropRest {};
    // Events are read in queue order but not removed until the whole batch is done.
    for (int i = 0; i < numEvents; ++i)
    {
        const Event& event = getQueuedEvent (i);
        const int s = event.switchIndex;
        if (dropRest[(size_t) s])
            continue;
        // Only the 12 stamp bits count, scaled to ms, so times wrap every stampRangeMs like
        // millisecondsBetween expects.
        if (event.pressed)
            press (s, (event.timeStamp & 0xFFF) * stampUnitMs, dropRest);
        else
            release (s);
    }
    clearEvents();
}

void FswHandler::press (int s, int32_t timeMs, std::array<bool, numSwitches>& dropRest)
{
    auto& sw = switches[(size_t) s];
    const int doubleClick = doubleClickAction (s);
    const int hold = holdAction (s);

    if (doubleClick > 0)
    {
        // A second press inside the window completes the double click; without an earlier press,
        // this one starts the window.
        if (sw.pressTime >= 0 && millisecondsBetween (sw.pressTime, timeMs) < config.doubleClickTime)
        {
            setPendingAction (s, doubleClick);
            sw.reset();
            dropRest[(size_t) s] = true;
            return;
        }
        sw.pressTime = timeMs;
    }

    if (hold > 0)
        sw.holdStart = timeMs;

    // With neither double click nor hold set, the click fires on the press itself, with no wait.
    if (doubleClick <= 0 && hold <= 0)
        setPendingAction (s, singleClickAction (s));
}

void FswHandler::release (int s)
{
    auto& sw = switches[(size_t) s];
    if (sw.latch)
    {
        sw.latch = false;
        setPendingAction (s, FswAction::lastPresetOff);
    }

    // Released before the hold fired: a click, unless a double click may still follow.
    if (sw.holdStart >= 0)
    {
        // With a double click possible, pressTime is kept and runTimers decides the single click
        // after the window.
        if (sw.pressTime < 0)
        {
            setPendingAction (s, singleClickAction (s));
            sw.pressElapsed = 0;
        }
        sw.holdStart = -1;
        sw.holdElapsed = 0;
    }
}

//==============================================================================
void FswHandler::setPendingAction (int switchIndex, int action)
{
    const uint32_t written = waitingWritten.load (std::memory_order_relaxed);
    const uint32_t read = waitingRead.load (std::memory_order_acquire);
    // Unsigned subtraction gives the fill level across wraps; at maxWaitingActions the action is
    // dropped and counted.
    if (written - read >= static_cast<uint32_t> (maxWaitingActions))
    {
        numDroppedActions.fetch_add (1, std::memory_order_relaxed);
        return;
    }

    waiting[written % maxWaitingActions] = { switchIndex, action };
    // The release store publishes the slot's contents before the reader can see the new count.
    waitingWritten.store (written + 1, std::memory_order_release);
}

int FswHandler::getNumWaitingActions() const noexcept
{
    return static_cast<int> (waitingWritten.load (std::memory_order_acquire) - waitingRead.load (std::memory_order_acquire));
}

void FswHandler::timerCallback()
{
    const std::lock_guard<std::mutex> delivering (deliveryLock);
    // Lets removeObserver, called by an observer during this delivery, skip waiting on
    // deliveryLock.
    const DeliveringThread marked (deliveringThread);

    uint32_t read = waitingRead.load (std::memory_order_relaxed);
    const uint32_t written = waitingWritten.load (std::memory_order_acquire);
    while (read != written)
    {
        const Action next = waiting[read % maxWaitingActions];
        // The slot is freed before the action is delivered, so setPendingAction can reuse it while
        // observers run.
        waitingRead.store (++read, std::memory_order_release);

        // The client takes actions 1 and 2 while attached; the observers then are not called for
        // it.
        if (HostLink::callClient (next.action))
            continue;

        // Observers may come and go while they are being called.
        {
            const std::lock_guard<std::mutex> guard (observerLock);
            // The list is copied for each action so observers added or removed during a call take
            // effect for the next action.
            deliveryList = observers;
        }
        for (auto* observer : deliveryList)
            observer->onFootswitch (next.switchIndex, next.action);
    }
}

//==============================================================================
void FswHandler::addObserver (FswObserver* observer)
{
    const std::lock_guard<std::mutex> guard (observerLock);
    observers.push_back (observer);
}

void FswHandler::removeObserver (FswObserver* observer)
{
    {
        const std::lock_guard<std::mutex> guard (observerLock);
        const auto found = std::find (observers.begin(), observers.end(), observer);
        if (found != observers.end())
            observers.erase (found);
    }

    // An observer going away is not called once this returns: a delivery under way on
    // another thread, which may hold it in its copy of the list, ends first.
    if (deliveringThread.load() != std::this_thread::get_id())
    {
        // Waits for a delivery on another thread; skipped on the delivering thread, where this
        // lock is already held.
        const std::lock_guard<std::mutex> delivering (deliveryLock);
    }
}

int FswHandler::getNumObservers() const
{
    const std::lock_guard<std::mutex> guard (observerLock);
    return static_cast<int> (observers.size());
}

} // namespace velta
