#pragma once

// What this test program asks of the global operator new (replaced for the whole
// program in AllocationProbe.cpp), so that a test can show that a load stayed small.

#include <cstddef>
#include <cstdint>

namespace velta::test::allocations
{

// Bytes requested so far, by every thread.
uint64_t requestedBytes();

// The largest single request of the calling thread since its last resetLargest.
std::size_t largestRequest();
void resetLargest();

} // namespace velta::test::allocations
