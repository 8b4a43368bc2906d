// handleMidi with blocks of 128 controller events against 600 controller-mapped
// parameters (and a receiver that wants controllers, as the Preset Controller does):
// time per event and heap allocations per block after warm-up (should be 0).

#include "tests/engine/PresetMidiTestSupport.h"

#include "bench/support/AllocationCounter.h"

#include <benchmark/benchmark.h>

using namespace velta;

namespace
{
constexpr int numMappedParams = 600;
constexpr int eventsPerBlock = 128;

void handleMidiControllers (benchmark::State& state)
{
    test::TestEngine engine;
    auto& probe = engine.addProbe ({});
    probe.controllers = true;
    probe.received.reserve (2 * eventsPerBlock);

    for (int i = 0; i < numMappedParams; ++i)
    {
        auto* param = new ADspParam (&probe, "CC " + std::to_string (i), 0.0f, 1.0f, 0.0f, 0, 0);
        probe.addParam (param);
        param->setMidiCc (1 + i % 2, i % 128);
    }

    // Two blocks with different values, so every matching event changes its parameter.
    std::vector<MidiEvent> blocks[2];
    for (int b = 0; b < 2; ++b)
        for (int i = 0; i < eventsPerBlock; ++i)
            blocks[b].push_back ({ uint8_t (0xB0 | (i % 2)), uint8_t (i), uint8_t (b == 0 ? 10 + i % 100 : 110 - i % 100), i });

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
}
} // namespace

BENCHMARK (handleMidiControllers);

BENCHMARK_MAIN();
