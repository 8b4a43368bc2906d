/*
 * Hands out increasing stream numbers from one counter shared across all threads.
 */
#include "engine/dsp/PseudoRandom.h"

#include <atomic>

namespace velta
{

uint64_t PseudoRandom::takeStreamNumber() noexcept
{
    static std::atomic<uint64_t> streams { 0 };
    return streams.fetch_add (1, std::memory_order_relaxed);
}

} // namespace velta
