#pragma once

// The engine's parameter clock, one per engine root. Ticked on the audio thread once per
// 64-sample sub-block before the modules run: it calls the slow observers once more
// than 1000 samples have been counted, moves the smoothed parameters, then calls the
// every-block observers. Its lists change on the message thread (modules built or
// destroyed) and when a connection moves a module to the every-block list; a short
// lock keeps a tick and a list change apart.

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

    virtual void smooth (int numSamples) = 0;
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

    // Audio thread only.
    void tick (int numSamples);
    void smoothAll (int numSamples);
    void tickSlow (int numSamples);
    void tickFast (int numSamples);

    int getSampleCounter() const noexcept { return sampleCounter; }

private:
    mutable std::recursive_mutex lock;
    std::vector<ParamClockObserver*> slowObservers;
    std::vector<ParamClockObserver*> fastObservers;
    std::vector<ParamClockSmoothable*> smoothables;
    int sampleCounter = 1000;
};

} // namespace velta
