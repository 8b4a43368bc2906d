#include "engine/presets/PresetApplyGuard.h"

#include "platform/Time.h"

#include <mutex>

namespace velta
{

bool PresetApplyGuard::beginApply (CmPreset* preset)
{
    std::lock_guard<SpinLock> guard (lock);

    if (applying.load (std::memory_order_relaxed))
    {
        if (preset != nullptr)
            enqueue (preset);
        return false;
    }

    markLocked (preset);
    return true;
}

bool PresetApplyGuard::enqueue (CmPreset* preset)
{
    if (queue.push (preset))
        return true;

    numDropped.fetch_add (1, std::memory_order_relaxed);
    return false;
}

void PresetApplyGuard::endApply()
{
    std::lock_guard<SpinLock> guard (lock);
    applyingPreset = nullptr;
    applyingThread = std::thread::id();
    applying.store (false, std::memory_order_release);
}

bool PresetApplyGuard::startDrain()
{
    std::lock_guard<SpinLock> guard (lock);

    // A running drain holds entries until its end.
    if (drainCount > 0)
        return false;

    drainCount = queue.takeAll (draining);
    drainPosition = 0;
    return drainCount > 0;
}

CmPreset* PresetApplyGuard::nextForDrain()
{
    for (;;)
    {
        std::unique_lock<SpinLock> guard (lock);

        while (drainPosition < drainCount && draining[drainPosition] == nullptr)
            ++drainPosition;

        if (drainPosition >= drainCount)
        {
            drainCount = drainPosition = 0;
            return nullptr;
        }

        if (applying.load (std::memory_order_relaxed))
        {
            if (applyingThread != std::this_thread::get_id())
            {
                // Autoplay is applying on the audio thread: that takes a moment, and the
                // drain keeps its order by waiting for it.
                guard.unlock();
                waitBriefly();
                continue;
            }

            // A drain started from inside an application of this very thread: leave the
            // rest for the next one.
            while (drainPosition < drainCount)
                if (CmPreset* preset = draining[drainPosition++])
                    enqueue (preset);
            drainCount = drainPosition = 0;
            return nullptr;
        }

        CmPreset* preset = draining[drainPosition++];
        markLocked (preset);
        return preset;
    }
}

bool PresetApplyGuard::isAppliedElsewhereLocked (const CmPreset* preset) const
{
    return applying.load (std::memory_order_relaxed) && applyingPreset == preset
        && applyingThread != std::this_thread::get_id();
}

void PresetApplyGuard::removeLocked (const CmPreset* preset)
{
    if (preset == nullptr)
        return;

    queue.remove (preset);

    // Entries of the running drain are nulled, so its position stays valid.
    for (size_t i = drainPosition; i < drainCount; ++i)
        if (draining[i] == preset)
            draining[i] = nullptr;
}

void PresetApplyGuard::markLocked (const CmPreset* preset)
{
    applyingPreset = preset;
    applyingThread = std::this_thread::get_id();
    applying.store (true, std::memory_order_release);
}

void PresetApplyGuard::waitBriefly() { sleepMilliseconds (1); }

} // namespace velta
