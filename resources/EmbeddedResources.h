#pragma once

// The data blocks built into the plug-in: the algorithm description "VELTA_pub", the
// editor preferences "VELTA_prefs" and the editor's skin images, each found by name.
// A block is constant for the life of the process and followed by a zero byte that its
// size does not count, so the texts can be used as C strings. Any thread; no allocation.

#include <cstdint>

namespace velta
{

// The name hash the lookup selects by: h = 31 h + byte, each byte taken as a signed
// 8-bit value, wrapping at 32 bits. A null or empty name hashes to 0. Inline: the build
// step that writes the table sorts by the same hash.
inline int32_t resourceNameHash (const char* name) noexcept
{
    uint32_t h = 0;
    if (name != nullptr)
        for (const char* c = name; *c != 0; ++c)
            h = h * 31u + static_cast<uint32_t> (static_cast<int32_t> (static_cast<signed char> (*c)));
    return static_cast<int32_t> (h);
}

// The block named name and its size in bytes, or null with size 0 when none bears that
// name (also for a null or empty name). A name that only shares a block's hash finds
// nothing: the stored name is compared once the hash matches.
const char* findEmbeddedResource (const char* name, int& size) noexcept;

} // namespace velta
