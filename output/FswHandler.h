#pragma once

// The interface's two foot switches, A (0) and B (1): the events the output thread
// reads from the interface wait here, in order, until the foot-switch timing takes
// them, and each switch's invert setting corrects its pressed state as it arrives.
// The queue is fixed: while nothing takes events, the oldest are dropped first.
// Every method expects the caller to hold dmxLock.

#include <array>
#include <cstdint>

namespace velta
{

class FswHandler
{
public:
    static constexpr int numSwitches = 2;
    // Dozens of presses and releases; more only pile up while no engine takes them.
    static constexpr int maxQueuedEvents = 64;

    struct Event
    {
        int32_t timeStamp = 0;    // the interface's clock in 10 ms units, 0..4095
        int32_t switchIndex = 0;  // 0 = A, 1 = B
        bool pressed = false;     // already corrected by the switch's invert setting
    };

    FswHandler() = default;
    FswHandler (const FswHandler&) = delete;
    FswHandler& operator= (const FswHandler&) = delete;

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

    // Non-zero: the switch reports pressed and released the other way round.
    void setInvert (int switchIndex, int32_t invert);
    int32_t getInvert (int switchIndex) const;

private:
    static bool isSwitch (int switchIndex) { return switchIndex == 0 || switchIndex == 1; }

    std::array<Event, maxQueuedEvents> events {};
    int firstEvent = 0;
    int numEvents = 0;
    int numDropped = 0;
    std::array<int32_t, numSwitches> invertSettings {};
};

} // namespace velta
