#pragma once

// The mixers: 2 to 20 inputs summed into one output, mono (AMixer) or stereo (AMixerS),
// with or without a gain per input ("Vol 1".."Vol N", -96..0 dB). A mixer does no work
// of its own per sub-block: it adds each arriving block to a running sum (or holds it,
// when its source keeps it unchanged, to read it in place) and pushes the sum from the
// handler call that completes the set of active inputs, so it adds no latency. Inputs
// that are not connected or whose source went silent are not waited for.
// Built and connected on the message thread while no block runs; handlers, silence
// changes and clock ticks on the audio thread inside the engine's block.

#include "engine/graph/ADspModule.h"
#include "engine/model/ParamKinds.h"
#include "modules/signal/SignalSupport.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>

namespace velta
{

class DspModuleFactory;

// What both mixer forms share; Form is signal::MonoForm or signal::StereoForm.
template <typename Form>
class MixerBase : public ADspModule, public signal::NumberedInputs<MixerBase<Form>>
{
public:
    static constexpr int maxInputs = 20;

    // Leaves the ParamClock (nothing for a mixer without gains).
    ~MixerBase() override;

    //==============================================================================
    // One of our pins got a silent flag: an input that goes silent marks the output
    // silent, and the output sounds again at once while any input is still active.
    // Audio thread.
    void silenceChanged (ADspConnectable* pin, bool silent) override;

    // Recounts the connected and active inputs from the pins. Message thread.
    void connectionsChanged() override;

    // Clears the sums, plays every input at gain 1.0 until the next clock tick and
    // re-arms the probe; the connection and silence bookkeeping stays.
    void reset() override;
    void resetLatencyProbe() override;

    // Recomputes the gain of every input whose level changed. Audio thread.
    void clockTick (int numSamples) override;

    //==============================================================================
    int getNumInputs() const noexcept { return numInputs; }
    bool hasGains() const noexcept { return withGains; }

    // Input index 0..N-1 is the pin "In <index + 1>"; nullptr outside.
    typename Form::InputPin* getInputPin (int index) const noexcept;
    typename Form::OutputPin* getOutPin() const noexcept { return outPin; }
    VolParam* getVolParam (int index) const noexcept;
    float getInputGain (int index) const noexcept;

    uint32_t getInputMask() const noexcept { return inputMask; }
    uint32_t getProbeMask() const noexcept { return probeMask; }
    int getActiveInputs() const noexcept { return activeInputs; }

protected:
    // Builds Out, then Vol 1..Vol N when withGains (and joins the ParamClock), then
    // resets. The derived form creates the inputs (createInputs).
    MixerBase (int typeId, const std::string& name, double sampleRate, int numInputs, ADspModule* parent,
               bool withGains, const char* helpId, const char* gainHelpId);

    // Creates In 1..In N, input i bound to handlers[i]. Message thread.
    void createInputs (const typename Form::Handler* handlers);

    // One block at input index (0-based). Returns the received latency for a block; for
    // the probe (0 samples) what the output's push returned, or -1 when this input
    // already passed the probe in this run.
    int receive (int input, const float* const* channels, int numSamples, int latency, bool silent);

private:
    friend class signal::NumberedInputs<MixerBase>;

    void countActiveInputs() noexcept;

    signal::RunningSum<Form> mixSum;
    std::array<float, maxInputs> inputGain {};
    std::array<float, maxInputs> inputGainDb {};
    std::array<bool, maxInputs> gainStale {};
    std::array<VolParam*, maxInputs> volParams {};
    std::array<typename Form::InputPin*, maxInputs> inputPins {};
    std::array<bool, maxInputs> inputConnected {};
    std::array<bool, maxInputs> inputSilent {};
    typename Form::OutputPin* outPin = nullptr;
    uint32_t inputMask = 0;
    uint32_t probeMask = 0;
    uint32_t activeMask = 0;  // connected and not silent
    uint32_t arrivedMask = 0; // active inputs whose block of this sub-block is in the sum
    uint32_t keptMask = 0;    // inputs whose source keeps its blocks: read in place
    int numInputs = 0;
    int activeInputs = 0;
    bool withGains = false;
    bool settingSilent = false;
    bool silencedDuringSet = false;
    bool clearingSilent = false;
};

extern template class MixerBase<signal::MonoForm>;
extern template class MixerBase<signal::StereoForm>;

//==============================================================================
class AMixer : public MixerBase<signal::MonoForm>
{
public:
    AMixer (int typeId, const std::string& name, double sampleRate, int numInputs, ADspModule* parent, bool withGains);

