#include "engine/PendingPresetQueue.h"

#include "platform/Time.h"

#include <algorithm>
#include <mutex>

namespace velta
{

PendingPresetQueue::PendingPresetQueue()
{
    queue.reserve (reserveSize);
    draining.reserve (reserveSize);
}

void PendingPresetQueue::push (CmPreset* preset)
{
    if (preset == nullptr)
        return;

    std::lock_guard<SpinLock> guard (lock);
    queue.push_back (preset);
}

bool PendingPresetQueue::beginApply (CmPreset* preset)
{
    std::lock_guard<SpinLock> guard (lock);

    if (applying.load (std::memory_order_relaxed))
    {
        if (preset != nullptr)
            queue.push_back (preset);
        return false;
    }

    applyingPreset = preset;
    applyingThread = std::this_thread::get_id();
    applying.store (true, std::memory_order_release);
    return true;
}

void PendingPresetQueue::endApply()
{
    std::lock_guard<SpinLock> guard (lock);
    applyingPreset = nullptr;
    applyingThread = std::thread::id();
    applying.store (false, std::memory_order_release);
}

bool PendingPresetQueue::startDrain()
{
    std::lock_guard<SpinLock> guard (lock);

    // A drain interrupted by an application on another thread left nothing behind: its
    // rest went back to the queue.
    draining.clear();
    drainPosition = 0;

    if (queue.empty())
        return false;

    // Swapping keeps both reserves and allocates nothing.
    std::swap (queue, draining);
    return true;
}

CmPreset* PendingPresetQueue::nextForDrain()
{
    std::lock_guard<SpinLock> guard (lock);

    while (drainPosition < draining.size() && draining[drainPosition] == nullptr)
        ++drainPosition;

    if (drainPosition >= draining.size())
    {
        draining.clear();
        drainPosition = 0;
        return nullptr;
    }

    if (applying.load (std::memory_order_relaxed))
    {
        // Keep the order: the rest of this drain goes ahead of what was queued since.
        queue.insert (queue.begin(), draining.begin() + static_cast<std::ptrdiff_t> (drainPosition), draining.end());
        queue.erase (std::remove (queue.begin(), queue.end(), nullptr), queue.end());
        draining.clear();
        drainPosition = 0;
        return nullptr;
    }

    CmPreset* preset = draining[drainPosition++];
    applyingPreset = preset;
    applyingThread = std::this_thread::get_id();
    applying.store (true, std::memory_order_release);
    return preset;
}

std::vector<CmPreset*> PendingPresetQueue::getQueued() const
{
    std::lock_guard<SpinLock> guard (lock);
    return queue;
}

size_t PendingPresetQueue::size() const
{
    std::lock_guard<SpinLock> guard (lock);
    return queue.size();
}

void PendingPresetQueue::removeLocked (const CmPreset* preset)
{
    if (preset == nullptr)
        return;

    queue.erase (std::remove (queue.begin(), queue.end(), preset), queue.end());

    // Entries of the running drain are nulled, not erased, so its position stays valid.
    for (size_t i = drainPosition; i < draining.size(); ++i)
        if (draining[i] == preset)
            draining[i] = nullptr;
}

void PendingPresetQueue::waitBriefly() { sleepMilliseconds (1); }

} // namespace velta
