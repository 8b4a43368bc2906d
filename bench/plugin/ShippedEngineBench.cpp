// The shipped engine as the plug-in runs it: the embedded description and preferences
// loaded into an engine root with every module family registered, volume raised, the
// three-band limiter at work, and the universe with 64 oscillating channels that also
// follow the sound. Each host block does what the processor's block does (transport into
// the host information, the audio in place, the block's MIDI events); the 20 ms engine
// timer and the universe's 25 ms timer run between blocks at their audio-time instants,
// outside the measured time, as the message thread would.
//
// The blocks are timed by the monotonic clock in stretches between timer runs: reading
// the thread's CPU clock is a system call that costs about a microsecond on a virtual
// machine, and half of each such reading lands in the measured time. Wall time is never
// less than the thread's CPU time, so on a loaded machine the factor errs low; run it on
// a pinned, quiet core.
//
// Reports the real-time factor (audio seconds per second of blocks) and the audio thread's
// allocations per block after warm-up for blocks of 64, 512 and 4096 samples, and the
// construction time and memory of the first engine in the process and of a second one
// made while the first lives (it shares the registered module families and other
// process-wide objects).

#include "bench/support/AllocationCounter.h"
#include "bench/support/TemporaryHome.h"

#include "dmx/universe/DmxUniverse.h"
#include "dmx/modules/LightingModules.h"
#include "engine/graph/CompoundModule.h"
#include "engine/graph/DspModuleFactory.h"
#include "engine/midi/MidiDispatch.h"
#include "engine/model/HostInfo.h"
#include "modules/control/ControlModules.h"
#include "modules/signal/SignalModules.h"
#include "presets/PresetStoreHooks.h"
#include "resources/EmbeddedResources.h"
#include "tests/support/MusicSignal.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace velta;

constexpr int sampleRate = 44100;
constexpr double tempo = 120.0;
constexpr int numOscillating = 64;

// The engine reads no user's settings or banks.
velta::bench::TemporaryHome& temporaryHome()
{
    static velta::bench::TemporaryHome home;
    return home;
}

std::string embeddedText (const char* name)
{
    int size = 0;
    const char* data = findEmbeddedResource (name, size);
    return data != nullptr ? std::string (data, (size_t) size) : std::string();
}

// What the plug-in's start-up does once per process before it creates an engine.
void registerModuleFamilies()
{
    auto& factory = DspModuleFactory::instance();
    registerSignalModules (factory);
    registerControlModules (factory);
    registerLightingModules (factory);
    registerPresetStore();
}

// Live heap bytes (malloc's own count, so allocations outside operator new count too).
size_t liveHeapBytes()
{
    return mallinfo2().uordblks;
}

// One engine as the processor creates it from the embedded texts.
struct ShippedEngine
{
    ShippedEngine()
    {
        root.setProductName ("VELTA");
        loaded = root.loadAlgorithmText (embeddedText ("VELTA_pub"), embeddedText ("VELTA_prefs"), diagnostics);
    }

    CompoundModule root { CompoundModule::typeIdCompound, "VELTA", sampleRate, nullptr, nullptr, true };
    bool loaded = false;
    std::string diagnostics;
};

bool anyEngineBuilt = false;
std::unique_ptr<ShippedEngine> firstEngine;

struct Construction
{
    double seconds = 0.0;
    double startUpSeconds = 0.0;
    uint64_t allocations = 0;
    uint64_t bytesRequested = 0;
    int64_t liveBytes = 0;
};

// Measures the construction of one engine; withStartUp adds the process-wide start-up
// (module registration). The first universe also makes the shared DMX output.
// Allocations are this thread's; the bytes are the whole process's (the DMX output
// thread's few included).
std::unique_ptr<ShippedEngine> construct (Construction& measured, bool withStartUp)
{
    temporaryHome();
    const auto live = liveHeapBytes();
    velta::bench::AllocationScope allocations;
    const auto threadAllocations = velta::bench::threadAllocationCount();
    const auto start = std::chrono::steady_clock::now();

    if (withStartUp)
        registerModuleFamilies();
    measured.startUpSeconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    auto engine = std::make_unique<ShippedEngine>();

    measured.seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    measured.allocations = velta::bench::threadAllocationCount() - threadAllocations;
    measured.bytesRequested = allocations.bytes();
    measured.liveBytes = (int64_t) liveHeapBytes() - (int64_t) live;
    anyEngineBuilt = true;
    return engine;
}

void reportConstruction (benchmark::State& state, const Construction& total, double count)
{
    state.counters["allocs"] = (double) total.allocations / count;
    state.counters["MB requested"] = (double) total.bytesRequested / 1.0e6 / count;
    state.counters["MB live"] = (double) total.liveBytes / 1.0e6 / count;
}

