#pragma once

// The global crossfade time of preset crossfades and oscillator morphs, with the override
// that MIDI controller 112 puts over the "Fade Down" control. One object owns both, and
// the override is applied where the time is read: a reader never sees a control's time
// that the override replaces. Any thread.

#include <atomic>
#include <cstdint>
#include <cstring>

namespace velta
{

class CrossfadeTime
{
public:
    // A time that stands as given: the host link's and the macro API's preset calls.
    void set (float seconds) noexcept { store (seconds, false); }

    // The "Fade Down" control's time: it gives way to the MIDI override while that is in
    // force (above 0).
    void setFromControl (float seconds) noexcept { store (seconds, true); }

    // Controller 112: the override, and at once the time. 0 takes the override away.
    void setMidiOverride (float seconds) noexcept
    {
        midiOverride.store (seconds);
        store (seconds, false);
    }

    // Seconds that a crossfade armed now, or an oscillator morph started now, takes.
    float get() const noexcept
    {
        const uint64_t word = time.load();
        if ((word & yieldsBit) != 0)
        {
            const float override = midiOverride.load();
            if (override > 0.0f)
                return override;
        }
        float seconds;
        const auto bits = static_cast<uint32_t> (word);
        std::memcpy (&seconds, &bits, sizeof (seconds));
        return seconds;
    }

    float getMidiOverride() const noexcept { return midiOverride.load(); }

    // As at load: 0 s and no override.
    void reset() noexcept { setMidiOverride (0.0f); }

private:
    static constexpr uint64_t yieldsBit = uint64_t { 1 } << 32;

    void store (float seconds, bool yields) noexcept
    {
        uint32_t bits;
        std::memcpy (&bits, &seconds, sizeof (bits));
        time.store (bits | (yields ? yieldsBit : 0));
    }

    // The time's bits, and above them whether it gives way to the override: one word, so
    // that a reader sees a time together with where it came from.
    std::atomic<uint64_t> time { 0 };
    std::atomic<float> midiOverride { 0.0f };
};

// The process's crossfade time; 0 s at load.
inline CrossfadeTime crossfadeSeconds;

} // namespace velta
