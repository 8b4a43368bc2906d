/*
 * Replaces the global operator new and delete forms below so that each of their allocations goes
 * through countedAlloc, which bumps a process-wide relaxed atomic count, a per-thread count and a
 * byte total before taking memory from malloc or posix_memalign. Every delete form releases with
 * std::free, which matches both. The query functions read these running totals, so callers
 * subtract two snapshots.
 */
#include "AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
    std::atomic<uint64_t> numAllocations { 0 };
    std::atomic<uint64_t> numBytes { 0 };
    // Needs no atomic: only its own thread touches it.
    thread_local uint64_t numThreadAllocations = 0;

    // Counts before allocating, so a failed request still counts; bytes are the size asked for,
    // zero included.
    void* countedAlloc (std::size_t size, std::size_t alignment = 0)
    {
        numAllocations.fetch_add (1, std::memory_order_relaxed);
        ++numThreadAllocations;
        numBytes.fetch_add (size, std::memory_order_relaxed);

        // A zero-size malloc may return null, which operator new would take as failure.
        if (size == 0)
            size = 1;

        void* p = nullptr;

        // Alignments up to max_align_t are already met by malloc.
        if (alignment > alignof (std::max_align_t))
        {
            if (::posix_memalign (&p, alignment, size) != 0)
                p = nullptr;
        }
        else
        {
            p = std::malloc (size);
        }

        return p;
    }
} // namespace

namespace velta::bench
{
uint64_t allocationCount() { return numAllocations.load (std::memory_order_relaxed); }
uint64_t allocatedBytes() { return numBytes.load (std::memory_order_relaxed); }
uint64_t threadAllocationCount() { return numThreadAllocations; }
} // namespace velta::bench

void* operator new (std::size_t size)
{
    if (void* p = countedAlloc (size))
        return p;
    // The throwing forms turn null into bad_alloc; the nothrow forms return null.
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size) { return operator new (size); }

void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return countedAlloc (size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return countedAlloc (size); }

void* operator new (std::size_t size, std::align_val_t al)
{
    if (void* p = countedAlloc (size, static_cast<std::size_t> (al)))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size, std::align_val_t al) { return operator new (size, al); }

void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
