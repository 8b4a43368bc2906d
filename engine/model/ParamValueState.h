#pragma once

// A parameter's stored value, whether a smoothing ramp runs, and a count of the writes
// made from outside the clock, in one atomic word. Writers (setValue on any thread) bump
// the count; the clock's smoothing step (audio thread) replaces the word only when it is
// still the one the step read, so a jump or a new target that lands while the step runs
// is never overwritten by a ramp value. Any thread; lock-free.

#include <atomic>
#include <cstdint>
#include <cstring>

namespace velta
{

class ParamValueState
{
public:
    struct Snapshot
    {
        float value = 0.0f;
        uint32_t writes = 0;  // wraps; only equality counts
        bool rampDone = true;
    };

    explicit ParamValueState (float initial) noexcept : word (pack ({ initial, 0, true })) {}

    Snapshot load() const noexcept { return unpack (word.load (std::memory_order_relaxed)); }
    float getValue() const noexcept { return load().value; }
    bool isRampDone() const noexcept { return load().rampDone; }

    // A write from outside the clock: the value, and whether a ramp runs afterwards.
    void write (float value, bool rampDone) noexcept
    {
        modify ([&] (Snapshot& s) { s.value = value; s.rampDone = rampDone; });
    }

    // A new value, leaving the ramp flag as it is.
    void writeValue (float value) noexcept
    {
        modify ([&] (Snapshot& s) { s.value = value; });
    }

    // A new target: the value stays and the clock ramps from it.
    void startRamp() noexcept
    {
        modify ([] (Snapshot& s) { s.rampDone = false; });
    }

    // The clock's step: replaces the word read as from, unless someone wrote it since.
    bool step (const Snapshot& from, float value, bool rampDone) noexcept
    {
        auto expected = pack (from);
        return word.compare_exchange_strong (expected, pack ({ value, from.writes, rampDone }),
                                             std::memory_order_relaxed, std::memory_order_relaxed);
    }

private:
    static constexpr uint64_t doneBit = uint64_t (1) << 32;
    static constexpr int writesShift = 33;

    static uint64_t pack (const Snapshot& s) noexcept
    {
        uint32_t bits = 0;
        std::memcpy (&bits, &s.value, sizeof (bits));
        return uint64_t (bits) | (s.rampDone ? doneBit : 0) | (uint64_t (s.writes) << writesShift);
    }

    static Snapshot unpack (uint64_t w) noexcept
    {
        Snapshot s;
        const auto bits = static_cast<uint32_t> (w);
        std::memcpy (&s.value, &bits, sizeof (bits));
        s.rampDone = (w & doneBit) != 0;
        s.writes = static_cast<uint32_t> (w >> writesShift);
        return s;
    }

    template <typename Change>
    void modify (Change&& change) noexcept
    {
        auto current = word.load (std::memory_order_relaxed);
        for (;;)
        {
            auto s = unpack (current);
            change (s);
            s.writes = (s.writes + 1) & writesMask;
            if (word.compare_exchange_weak (current, pack (s), std::memory_order_relaxed, std::memory_order_relaxed))
                return;
        }
    }

    static constexpr uint32_t writesMask = (uint32_t (1) << (64 - writesShift)) - 1;

    std::atomic<uint64_t> word;
};

} // namespace velta
