// handleMidi with blocks of 128 controller events (channel 1, controllers 0..127) and a
// receiver that wants controllers, as the Preset Controller does, against 0, 600 and
// 1,200 root parameters of which 0 or 16 have a controller assigned (a run with 16
// assigned has at least 16 parameters). Every parameter first takes a preset without
// MIDI assignments, as the plug-in's presets have. The cost per event should follow the
// assigned parameters only; allocations per block after warm-up should be 0.

#include "tests/engine/PresetMidiTestSupport.h"

#include "bench/support/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <algorithm>

using namespace velta;

namespace
{
constexpr int eventsPerBlock = 128;

void handleMidiControllers (benchmark::State& state)
{
    const int numAssigned = static_cast<int> (state.range (1));
    const int numParams = std::max (static_cast<int> (state.range (0)), numAssigned);

    test::TestEngine engine;
    std::vector<std::string> names;
    for (int i = 0; i < numParams; ++i)
        names.push_back ("Param " + std::to_string (i));
    auto& probe = engine.addProbe (names);
    probe.controllers = true;
    probe.received.reserve (2 * eventsPerBlock);

    CmPreset* preset = engine.addPreset ("No MIDI");
    for (const auto& name : names)
        preset->addParam (name, 0.5f, 255, 255, -1);
    engine.root.applyPreset (preset);

    for (int i = 0; i < numAssigned; ++i)
        probe.param (static_cast<size_t> (i * (numParams / numAssigned)))->setMidiCc (1, i * 8);

    // Two blocks with different values, so every matching event changes its parameter.
    std::vector<MidiEvent> blocks[2];
    for (int b = 0; b < 2; ++b)
        for (int i = 0; i < eventsPerBlock; ++i)
            blocks[b].push_back ({ 0xB0, uint8_t (i), uint8_t (b == 0 ? 10 + i % 100 : 110 - i % 100), i });

    for (int i = 0; i < 4; ++i)
    {
        probe.received.clear();
        engine.root.handleMidi (blocks[i % 2]);
    }

    velta::bench::AllocationScope allocations;
    int64_t n = 0;
    for (auto _ : state)
    {
        probe.received.clear(); // keeps its storage
        engine.root.handleMidi (blocks[n++ % 2]);
    }

    state.SetItemsProcessed (state.iterations() * eventsPerBlock);
    // Seconds per event, shown with an SI prefix (n = ns).
    state.counters["time/event"] = benchmark::Counter (static_cast<double> (state.iterations() * eventsPerBlock),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocs/block"] = allocations.perIteration (state);
    state.counters["params"] = numParams;
    state.counters["listed"] = static_cast<double> (engine.root.getCcMappedParams().size());
}
} // namespace

BENCHMARK (handleMidiControllers)->ArgNames ({ "rootParams", "assigned" })->ArgsProduct ({ { 0, 600, 1200 }, { 0, 16 } });

BENCHMARK_MAIN();
