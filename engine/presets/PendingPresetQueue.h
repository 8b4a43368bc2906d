#pragma once

// Presets waiting for the engine's idle pass to apply them, oldest first. Appended to
// from the audio thread (autoplay) and the message thread (MIDI choices, host program
// changes), drained on the message thread. Fixed capacity: an append never allocates
// and returns false when the queue is full. Each append and each drain is one short step
// under the queue's lock. Any thread.

#include <array>
#include <cstddef>
#include <mutex>

namespace velta
{

class CmPreset;

class PendingPresetQueue
{
public:
    static constexpr size_t capacity = 128;

    PendingPresetQueue() = default;
    PendingPresetQueue (const PendingPresetQueue&) = delete;
    PendingPresetQueue& operator= (const PendingPresetQueue&) = delete;

    // False when the queue is full (the preset is then dropped). Any thread.
    bool push (CmPreset* preset) noexcept;

    // Moves every waiting preset, oldest first, into out and empties the queue; returns
    // how many. Message thread.
    size_t takeAll (std::array<CmPreset*, capacity>& out) noexcept;

    // Drops every entry of a preset that is going away. Message thread.
    void remove (const CmPreset* preset) noexcept;

    void clear() noexcept;
    size_t size() const noexcept;
    bool isEmpty() const noexcept { return size() == 0; }

private:
    mutable std::mutex lock;
    std::array<CmPreset*, capacity> entries {};
    size_t count = 0;
};

} // namespace velta
