#pragma once

// Compares a module's block with a plain loop that computes the same output: both run
// alternately, in batches timed apart by the thread's own CPU time, so that they meet the
// same machine load in one run and time other threads take on a shared core does not
// count. Reports each one's time per frame (a mono sample, or a stereo pair), their ratio,
// and the module's heap allocations per block after warm-up.
//
//     bench::compareBlocks (state, 64, [&] { source.push (...); }, [&] { plain.process (...); });

#include "bench/support/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <ctime>

namespace velta::bench
{

// The calling thread's CPU time.
struct ThreadCpuClock
{
    using duration = std::chrono::nanoseconds;

    static duration now() noexcept
    {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return std::chrono::seconds (t.tv_sec) + std::chrono::nanoseconds (t.tv_nsec);
    }
};

template <typename ModuleBlock, typename PlainBlock>
void compareBlocks (benchmark::State& state, int framesPerBlock, ModuleBlock&& moduleBlock, PlainBlock&& plainBlock)
{
    // Batches long enough that reading the thread's CPU clock (a system call) costs
    // little beside them.
    using Clock = ThreadCpuClock;
    constexpr int batch = 256;

    for (int i = 0; i < 16; ++i)
    {
        moduleBlock();
        plainBlock();
    }

    Clock::duration moduleTime {}, plainTime {};
    uint64_t allocations = 0;

    for (auto _ : state)
    {
        const auto allocationsBefore = allocationCount();
        const auto start = Clock::now();
        for (int i = 0; i < batch; ++i)
            moduleBlock();
        const auto middle = Clock::now();
        allocations += allocationCount() - allocationsBefore;
        for (int i = 0; i < batch; ++i)
            plainBlock();
        const auto end = Clock::now();

        moduleTime += middle - start;
        plainTime += end - middle;
    }

    const double frames = static_cast<double> (state.iterations()) * batch * framesPerBlock;
    const double moduleNs = std::chrono::duration<double, std::nano> (moduleTime).count() / frames;
    const double plainNs = std::chrono::duration<double, std::nano> (plainTime).count() / frames;
    state.counters["module_ns/sample"] = moduleNs;
    state.counters["plain_ns/sample"] = plainNs;
    state.counters["module/plain"] = plainNs > 0.0 ? moduleNs / plainNs : 0.0;
    state.counters["allocs/block"] = static_cast<double> (allocations) / (static_cast<double> (state.iterations()) * batch);
}

} // namespace velta::bench
