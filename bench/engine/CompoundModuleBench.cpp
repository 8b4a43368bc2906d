// processStereo through the engine root at host block sizes 1, 64, 512 and 4096:
// a pass-through graph, and 32 chained stages each reading 4 parameters per sample.
// Reports time per sample, the worst block against its real-time deadline at 44.1 kHz
// and heap allocations per block after warm-up (should be 0).

#include "engine/graph/CompoundModule.h"
#include "engine/graph/Terminator.h"
#include "tests/engine/EngineTestModules.h"

#include "bench/support/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

using namespace velta;

namespace
{
    // Sets the real-time budget: a block of N samples must finish within N / 44100 s, for example
    // about 11.6 ms for 512 and 92.9 ms for 4096.
    constexpr double hostRate = 44100.0;

    std::unique_ptr<CompoundModule> makeGraph (int numStages)
    {
        auto root = std::make_unique<CompoundModule> (CompoundModule::typeIdCompound, "VELTA", 44100, nullptr, nullptr, true);
        // Type ids 0 and 1 add the input and output terminators.
        auto* in = static_cast<TerminatorS*> (root->addModule (0));
        auto* out = static_cast<TerminatorS*> (root->addModule (1));

        // Builds the chain in → stage 1 → … → stage N → out; with no stages the input connects
        // straight to the output.
        OutputPinS* previous = in->getOutPin();
        for (int i = 0; i < numStages; ++i)
        {
            auto* stage = static_cast<test::GainStage*> (root->addModule (std::make_unique<test::GainStage> (root.get())));
            previous->connect (stage->in);
            previous = stage->out;
        }
        previous->connect (out->getInPin());

        // Sample rate, latency query, then activation, all before the graph is returned for
        // processing.
        root->setSampleRate (44100);
        root->getLatency();
        root->setActive (true);
        return root;
    }

    void runStereo (benchmark::State& state, int numStages)
    {
        const int blockSize = static_cast<int> (state.range (0));
        auto root = makeGraph (numStages);
        // The buffers are sized for the exact block length used in every call below.
        root->prepareBlockBuffers (blockSize);

        std::vector<float> inL (static_cast<size_t> (blockSize), 0.25f), inR (static_cast<size_t> (blockSize), -0.25f);
        std::vector<float> outL (static_cast<size_t> (blockSize)), outR (static_cast<size_t> (blockSize));

        // Warm-up: the first block connects the output bus.
        for (int i = 0; i < 4; ++i)
            root->processStereo (inL.data(), inR.data(), outL.data(), outR.data(), blockSize);

        double worstSeconds = 0.0;
        uint64_t blockAllocations = 0;

        for (auto _ : state)
        {
            // Counted around the block alone, so the framework's own allocations stay out.
            const auto allocationsBefore = bench::allocationCount();
            const auto start = std::chrono::steady_clock::now();
            root->processStereo (inL.data(), inR.data(), outL.data(), outR.data(), blockSize);
            const auto elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
            blockAllocations += bench::allocationCount() - allocationsBefore;
            // Only the slowest single block is kept, since one late block is enough to miss the
            // deadline.
            worstSeconds = std::max (worstSeconds, elapsed);
            // Keeps the output writes from being optimised away.
            benchmark::DoNotOptimize (outL.data());
            benchmark::ClobberMemory();
        }

        const double samples = static_cast<double> (state.iterations()) * blockSize;
        state.counters["s/sample"] = benchmark::Counter (samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        state.counters["worst_us"] = worstSeconds * 1.0e6;
        // A value above 1 means at least one block took longer than its real-time budget.
        state.counters["worst/deadline"] = worstSeconds / (blockSize / hostRate);
        // The max with 1 avoids a division by zero when no iterations ran.
        state.counters["allocs/block"] = static_cast<double> (blockAllocations) / static_cast<double> (std::max<int64_t> (state.iterations(), 1));
    }

    void passThrough (benchmark::State& state) { runStereo (state, 0); }
    void chainOf32 (benchmark::State& state) { runStereo (state, 32); }
} // namespace

BENCHMARK (passThrough)->Arg (1)->Arg (64)->Arg (512)->Arg (4096);
BENCHMARK (chainOf32)->Arg (1)->Arg (64)->Arg (512)->Arg (4096);

BENCHMARK_MAIN();
