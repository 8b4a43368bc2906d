// Checks the counter itself: a loop that allocates reports one allocation per
// iteration, a loop that does not reports none.

#include "support/AllocationCounter.h"

#include <memory>
#include <vector>

static void BM_CounterSeesOneAllocationPerIteration (benchmark::State& state)
{
    velta::bench::AllocationScope allocations;

    for (auto _ : state)
    {
        auto p = std::make_unique<int> (1);
        benchmark::DoNotOptimize (p);
    }

    state.counters["allocs/iter"] = allocations.perIteration (state);
}
BENCHMARK (BM_CounterSeesOneAllocationPerIteration);

static void BM_CounterSeesNoneForReusedBuffer (benchmark::State& state)
{
    std::vector<float> buffer (512);
    velta::bench::AllocationScope allocations;

    for (auto _ : state)
    {
        for (auto& s : buffer)
            s *= 0.5f;
        benchmark::DoNotOptimize (buffer.data());
    }

    state.counters["allocs/iter"] = allocations.perIteration (state);
}
BENCHMARK (BM_CounterSeesNoneForReusedBuffer);

BENCHMARK_MAIN();
