#pragma once

// "TK Multitracker" (type id 12004): six channel strips over the sixteen channels of a
// desk that the algorithm builds from other modules. Each strip parameter is bound by
// name to the parameter of another module for the channel the strip shows ("Level1" to
// "L-<n>", "Solo1" to "Solo <n>", ...) and passes its changes on; "ScrollLeft" and
// "ScrollRight" move the window one channel at a time over channels 1 to 16; the strip
// labels show the texts of a "TK Labels" module; each strip's meter ("VU-1" .. "VU-6",
// the level of a "Meter" module) is fed from the channel's meter output ("VuOut<n>").
// No pins, no block work.
//
// Threads: binding runs on the message thread (connectionsChanged, idle, rebind). A
// scroll arrives on any thread (the audio thread for MIDI or modulation, inside a block
// for a modulating signal): it moves the window at once and the strips follow at the
// next idle, so a request never allocates on the audio thread or waits for the block
// lock its own thread holds. Strip changes are passed on from the thread that made them.

#include "engine/graph/ADspModule.h"
#include "engine/model/Observable.h"

#include <array>
#include <atomic>
#include <string>
#include <vector>

namespace velta
{

class ADspParam;
class CompoundModule;
class OutputPinM;
class TkLabel;

class TkMultitracker : public ADspModule, public Observer
{
public:
    static constexpr int typeId = 12004;
    static constexpr int numStrips = 6;
    static constexpr int numChannels = 16;
    static constexpr int lastFirstChannel = numChannels - numStrips;   // the window's last start
    static constexpr int numMeterSources = 20;                         // 16 channels and 4 subgroups

    // The strip rows in constructor order, then the two label rows.
    enum Row
    {
        level, pan, mute, solo, eq, lo, mid, freq, hi, auxSend, post, trim, phantom, rec, mix, suba, subb, subc, subd,
        numStripRows,
        top = numStripRows,
        bottom,
        numRows
    };

    TkMultitracker (int typeId, const std::string& name, double sampleRate, ADspModule* parent);

    // Leaves the observer lists of its own and its targets' parameters.
    ~TkMultitracker() override;

    TkMultitracker (const TkMultitracker&) = delete;
    TkMultitracker& operator= (const TkMultitracker&) = delete;

    //==============================================================================
    // Binds the six strips to the channels of the current window: meters first (under
    // the engine's block lock), then the parameters and labels by name. A channel whose
    // meter output or strip meter is missing leaves that strip's meter unconnected; a
    // row with no parameter of its name keeps its target. Message thread.
    void rebind();

    // Finds the meters and binds. Message thread, after the graph changed.
    void connectionsChanged() override;

    // Runs a binding a scroll asked for. Message thread.
    void idle() override;

    // Scrolls, and strip changes passed on; a target going away is forgotten. Any thread.
    void update (Observable* source, int code) override;

    //==============================================================================
    // Strip s (0..5) shows channel getFirstChannel() + s + 1. Any thread.
    int getFirstChannel() const noexcept { return firstChannel.load (std::memory_order_relaxed); }
    bool isBound() const noexcept { return bound.load (std::memory_order_relaxed); }
    bool isRebindPending() const noexcept { return rebindPending.load (std::memory_order_relaxed); }

    ADspParam* getScrollLeft() const noexcept { return scrollLeft; }
    ADspParam* getScrollRight() const noexcept { return scrollRight; }
    ADspParam* getStripParam (int row, int strip) const noexcept { return stripParams[(size_t) row][(size_t) strip]; }
    TkLabel* getLabel (int row, int strip) const noexcept { return labels[(size_t) (row - top)][(size_t) strip]; }

    // What a strip parameter or label is bound to; null before its first binding.
    ADspParam* getTarget (int row, int strip) const noexcept { return targets[(size_t) row][(size_t) strip].load(); }

    // The meter found for a strip and the meter output found for channel 1..20 at the
    // last binding. Message thread.
    ADspParam* getStripMeter (int strip) const noexcept { return stripMeters[(size_t) strip]; }
    OutputPinM* getMeterSource (int channel) const noexcept { return meterSources[(size_t) channel - 1]; }

private:
    CompoundModule* getRootCompound() const;
    void findMeters (CompoundModule& root);
    void connectMeters (CompoundModule& root);
    void bindParams (CompoundModule& root);
    void bindTarget (int row, int strip, ADspParam* target);
    void forgetTarget (Observable* gone);
    void scroll (int step);

    ADspParam* scrollLeft = nullptr;
    ADspParam* scrollRight = nullptr;
    std::array<std::array<ADspParam*, numStrips>, numStripRows> stripParams {};
    std::array<std::array<TkLabel*, numStrips>, 2> labels {};

    std::array<std::array<std::atomic<ADspParam*>, numStrips>, numRows> targets {};
    std::vector<ADspParam*> observedTargets;   // each target once; message thread
    std::array<ADspParam*, numStrips> stripMeters {};
    std::array<OutputPinM*, numMeterSources> meterSources {};

    std::atomic<int> firstChannel { 0 };
    std::atomic<bool> rebinding { false };
    std::atomic<bool> bound { false };
    std::atomic<bool> rebindPending { false };
};

} // namespace velta
