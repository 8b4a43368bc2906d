// The universe in motion: one tick pass over 512 channels (idle, oscillating, and
// oscillating with followers and armed crossfades), the band filters on one sub-block,
// and reading a 512-channel preset state with the longest time another thread then
// waits for dmxLock.

#include "bench/support/AllocationCounter.h"
#include "bench/support/LockWaitProbe.h"

#include "dmx/universe/CrossfadeTime.h"
#include "dmx/universe/DmxUniverse.h"
#include "engine/graph/CompoundModule.h"
#include "output/DmxHandler.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace
{
using namespace velta;

struct BenchRoot : CompoundModule
{
    BenchRoot() : CompoundModule (CompoundModule::typeIdCompound, "VELTA", 44100, nullptr, nullptr, true)
    {
        setProductName ("VELTA");
    }
};

std::unique_ptr<DmxUniverse> makeUniverse (BenchRoot& root)
{
    auto universe = std::make_unique<DmxUniverse> (DmxUniverse::typeId, DmxUniverse::defaultName, 44100.0, &root);
    universe->timerCallback();
    return universe;
}

void startOscillators (DmxUniverse& universe, int numChannels = DmxUniverse::numChannels)
{
    for (int i = 0; i < numChannels; ++i)
    {
        universe.setOscAmount (i, 0.5f + 0.5f * static_cast<float> (i % 3) / 2.0f);
        universe.setOscSpeed (i, i % DmxUniverse::numSpeeds);
        universe.setOscType (i, 1 + i % 5);
    }
}

enum class Load { idle, oscillating, oscillatingFollowingFading };

// One tick pass per iteration after a warm-up; the output timer drains the queue between
// passes, as it does every 25 ms, outside the measured time.
void measureTicks (benchmark::State& state, DmxUniverse& universe)
{
    for (int k = 0; k < 50; ++k)
        universe.tick (1103);
    universe.timerCallback();

    velta::bench::AllocationScope allocations;
    for (auto _ : state)
    {
        universe.tick (1103);
        state.PauseTiming();
        universe.timerCallback();
        state.ResumeTiming();
    }
    state.counters["allocs/tick"] = allocations.perIteration (state);
}

void BM_Tick (benchmark::State& state, Load load)
{
    BenchRoot root;
    auto universe = makeUniverse (root);
    if (load != Load::idle)
        startOscillators (*universe);

    if (load == Load::oscillatingFollowingFading)
    {
        for (int i = 0; i < DmxUniverse::numChannels; ++i)
        {
            universe->setStlGain (i, 1.5f);
            universe->setStlBand (i, i % 4);
        }

        // Fades long enough to stay armed for the whole run, each toward a new value.
        crossfadeSeconds.set (100000.0f);
        {
            const std::lock_guard<std::recursive_mutex> guard (dmxLock);
            for (int i = 0; i < DmxUniverse::numChannels; ++i)
                universe->getChannelParam (i)->armFade (false);
        }
        for (int i = 0; i < DmxUniverse::numChannels; ++i)
            universe->getChannelParam (i)->setValue (1.0f);
        crossfadeSeconds.set (0.0f);
    }

    measureTicks (state, *universe);
}

// The oscillating pass with 128, 256 and 512 channels moving: how a tick grows with the
// channels in motion.
void BM_TickByOscillatingChannels (benchmark::State& state)
{
    BenchRoot root;
    auto universe = makeUniverse (root);
    startOscillators (*universe, static_cast<int> (state.range (0)));
    measureTicks (state, *universe);
}
} // namespace

BENCHMARK_CAPTURE (BM_Tick, AllChannelsIdle, Load::idle);
BENCHMARK_CAPTURE (BM_Tick, 512Oscillating, Load::oscillating);
BENCHMARK_CAPTURE (BM_Tick, 512OscillatingWithFollowersAndFades, Load::oscillatingFollowingFading);
BENCHMARK (BM_TickByOscillatingChannels)->Arg (128)->Arg (256)->Arg (512);

