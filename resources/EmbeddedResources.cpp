#include "resources/EmbeddedResources.h"

#include "resources/EmbeddedResourceTable.h"

#include <algorithm>
#include <cstring>

namespace velta
{

int32_t resourceNameHash (const char* name) noexcept
{
    uint32_t h = 0;
    if (name != nullptr)
        for (const char* c = name; *c != 0; ++c)
            h = h * 31u + static_cast<uint32_t> (static_cast<int32_t> (static_cast<signed char> (*c)));
    return static_cast<int32_t> (h);
}

const char* findEmbeddedResource (const char* name, int& size) noexcept
{
    size = 0;
    if (name == nullptr || *name == 0)
        return nullptr;

    const int32_t hash = resourceNameHash (name);
    const auto* first = embedded::resources;
    const auto* last = first + embedded::numResources;
    const auto* row = std::lower_bound (first, last, hash, [] (const embedded::Resource& r, int32_t h) { return r.hash < h; });

    // Names that share a hash sit next to each other.
    for (; row != last && row->hash == hash; ++row)
    {
        if (std::strcmp (row->name, name) == 0)
        {
            size = row->size;
            return row->data;
        }
    }
    return nullptr;
}

} // namespace velta
