#pragma once

// A second thread that takes a lock over and over, as the audio thread's tick and the
// output thread take dmxLock, and records how long it waited whenever it found the lock
// taken. The longest wait is the longest hold by the measured work (plus scheduling).
//
//     velta::bench::LockWaitProbe probe (dmxLock);
//     for (auto _ : state) work();
//     probe.report (state, "dmxLock wait us");

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace velta::bench
{

template <typename Lock>
class LockWaitProbe
{
public:
    explicit LockWaitProbe (Lock& lockToProbe, size_t maxWaits = 1 << 20) : lock (lockToProbe)
    {
        waitsNs.reserve (maxWaits);
        thread = std::thread ([this] { run(); });
    }

    ~LockWaitProbe() { stop(); }

    LockWaitProbe (const LockWaitProbe&) = delete;
    LockWaitProbe& operator= (const LockWaitProbe&) = delete;

    void stop()
    {
        stopping = true;
        if (thread.joinable())
            thread.join();
    }

    // Stops the probe and adds the median, 99th percentile and longest wait in
    // microseconds as counters named after prefix.
    void report (benchmark::State& state, const std::string& prefix)
    {
        stop();
        std::sort (waitsNs.begin(), waitsNs.end());
        const auto at = [this] (double q) {
            return waitsNs.empty() ? 0.0 : static_cast<double> (waitsNs[(size_t) (q * static_cast<double> (waitsNs.size() - 1))]) / 1000.0;
        };
        state.counters[prefix + " (median)"] = at (0.5);
        state.counters[prefix + " (p99)"] = at (0.99);
        state.counters[prefix + " (longest)"] = at (1.0);
    }

private:
    void run()
    {
        while (! stopping && waitsNs.size() < waitsNs.capacity())
        {
            if (lock.try_lock())
            {
                lock.unlock();
                continue;
            }
            // Spinning, not sleeping in the lock: the wait ends when the hold does, not when
            // the scheduler wakes this thread.
            const auto before = std::chrono::steady_clock::now();
            // Between tries it only reads the clock for a microsecond: hammering the lock
            // would slow the holder, whose nested locks share its cache line.
            while (! lock.try_lock())
            {
                if (stopping)
                    return;
                const auto retry = std::chrono::steady_clock::now() + std::chrono::microseconds (1);
                while (std::chrono::steady_clock::now() < retry) {}
            }
            const auto after = std::chrono::steady_clock::now();
            lock.unlock();
            waitsNs.push_back (std::chrono::duration_cast<std::chrono::nanoseconds> (after - before).count());
        }
    }

    Lock& lock;
    std::atomic<bool> stopping { false };
    std::vector<int64_t> waitsNs;
    std::thread thread;
};

} // namespace velta::bench
