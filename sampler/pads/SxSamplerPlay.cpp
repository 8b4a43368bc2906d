// The playing side of the pad sampler: note reception and the block. Audio thread only.

#include "sampler/pads/SxSampler.h"

#include "engine/model/ADspParam.h"
#include "engine/model/Pins.h"
#include "sampler/pads/SxPlayingNote.h"

#include <algorithm>
#include <cmath>

namespace velta
{

namespace
{
    // Example: a pitch of 1200 cents gives exp(1200 · centLog) = 2, one octave up.
    constexpr double centLog = 0.057762267136 / 100.0;     // ln 2 / 1200: one cent as a natural log
} // namespace

void SxSampler::reset()
{
    // This only raises the flag. The next process call clears it and stops every active voice
    // there.
    resetRequested.store (true, std::memory_order_release);
}

void SxSampler::clockTick (int numSamples)
{
    // Example at 48 kHz with 512-sample blocks: the 94th tick reaches 48128 > 48000 and raises
    // statsDue. The counter then restarts at 0, dropping the overshoot.
    statsCounter += numSamples;
    if (statsCounter > static_cast<int> (sampleRate))
    {
        statsCounter = 0;
        statsDue.store (true, std::memory_order_relaxed);
    }
}

//==============================================================================
bool SxSampler::receiveMidi (const MidiMessage& message, bool)
{
    const int channel = message.channel;
    const int note = message.data1;
    const int position = message.samplePosition;
    int velocity = message.data2;

    // A note-off runs the same path as a note-on with velocity 0. A controller message requests a
    // reset, and that message, like any other kind, returns false.
    switch (message.kind)
    {
        case MidiMessage::noteOff: velocity = 0; break;
        case MidiMessage::noteOn: break;
        case MidiMessage::controller: resetRequested.store (true, std::memory_order_release); return false;
        default: return false;
    }

    // Example: a pitch parameter of 100 cents gives a ratio of about 1.0595.
    const float pitchRatio = static_cast<float> (std::exp (static_cast<double> (pitchParam->getValue()) * centLog));
    const float hostRate = getRoot()->getSampleRate();
    const bool follow = midiFollow.load (std::memory_order_relaxed);

    // Every unmuted pad on this note is handled, so several pads can sound from one note.
    for (auto* pad : pads)
    {
        if (pad->getNote() != note || pad->isMuted())
            continue;

        const int index = pad->getPadIndex();
        const int muteGroup = pad->getMuteGroup();
        const float releaseMs = pad->getRelease();

        // Key Hold: the note-off releases the pad's voices.
        if (velocity == 0 && pad->getTrigger() == 1)
        {
            // Pending voices have not rendered yet but are released all the same. A note-off to a
            // pad that is not on Key Hold releases nothing, yet still sends a note-off event.
            releaseVoices (activeVoices, index, 0, releaseMs);
            releaseVoices (pendingVoices, index, 0, releaseMs);
        }

        // A mute group chokes every voice of its pads, this pad's earlier ones too.
        if (muteGroup > 0 && velocity > 0)
        {
            // Pad -1 matches any pad. Since this runs before the new voice is started, the new
            // voice is not choked.
            releaseVoices (activeVoices, -1, muteGroup, releaseMs);
            releaseVoices (pendingVoices, -1, muteGroup, releaseMs);
        }

        const float layerGain = playTable != nullptr ? playTable->getLayerGain (index, velocity) : 1.0f;
        // Full level turns any note-on into 127, while a note-off stays 0.
        const int padVelocity = velocity > 0 && pad->isFullLevel() ? 127 : velocity;
        // Pads in the delayed mute group start at delayedStart instead of the message's sample
        // position.
        const int delay = muteGroup == muteGroupDelayed ? delayedStart : position;

        // With no table, no entry for this channel and pad, or an empty pool, no voice starts, but
        // the event below is still sent. A voice that fails to start stays in the pool.
        if (playTable != nullptr && padVelocity > 0 && playTable->lookup (channel, index) != nullptr && ! freeVoices.empty())
        {
            auto* voice = freeVoices.back();
            const bool started = voice->start (*playTable, channel, index, delay, pitchRatio, hostRate,
                                               pad->getFilterType(), pad->getFilterFreq(), pad->getFilterQ(),
                                               pad->getFilterVel(), pad->getOutput(), pad->getVolume() * layerGain,
                                               pad->getAttack(), releaseMs, pad->getAmpMod());
            if (started)
            {
                freeVoices.pop_back();
                // The new voice joins the active voices at the start of the next process call.
                pendingVoices.push_back (voice);
            }
        }

        // The pad's light, its log entry and MIDI follow are the message thread's.
        SxPadEvent event;
        event.kind = padVelocity > 0 ? SxPadEvent::noteOn : SxPadEvent::noteOff;
        event.follow = follow;
        event.pad = index;
        event.velocity = padVelocity;
        event.position = delay;
        padEvents.push (event);
    }

    // True is returned even when no pad matched the note.
    return true;
}

// pad -1 matches any pad, and muteGroup 0 means no group filter. Voices already releasing are
// skipped, so their release does not start over. When filtering by group, voices whose pad getPad
// cannot find are skipped.
void SxSampler::releaseVoices (std::vector<SxPlayingNote*>& list, int pad, int muteGroup, float releaseMs) noexcept
{
    for (auto* voice : list)
    {
        if (voice->isReleasing())
            continue;

        if (pad >= 0 && voice->getPadIndex() != pad)
            continue;

        if (muteGroup > 0)
        {
            const auto* owner = getPad (voice->getPadIndex());
            if (owner == nullptr || owner->getMuteGroup() != muteGroup)
                continue;
        }

        voice->release (releaseMs);
    }
}

//==============================================================================
void SxSampler::process (int numSamples)
{
    // Clamping keeps the fills and renders inside the bus buffers; a negative count becomes 0.
    const int count = std::clamp (numSamples, 0, blockSize);

    // The order matters. The table's stops and the reset act on the active voices before pending
    // ones are merged, so voices started since the last block survive both. Voice requests come
    // after the merge, so they reach those voices.
    takeTable();

    if (resetRequested.exchange (false, std::memory_order_acq_rel))
        stopAllActive();

    if (! pendingVoices.empty())
    {
        activeVoices.insert (activeVoices.end(), pendingVoices.begin(), pendingVoices.end());
        pendingVoices.clear();
    }

    voiceRequests.drain ([this] (const SxVoiceRequest& request) { applyVoiceRequest (request); });

    for (int bus = 0; bus < numOutputs; ++bus)
    {
        std::fill_n (busLeft[static_cast<size_t> (bus)].begin(), count, 0.0f);
        std::fill_n (busRight[static_cast<size_t> (bus)].begin(), count, 0.0f);
    }

    for (auto* voice : activeVoices)
    {
        if (voice->isFinished())
            continue;
        // An output out of range goes to the nearest bus; for example, output 5 with 4 outputs
        // plays on bus 3.
        const auto bus = static_cast<size_t> (std::clamp (voice->getOutput(), 0, numOutputs - 1));
        voice->render (count, busLeft[bus].data(), busRight[bus].data());
    }

    // Finished voices go back to the pool, the others keep their order.
    auto keep = activeVoices.begin();
    // This compacts in place. keep never passes the element being read, so writing through it
    // overwrites only voices already read.
    for (auto* voice : activeVoices)
    {
        if (voice->isFinished())
            freeVoice (voice);
        else
            *keep++ = voice;
    }
    activeVoices.erase (keep, activeVoices.end());
    // The relaxed store publishes the active voice count for readers on other threads.
    activeVoiceCount.store (static_cast<int> (activeVoices.size()), std::memory_order_relaxed);

    // Every bus is pushed each block, silent ones included.
    for (int bus = 0; bus < numOutputs; ++bus)
        outputs[static_cast<size_t> (bus)]->push (busLeft[static_cast<size_t> (bus)].data(),
                                                  busRight[static_cast<size_t> (bus)].data(), count, 0, false);
}

void SxSampler::takeTable() noexcept
{
    // Null means no new table has arrived since the last take, and the current one stays.
    const auto* table = tables.take();
    if (table == nullptr)
        return;

    // The stops of the change that made the table come first: the voices they name
    // play what the change replaced.
    if (table->resetVoices)
        stopAllActive();
    else if (table->stopPads.any())
        stopVoicesOf (table->stopPads);

    playTable = table;
}

void SxSampler::freeVoice (SxPlayingNote* voice) noexcept
{
    // The voice is stopped before it goes back to the pool, so it is reused from a stopped state.
    voice->stop();
    freeVoices.push_back (voice);
}

void SxSampler::stopAllActive() noexcept
{
    for (auto* voice : activeVoices)
        freeVoice (voice);
    // freeVoice does not remove from the list, so the list is cleared afterwards.
    activeVoices.clear();
}

void SxSampler::stopVoicesOf (const std::bitset<numPads>& padsToStop) noexcept
{
    auto keep = activeVoices.begin();
    for (auto* voice : activeVoices)
    {
        const int pad = voice->getPadIndex();
        // Voices with a pad index outside the bitset are kept.
        if (pad >= 0 && pad < numPads && padsToStop.test (static_cast<size_t> (pad)))
            freeVoice (voice);
        else
            *keep++ = voice;
    }
    activeVoices.erase (keep, activeVoices.end());
}

void SxSampler::applyVoiceRequest (const SxVoiceRequest& request) noexcept
{
    // A request reaches every active voice of its pad, and a pad with no voices gets nothing. A
    // mutePad request sends one event per voice muted, each carrying that voice's start delay.
    for (auto* voice : activeVoices)
    {
        if (voice->getPadIndex() != request.pad)
            continue;

        switch (request.kind)
        {
            case SxVoiceRequest::mutePad:
            {
                voice->setMuted (true);
                SxPadEvent event;
                event.kind = SxPadEvent::voiceMuted;
                event.pad = request.pad;
                event.position = voice->getStartDelay();
                padEvents.push (event);
                break;
            }
            case SxVoiceRequest::unmutePad:
                voice->setMuted (false);
                break;
            case SxVoiceRequest::setFilter:
                voice->setFilter (request.frequency, request.q);
                break;
        }
    }
}

} // namespace velta
