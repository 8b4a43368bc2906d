// The Preset Controller at the shipped size: an engine of 548 published parameters (512
// universe channels) with 20 banks of 50 presets. The audio thread's share, host blocks
// with autoplay counting and 128 MIDI choices per block taken, must allocate nothing;
// the message thread's share (choosing a preset, making the queued MIDI choices,
// rebuilding the lists after a show change) is timed.

#include "bench/support/AllocationCounter.h"
#include "tests/presets/StoreEngine.h"

#include "engine/graph/Terminator.h"
#include "engine/midi/MidiDispatch.h"
#include "engine/presets/CmPreset.h"
#include "engine/presets/CmPresetBank.h"
#include "presets/BanksOnDisk.h"
#include "presets/PresetControl.h"
#include "presets/PresetStoreHooks.h"

#include <benchmark/benchmark.h>

#include <array>

namespace
{
using namespace velta;

constexpr int numBanks = 20;
constexpr int blockSize = 512;

// The engine with host audio passing through, its controller, and numBanks banks of
// presetsPerBank presets in memory.
struct ControlledEngine
{
    explicit ControlledEngine (int presetsPerBank)
    {
        registerPresetStore();
        auto* in = static_cast<TerminatorS*> (e.root.addModule (0));
        auto* out = static_cast<TerminatorS*> (e.root.addModule (1));
        in->getOutPin()->connect (out->getInPin());
        control = static_cast<PresetControl*> (e.root.addModule (std::make_unique<PresetControl> (
            PresetControl::typeId, PresetControl::defaultName, 44100.0, &e.root)));
        e.root.setActive (true);
        e.root.prepareBlockBuffers (blockSize);

        for (int b = 0; b < numBanks; ++b)
        {
            const std::string bank = "Bank " + std::to_string (b);
            for (int p = 0; p < presetsPerBank; ++p)
            {
                auto* preset = new CmPreset ("Preset " + std::to_string (p));
                preset->setBankName (bank);
                addPresetToBank (e.root, preset);
                addPreset (e.root, preset);
            }
        }
        control->rebuildLists();
    }

    void clearEngineQueue()
    {
        std::array<CmPreset*, PendingPresetQueue::capacity> taken {};
        e.root.getPendingPresets().takeAll (taken);
    }

    test::StoreEngine e { test::shippedSettingNames(), DmxUniverse::numChannels };
    PresetControl* control = nullptr;
};
// Counted on the benchmark's own thread: the DMX output thread allocates meanwhile.
double perIteration (const benchmark::State& state, uint64_t allocations)
{
    return state.iterations() > 0 ? static_cast<double> (allocations) / static_cast<double> (state.iterations()) : 0.0;
}
} // namespace

// Audio thread: a block with autoplay switching every 1/8 bar, then the block's MIDI:
// 128 program changes, bank controllers and preset notes, all taken by the controller.
// The message thread's idle runs between blocks (outside the measurement) as its timer
// would, every 20 ms.
static void BM_BlockWithAutoplayAndMidi (benchmark::State& state)
{
    ControlledEngine c (50);
    dynamic_cast<EnumParam*> (c.control->findParam ("Autoplay Bank"))->setIndex (1);

    std::vector<MidiEvent> events;
    for (int i = 0; i < 128; ++i)
    {
        if (i % 3 == 0)
            events.push_back ({ 0xC0, static_cast<uint8_t> (i % 50), 0, i * 4 });
        else if (i % 3 == 1)
            events.push_back ({ 0xBE, 32, static_cast<uint8_t> (i % numBanks), i * 4 });
        else
            events.push_back ({ 0x9F, static_cast<uint8_t> (i % 50), 100, i * 4 });
    }
    std::vector<float> left (blockSize), right (blockSize);

    // Warm-up: the engine's MIDI lists grow to the largest block once.
    for (int i = 0; i < 4; ++i)
    {
        c.e.root.processStereo (left.data(), right.data(), left.data(), right.data(), blockSize);
        c.e.root.handleMidi (events);
        c.control->idle();
        c.clearEngineQueue();
    }

    uint64_t allocations = 0;
    int64_t blocks = 0;
    for (auto _ : state)
    {
        const uint64_t before = velta::bench::threadAllocationCount();
        c.e.root.processStereo (left.data(), right.data(), left.data(), right.data(), blockSize);
        c.e.root.handleMidi (events);
        allocations += velta::bench::threadAllocationCount() - before;

        if (++blocks % 2 == 0)
        {
            state.PauseTiming();
            c.control->idle();
            c.clearEngineQueue();
            state.ResumeTiming();
        }
    }
    state.counters["allocs/block"] = perIteration (state, allocations);
    state.counters["dropped MIDI"] = c.control->getNumDroppedMidi();
}
BENCHMARK (BM_BlockWithAutoplayAndMidi)->Unit (benchmark::kMicrosecond);

// Message thread: one new preset chosen on "Preset" (queued, names shown).
static void BM_ChoosePreset (benchmark::State& state)
{
    ControlledEngine c (50);
    auto& preset = c.control->getPresetParam();
    int item = 0;
    const uint64_t before = velta::bench::threadAllocationCount();
    for (auto _ : state)
    {
        item = (item + 1) % 50;
        preset.forceIndex (item);
        if (item == 0)
            c.clearEngineQueue();
    }
    state.counters["allocs/choice"] = perIteration (state, velta::bench::threadAllocationCount() - before);
}
BENCHMARK (BM_ChoosePreset)->Unit (benchmark::kMicrosecond);

// Message thread: idle making 128 queued MIDI choices.
static void BM_Drain128MidiChoices (benchmark::State& state)
{
    ControlledEngine c (50);
    for (auto _ : state)
    {
        state.PauseTiming();
        for (int i = 0; i < 128; ++i)
            c.control->receiveMidi (MidiMessage::decode (0xC0, static_cast<uint8_t> (i % 50), 0), false);
        state.ResumeTiming();
        c.control->drainMidi();
        state.PauseTiming();
        c.clearEngineQueue();
        state.ResumeTiming();
    }
}
BENCHMARK (BM_Drain128MidiChoices)->Unit (benchmark::kMicrosecond);

// Message thread: the lists rebuilt after a show change; 1,000 and 4,000 presets.
static void BM_RebuildLists (benchmark::State& state)
{
    ControlledEngine c (static_cast<int> (state.range (0)));
    const uint64_t before = velta::bench::threadAllocationCount();
    for (auto _ : state)
        c.control->banksLoaded();
    state.counters["presets"] = c.e.root.getEnginePresets().getNumPresets();
    state.counters["allocs/rebuild"] = perIteration (state, velta::bench::threadAllocationCount() - before);
}
BENCHMARK (BM_RebuildLists)->Arg (50)->Arg (200)->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
