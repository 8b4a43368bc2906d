#pragma once

// The table that the build's embedding step generates (tools/embed): one row per block,
// sorted by name hash and then by name. Only the lookup reads it.

#include <cstdint>

namespace velta::embedded
{

struct Resource
{
    int32_t hash;
    const char* name;
    const char* data;
    int size;
};

extern const Resource* const resources;
extern const int numResources;

} // namespace velta::embedded
