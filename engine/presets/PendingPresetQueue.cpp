/*
 * Keeps a fixed array and a count under one mutex. Push writes at count, takeAll copies out the
 * first count slots and resets count, and remove compacts the live entries.
 */
#include "engine/presets/PendingPresetQueue.h"

#include <algorithm>

namespace velta
{

bool PendingPresetQueue::push (CmPreset* preset) noexcept
{
    std::lock_guard<std::mutex> guard (lock);
    // When full, the new preset is refused; older entries are never overwritten.
    if (count == capacity)
        return false;

    entries[count++] = preset;
    return true;
}

size_t PendingPresetQueue::takeAll (std::array<CmPreset*, capacity>& out) noexcept
{
    std::lock_guard<std::mutex> guard (lock);
    const size_t taken = count;
    std::copy (entries.begin(), entries.begin() + static_cast<std::ptrdiff_t> (taken), out.begin());
    count = 0;
    return taken;
}

void PendingPresetQueue::remove (const CmPreset* preset) noexcept
{
    std::lock_guard<std::mutex> guard (lock);
    // std::remove keeps the order of the rest: [a, b, a, c] without a becomes [b, c] with count 2;
    // the slots past count are not read again.
    auto* end = std::remove (entries.begin(), entries.begin() + static_cast<std::ptrdiff_t> (count), preset);
    count = static_cast<size_t> (end - entries.begin());
}

void PendingPresetQueue::clear() noexcept
{
    std::lock_guard<std::mutex> guard (lock);
    count = 0;
}

size_t PendingPresetQueue::size() const noexcept
{
    std::lock_guard<std::mutex> guard (lock);
    return count;
}

} // namespace velta