// The four bands' filters on one 64-sample sub-block while followers want them.
static void BM_BandFiltersPerSubBlock (benchmark::State& state)
{
    BenchRoot root;
    auto universe = makeUniverse (root);
    universe->setStlGain (0, 1.0f);
    universe->tick (1103);

    std::vector<float> left (64), right (64);
    for (int k = 0; k < 64; ++k)
    {
        left[(size_t) k] = 0.5f * static_cast<float> (std::sin (0.05 * k));
        right[(size_t) k] = 0.5f * static_cast<float> (std::sin (0.3 * k));
    }
    InputPinS* in = universe->getFirstInputPinS();

    velta::bench::AllocationScope allocations;
    for (auto _ : state)
        in->receive (left.data(), right.data(), 64);
    state.counters["allocs/block"] = allocations.perIteration (state);
}
BENCHMARK (BM_BandFiltersPerSubBlock);

// A preset whose state touches all 512 channels: every oscillator shape with varied
// levels and symmetries, followers on. A second thread takes dmxLock over and over, as
// the audio thread's tick and the output thread do, and records its longest wait.
static void BM_ReadXml512Channels (benchmark::State& state)
{
    BenchRoot root;
    auto universe = makeUniverse (root);
    crossfadeSeconds.set (2.0f);

    auto stateElement = std::make_unique<juce::XmlElement> ("State");
    auto* element = stateElement->createNewChildElement ("DmxUniverse");
    for (int i = 0; i < DmxUniverse::numChannels; ++i)
    {
        auto* c = element->createNewChildElement ("c");
        c->setAttribute ("n", i);
        c->setAttribute ("t", 1 + i % 5);
        c->setAttribute ("a", juce::String (0.25 + 0.05 * (i % 16)));
        c->setAttribute ("p", juce::String (static_cast<double> (i % 8) / 8.0));
        c->setAttribute ("s", i % DmxUniverse::numSpeeds);
        c->setAttribute ("sh", juce::String (0.1 * (i % 10)));
        c->setAttribute ("fg", "1.5");
        c->setAttribute ("ff", i % 4);
    }

    // Only waits that found the lock taken count. The output timer's many short holds
    // make up the median; the readXml holds are the long tail.
    velta::bench::LockWaitProbe probe (dmxLock);

    velta::bench::AllocationScope allocations;
    for (auto _ : state)
    {
        root.setPresetBeingApplied (true);
        universe->readXml (*stateElement);
        root.setPresetBeingApplied (false);
        state.PauseTiming();
        universe->timerCallback();
        // Presets come tens of milliseconds apart: the waiter gets its turn between them,
        // so each wait it records is one hold, not a run of back-to-back reads.
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
        state.ResumeTiming();
    }

    probe.report (state, "dmxLock wait us");
    crossfadeSeconds.set (0.0f);
    state.counters["allocs/read"] = allocations.perIteration (state);
}
BENCHMARK (BM_ReadXml512Channels)->Unit (benchmark::kMicrosecond);

// The oscillating pass while a second thread takes universeQueueLock over and over, as
// the output timer and other notifying threads do: how long the tick's queueing keeps
// them waiting.
static void BM_TickQueueLockWait (benchmark::State& state)
{
    BenchRoot root;
    auto universe = makeUniverse (root);
    startOscillators (*universe);
    for (int k = 0; k < 50; ++k)
        universe->tick (1103);
    universe->timerCallback();

    velta::bench::LockWaitProbe probe (universeQueueLock);
    for (auto _ : state)
    {
        universe->tick (1103);
        state.PauseTiming();
        universe->timerCallback();
        state.ResumeTiming();
    }
    probe.report (state, "queue lock wait us");
}
BENCHMARK (BM_TickQueueLockWait);

BENCHMARK_MAIN();
