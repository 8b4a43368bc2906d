#pragma once

// Helpers of the foot-switch tests: an observer that records each delivered action with
// the sub-block in which it was decided, a stand-in host application on the host link,
// and a runner that plays the engine's sub-blocks and the 10 ms timer in simulated time.

#include "output/DmxHandler.h"
#include "output/FswHandler.h"
#include "output/HostLinkClient.h"

#include <gtest/gtest.h>

#include <mutex>
#include <ostream>
#include <type_traits>
#include <vector>

namespace velta::test
{

constexpr int switchA = 0;
constexpr int switchB = 1;

struct Decision
{
    int tick = 0;  // the sub-block, counted from 0, whose timing decided it
    int switchIndex = 0;
    int action = 0;

    bool operator== (const Decision& other) const
    {
        return tick == other.tick && switchIndex == other.switchIndex && action == other.action;
    }
};

inline std::ostream& operator<< (std::ostream& out, const Decision& d)
{
    return out << "{tick " << d.tick << ", switch " << (d.switchIndex == switchA ? "A" : "B") << ", action " << d.action << "}";
}

class DecisionRecorder : public FswObserver
{
public:
    void onFootswitch (int switchIndex, int action) override
    {
        const std::lock_guard<std::mutex> guard (lock);
        decisions.push_back ({ currentTick, switchIndex, action });
    }

    std::vector<Decision> get() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return decisions;
    }

    int currentTick = 0;

private:
    mutable std::mutex lock;
    std::vector<Decision> decisions;
};

// Runs sub-blocks as the engine does, each followed by the timer, which in real time
// comes every 10 ms: every action reaches the recorder tagged with the sub-block whose
// timing decided it.
class SubBlockRunner
{
public:
    SubBlockRunner (FswHandler& h, DecisionRecorder& r) : handler (h), recorder (r) {}

    void run (int numTicks, int sampleRate = 44100)
    {
        for (int i = 0; i < numTicks; ++i)
        {
            recorder.currentTick = ticks++;
            handler.tick (sampleRate);
            handler.timerCallback();
        }
    }

    int getTicks() const { return ticks; }

private:
    FswHandler& handler;
    DecisionRecorder& recorder;
    int ticks = 0;
};

// Changes the handler's settings under dmxLock.
template <typename Change>
void changeSettings (FswHandler& handler, Change&& change)
{
    const std::lock_guard<std::recursive_mutex> guard (dmxLock);
    FootswitchSettings settings = handler.getSettings();
    change (settings);
    handler.setSettings (settings);
}

// A host application attached on the host link while alive: records what its two
// functions receive.
class FakeHostApplication
{
public:
    struct Call
    {
        int function = 0;  // 1 = the first (next preset), 2 = the second (previous preset)
        void* record = nullptr;
        int action = 0;
    };

    FakeHostApplication() { HostLink::attachClient (&record.client); }
    ~FakeHostApplication() { HostLink::attachClient (nullptr); }

    FakeHostApplication (const FakeHostApplication&) = delete;
    FakeHostApplication& operator= (const FakeHostApplication&) = delete;

    void* recordAddress() { return &record; }

    // Laid out as an application's record: the two functions first, its own field after.
    struct Record
    {
        HostLinkClient client;
        FakeHostApplication* application;
    };
    static_assert (std::is_standard_layout_v<Record>);

    Record record { { &first, &second }, this };
    std::vector<Call> calls;

private:
    static void first (void* r, int action) { note (r, 1, action); }
    static void second (void* r, int action) { note (r, 2, action); }
    static void note (void* r, int function, int action)
    {
        static_cast<Record*> (r)->application->calls.push_back ({ function, r, action });
    }
};

} // namespace velta::test
