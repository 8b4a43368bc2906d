#pragma once

// What the pad sampler's audio thread plays from: a copy of the sample library's
// lookups (the layered sample of each pad for each MIDI channel) and of the pads'
// velocity layer records, built on the message thread whenever they change and handed
// over at the start of a block. A table holds a reference on every layered sample it
// lists and is never changed once offered; it also carries the voices to stop when it
// is taken.
//
// SxPlayTableExchange is the handover: the message thread offers tables and frees the
// ones the audio thread gave back; the audio thread takes the newest at a block start.
// Neither side waits.

#include <array>
#include <atomic>
#include <bitset>
#include <functional>
#include <memory>
#include <vector>

namespace velta
{

class LayeredSample;
class SampleLibrary;
class SxPadParam;

class SxPlayTable
{
public:
    static constexpr int numPads = 128;
    static constexpr int numChannels = 16;

    // A pad's layer record as a note-on reads it.
    struct LayerRange
    {
        int low = 0;
        int high = 127;
        float gain = 1.0f;
    };

    // An empty table: nothing plays.
    SxPlayTable() = default;

    // The library's lookups for channels 1..16 and pads 0..127, and the layer records of
    // pads. Message thread.
    SxPlayTable (const SampleLibrary& library, const std::vector<SxPadParam*>& pads);

    ~SxPlayTable();

    SxPlayTable (const SxPlayTable&) = delete;
    SxPlayTable& operator= (const SxPlayTable&) = delete;

    //==============================================================================
    // Audio thread (and any thread holding the table).

    // The layered sample of a pad for a channel (1..16); null outside them or when none.
    LayeredSample* lookup (int channel, int pad) const noexcept;

    // The gain of the pad's first layer record whose range holds velocity; 1 without one.
    float getLayerGain (int pad, int velocity) const noexcept;

    int getLibraryRate() const noexcept { return libraryRate; }

    // Every distinct layered sample listed. Message thread.
    void forEachLayered (const std::function<void (LayeredSample&)>& visit) const;

    //==============================================================================
    // What taking the table does first: drop every voice, or those of these pads.
    bool resetVoices = false;
    std::bitset<numPads> stopPads;

private:
    using PadRow = std::array<LayeredSample*, numPads>;

    std::vector<PadRow> sets;                          // one row per distinct set
    std::array<int, numChannels + 1> setOfChannel {}; // index into sets, -1 for none
    std::array<std::vector<LayerRange>, numPads> padLayers;
    int libraryRate = 44100;
    std::vector<LayeredSample*> held;                  // one reference each
};

class SxPlayTableExchange
{
public:
    SxPlayTableExchange() = default;

    // Deletes every table. Message thread, while no block runs.
    ~SxPlayTableExchange() { clear(); }
    void clear();

    SxPlayTableExchange (const SxPlayTableExchange&) = delete;
    SxPlayTableExchange& operator= (const SxPlayTableExchange&) = delete;

    //==============================================================================
    // Message thread.

    // Makes table the next one the audio thread takes. A table it has not taken yet is
    // replaced; its voice stops go over to the new one.
    void offer (std::unique_ptr<SxPlayTable> table);

    // Deletes the table the audio thread gave back, if any.
    void collect();

    //==============================================================================
    // Audio thread.

    // At a block start: the newest offered table, now current, or null when none is
    // waiting (or the last one given back has not been collected yet).
    const SxPlayTable* take() noexcept;

    // The table in use; null before the first take.
    const SxPlayTable* current() const noexcept { return active; }

private:
    std::atomic<SxPlayTable*> offered { nullptr };
    std::atomic<SxPlayTable*> retired { nullptr };
    SxPlayTable* active = nullptr;     // the audio thread's
};

} // namespace velta
