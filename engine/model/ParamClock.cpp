#include "engine/model/ParamClock.h"

#include <algorithm>

namespace velta
{
namespace
{
    constexpr int slowPeriod = 1000; // slow observers run once more than this many samples were counted

    template <typename List, typename Item>
    void eraseFirst (List& list, Item item)
    {
        const auto it = std::find (list.begin(), list.end(), item);

        if (it != list.end())
            list.erase (it);
    }

    template <typename List, typename Item>
    bool contains (const List& list, Item item)
    {
        return std::find (list.begin(), list.end(), item) != list.end();
    }
} // namespace

using Guard = std::lock_guard<std::recursive_mutex>;

ParamClock::ParamClock() = default;
ParamClock::~ParamClock() = default;

void ParamClock::addObserver (ParamClockObserver* module)
{
    const Guard guard (lock);
    slowObservers.push_back (module);
}

void ParamClock::addFastObserver (ParamClockObserver* module)
{
    const Guard guard (lock);
    fastObservers.push_back (module);
}

void ParamClock::removeObserver (ParamClockObserver* module)
{
    const Guard guard (lock);
    eraseFirst (slowObservers, module);
    eraseFirst (fastObservers, module);
}

bool ParamClock::isRegistered (ParamClockObserver* module) const
{
    const Guard guard (lock);
    return contains (slowObservers, module) || contains (fastObservers, module);
}

bool ParamClock::isSlowObserver (ParamClockObserver* module) const
{
    const Guard guard (lock);
    return contains (slowObservers, module);
}

bool ParamClock::isFastObserver (ParamClockObserver* module) const
{
    const Guard guard (lock);
    return contains (fastObservers, module);
}

void ParamClock::moveToFastList (ParamClockObserver* module)
{
    const Guard guard (lock);

    if (! contains (slowObservers, module) && ! contains (fastObservers, module))
        return;

    eraseFirst (slowObservers, module);
    eraseFirst (fastObservers, module);
    fastObservers.push_back (module);
}

void ParamClock::addSmoothable (ParamClockSmoothable* param)
{
    const Guard guard (lock);
    smoothables.push_back (param);
    wake();
}

void ParamClock::removeSmoothable (ParamClockSmoothable* param)
{
    const Guard guard (lock);
    eraseFirst (smoothables, param);
}

int ParamClock::getNumSmoothables() const
{
    const Guard guard (lock);
    return static_cast<int> (smoothables.size());
}

void ParamClock::tick (int numSamples)
{
    const Guard guard (lock);
    sampleCounter += numSamples;

    if (sampleCounter > slowPeriod)
    {
        sampleCounter = 0;
        callSlowObservers (numSamples);
    }

    smoothMoving (numSamples);
    callFastObservers (numSamples);
}

void ParamClock::smoothAll (int numSamples)
{
    const Guard guard (lock);
    smoothMoving (numSamples);
}

void ParamClock::tickSlow (int numSamples)
{
    const Guard guard (lock);
    callSlowObservers (numSamples);
}

void ParamClock::tickFast (int numSamples)
{
    const Guard guard (lock);
    callFastObservers (numSamples);
}

// The loops below run under the lock and read the length afresh: a callback may
// register or leave on this thread.

// A pass over parameters that all stand still changes nothing, so it is skipped until
// one wakes the clock. A wake that lands during a pass is seen at the next tick, as a
// write that lands after a parameter's turn is.
void ParamClock::smoothMoving (int numSamples)
{
    const uint32_t seen = wakes.load (std::memory_order_acquire);
    if (! anyMoving && seen == wakesSeen)
        return;

    wakesSeen = seen;
    bool moving = false;
    for (size_t i = 0; i < smoothables.size(); ++i)
        moving = smoothables[i]->smooth (numSamples) || moving;
    anyMoving = moving;
}

void ParamClock::callSlowObservers (int numSamples)
{
    for (size_t i = 0; i < slowObservers.size(); ++i)
        slowObservers[i]->clockTick (numSamples);
}

void ParamClock::callFastObservers (int numSamples)
{
    for (size_t i = 0; i < fastObservers.size(); ++i)
        fastObservers[i]->clockTick (numSamples);
}

} // namespace velta
