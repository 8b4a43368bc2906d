/*
 * Takes a snapshot for the audio thread: per channel, which pads' LayeredSamples from the library
 * play, plus each pad's layer velocity ranges and gains. Channels that share a SampleSet share one
 * row of pads. Each LayeredSample the table refers to is referenced once and released when the
 * table is destroyed. SxPlayTableExchange hands new tables from the message thread to the audio
 * thread through the atomic offered slot. It takes back the replaced table through retired, where
 * collect deletes it.
 */
#include "sampler/pads/SxPlayTable.h"

#include "sampler/pads/SxPadParam.h"
#include "sampler/samples/LayeredSample.h"
#include "sampler/samples/SampleLibrary.h"

#include <algorithm>

namespace velta
{

SxPlayTable::SxPlayTable (const SampleLibrary& library, const std::vector<SxPadParam*>& pads)
    : libraryRate (library.sampleRate)
{
    // -1 marks a channel without a sample set, and lookup answers nullptr for it.
    setOfChannel.fill (-1);

    std::vector<const SampleSet*> distinct;
    // Channels count from 1, and the channel number is used directly as the index into
    // setOfChannel.
    for (int channel = 1; channel <= numChannels; ++channel)
    {
        const SampleSet* set = library.findEntry (channel);
        if (set == nullptr)
            continue;

        // A set already seen reuses its row, so several channels can map to one index.
        auto it = std::find (distinct.begin(), distinct.end(), set);
        if (it == distinct.end())
        {
            distinct.push_back (set);
            PadRow row {};
            for (int pad = 0; pad < numPads; ++pad)
            {
                auto* layered = set->find (pad);
                row[static_cast<size_t> (pad)] = layered;
                // held keeps each LayeredSample once, even when it appears in several rows, so
                // each gets exactly one addRef and one release.
                if (layered != nullptr && std::find (held.begin(), held.end(), layered) == held.end())
                {
                    layered->addRef();
                    held.push_back (layered);
                }
            }
            sets.push_back (row);
            // it now points at the set just appended, whose row index is the last one.
            it = distinct.end() - 1;
        }
        setOfChannel[static_cast<size_t> (channel)] = static_cast<int> (it - distinct.begin());
    }

    // Layer ranges and gains are copied out of the pads. Null pads and pads beyond the table's
    // capacity get no layers.
    for (size_t i = 0; i < pads.size() && i < padLayers.size(); ++i)
        if (pads[i] != nullptr)
            for (const auto& layer : pads[i]->getLayers())
                padLayers[i].push_back ({ layer.velocityLow, layer.velocityHigh, layer.gain });
}

SxPlayTable::~SxPlayTable()
{
    for (auto* layered : held)
        layered->release();
}

LayeredSample* SxPlayTable::lookup (int channel, int pad) const noexcept
{
    if (channel < 1 || channel > numChannels || pad < 0 || pad >= numPads)
        return nullptr;

    const int set = setOfChannel[static_cast<size_t> (channel)];
    return set >= 0 ? sets[static_cast<size_t> (set)][static_cast<size_t> (pad)] : nullptr;
}

float SxPlayTable::getLayerGain (int pad, int velocity) const noexcept
{
    if (pad < 0 || pad >= numPads)
        return 1.0f;

    for (const auto& layer : padLayers[static_cast<size_t> (pad)])
        if (layer.low <= velocity && velocity <= layer.high)
            return layer.gain;
    return 1.0f;
}

void SxPlayTable::forEachLayered (const std::function<void (LayeredSample&)>& visit) const
{
    for (auto* layered : held)
        visit (*layered);
}

//==============================================================================
void SxPlayTableExchange::clear()
{
    // Deletes the untaken, the retired and the active table; active is a plain pointer and is
    // cleared by hand.
    delete offered.exchange (nullptr);
    delete retired.exchange (nullptr);
    delete active;
    active = nullptr;
}

void SxPlayTableExchange::offer (std::unique_ptr<SxPlayTable> table)
{
    if (table == nullptr)
        return;

    // Withdraw a table the audio thread has not taken, so that its stops are not lost.
    if (std::unique_ptr<SxPlayTable> untaken { offered.exchange (nullptr, std::memory_order_acq_rel) })
    {
        // The untaken table's voice reset and pad stops are merged into the new one before the
        // untaken table is deleted.
        table->resetVoices = table->resetVoices || untaken->resetVoices;
        table->stopPads |= untaken->stopPads;
    }

    // The release store publishes the table's contents together with the pointer.
    offered.store (table.release(), std::memory_order_release);
}

void SxPlayTableExchange::collect()
{
    // Deletes the table the audio thread has given back, if there is one.
    delete retired.exchange (nullptr, std::memory_order_acq_rel);
}

const SxPlayTable* SxPlayTableExchange::take() noexcept
{
    // The table in use can only be given back when the last one was collected.
    if (retired.load (std::memory_order_acquire) != nullptr)
        return nullptr;

    // Exchanging with nullptr hands each offered table to the audio thread at most once.
    SxPlayTable* next = offered.exchange (nullptr, std::memory_order_acq_rel);
    if (next == nullptr)
        return nullptr;

    // The previous table waits in retired until collect deletes it; the check above ensures only
    // one waits at a time.
    if (active != nullptr)
        retired.store (active, std::memory_order_release);
    active = next;
    return active;
}

} // namespace velta
