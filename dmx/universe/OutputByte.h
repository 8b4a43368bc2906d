#pragma once

// The byte a normalised channel value puts on the wire. Any thread.

#include <cmath>

namespace velta
{

// Rounded, so that item k of a 256-item channel goes out as k (truncating would send
// items 128 to 254 one lower than their number).
inline int toOutputByte (float value) noexcept
{
    if (! (value > 0.0f))
        return 0;
    if (value >= 1.0f)
        return 255;
    return static_cast<int> (std::lround (value * 255.0f));
}

} // namespace velta
