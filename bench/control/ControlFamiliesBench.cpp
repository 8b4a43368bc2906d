// Audio-thread cost of the analysis, switch and sequencer modules, driven directly in
// 64-frame blocks (the engine's sub-block), each with its allocations per block:
// - the mono FFT module at frames of 32, 1024 and 8192 samples (a frame is analysed in
//   the block that completes it, so the time per block is the average), and one
//   8192-point transform with its magnitudes, the cost of the block that completes the
//   longest frame;
// - dither, tape stop while it slows down (restarted as it comes to a stand), and a stereo one-to-three switch that is
//   always in a 50 ms crossfade;
// - the 8-step sequencer's block and the melody sequencer's block that draws a new
//   128-step melody (range 120 semitones, every step sounding).

#include "bench/support/AllocationCounter.h"
#include "bench/support/ControlBlocks.h"
#include "engine/graph/CompoundModule.h"
#include "engine/graph/DspModuleFactory.h"
#include "engine/model/GlobalClock.h"
#include "engine/model/ParamKinds.h"
#include "engine/model/Pins.h"
#include "modules/control/ControlModules.h"
#include "modules/control/DitherModule.h"
#include "modules/control/FftModules.h"
#include "modules/control/FftTransform.h"
#include "modules/control/Sequencers.h"
#include "modules/control/SwitchModules.h"
#include "modules/control/TapeStop.h"

#include <array>
#include <memory>
#include <random>
#include <vector>

namespace
{
    constexpr int blockSize = velta::bench::controlBlockSize;
    constexpr int numBlocks = velta::bench::NoiseBlocks::numBlocks;

    using Input = velta::bench::NoiseBlocks;
    using velta::bench::addModule;
    using velta::bench::reportBlocks;

    std::unique_ptr<velta::CompoundModule> makeRoot()
    {
        return velta::bench::makeControlRoot (&velta::registerControlModules);
    }
} // namespace

static void BM_FftModuleMono (benchmark::State& state)
{
    auto root = makeRoot();
    auto* fft = addModule<velta::FFTModule> (*root, velta::FFTModule::typeIdMono);
    fft->getSampleSizeParam()->setIndex ((int) state.range (0));
    fft->clockTick (0);
    auto& in = *fft->getMonoInputs()[0];

    Input input;
    for (int i = 0; i < 256; ++i)
        in.receive (input.next(), blockSize);

    velta::bench::AllocationScope allocations;
    for (auto _ : state)
    {
        in.receive (input.next(), blockSize);
        benchmark::ClobberMemory();
    }
    reportBlocks (state, allocations);
    state.counters["frame"] = fft->getFrameLength();
}
BENCHMARK (BM_FftModuleMono)->Arg (0)->Arg (5)->Arg (8);

static void BM_FftTransform8192 (benchmark::State& state)
{
    constexpr int n = velta::FFTModule::longestFrame;
    std::vector<double> re (n), im (n), window (n + 2);
    std::vector<float> magnitudes (n);
    std::mt19937 generator (2);
    std::uniform_real_distribution<double> uniform (-1.0, 1.0);

    velta::bench::AllocationScope allocations;
    for (auto _ : state)
    {
        state.PauseTiming();
        for (int i = 0; i < n; ++i)
        {
            re[(size_t) i] = uniform (generator);
            im[(size_t) i] = 0.0;
        }
        state.ResumeTiming();
        velta::fft::forwardTransform (re.data(), im.data(), n);
        velta::fft::magnitudes (re.data(), im.data(), n, magnitudes.data());
        benchmark::ClobberMemory();
    }
    reportBlocks (state, allocations, n);
}
BENCHMARK (BM_FftTransform8192);

static void BM_DitherModule (benchmark::State& state)
{
    auto root = makeRoot();
    auto* dither = addModule<velta::DitherModule> (*root, velta::DitherModule::typeId);
    dither->getTypeParam()->setIndex (1);
    dither->clockTick (0);
    auto& in = *dither->getStereoInputs()[0];

    Input left, right;
    right.block = numBlocks / 2;
    velta::bench::AllocationScope allocations;
    for (auto _ : state)
    {
        in.receive (left.next(), right.next(), blockSize);
        benchmark::ClobberMemory();
    }
    reportBlocks (state, allocations);
}
BENCHMARK (BM_DitherModule);

static void BM_TapeStopSlowingDown (benchmark::State& state)
{
    auto root = makeRoot();
    auto* tape = addModule<velta::TapeStop> (*root, velta::TapeStop::typeId);
    tape->getStopFactorParam()->setValue (0.99f);
    auto& in = *tape->getStereoInputs()[0];

    Input left, right;
    right.block = numBlocks / 2;
    int blocks = 0;
    velta::bench::AllocationScope allocations;
    for (auto _ : state)
    {
        // A factor of 0.99 plays 4600 samples before it stands: a new start every 72 blocks.
        if (blocks++ % 72 == 0)
        {
            tape->getPowerParam()->setValue (0.0f);
            tape->getPowerParam()->setValue (1.0f);
        }
        in.receive (left.next(), right.next(), blockSize);
        benchmark::ClobberMemory();
    }
    reportBlocks (state, allocations);
}
BENCHMARK (BM_TapeStopSlowingDown);

static void BM_Switch1NCrossfade (benchmark::State& state)
{
    auto root = makeRoot();
    auto* sw = addModule<velta::Switch1N> (*root, 110);
    sw->getSmoothParam()->setValue (50.0f);
    sw->reset();
    sw->clockTick (0);
    auto& in = *sw->getStereoInputs()[0];

    Input left, right;
    right.block = numBlocks / 2;
    int blocks = 0;
    velta::bench::AllocationScope allocations;
    for (auto _ : state)
    {
        // 50 ms is 2205 samples: a new choice every 34 blocks keeps a fade running.
        if (blocks++ % 34 == 0)
        {
            sw->getStateParam()->setIndex ((blocks / 34) % 3);
            sw->clockTick (0);
        }
        in.receive (left.next(), right.next(), blockSize);
        benchmark::ClobberMemory();
    }
    reportBlocks (state, allocations);
}
BENCHMARK (BM_Switch1NCrossfade);

static void BM_StepSeqBlock (benchmark::State& state)
{
    auto root = makeRoot();
    auto* seq = addModule<velta::StepSeq> (*root, 136);
    seq->clockTick (0);
    auto& clock = velta::GlobalClock::instance();

    velta::bench::AllocationScope allocations;
    for (auto _ : state)
    {
        seq->process (blockSize);
        clock.advance (blockSize);
        benchmark::ClobberMemory();
    }
    reportBlocks (state, allocations);
}
BENCHMARK (BM_StepSeqBlock);

static void BM_MelodySeqNewMelody (benchmark::State& state)
{
    auto root = makeRoot();
    auto* seq = addModule<velta::MelodySeq> (*root, 181);
    seq->getDensityParam()->setValue (1.0f);
    seq->getRangeParam()->setValue (120.0f);
    seq->clockTick (0);
    seq->process (blockSize);

    int melodies = 0;
    velta::bench::AllocationScope allocations;
    for (auto _ : state)
    {
        // A changed main note asks for a new melody at the next block.
        seq->getMainNoteParam()->setValue ((float) (1 + (++melodies % 2)));
        seq->process (blockSize);
        benchmark::ClobberMemory();
    }
    reportBlocks (state, allocations);
}
BENCHMARK (BM_MelodySeqNewMelody);

BENCHMARK_MAIN();
