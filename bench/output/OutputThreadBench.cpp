// The DMX output thread: the frame period and its jitter over 10 s, measured where the
// frames arrive at the USB interface (played on a pseudo-terminal), with Art-Net on and
// an engine processing audio in real time on another thread (512 oscillating channels,
// so every universe tick holds dmxLock) while a third thread runs the universe's 25 ms
// table timer; the cost and allocations of assembling one frame; and, in simulated
// time, how long a MIDI program change takes to reach a frame through the timers on its
// road (host block, 20 ms processor timer, 25 ms universe timer, 40 ms frame), with the
// universe's timer and the frame assembly run for real at each simulated instant.

#include "bench/support/AllocationCounter.h"
#include "bench/support/TemporaryHome.h"

#include "output/DmxHandler.h"
#include "output/UserSettings.h"
#include "tests/dmx/UniverseEngineSupport.h"
#include "tests/support/UsbInterfaceEmulator.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

namespace
{
using namespace velta;
using Clock = std::chrono::steady_clock;

constexpr double sampleRate = 44100.0;
constexpr int hostBlock = 512;
constexpr auto measuredTime = std::chrono::seconds (10);

// The engine's settings file, written into the temporary home, and read again.
void writeSettings (const std::string& xml)
{
    const std::filesystem::path path = UserSettings::getFilePath();
    std::filesystem::create_directories (path.parent_path());
    std::ofstream (path) << xml;
    UserSettings::recreate();
}

// The plug-in's shape of engine (host audio in -> "DMX Univ" -> host audio out), ready
// for real-time blocks.
struct Engine : test::UniverseEngine
{
    Engine()
    {
        root.setSampleRate ((int) sampleRate);
        root.prepareBlockBuffers (hostBlock);
        root.getLatency();
        universe->timerCallback();
    }

