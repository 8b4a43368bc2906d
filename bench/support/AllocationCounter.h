#pragma once

// Allocation counting for benchmarks: every global operator new in the process bumps
// one relaxed atomic counter. Take a snapshot before and after the measured work.
//
//     velta::bench::AllocationScope allocations;
//     for (auto _ : state) processBlock();
//     state.counters["allocs/block"] = allocations.perIteration (state);

#include <benchmark/benchmark.h>

#include <cstdint>

namespace velta::bench
{

// Allocations since the process started (any thread).
uint64_t allocationCount();

// Bytes requested since the process started (any thread).
uint64_t allocatedBytes();

// Allocations the calling thread made since it started: what an audio path costs while
// other threads (the DMX output's, say) go about their work.
uint64_t threadAllocationCount();

class AllocationScope
{
public:
    AllocationScope() : startCount (allocationCount()), startBytes (allocatedBytes()) {}

    uint64_t count() const { return allocationCount() - startCount; }
    uint64_t bytes() const { return allocatedBytes() - startBytes; }

    double perIteration (const ::benchmark::State& state) const
    {
        return state.iterations() > 0 ? static_cast<double> (count()) / static_cast<double> (state.iterations()) : 0.0;
    }

private:
    uint64_t startCount;
    uint64_t startBytes;
};

} // namespace velta::bench
