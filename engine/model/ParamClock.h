#pragma once

// The engine's parameter clock, one per engine root. Ticked on the audio thread once per
// 64-sample sub-block before the modules run: it calls the slow observers once more
// than 1000 samples have been counted, moves the smoothed parameters, then calls the
// every-block observers. Its lists change on the message thread (modules built or
// destroyed) and when a connection moves a module to the every-block list; a short
// lock keeps a tick and a list change apart.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace velta
{

// A module that polls its parameters from the clock. Audio thread.
class ParamClockObserver
{
public:
    virtual ~ParamClockObserver() = default;

    // numSamples is this tick's count, not the samples since the last call.
    virtual void clockTick (int numSamples) {}
};

// A parameter the clock moves towards its target. Audio thread.
class ParamClockSmoothable
{
public:
    virtual ~ParamClockSmoothable() = default;

    // Returns false only when the parameter cannot move at a later tick until it wakes
    // the clock (ParamClock::wake); true when unsure.
    virtual bool smooth (int numSamples) = 0;
};

class ParamClock
{
public:
    ParamClock();
    virtual ~ParamClock();

    ParamClock (const ParamClock&) = delete;
    ParamClock& operator= (const ParamClock&) = delete;

    // Registration (no duplicate test). Message thread, or inside a block.
    void addObserver (ParamClockObserver* module);
    void addFastObserver (ParamClockObserver* module);

    // Removes the first occurrence from the slow list, then from the every-block list.
    void removeObserver (ParamClockObserver* module);

    bool isRegistered (ParamClockObserver* module) const;
    bool isSlowObserver (ParamClockObserver* module) const;
    bool isFastObserver (ParamClockObserver* module) const;

    // Moves a registered module to the end of the every-block list; nothing when the
    // module is in neither list.
    void moveToFastList (ParamClockObserver* module);

    void addSmoothable (ParamClockSmoothable* param);
    void removeSmoothable (ParamClockSmoothable* param);
    int getNumSmoothables() const;

    // A smoothable parameter may move again (a ramp started, smoothing turned on): the
    // next tick passes every parameter through smooth. Until then a tick skips the pass
    // when the last one left every parameter still. Any thread; lock-free.
    void wake() noexcept { wakes.fetch_add (1, std::memory_order_release); }

    // Audio thread only. tick takes the lock once for all three steps.
    void tick (int numSamples);
    void smoothAll (int numSamples);
    void tickSlow (int numSamples);
    void tickFast (int numSamples);

    int getSampleCounter() const noexcept { return sampleCounter; }

private:
    void smoothMoving (int numSamples);
    void callSlowObservers (int numSamples);
    void callFastObservers (int numSamples);

    mutable std::recursive_mutex lock;
    std::vector<ParamClockObserver*> slowObservers;
    std::vector<ParamClockObserver*> fastObservers;
    std::vector<ParamClockSmoothable*> smoothables;
    int sampleCounter = 1000;
    std::atomic<uint32_t> wakes { 0 };
    uint32_t wakesSeen = 0;
    bool anyMoving = true;  // the last pass left a parameter that may move on its own
};

} // namespace velta