// The first engine of the process, start-up included: measured once.
void BM_ConstructFirstEngine (benchmark::State& state)
{
    if (anyEngineBuilt)
    {
        state.SkipWithError ("an engine was built before; run this benchmark first (no filter)");
        return;
    }

    Construction measured;
    for (auto _ : state)
    {
        firstEngine = construct (measured, true);
        state.SetIterationTime (measured.seconds);
    }
    if (! firstEngine->loaded)
    {
        state.SkipWithError (firstEngine->diagnostics.c_str());
        return;
    }
    reportConstruction (state, measured, 1.0);
    state.counters["start-up ms"] = measured.startUpSeconds * 1000.0;
}
BENCHMARK (BM_ConstructFirstEngine)->Iterations (1)->UseManualTime()->Unit (benchmark::kMillisecond);

// A second engine while the first lives, as a second plug-in instance in the same host;
// each is deleted again outside the measured time.
void BM_ConstructSecondEngine (benchmark::State& state)
{
    if (firstEngine == nullptr)
    {
        Construction ignored;
        firstEngine = construct (ignored, true);
    }

    Construction total;
    for (auto _ : state)
    {
        Construction measured;
        auto engine = construct (measured, false);
        state.SetIterationTime (measured.seconds);
        total.allocations += measured.allocations;
        total.bytesRequested += measured.bytesRequested;
        total.liveBytes += measured.liveBytes;
        if (! engine->loaded)
        {
            state.SkipWithError (engine->diagnostics.c_str());
            break;
        }
        engine.reset();
    }
    reportConstruction (state, total, (double) state.iterations());
    firstEngine.reset();
}
BENCHMARK (BM_ConstructSecondEngine)->Iterations (10)->UseManualTime()->Unit (benchmark::kMillisecond);

//==============================================================================
// Two bars at 120 bpm of something like dance music, stereo (the tests' music): peaks
// come near full scale, so with the volume raised the limiters have work to do.
const test::MusicSignal& musicLoop()
{
    static const test::MusicSignal loop (sampleRate, 8 * 60.0 / tempo);
    return loop;
}

// The processor's side of a running engine: prepare as the host's prepare call does,
// then one host block at a time with the message thread's timers between them.
class HostedEngine
{
public:
    explicit HostedEngine (int blockSize) : blockSize (blockSize), left ((size_t) blockSize), right ((size_t) blockSize)
    {
        Construction ignored;
        engine = construct (ignored, ! anyEngineBuilt);
        if (! engine->loaded)
            return;

        auto& root = engine->root;
        hostInfo = root.getHostInfo();
        universe = DmxUniverse::findIn (root);

        // Volume up 4 dB and the ceiling 1 dB under full scale: the loop's peaks go over.
        if (auto* volume = root.findParam ("Volume"))
            volume->setValue (4.0f);
        if (auto* ceiling = root.findParam ("Ceiling"))
            ceiling->setValue (-1.0f);

        // 64 channels oscillating with every shape and several speeds, each following
        // one of the four bands; the other 448 stay still.
        for (int i = 0; i < numOscillating; ++i)
        {
            universe->setOscAmount (i, 0.5f + 0.5f * (float) (i % 3) / 2.0f);
            universe->setOscSpeed (i, i % DmxUniverse::numSpeeds);
            universe->setOscType (i, 1 + i % 5);
            universe->setStlGain (i, 1.5f);
            universe->setStlBand (i, i % DmxUniverse::numBands);
        }

        hostInfo->setBlockSize (blockSize);
        root.setSampleRate (sampleRate);
        root.getLatency();
        root.setActive (true);
        root.prepareBlockBuffers (blockSize);

        // The block's MIDI list, as the processor keeps it between blocks.
        midi.reserve (16);
        ready = true;
    }

    bool isReady() const { return ready; }
    const std::string& diagnostics() const { return engine->diagnostics; }
    DmxUniverse& getUniverse() { return *universe; }

    // One host block: transport, audio in place, then the block's MIDI (a note on and
    // its note off, which nothing in the engine is mapped to but every receiver hears).
    void processBlock()
    {
        // The host's input: the next samples of the loop, wrapping at its end.
        const auto& loop = musicLoop();
        const size_t loopLength = loop.left.size();
        for (size_t done = 0; done < (size_t) blockSize;)
        {
            const size_t run = std::min ((size_t) blockSize - done, loopLength - loopPosition);
            std::copy_n (loop.left.begin() + (long) loopPosition, run, left.begin() + (long) done);
            std::copy_n (loop.right.begin() + (long) loopPosition, run, right.begin() + (long) done);
            done += run;
            loopPosition = loopPosition + run == loopLength ? 0 : loopPosition + run;
        }

        const double quarterNotes = (double) samplePosition / sampleRate * tempo / 60.0;
        hostInfo->setTempo (tempo);
        hostInfo->setBarStart (std::floor (quarterNotes / 4.0) * 4.0);
        hostInfo->setPpqPosition (quarterNotes);
        hostInfo->setPlaying (true);
        hostInfo->setNumerator (4);
        hostInfo->setDenominator (4);

        engine->root.processStereo (left.data(), right.data(), left.data(), right.data(), blockSize);

        midi.clear();
        midi.push_back ({ 0x90, 60, 100, 0 });
        midi.push_back ({ 0x80, 60, 0, blockSize / 2 });
        engine->root.handleMidi (midi.data(), (int) midi.size());

        samplePosition += blockSize;
        engineTimerDue += blockSize;
        universeTimerDue += blockSize;
    }

