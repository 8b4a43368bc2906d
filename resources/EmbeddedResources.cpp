/*
 * Looks up an embedded data block by name. A binary search on the name hash finds the first row
 * with that hash, then a linear scan over the rows sharing it compares full names.
 */
#include "resources/EmbeddedResources.h"

#include "resources/EmbeddedResourceTable.h"

#include <algorithm>
#include <cstring>

namespace velta
{

const char* findEmbeddedResource (const char* name, int& size) noexcept
{
    // size is cleared first so every path that finds nothing reports 0.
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
