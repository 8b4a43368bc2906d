// The universe's costs: building one (time, bytes requested, and the resident memory the
// first build adds to the process), the output timer with every channel queued (and how
// long it keeps the output thread from the table), and one tick's worth of oscillator
// work for 512 oscillating channels.

#include "bench/support/AllocationCounter.h"
#include "bench/support/LockWaitProbe.h"

#include "dmx/universe/DmxUniverse.h"
#include "engine/files/TextNumbers.h"
#include "engine/graph/CompoundModule.h"
#include "output/DmxHandler.h"

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <unistd.h>

namespace
{
using namespace velta;

// The plug-in's engine root, without modules: the universe is built under it.
struct BenchRoot : CompoundModule
{
    BenchRoot() : CompoundModule (CompoundModule::typeIdCompound, "VELTA", 44100, nullptr, nullptr, true) {}
};

std::unique_ptr<DmxUniverse> makeUniverse (BenchRoot& root)
{
    return std::make_unique<DmxUniverse> (DmxUniverse::typeId, DmxUniverse::defaultName, 44100.0, &root);
}

// The process's resident memory in bytes (Linux: the second field of /proc/self/statm,
// in pages), 0 when unknown.
double residentBytes()
{
    std::ifstream statm ("/proc/self/statm");
    std::string line;
    int pages = 0, resident = 0;
    if (! std::getline (statm, line) || scanText (line, "%d %d", pages, resident) != 2)
        return 0.0;
    return static_cast<double> (resident) * static_cast<double> (sysconf (_SC_PAGESIZE));
}
} // namespace

static void BM_UniverseConstruction (benchmark::State& state)
{
    BenchRoot root;
    DmxHandler::GetInstance();

    // Later builds reuse the heap the first one left behind, so only the first shows what
    // a universe adds to a process: measured once, before the timed builds, and kept.
    static const double firstBuildResident = [&root] {
        const double before = residentBytes();
        auto first = makeUniverse (root);
        return residentBytes() - before;
    }();

    velta::bench::AllocationScope allocations;

    for (auto _ : state)
    {
        auto universe = makeUniverse (root);
        benchmark::DoNotOptimize (universe.get());
    }

    state.counters["allocs/universe"] = allocations.perIteration (state);
    state.counters["bytes/universe"] = state.iterations() > 0
        ? static_cast<double> (allocations.bytes()) / static_cast<double> (state.iterations()) : 0.0;
    state.counters["resident/first"] = benchmark::Counter (firstBuildResident, benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
}
BENCHMARK (BM_UniverseConstruction)->Unit (benchmark::kMillisecond);

static void BM_TimerWith512QueuedChannels (benchmark::State& state)
{
    BenchRoot root;
    auto universe = makeUniverse (root);
    universe->timerCallback();
    int item = 0;
    velta::bench::AllocationScope allocations;

    for (auto _ : state)
    {
        item = (item + 1) % 256;
        for (int i = 0; i < DmxUniverse::numChannels; ++i)
            universe->getChannelParam (i)->setIndex (item);
        universe->timerCallback();
    }

    state.counters["allocs/timer"] = allocations.perIteration (state);
}
BENCHMARK (BM_TimerWith512QueuedChannels);

// The timer's pass over 512 queued channels while a second thread takes dmxLock over and
// over, as the output thread does to copy a frame: the time of the pass and how long
// that thread waits for the table, once per pass or once per channel.
static void BM_TimerDmxLockHoldWith512QueuedChannels (benchmark::State& state)
{
    BenchRoot root;
    auto universe = makeUniverse (root);
    universe->timerCallback();
    int item = 0;

    velta::bench::LockWaitProbe probe (dmxLock);
    uint64_t timerAllocations = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        item = (item + 1) % 256;
        for (int i = 0; i < DmxUniverse::numChannels; ++i)
            universe->getChannelParam (i)->setIndex (item);
        // Passes come 25 ms apart: the waiter gets its turn between them, so each wait
        // it records belongs to one pass.
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
        state.ResumeTiming();
        const uint64_t before = velta::bench::threadAllocationCount();
        universe->timerCallback();
        timerAllocations += velta::bench::threadAllocationCount() - before;
    }

    state.counters["allocs/timer"] = static_cast<double> (timerAllocations) / static_cast<double> (state.iterations());
    probe.report (state, "dmxLock wait us");
}
BENCHMARK (BM_TimerDmxLockHoldWith512QueuedChannels)->Unit (benchmark::kMicrosecond)->Iterations (2000);

static void BM_OscillatorAdvanceFor512Channels (benchmark::State& state)
{
    BenchRoot root;
    auto universe = makeUniverse (root);
    for (int i = 0; i < DmxUniverse::numChannels; ++i)
    {
        universe->setOscAmount (i, 1.0f);
        universe->setOscType (i, 1 + i % 5);
    }
    velta::bench::AllocationScope allocations;

    // One tick: the universe advances every oscillating channel by 1102 samples.
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (int i = 0; i < DmxUniverse::numChannels; ++i)
        {
            LfoPair& pair = universe->getLfo (i);
            pair.syncToClock (false);
            pair.advance (1102);
            sum += pair.getValue();
        }
        benchmark::DoNotOptimize (sum);
    }

    state.counters["allocs/tick"] = allocations.perIteration (state);
}
BENCHMARK (BM_OscillatorAdvanceFor512Channels);

BENCHMARK_MAIN();
