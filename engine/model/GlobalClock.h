#pragma once

// The process-wide count of processed samples: advanced by 64 per sub-block, set from
// the host's song position while the host plays, read by the oscillators for their
// phase. An unsigned 32-bit count that wraps modulo 2^32 (readers that keep 64 bits
// take these 32). Created on first use, never deleted. Any thread, relaxed.

#include <atomic>
#include <cstdint>

namespace velta
{

class GlobalClock
{
public:
    virtual ~GlobalClock() = default;

    static GlobalClock& instance();

    uint32_t getSampleCount() const noexcept { return sampleCount.load (std::memory_order_relaxed); }
    void setSampleCount (uint32_t count) noexcept { sampleCount.store (count, std::memory_order_relaxed); }

    // Wraps modulo 2^32. Audio thread.
    void advance (uint32_t numSamples) noexcept { sampleCount.fetch_add (numSamples, std::memory_order_relaxed); }

private:
    GlobalClock() = default;

    std::atomic<uint32_t> sampleCount { 0 };
};

} // namespace velta
