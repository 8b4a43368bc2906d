/*
 * Counts the bytes requested from every global scalar and array operator new, and tracks the
 * calling thread's largest single request. Each new goes through one allocation helper over
 * malloc, and each delete frees with free, so both sides stay paired.
 */
#include "AllocationProbe.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
    // Shared by every thread, so it is atomic; relaxed order is enough because only the running
    // total is read.
    std::atomic<uint64_t> requested { 0 };
    // Per thread, so a test can read and reset its own largest request without other threads'
    // allocations getting in.
    thread_local std::size_t largest = 0;

    void* allocate (std::size_t size)
    {
        requested.fetch_add (size, std::memory_order_relaxed);
        if (size > largest)
            largest = size;
        // A zero-byte request still asks malloc for one byte, so new returns a distinct non-null
        // pointer as the language requires.
        if (void* p = std::malloc (size == 0 ? 1 : size))
            return p;
        // Throws std::bad_alloc on failure, as a throwing operator new must.
        throw std::bad_alloc();
    }
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

namespace velta::test::allocations
{

uint64_t requestedBytes() { return requested.load (std::memory_order_relaxed); }
std::size_t largestRequest() { return largest; }
void resetLargest() { largest = 0; }

} // namespace velta::test::allocations
