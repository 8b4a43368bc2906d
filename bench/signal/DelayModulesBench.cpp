// The side chain, the reverb stages and the delays per sub-block: each module fed one
// 64-sample stereo block at a time through the pin its input is connected to, as the
// engine feeds it, with its clock ticking every 16 blocks. Reports the samples per
// second and the heap allocations per block after warm-up (should be 0).

#include "engine/graph/CompoundModule.h"
#include "engine/graph/DspModuleFactory.h"
#include "modules/signal/CombModules.h"
#include "modules/signal/Delays.h"
#include "modules/signal/Sidechain.h"
#include "modules/signal/SignalModules.h"

#include "bench/signal/NullSink.h"
#include "bench/support/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

using namespace velta;

namespace
{
    constexpr int blockSize = 64;
    constexpr int blocksPerSlowTick = 16; // the ParamClock's slow observers run every 1024 samples

    using bench::NullSink;

    struct Bench
    {
        Bench()
        {
            registerSignalModules (DspModuleFactory::instance());
            root = std::make_unique<CompoundModule> (CompoundModule::typeIdCompound, "VELTA", 44100, nullptr, nullptr, true);
            sink = static_cast<NullSink*> (root->addModule (std::make_unique<NullSink> (root.get())));
            for (int i = 0; i < blockSize; ++i)
            {
                left[static_cast<size_t> (i)] = 0.001f * static_cast<float> (i) - 0.03f;
                right[static_cast<size_t> (i)] = 0.02f - 0.0005f * static_cast<float> (i);
            }
        }

        // Feeds the module's stereo input and sends its first stereo output to the sink
        // (which hears only the module added last).
        ADspModule* add (int typeId)
        {
            auto* module = root->addModule (typeId);
            sources.push_back (std::make_unique<OutputPinS> (nullptr, "Source"));
            sources.back()->connect (module->getStereoInputs().front());
            module->getStereoOutputs().front()->connect (sink->in);
            return module;
        }

        void run (benchmark::State& state, const std::vector<ADspModule*>& modules)
        {
            auto block = [&] (int n) {
                if (n % blocksPerSlowTick == 0)
                    for (auto* module : modules)
                        module->clockTick (blockSize);
                for (auto& source : sources)
                    source->push (left.data(), right.data(), blockSize, 0, false);
            };

            for (int n = 0; n < 64; ++n)
                block (n);

            // Counted around each block only, so the benchmark's own bookkeeping between
            // iterations stays out.
            uint64_t allocations = 0;
            int n = 0;
            for (auto _ : state)
            {
                const auto before = bench::threadAllocationCount();
                block (n++);
                allocations += bench::threadAllocationCount() - before;
            }

            state.SetItemsProcessed (state.iterations() * blockSize);
            state.counters["allocs/block"] = static_cast<double> (allocations) / static_cast<double> (state.iterations());
        }

        std::unique_ptr<CompoundModule> root;
        NullSink* sink = nullptr;
        std::vector<std::unique_ptr<OutputPinS>> sources;
        std::array<float, blockSize> left {}, right {};
    };

    void sidechainSendAndReceive (benchmark::State& state)
    {
        Bench b;
        auto* sender = static_cast<Sidechain*> (b.add (148));
        auto* receiver = static_cast<Sidechain*> (b.add (148));
        receiver->getModeParam()->setIndex (1);
        for (auto* module : { sender, receiver })
            module->getPowerParam()->setIndex (1);
        b.run (state, { sender, receiver });
    }

    // A module with its parameters at their defaults.
    void defaults (benchmark::State& state, int typeId)
    {
        Bench b;
        b.run (state, { b.add (typeId) });
    }

    // Interpolated, its time read at every sample.
    void modDelayInterpolated (benchmark::State& state)
    {
        Bench b;
        auto* delay = static_cast<ModDelayS*> (b.add (22));
        delay->getInterpolateParam()->setIndex (1);
        delay->getDelayParam()->setValue (12.345f);
        b.run (state, { delay });
    }
} // namespace

BENCHMARK (sidechainSendAndReceive);
BENCHMARK_CAPTURE (defaults, combBank, 143);
BENCHMARK_CAPTURE (defaults, allPassBank, 141);
BENCHMARK_CAPTURE (defaults, simpleDelay, 180);
BENCHMARK_CAPTURE (defaults, tempoDelay, 56);
BENCHMARK (modDelayInterpolated);

BENCHMARK_MAIN();
