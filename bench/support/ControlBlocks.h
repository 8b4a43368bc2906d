#pragma once

// Pieces of the benchmarks that drive control modules directly in 64-frame blocks:
// distinct blocks of noise taken in turn, an engine root with the wanted module
// families registered, and the time per sample and allocations per block reported.

#include "bench/support/AllocationCounter.h"
#include "engine/graph/CompoundModule.h"
#include "engine/graph/DspModuleFactory.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace velta::bench
{

constexpr int controlBlockSize = 64;      // the engine's sub-block

// numBlocks distinct blocks of uniform noise in -1..1, taken in turn.
struct NoiseBlocks
{
    static constexpr int numBlocks = 256;

    NoiseBlocks()
    {
        std::mt19937 generator (1);
        std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
        samples.resize (numBlocks * controlBlockSize);
        for (auto& s : samples)
            s = uniform (generator);
    }

    const float* next() { return samples.data() + (size_t) (block++ % numBlocks) * controlBlockSize; }

    std::vector<float> samples;
    int block = 0;
};

inline void reportBlocks (benchmark::State& state, const AllocationScope& allocations,
                          int framesPerIteration = controlBlockSize)
{
    // Read first: adding a counter allocates.
    const double allocationsPerBlock = allocations.perIteration (state);
    state.counters["time/sample"] = benchmark::Counter ((double) state.iterations() * framesPerIteration,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocs/block"] = allocationsPerBlock;
}

// An engine root at 44.1 kHz after each registration function has run.
template <typename... Register>
std::unique_ptr<CompoundModule> makeControlRoot (Register... registerFamilies)
{
    (registerFamilies (DspModuleFactory::instance()), ...);
    return std::make_unique<CompoundModule> (CompoundModule::typeIdCompound, "VELTA", 44100, nullptr, nullptr, true);
}

template <typename Module>
Module* addModule (CompoundModule& root, int typeId)
{
    return dynamic_cast<Module*> (root.addModule (typeId));
}

} // namespace velta::bench