    // The message thread's timers that came due during the blocks since the last call.
    void runTimers()
    {
        const double engineTimerPeriod = 0.020 * sampleRate;
        const double universeTimerPeriod = DmxUniverse::timerPeriodMs / 1000.0 * sampleRate;
        for (; engineTimerDue >= engineTimerPeriod; engineTimerDue -= engineTimerPeriod)
            engine->root.idle();
        for (; universeTimerDue >= universeTimerPeriod; universeTimerDue -= universeTimerPeriod)
            universe->timerCallback();
    }

    bool timersDue() const
    {
        return engineTimerDue >= 0.020 * sampleRate || universeTimerDue >= DmxUniverse::timerPeriodMs / 1000.0 * sampleRate;
    }

    float outputPeak() const
    {
        float peak = 0.0f;
        for (int i = 0; i < blockSize; ++i)
            peak = std::max ({ peak, std::abs (left[(size_t) i]), std::abs (right[(size_t) i]) });
        return peak;
    }

private:
    int blockSize;
    std::unique_ptr<ShippedEngine> engine;
    HostInfo* hostInfo = nullptr;
    DmxUniverse* universe = nullptr;
    std::vector<float> left, right;
    std::vector<MidiEvent> midi;
    size_t loopPosition = 0;
    int64_t samplePosition = 0;
    double engineTimerDue = 0.0;
    double universeTimerDue = 0.0;
    bool ready = false;
};

void BM_HostBlock (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    HostedEngine host (blockSize);
    if (! host.isReady())
    {
        state.SkipWithError (host.diagnostics().c_str());
        return;
    }

    // Two seconds of warm-up: every buffer sized, every lazily made table made.
    for (int done = 0; done < 2 * sampleRate; done += blockSize)
    {
        host.processBlock();
        host.runTimers();
    }

    // This thread's allocations only: the DMX output thread goes about its own work.
    // The timers run on this thread too, paused; their allocations are not the audio's.
    // An iteration is one block; the stretch of blocks since the last timer run is
    // reported as the time of the iteration that ends it (0 for the others).
    using Clock = std::chrono::steady_clock;
    uint64_t timerAllocations = 0;
    float peak = 0.0f;
    double blockSeconds = 0.0;
    const auto startAllocations = velta::bench::threadAllocationCount();
    benchmark::IterationCount done = 0;
    auto stretchStart = Clock::now();
    for (auto _ : state)
    {
        host.processBlock();
        ++done;
        if (host.timersDue() || done == state.max_iterations)
        {
            const double stretch = std::chrono::duration<double> (Clock::now() - stretchStart).count();
            state.SetIterationTime (stretch);
            blockSeconds += stretch;
            peak = std::max (peak, host.outputPeak());
            const auto before = velta::bench::threadAllocationCount();
            host.runTimers();
            timerAllocations += velta::bench::threadAllocationCount() - before;
            stretchStart = Clock::now();
        }
        else
        {
            state.SetIterationTime (0.0);
        }
    }
    const auto audioAllocations = velta::bench::threadAllocationCount() - startAllocations - timerAllocations;

    const double blocks = (double) state.iterations();
    state.counters["allocs/block"] = blocks > 0 ? (double) audioAllocations / blocks : 0.0;
    state.counters["timer allocs/audio s"] = blocks > 0 ? (double) timerAllocations / (blocks * blockSize / sampleRate) : 0.0;
    state.counters["x realtime"] = blockSeconds > 0.0 ? blocks * blockSize / sampleRate / blockSeconds : 0.0;
    state.counters["peak out dB"] = 20.0 * std::log10 (std::max (peak, 1.0e-9f));
    state.counters["moving channels"] = [&host] {
        int moving = 0;
        for (int i = 0; i < DmxUniverse::numChannels; ++i)
            moving += host.getUniverse().getChannelParam (i)->getModulationBuffer()[0] != 0.0f ? 1 : 0;
        return (double) moving;
    }();
}
BENCHMARK (BM_HostBlock)->ArgName ("samples")->Arg (64)->Arg (512)->Arg (4096)->UseManualTime()->Unit (benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
