#pragma once

// The small queues between the pad sampler's message thread and its audio thread: one
// writer, one reader, a fixed number of slots; a full queue refuses a push and never
// grows, so neither side allocates or waits.

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>

namespace velta
{

template <typename Item, int capacity>
class SxQueue
{
public:
    // Writer's thread. False when full.
    bool push (const Item& item) noexcept
    {
        const auto scope = fifo.write (1);
        if (scope.blockSize1 + scope.blockSize2 < 1)
            return false;
        slots[static_cast<size_t> (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)] = item;
        return true;
    }

    // Reader's thread: hands every waiting item to take, oldest first.
    template <typename Take>
    void drain (Take&& take)
    {
        const int ready = fifo.getNumReady();
        if (ready <= 0)
            return;

        const auto scope = fifo.read (ready);
        for (int i = 0; i < scope.blockSize1; ++i)
            take (slots[static_cast<size_t> (scope.startIndex1 + i)]);
        for (int i = 0; i < scope.blockSize2; ++i)
            take (slots[static_cast<size_t> (scope.startIndex2 + i)]);
    }

    int getNumReady() const noexcept { return fifo.getNumReady(); }

private:
    // AbstractFifo keeps one slot free to tell full from empty.
    juce::AbstractFifo fifo { capacity + 1 };
    std::array<Item, static_cast<size_t> (capacity + 1)> slots {};
};

// Message thread to audio thread: changes to sounding voices.
struct SxVoiceRequest
{
    enum Kind : uint8_t { mutePad, unmutePad, setFilter };

    Kind kind = mutePad;
    int pad = 0;
    float frequency = 0.0f;
    float q = 0.0f;
};

// Audio thread to message thread: what a pad's view and the editing selection follow.
struct SxPadEvent
{
    enum Kind : uint8_t { noteOn, noteOff, voiceMuted };

    Kind kind = noteOn;
    bool follow = false;        // MIDI follow was on for this note-on
    int pad = 0;
    int velocity = 0;
    int position = 0;           // the voice's start delay in samples
};

} // namespace velta
