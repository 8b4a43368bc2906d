// The main path's signal blocks per sample: VolumeSt and Mixer3S fed one 64-sample
// sub-block at a time through the pins their inputs are connected to, each beside a
// plain loop doing the same arithmetic on the same buffers in the same run (goal:
// within 1.2x), and the path
// Audio In -> VolumeSt -> Mixer3S -> Audio Out through the engine's block entry at host
// block sizes. Each reports heap allocations per block after warm-up (should be 0).

#include "engine/graph/CompoundModule.h"
#include "engine/graph/DspModuleFactory.h"
#include "engine/graph/Terminator.h"
#include "modules/signal/Mixers.h"
#include "modules/signal/SignalModules.h"
#include "modules/signal/VolumeModules.h"

#include "bench/signal/NullSink.h"
#include "bench/support/AllocationCounter.h"
#include "bench/support/ModuleComparison.h"

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <vector>

using namespace velta;

namespace
{
    constexpr int blockSize = 64;
    constexpr float gain = 0.70794578f; // -3 dB, what VolumeSt computes for "Vol" -3

    using bench::NullSink;

    std::unique_ptr<CompoundModule> makeRoot()
    {
        registerSignalModules (DspModuleFactory::instance());
        return std::make_unique<CompoundModule> (CompoundModule::typeIdCompound, "VELTA", 44100, nullptr, nullptr, true);
    }

    struct Buffers
    {
        Buffers()
        {
            for (int c = 0; c < 6; ++c)
                for (int i = 0; i < blockSize; ++i)
                    in[static_cast<size_t> (c)][static_cast<size_t> (i)] = 0.001f * static_cast<float> (i + 7 * c) - 0.03f;
        }

        const float* channel (int c) const { return in[static_cast<size_t> (c)].data(); }

        std::array<std::array<float, blockSize>, 6> in {};
        std::array<std::array<float, blockSize>, 2> out {};
    };

    //==============================================================================
    // The modules are fed the way the engine feeds them: a push into the output pin
    // that their inputs are connected to.
    void volumeSt (benchmark::State& state)
    {
        auto root = makeRoot();
        auto* volume = static_cast<VolumeSt*> (root->addModule (3));
        auto* sink = static_cast<NullSink*> (root->addModule (std::make_unique<NullSink> (root.get())));
        volume->getOutPin()->connect (sink->in);
        volume->getVolParam()->setValue (-3.0f);
        volume->clockTick (blockSize);
        volume->reset(); // no ramp: the steady state

        OutputPinS source (nullptr, "Source");
        source.connect (volume->getInPin());

        Buffers b;
        float g = gain;
        benchmark::DoNotOptimize (g);

        bench::compareBlocks (
            state, blockSize,
            [&] { source.push (b.channel (0), b.channel (1), blockSize, 0, false); },
            [&] {
                const float* l = b.channel (0);
                const float* r = b.channel (1);
                float* outL = b.out[0].data();
                float* outR = b.out[1].data();
                for (int i = 0; i < blockSize; ++i)
                    outL[i] = l[i] * g;
                for (int i = 0; i < blockSize; ++i)
                    outR[i] = r[i] * g;
                benchmark::DoNotOptimize (outL);
                benchmark::DoNotOptimize (outR);
                benchmark::ClobberMemory();
            });

        volume->getInPin()->disconnect();
    }

    void mixer3S (benchmark::State& state)
    {
        auto root = makeRoot();
        auto* mixer = static_cast<AMixerS*> (root->addModule (30));
        auto* sink = static_cast<NullSink*> (root->addModule (std::make_unique<NullSink> (root.get())));
        mixer->getOutPin()->connect (sink->in);

        // Three connected, sounding inputs (the shipped algorithm's three bands).
        std::array<std::unique_ptr<OutputPinS>, 3> bands;
        for (size_t i = 0; i < bands.size(); ++i)
        {
            bands[i] = std::make_unique<OutputPinS> (nullptr, "Band");
            bands[i]->connect (mixer->getInputPin (static_cast<int> (i)));
        }

        Buffers b;
        bench::compareBlocks (
            state, blockSize,
            [&] {
                for (int i = 0; i < 3; ++i)
                    bands[static_cast<size_t> (i)]->push (b.channel (2 * i), b.channel (2 * i + 1), blockSize, 0, false);
            },
            [&] {
                for (int c = 0; c < 2; ++c)
                {
                    const float* x = b.channel (c);
                    const float* y = b.channel (2 + c);
                    const float* z = b.channel (4 + c);
                    float* out = b.out[static_cast<size_t> (c)].data();
                    for (int i = 0; i < blockSize; ++i)
                        out[i] = x[i] + y[i] + z[i];
                }
                benchmark::DoNotOptimize (b.out.data());
                benchmark::ClobberMemory();
            });

        for (int i = 0; i < 3; ++i)
            mixer->getInputPin (i)->disconnect();
    }

    //==============================================================================
    // Audio In -> VolumeSt -> Mixer3S (all three inputs) -> Audio Out through the
    // engine's stereo block entry.
    void mainPath (benchmark::State& state)
    {
        const int hostBlock = static_cast<int> (state.range (0));
        auto root = makeRoot();
        auto* in = static_cast<TerminatorS*> (root->addModule (0));
        auto* out = static_cast<TerminatorS*> (root->addModule (1));
        auto* volume = static_cast<VolumeSt*> (root->addModule (3));
        auto* mixer = static_cast<AMixerS*> (root->addModule (30));
        in->getOutPin()->connect (volume->getInPin());
        for (int i = 0; i < 3; ++i)
            volume->getOutPin()->connect (mixer->getInputPin (i));
        mixer->getOutPin()->connect (out->getInPin());

        root->connectionsChanged();
        root->setSampleRate (44100);
        root->getLatency();
        root->setActive (true);
        root->prepareBlockBuffers (hostBlock);

        std::vector<float> inL (static_cast<size_t> (hostBlock), 0.25f), inR (static_cast<size_t> (hostBlock), -0.25f);
        std::vector<float> outL (static_cast<size_t> (hostBlock)), outR (static_cast<size_t> (hostBlock));
        for (int i = 0; i < 40; ++i) // past the first slow clock ticks
            root->processStereo (inL.data(), inR.data(), outL.data(), outR.data(), hostBlock);

        uint64_t blockAllocations = 0;
        for (auto _ : state)
        {
            const auto before = bench::allocationCount();
            root->processStereo (inL.data(), inR.data(), outL.data(), outR.data(), hostBlock);
            blockAllocations += bench::allocationCount() - before;
            benchmark::DoNotOptimize (outL.data());
            benchmark::ClobberMemory();
        }

        state.counters["s/sample"] = benchmark::Counter (static_cast<double> (state.iterations()) * hostBlock,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        state.counters["allocs/block"] = static_cast<double> (blockAllocations) / static_cast<double> (std::max<int64_t> (state.iterations(), 1));
    }
} // namespace

BENCHMARK (volumeSt);
BENCHMARK (mixer3S);
BENCHMARK (mainPath)->Arg (64)->Arg (512)->Arg (4096);

BENCHMARK_MAIN();
