// Audio-thread cost of the modulators, generators and the MIDI and math control modules,
// driven directly in 64-frame blocks (the engine's sub-block), each with its
// allocations per block:
// - the table modulator at 2 Hz, the wavetable modulator with band-limited ramps and
//   interpolation, the noise generator, sample-and-hold at 1 ms and the stereo bit
//   crusher at 8 bits;
// - "MIDI Notes" while it glides and bends, with a note-on, a pitch bend and a note-off
//   through the root's dispatch in every block, and the two-operand math module with
//   both inputs every block.

#include "bench/support/AllocationCounter.h"
#include "bench/support/ControlBlocks.h"
#include "engine/graph/CompoundModule.h"
#include "engine/graph/DspModuleFactory.h"
#include "engine/midi/MidiDispatch.h"
#include "engine/model/ParamKinds.h"
#include "engine/model/Pins.h"
#include "modules/control/ControlModules.h"
#include "modules/control/MathModules.h"
#include "modules/control/MidiModules.h"
#include "modules/signal/Generators.h"
#include "modules/signal/Modulators.h"
#include "modules/signal/SignalModules.h"

#include <memory>
#include <vector>

namespace
{
    constexpr int blockSize = velta::bench::controlBlockSize;
    constexpr int numBlocks = velta::bench::NoiseBlocks::numBlocks;
    constexpr int warmUpBlocks = 256;

    using Input = velta::bench::NoiseBlocks;
    using velta::bench::addModule;
    using velta::bench::reportBlocks;

    std::unique_ptr<velta::CompoundModule> makeRoot()
    {
        return velta::bench::makeControlRoot (&velta::registerSignalModules, &velta::registerControlModules);
    }

    // A module that only makes blocks: process, with a clock tick every 16th block as
    // the root's clock gives its slow observers.
    void runSource (benchmark::State& state, velta::ADspModule& module)
    {
        int block = 0;
        for (int i = 0; i < warmUpBlocks; ++i)
            module.process (blockSize);

        velta::bench::AllocationScope allocations;
        for (auto _ : state)
        {
            if (block++ % 16 == 0)
                module.clockTick (blockSize);
            module.process (blockSize);
            benchmark::ClobberMemory();
        }
        reportBlocks (state, allocations);
    }
} // namespace

static void BM_DspModulator (benchmark::State& state)
{
    auto root = makeRoot();
    auto* modulator = addModule<velta::DspModulator> (*root, 10000);
    modulator->clockTick (blockSize);
    runSource (state, *modulator);
}
BENCHMARK (BM_DspModulator);

static void BM_DspModulator2BandLimited (benchmark::State& state)
{
    auto root = makeRoot();
    auto* modulator = addModule<velta::DspModulator2> (*root, 10007);
    modulator->getTypeParam()->setIndex (3);            // "Saw Up"
    modulator->getBandlimitedParam()->setIndex (1);
    modulator->getInterpolateParam()->setIndex (1);
    modulator->getPeriodParam()->setValue (5.0f);       // 200 Hz
    modulator->clockTick (blockSize);
    runSource (state, *modulator);
}
BENCHMARK (BM_DspModulator2BandLimited);

static void BM_NoiseGenerator (benchmark::State& state)
{
    auto root = makeRoot();
    auto* noise = addModule<velta::NoiseGenerator> (*root, 10008);
    runSource (state, *noise);
}
BENCHMARK (BM_NoiseGenerator);

static void BM_SampleAndHold1ms (benchmark::State& state)
{
    auto root = makeRoot();
    auto* hold = addModule<velta::SampleAndHold> (*root, 65);
    hold->getHoldTimeParam()->setValue (1.0f);
    hold->clockTick (blockSize);
    auto& in = *hold->getMonoInputs()[0];

    Input input;
    for (int i = 0; i < warmUpBlocks; ++i)
        in.receive (input.next(), blockSize);

    velta::bench::AllocationScope allocations;
    for (auto _ : state)
    {
        in.receive (input.next(), blockSize);
        benchmark::ClobberMemory();
    }
    reportBlocks (state, allocations);
}
BENCHMARK (BM_SampleAndHold1ms);

static void BM_BitCrusherStereo8Bits (benchmark::State& state)
{
    auto root = makeRoot();
    auto* crusher = addModule<velta::BitCrusher> (*root, 135);
    crusher->getBitsParam()->setValue (8.0f);
    crusher->clockTick (blockSize);
    auto& in = *crusher->getStereoInputs()[0];

    Input left, right;
    right.block = numBlocks / 2;
    for (int i = 0; i < warmUpBlocks; ++i)
        in.receive (left.next(), right.next(), blockSize);

    velta::bench::AllocationScope allocations;
    for (auto _ : state)
    {
        in.receive (left.next(), right.next(), blockSize);
        benchmark::ClobberMemory();
    }
    reportBlocks (state, allocations);
}
BENCHMARK (BM_BitCrusherStereo8Bits);

static void BM_MidiNoteWithDispatch (benchmark::State& state)
{
    auto root = makeRoot();
    auto* note = addModule<velta::MidiNote> (*root, 152);
    note->getLegatoParam()->setValue (20.0f);
    note->clockTick (blockSize);

    // A note-on, a bend and the note-off of the note before: the module glides and
    // bends in every block.
    std::vector<velta::MidiEvent> events (3);
    int key = 40;
    const auto nextEvents = [&] {
        events[0] = { 0x90, (uint8_t) key, 100, 0 };
        events[1] = { 0xE0, 0, (uint8_t) (32 + key % 64), 0 };
        events[2] = { 0x80, (uint8_t) (key == 40 ? 80 : key - 1), 0, 0 };
        key = key == 80 ? 40 : key + 1;
    };
    for (int i = 0; i < warmUpBlocks; ++i)
    {
        nextEvents();
        root->handleMidi (events);
        note->process (blockSize);
    }

    velta::bench::AllocationScope allocations;
    for (auto _ : state)
    {
        nextEvents();
        root->handleMidi (events);
        note->process (blockSize);
        benchmark::ClobberMemory();
    }
    reportBlocks (state, allocations);
}
BENCHMARK (BM_MidiNoteWithDispatch);

static void BM_MathModule2 (benchmark::State& state)
{
    auto root = makeRoot();
    auto* math = addModule<velta::MathModule2> (*root, 81);
    math->getOperationParam()->setIndex (4);            // "A/B"
    math->clockTick (blockSize);
    auto& a = *math->getMonoInputs()[0];
    auto& b = *math->getMonoInputs()[1];

    Input inputA, inputB;
    inputB.block = numBlocks / 2;
    for (int i = 0; i < warmUpBlocks; ++i)
    {
        a.receive (inputA.next(), blockSize);
        b.receive (inputB.next(), blockSize);
    }

    velta::bench::AllocationScope allocations;
    for (auto _ : state)
    {
        a.receive (inputA.next(), blockSize);
        b.receive (inputB.next(), blockSize);
        benchmark::ClobberMemory();
    }
    reportBlocks (state, allocations);
}
BENCHMARK (BM_MathModule2);

BENCHMARK_MAIN();
