// One change of a global fade control with all 512 channels oscillating and 128, 256 or
// 512 of them selected:
// the time of the change, its allocations, and the longest time another thread (the
// audio thread's tick, the output thread) then waits for dmxLock.

#include "bench/support/AllocationCounter.h"
#include "bench/support/LockWaitProbe.h"

#include "dmx/universe/DmxUniverse.h"
#include "dmx/modules/GlobalDmx.h"
#include "dmx/modules/LightingModules.h"
#include "engine/graph/CompoundModule.h"
#include "engine/graph/DspModuleFactory.h"
#include "engine/model/ParamKinds.h"
#include "output/DmxHandler.h"

#include <chrono>
#include <thread>

namespace
{
using namespace velta;

// The seven global controls measured; controlOf and valuesOf each map every one of them to a
// parameter and a pair of values.
enum class Control { type, amount, offset, speed, shape, level, time };

// Returns the GlobalDmx parameter a Control stands for: offset is the modulation phase and level
// is the gain from getStlGain.
ADspParam& controlOf (GlobalDmx& g, Control c)
{
    switch (c)
    {
        case Control::type: return *g.getModType();
        case Control::amount: return *g.getModAmount();
        case Control::offset: return *g.getModPhase();
        case Control::speed: return *g.getModSpeed();
        case Control::shape: return *g.getModShape();
        case Control::level: return *g.getStlGain();
        case Control::time: return *g.getModTime();
    }
    // Reached only when c holds a value outside the enum; it falls back to the type control.
    return *g.getModType();
}

// Two values the control takes in turn, so that every set is a change.
std::pair<float, float> valuesOf (GlobalDmx& g, Control c)
{
    switch (c)
    {
        // Type and speed take values converted from choice indexes by indexToValue, so each set
        // lands on an entry of that choice; the other controls take plain floats.
        case Control::type: return { g.getModType()->indexToValue (1), g.getModType()->indexToValue (2) };
        case Control::speed: return { g.getModSpeed()->indexToValue (7), g.getModSpeed()->indexToValue (12) };
        case Control::offset: return { 0.5f, 1.0f };
        case Control::level: return { 0.5f, 1.5f };
        case Control::time: return { 4.0f, 8.0f };
        // Amount and shape both use this default pair.
        default: return { 0.3f, 0.7f };
    }
}

// Each iteration times only one setValue on the control; the universe's timer and the pause before
// the next change run untimed.
void BM_GlobalControlChange (benchmark::State& state, Control which)
{
    registerLightingModules (DspModuleFactory::instance());
    CompoundModule root (CompoundModule::typeIdCompound, "VELTA", 44100, nullptr, nullptr, true);
    root.setProductName ("VELTA");
    auto* universe = dynamic_cast<DmxUniverse*> (root.addModule (DmxUniverse::typeId));
    auto* globalFade = dynamic_cast<GlobalDmx*> (root.addModule (GlobalDmx::typeId));
    universe->timerCallback();

    // The benchmark argument: 128, 256 or 512 selected channels.
    const int numSelected = static_cast<int> (state.range (0));
    // Every one of the 512 channels oscillates, whatever the selection: i % 3 gives amounts 0.5,
    // 0.75 and 1.0, and types cycle through 1 to 5. Only the first numSelected are selected.
    for (int i = 0; i < DmxUniverse::numChannels; ++i)
    {
        universe->setOscAmount (i, 0.5f + 0.25f * static_cast<float> (i % 3));
        universe->setOscSpeed (i, i % DmxUniverse::numSpeeds);
        universe->setOscType (i, 1 + i % 5);
        universe->getChannelParam (i)->setSelected (i < numSelected);
    }
    // The phase range runs from 0 to the selected count, for example 0 to 256 when 256 channels
    // are selected.
    globalFade->setModPhaseRange (0.0f, static_cast<float> (numSelected));

    ADspParam& control = controlOf (*globalFade, which);
    const auto [first, second] = valuesOf (*globalFade, which);
    // Since flip starts false, the first set writes the second value, and then the two values
    // alternate.
    bool flip = false;

    // Both the probe and the allocation scope are created after set-up, so neither counts the
    // building of the modules.
    velta::bench::LockWaitProbe probe (dmxLock);
    velta::bench::AllocationScope allocations;
    for (auto _ : state)
    {
        control.setValue (flip ? first : second);
        flip = ! flip;
        state.PauseTiming();
        // The timer runs with timing paused, which keeps its cost out of the change time.
        universe->timerCallback();
        // Controls move tens of milliseconds apart: each wait the probe records belongs to
        // one change.
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
        state.ResumeTiming();
    }

    state.counters["allocs/change"] = allocations.perIteration (state);
    probe.report (state, "dmxLock wait us");
}
} // namespace

// Each case runs a fixed 300 iterations, so the 2 ms sleeps alone add about 0.6 s per argument.
BENCHMARK_CAPTURE (BM_GlobalControlChange, Type, Control::type)->Arg (128)->Arg (256)->Arg (512)->Unit (benchmark::kMicrosecond)->Iterations (300);
BENCHMARK_CAPTURE (BM_GlobalControlChange, Amount, Control::amount)->Arg (128)->Arg (256)->Arg (512)->Unit (benchmark::kMicrosecond)->Iterations (300);
BENCHMARK_CAPTURE (BM_GlobalControlChange, Offset, Control::offset)->Arg (128)->Arg (256)->Arg (512)->Unit (benchmark::kMicrosecond)->Iterations (300);
BENCHMARK_CAPTURE (BM_GlobalControlChange, Speed, Control::speed)->Arg (128)->Arg (256)->Arg (512)->Unit (benchmark::kMicrosecond)->Iterations (300);
BENCHMARK_CAPTURE (BM_GlobalControlChange, Shape, Control::shape)->Arg (128)->Arg (256)->Arg (512)->Unit (benchmark::kMicrosecond)->Iterations (300);
BENCHMARK_CAPTURE (BM_GlobalControlChange, Level, Control::level)->Arg (128)->Arg (256)->Arg (512)->Unit (benchmark::kMicrosecond)->Iterations (300);
BENCHMARK_CAPTURE (BM_GlobalControlChange, ModTime, Control::time)->Arg (128)->Arg (256)->Arg (512)->Unit (benchmark::kMicrosecond)->Iterations (300);

BENCHMARK_MAIN();