    void monoInputConnected (InputPinM* pin) override;
    void monoInputDisconnected (InputPinM* pin) override;

    // inputM<index> is the handler of "In <index + 1>".

private:
    template <size_t... index>
    std::array<MonoInputHandler, maxInputs> bindInputs (std::index_sequence<index...>)
    {
        return { { MonoInputHandler::bind<&AMixer::inputM<static_cast<int> (index)>> (this)... } };
    }
};

class AMixerS : public MixerBase<signal::StereoForm>
{
public:
    AMixerS (int typeId, const std::string& name, double sampleRate, int numInputs, ADspModule* parent, bool withGains);

    void stereoInputConnected (InputPinS* pin) override;
    void stereoInputDisconnected (InputPinS* pin) override;

    // inputS<index> is the handler of "In <index + 1>".

private:
    template <size_t... index>
    std::array<StereoInputHandler, maxInputs> bindInputs (std::index_sequence<index...>)
    {
        return { { StereoInputHandler::bind<&AMixerS::inputS<static_cast<int> (index)>> (this)... } };
    }
};

//==============================================================================
// The concrete classes only fix the number of inputs and whether they have gains.
template <int inputCount, bool gains>
class MonoMixer final : public AMixer
{
public:
    static_assert (inputCount >= 2 && inputCount <= maxInputs);

    MonoMixer (int typeId, const std::string& name, double sampleRate, ADspModule* parent)
        : AMixer (typeId, name, sampleRate, inputCount, parent, gains)
    {
    }
};

template <int inputCount, bool gains>
class StereoMixer final : public AMixerS
{
public:
    static_assert (inputCount >= 2 && inputCount <= maxInputs);

    StereoMixer (int typeId, const std::string& name, double sampleRate, ADspModule* parent)
        : AMixerS (typeId, name, sampleRate, inputCount, parent, gains)
    {
    }
};

using Mixer2 = MonoMixer<2, false>;
using Mixer3 = MonoMixer<3, false>;
using Mixer4 = MonoMixer<4, false>;
using Mixer5 = MonoMixer<5, false>;
using Mixer6 = MonoMixer<6, false>;
using Mixer8 = MonoMixer<8, false>;
using Mixer16 = MonoMixer<16, false>;
using Mixer20 = MonoMixer<20, false>;
using Mixer2V = MonoMixer<2, true>;
using Mixer3V = MonoMixer<3, true>;
using Mixer4V = MonoMixer<4, true>;
using Mixer5V = MonoMixer<5, true>;
using Mixer6V = MonoMixer<6, true>;
using Mixer8V = MonoMixer<8, true>;

using Mixer2S = StereoMixer<2, false>;
using Mixer3S = StereoMixer<3, false>;
using Mixer4S = StereoMixer<4, false>;
using Mixer5S = StereoMixer<5, false>;
using Mixer6S = StereoMixer<6, false>;
using Mixer8S = StereoMixer<8, false>;
using Mixer16S = StereoMixer<16, false>;
using Mixer20S = StereoMixer<20, false>;
using Mixer2SV = StereoMixer<2, true>;
using Mixer3SV = StereoMixer<3, true>;
using Mixer4SV = StereoMixer<4, true>;
using Mixer5SV = StereoMixer<5, true>;
using Mixer6SV = StereoMixer<6, true>;
using Mixer8SV = StereoMixer<8, true>;

// Binds the 28 mixer classes to their factory rows.
void registerMixerModules (DspModuleFactory& factory);

} // namespace velta
