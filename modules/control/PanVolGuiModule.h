#pragma once

// The engine side of the editor's pan/volume stage plan ("Pan/Vol Panel", type id 9000):
// four channels, each with a volume and a pan that the editor's panel writes, sent out
// every sub-block as constant control signals on the channel's "Vol" and "Pan" outputs.
//
// Units: the panel gives each channel a linear volume 0..1 (0 for a muted source). The
// "Vol n" parameter holds that volume; the "Vol n" output carries it in dB (silence
// -480). Pan is 0 (left) .. 1 (right) in both. The outputs start at 0.5 and change only
// through setChannel: values set on the parameters from elsewhere (a file, a preset,
// MIDI) reach no output.
//
// Threads: setChannel on the message thread; process on the audio thread, reading the
// output values as relaxed atomics.

#include "engine/graph/ADspModule.h"
#include "engine/model/RelaxedAtomic.h"

#include <array>
#include <string>

namespace velta
{

class ADspParam;
class OutputPinM;

class PanVolGuiModule : public ADspModule
{
public:
    static constexpr int typeId = 9000;
    static constexpr int numChannels = 4;

    // Per channel c = 1..4: "Pan c" (0..1, 0.5) and its output, then "Vol c" (0..1,
    // 0.75) and its output; the parameters are hidden from the editor's controls.
    PanVolGuiModule (int typeId, const std::string& name, double sampleRate, ADspModule* parent);

    // Leaves the root clock.
    ~PanVolGuiModule() override;

    PanVolGuiModule (const PanVolGuiModule&) = delete;
    PanVolGuiModule& operator= (const PanVolGuiModule&) = delete;

    // Channel index 0..3 takes volume (linear, 0..1) and pan: the outputs carry the
    // volume in dB and the pan as given, the parameters take both (clamped to 0..1).
    // Any other index does nothing. Message thread.
    void setChannel (int index, float volume, float pan);

    // What the channel's outputs carry. Any thread.
    float getVolumeOutput (int index) const noexcept;
    float getPanOutput (int index) const noexcept;

    ADspParam* getPanParam (int index) const noexcept;
    ADspParam* getVolParam (int index) const noexcept;

    //==============================================================================
    // Pushes each channel's volume, then its pan. Audio thread.
    void process (int numSamples) override;
    bool needsProcess() override { return true; }

    // Silence is not passed on.
    void silenceChanged (ADspConnectable*, bool) override {}

private:
    struct Channel
    {
        ADspParam* pan = nullptr;
        ADspParam* vol = nullptr;
        OutputPinM* panOut = nullptr;
        OutputPinM* volOut = nullptr;
        RelaxedAtomic<float> panValue { 0.5f };
        RelaxedAtomic<float> volValue { 0.5f };
    };

    const Channel* channelAt (int index) const noexcept;

    std::array<Channel, numChannels> channels;
};

} // namespace velta
