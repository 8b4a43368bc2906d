#pragma once

// Steady millisecond clock and sleep, standing in for timeGetTime, GetTickCount64
// and Sleep. Any thread.

#include <cstdint>

namespace velta
{

// Milliseconds on a steady clock; only differences mean anything.
uint64_t getMillisecondCounter64();

// The low 32 bits of the same count, wrapping like timeGetTime.
uint32_t getMillisecondCounter();

void sleepMilliseconds (int milliseconds);

} // namespace velta