    void startOscillators()
    {
        for (int i = 0; i < DmxUniverse::numChannels; ++i)
        {
            universe->setOscAmount (i, 0.5f + 0.25f * static_cast<float> (i % 3));
            universe->setOscSpeed (i, i % DmxUniverse::numSpeeds);
            universe->setOscType (i, 1 + i % 5);
        }
    }
};

// Handlers whose thread keeps the status text it starts with and only waits, so that it
// allocates and locks nothing while a benchmark runs the frame assembly itself.
void useQuietHandlers()
{
    ::setenv ("VELTA_DMX_PORTS", "", 1);
    DmxHandler::Timings quiet;
    quiet.startupSteps = 1;
    quiet.startupStepMs = 3600 * 1000;
    DmxHandler::setTimings (quiet);
}

struct Percentiles
{
    double p50 = 0, p99 = 0, max = 0, min = 0;
};

Percentiles percentiles (std::vector<double> values)
{
    Percentiles p;
    if (values.empty())
        return p;
    std::sort (values.begin(), values.end());
    const auto at = [&] (double q) { return values[std::min (values.size() - 1, (size_t) std::ceil (q * (double) values.size()) - 1)]; };
    p.p50 = at (0.50);
    p.p99 = at (0.99);
    p.max = values.back();
    p.min = values.front();
    return p;
}

void BM_FramePeriodWithEngineRunning (benchmark::State& state)
{
    velta::bench::TemporaryHome home;
    test::UsbInterfaceEmulator device;
    ::setenv ("VELTA_DMX_PORTS", device.path().c_str(), 1);

    juce::DatagramSocket artNetReceiver;
    artNetReceiver.bindToPort (0, "127.0.0.1");
    writeSettings ("<PROPERTIES><VALUE name=\"artOn\" val=\"1\"/><VALUE name=\"artXmitType\" val=\"1\"/>"
                   "<VALUE name=\"artAdd\" val=\"127.0.0.1\"/><VALUE name=\"artPort\" val=\""
                   + std::to_string (artNetReceiver.getBoundPort()) + "\"/></PROPERTIES>");

    // Made before the engine, whose universe would otherwise make a quiet one.
    DmxHandler::Timings timings;  // as shipped, without the 3 s of start-up
    timings.startupSteps = 0;
    DmxHandler::setTimings (timings);
    DmxHandler* handler = DmxHandler::GetInstance();
    handler->Initialise();

    Engine engine;
    engine.startOscillators();

    std::atomic<bool> running { true };
    std::atomic<bool> measuring { false };
    std::vector<Clock::time_point> artNetArrivals;  // the network thread's until it is joined
    artNetArrivals.reserve (1000);

    // The host: one block of 512 samples every 11.6 ms, on time.
    std::thread audio ([&] {
        std::vector<float> left (hostBlock, 0.1f), right (hostBlock, -0.1f);
        const auto blockTime = std::chrono::duration<double> (hostBlock / sampleRate);
        auto next = Clock::now();
        while (running)
        {
            engine.root.processStereo (left.data(), right.data(), left.data(), right.data(), hostBlock);
            next += std::chrono::duration_cast<Clock::duration> (blockTime);
            std::this_thread::sleep_until (next);
        }
    });
    // The message thread's universe timer.
    std::thread message ([&] {
        auto next = Clock::now();
        while (running)
        {
            engine.universe->timerCallback();
            next += std::chrono::milliseconds (DmxUniverse::timerPeriodMs);
            std::this_thread::sleep_until (next);
        }
    });
    std::thread network ([&] {
        std::vector<uint8_t> packet (1024);
        while (running)
            if (artNetReceiver.waitUntilReady (true, 50) == 1 && artNetReceiver.read (packet.data(), (int) packet.size(), false) > 0
                && measuring)
                artNetArrivals.push_back (Clock::now());
    });

    std::vector<double> periods;
    for (auto _ : state)
    {
        device.waitForFrames (1, std::chrono::seconds (30));
        const int framesAtStart = device.numFrames();
        measuring = true;
        std::this_thread::sleep_for (measuredTime);
        measuring = false;

        const auto frames = device.frames();
        for (size_t i = (size_t) framesAtStart + 1; i < frames.size(); ++i)
            periods.push_back (std::chrono::duration<double, std::milli> (frames[i].receivedAt - frames[i - 1].receivedAt).count());
        state.counters["frames"] = (double) (frames.size() - (size_t) framesAtStart);
    }

    running = false;
    audio.join();
    message.join();
    network.join();

    std::vector<double> artNetPeriods;
    for (size_t i = 1; i < artNetArrivals.size(); ++i)
        artNetPeriods.push_back (std::chrono::duration<double, std::milli> (artNetArrivals[i] - artNetArrivals[i - 1]).count());
    const auto artNet = percentiles (artNetPeriods);
    state.counters["artnet_packets"] = (double) artNetArrivals.size();
    state.counters["artnet_p50_ms"] = artNet.p50;
    state.counters["artnet_p99_ms"] = artNet.p99;
    state.counters["artnet_max_ms"] = artNet.max;
    DmxHandler::Kill();
    DmxHandler::setTimings ({});

    const auto period = percentiles (periods);
    std::vector<double> jitter;
    for (double p : periods)
        jitter.push_back (std::abs (p - timings.framePeriodMs));
    const auto deviation = percentiles (jitter);

    state.counters["period_p50_ms"] = period.p50;
    state.counters["period_p99_ms"] = period.p99;
    state.counters["period_max_ms"] = period.max;
    state.counters["period_min_ms"] = period.min;
    state.counters["jitter_p50_ms"] = deviation.p50;
    state.counters["jitter_p99_ms"] = deviation.p99;
    state.counters["jitter_max_ms"] = deviation.max;
}
BENCHMARK (BM_FramePeriodWithEngineRunning)->Iterations (1)->Unit (benchmark::kSecond);

void BM_AssembleFrame (benchmark::State& state)
{
    velta::bench::TemporaryHome home;
    useQuietHandlers();
    DmxHandler* handler = DmxHandler::GetInstance();
    {
        const std::lock_guard<std::recursive_mutex> guard (dmxLock);
        for (int slot = 1; slot <= DmxHandler::maxSlot; ++slot)
        {
            handler->SetChannel (slot, slot * 7);
            handler->SetBlackoutValue (slot, slot % 4 == 0 ? 10 : -1);
        }
        for (int p = 0; p < (int) state.range (0); ++p)
            handler->AddPatch (1 + p, 512 - p);
    }
    DmxHandler::SetGrandMaster (0.5f);

    DmxHandler::Frame frame {};
    uint64_t frameAllocations = 0;
    for (auto _ : state)
    {
        // The output thread's hold of dmxLock for one frame; counted around it alone, so
        // the benchmark's own bookkeeping stays out.
        const auto before = bench::allocationCount();
        {
            const std::lock_guard<std::recursive_mutex> guard (dmxLock);
            benchmark::DoNotOptimize (handler->AssembleFrame (frame));
        }
        frameAllocations += bench::allocationCount() - before;
        benchmark::ClobberMemory();
    }
    state.counters["allocs/frame"] = static_cast<double> (frameAllocations) / static_cast<double> (std::max<int64_t> (state.iterations(), 1));

    DmxHandler::SetGrandMaster (1.0f);
    DmxHandler::Kill();
    DmxHandler::setTimings ({});
}
BENCHMARK (BM_AssembleFrame)->Arg (0)->Arg (16)->Arg (512);

// Simulated time: a program change at a random instant waits for the end of its host
// block (MIDI is dispatched after the block's audio), the processor's 20 ms timer
// (applies the preset: the channel takes its new value), the universe's 25 ms timer
// (writes the output table) and the next 40 ms frame (copies the table), each timer at
// a random phase. The universe's timer and the frame assembly run for real.
void BM_ProgramChangeToFrameLatency (benchmark::State& state)
{
    velta::bench::TemporaryHome home;
    useQuietHandlers();
    Engine engine;
    DmxHandler* handler = DmxHandler::GetInstance();

    constexpr double blockMs = 1000.0 * hostBlock / sampleRate;
    constexpr double processorTimerMs = 20.0;
    const double universeTimerMs = DmxUniverse::timerPeriodMs;
    const double frameMs = DmxHandler::Timings().framePeriodMs;

    std::mt19937 random (23);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    const auto nextTick = [] (double t, double period, double phase) {
        return phase + std::ceil ((t - phase) / period) * period;
    };

    std::vector<double> latencies;
    int value = 0;
    for (auto _ : state)
    {
        const double change = 1000.0 * unit (random);
        const double dispatched = nextTick (change, blockMs, blockMs * unit (random));
        const double applied = nextTick (dispatched, processorTimerMs, processorTimerMs * unit (random));
        const double written = nextTick (applied, universeTimerMs, universeTimerMs * unit (random));
        const double framed = nextTick (written, frameMs, frameMs * unit (random));

        value = value % 255 + 1;
        engine.universe->getChannelParam (0)->setIndex (value);  // the preset's channel 1
        engine.universe->timerCallback();                         // at `written`
        DmxHandler::Frame frame {};
        {
            const std::lock_guard<std::recursive_mutex> guard (dmxLock);  // at `framed`
            handler->AssembleFrame (frame);
        }
        if (frame[1] != value)
            state.SkipWithError ("the new value did not reach the frame");
        latencies.push_back (framed - change);
    }

    const auto p = percentiles (latencies);
    state.counters["latency_p50_ms"] = p.p50;
    state.counters["latency_p99_ms"] = p.p99;
    state.counters["latency_max_ms"] = p.max;
    state.counters["latency_bound_ms"] = blockMs + processorTimerMs + universeTimerMs + frameMs;
    DmxHandler::Kill();
    DmxHandler::setTimings ({});
}
BENCHMARK (BM_ProgramChangeToFrameLatency)->Iterations (100000);
} // namespace

BENCHMARK_MAIN();
