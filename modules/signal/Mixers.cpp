/*
 * Mixes up to maxInputs mono or stereo inputs into one output, with optional per-input gains in
 * dB. Form supplies the pin types and the way pins are added, so one MixerBase body serves both
 * forms, instantiated below for MonoForm and StereoForm. Each input's handler calls receive with
 * its index. Inputs that are connected and not silent are tracked in bitmasks, and blocks collect
 * in mixSum until every active input of the sub-block has arrived; the input that completes the
 * set pushes the sum. Connection and silence changes recompute the active set, and clockTick turns
 * the gain parameters into linear gains.
 */
#include "modules/signal/Mixers.h"

#include "modules/signal/ModuleCreator.h"

#include <algorithm>
#include <bitset>
#include <string>

namespace velta
{

namespace
{
    constexpr float gainMinDb = -96.0f;
    constexpr float gainMaxDb = 0.0f;
} // namespace

template <typename Form>
MixerBase<Form>::MixerBase (int typeId, const std::string& name, double rate, int inputs, ADspModule* parentModule,
                            bool gains, const char* helpId, const char* gainHelpId)
    : ADspModule (typeId, name, rate, parentModule, 0, 1),
      numInputs (std::clamp (inputs, 1, maxInputs)),
      withGains (gains)
{
    // For example, 4 inputs give the mask 0b1111.
    inputMask = (1u << numInputs) - 1u;

    outPin = new typename Form::OutputPin (this, "Out");
    Form::addOutput (*this, outPin);

    if (withGains)
    {
        for (int n = 0; n < numInputs; ++n)
        {
            // Parameters are named from 1, as in "Vol 1", and range from -96 to 0 dB, default 0
            // dB.
            auto* param = new VolParam (this, "Vol " + std::to_string (n + 1), gainMinDb, gainMaxDb, 0.0f, 0, 1);
            volParams[static_cast<size_t> (n)] = param;
            addParam (param);
            param->setHelpId (gainHelpId);
        }
        // Only mixers with gains join the clock; without gains, clockTick has nothing to do.
        signal::joinParamClock (*this);
    }

    // reset sets every gain to 1 and arms one probe per input, so a mixer without gains multiplies
    // by exactly 1.
    reset();
    setHelpId (helpId);
}

template <typename Form>
MixerBase<Form>::~MixerBase()
{
    signal::leaveParamClock (*this);
}

template <typename Form>
void MixerBase<Form>::createInputs (const typename Form::Handler* handlers)
{
    // handlers must hold at least numInputs entries. Pin i gets handler i and is named from "In
    // 1".
    for (int i = 0; i < numInputs; ++i)
    {
        auto* pin = new typename Form::InputPin (this, "In " + std::to_string (i + 1), handlers[i]);
        inputPins[static_cast<size_t> (i)] = pin;
        Form::addInput (*this, pin);
    }
}

template <typename Form>
typename Form::InputPin* MixerBase<Form>::getInputPin (int index) const noexcept
{
    // Out-of-range indices give null here and a gain of 0 below.
    return index >= 0 && index < numInputs ? inputPins[static_cast<size_t> (index)] : nullptr;
}

template <typename Form>
VolParam* MixerBase<Form>::getVolParam (int index) const noexcept
{
    return index >= 0 && index < numInputs ? volParams[static_cast<size_t> (index)] : nullptr;
}

template <typename Form>
float MixerBase<Form>::getInputGain (int index) const noexcept
{
    return index >= 0 && index < numInputs ? inputGain[static_cast<size_t> (index)] : 0.0f;
}

//==============================================================================
template <typename Form>
int MixerBase<Form>::receive (int input, const float* const* channels, int numSamples, int latency, bool silent)
{
    const uint32_t bit = 1u << input;
    const int n = signal::usableLength (numSamples);

    // Each input lets one probe through per run; the mixer adds no delay.
    if (n == 0)
    {
        // After an input's first probe in a run, further probes on it return -1; the first is
        // forwarded with its latency unchanged. resetLatencyProbe re-arms all of them.
        if ((probeMask & bit) == 0)
            return -1;

        probeMask &= ~bit;
        return signal::forwardProbe<Form> (*outPin, latency, silent);
    }

    // This runs for every data block of every input, before the active check.
    mixSum.release (bit);

    // An input that is not active is not waited for, so its blocks are neither added
    // nor counted: counting them would push the sum before the inputs we wait for have
    // arrived and shift every later sub-block.
    if ((activeMask & bit) == 0)
        return latency;

    // Mixers without gains keep every gain at 1.0, which multiplies exactly.
    const float g = inputGain[static_cast<size_t> (input)];
    arrivedMask |= bit;

    // Until every active input has arrived, the block is added now, held when its source keeps its
    // blocks, or skipped when silent. With active 0b101, input 0 leaves arrivedMask at 0b001 and
    // is accumulated; input 2 then completes 0b101 and the sum is pushed.
    if ((arrivedMask & activeMask) != activeMask)
    {
        if (silent)
            mixSum.skip();
        else if ((keptMask & bit) != 0)
            mixSum.hold (bit, channels, n, g); // read when the set completes
        else
            mixSum.add (channels, n, g);
        return latency;
    }

    // The sum goes on from the call of the input that completed it.
    arrivedMask = 0;
    // The completing block is added last and the sum is pushed; a silent completing block
    // contributes null channels.
    mixSum.addAndPush (*outPin, silent ? nullptr : channels, n, g, latency, silent);
    return latency;
}

//==============================================================================
template <typename Form>
void MixerBase<Form>::countActiveInputs() noexcept
{
    activeMask = 0;
    for (int i = 0; i < numInputs; ++i)
        if (inputConnected[static_cast<size_t> (i)] && ! inputSilent[static_cast<size_t> (i)])
            activeMask |= 1u << i;

    // An input counts as active when it is connected and not silent; for example, a mask of 0b1011
    // counts 3.
    activeInputs = static_cast<int> (std::bitset<32> (activeMask).count());
}

template <typename Form>
void MixerBase<Form>::connectionsChanged()
{
    // A held block's source may be on its way out.
    mixSum.addHeld();

    // keptMask marks inputs whose source keeps its blocks, so receive may hold those blocks
    // instead of adding them at once.
    keptMask = 0;
    for (int i = 0; i < numInputs; ++i)
    {
        const auto* pin = inputPins[static_cast<size_t> (i)];
        inputConnected[static_cast<size_t> (i)] = pin != nullptr && pin->isConnected();
        if (pin != nullptr && pin->getSource() != nullptr && pin->getSource()->getKeepsBlocks())
            keptMask |= 1u << i;
    }

    countActiveInputs();
}

template <typename Form>
void MixerBase<Form>::silenceChanged (ADspConnectable* pin, bool silent)
{
    // A report for another pin (a gain's modulation source) changes no input flag.
    for (int i = 0; i < numInputs; ++i)
        if (static_cast<ADspConnectable*> (inputPins[static_cast<size_t> (i)]) == pin)
            inputSilent[static_cast<size_t> (i)] = silent;

    // The active set is recomputed before deciding on the output's silence.
    countActiveInputs();

    // Marking our output silent can come back to us through the graph; the guards keep
    // such a loop from running for ever.
    if (settingSilent)
    {
        // While our own setSilent(true) is running, a report that leaves no active input is only
        // recorded. The outer call then skips the clearing step.
        if (activeInputs == 0)
        {
            silencedDuringSet = true;
            return;
        }
    }
    else if (silent)
    {
        settingSilent = true;
        silencedDuringSet = false;
        outPin->setSilent (true);
        settingSilent = false;

        if (silencedDuringSet)
            return;
    }

    if (clearingSilent)
        return;

    // clearingSilent stops re-entry while setSilent(false) runs; the output is unsilenced only
    // while some input is active.
    clearingSilent = true;
    if (activeInputs > 0)
        outPin->setSilent (false);
    clearingSilent = false;
}

template <typename Form>
void MixerBase<Form>::reset()
{
    mixSum.clear();
    inputGain.fill (1.0f);
    // gainStale forces the next clockTick to recompute every gain, even one whose dB value matches
    // the stored value.
    gainStale.fill (true);
    probeMask = inputMask;
}

template <typename Form>
void MixerBase<Form>::resetLatencyProbe()
{
    // Re-arms one probe per input.
    probeMask = inputMask;
}

template <typename Form>
void MixerBase<Form>::clockTick (int)
{
    if (! withGains)
        return;

    for (size_t n = 0; n < static_cast<size_t> (numInputs); ++n)
    {
        // The value is read at index 0, giving one gain per tick for the whole sub-block.
        const float level = volParams[n]->getValue (0);

        // A gain changes as a step: the mixer has no ramp of its own.
        if (gainStale[n] || level != inputGainDb[n])
        {
            inputGainDb[n] = level;
            inputGain[n] = signal::decibelsToGain (level);
            gainStale[n] = false;
        }
    }
}

// The template's members are defined only in this file, so both forms are instantiated here.
template class MixerBase<signal::MonoForm>;
template class MixerBase<signal::StereoForm>;

//==============================================================================
AMixer::AMixer (int typeId, const std::string& name, double rate, int inputs, ADspModule* parentModule, bool gains)
    : MixerBase (typeId, name, rate, inputs, parentModule, gains, "AMixer", "AMixerA")
{
    // A handler is built for each index up to maxInputs; createInputs uses only the first
    // numInputs.
    createInputs (bindInputs (std::make_index_sequence<maxInputs>()).data());
}

// Connecting or disconnecting any input recomputes the connection flags, the kept-block mask and
// the active set.
void AMixer::monoInputConnected (InputPinM*) { connectionsChanged(); }
void AMixer::monoInputDisconnected (InputPinM*) { connectionsChanged(); }

AMixerS::AMixerS (int typeId, const std::string& name, double rate, int inputs, ADspModule* parentModule, bool gains)
    : MixerBase (typeId, name, rate, inputs, parentModule, gains, "AMixerS", "AMixerSA")
{
    createInputs (bindInputs (std::make_index_sequence<maxInputs>()).data());
}

void AMixerS::stereoInputConnected (InputPinS*) { connectionsChanged(); }
void AMixerS::stereoInputDisconnected (InputPinS*) { connectionsChanged(); }

//==============================================================================
void registerMixerModules (DspModuleFactory& factory)
{
    using signal::createModule;

    // Mono mixer classes by name, each created through the generic createModule.
    factory.registerClass ("Mixer2", &createModule<Mixer2>);
    factory.registerClass ("Mixer3", &createModule<Mixer3>);
    factory.registerClass ("Mixer4", &createModule<Mixer4>);
    factory.registerClass ("Mixer5", &createModule<Mixer5>);
    factory.registerClass ("Mixer6", &createModule<Mixer6>);
    factory.registerClass ("Mixer8", &createModule<Mixer8>);
    factory.registerClass ("Mixer16", &createModule<Mixer16>);
    factory.registerClass ("Mixer20", &createModule<Mixer20>);
    factory.registerClass ("Mixer2V", &createModule<Mixer2V>);
    factory.registerClass ("Mixer3V", &createModule<Mixer3V>);
    factory.registerClass ("Mixer4V", &createModule<Mixer4V>);
    factory.registerClass ("Mixer5V", &createModule<Mixer5V>);
    factory.registerClass ("Mixer6V", &createModule<Mixer6V>);
    factory.registerClass ("Mixer8V", &createModule<Mixer8V>);

    // The stereo counterparts, in the same order of sizes.
    factory.registerClass ("Mixer2S", &createModule<Mixer2S>);
    factory.registerClass ("Mixer3S", &createModule<Mixer3S>);
    factory.registerClass ("Mixer4S", &createModule<Mixer4S>);
    factory.registerClass ("Mixer5S", &createModule<Mixer5S>);
    factory.registerClass ("Mixer6S", &createModule<Mixer6S>);
    factory.registerClass ("Mixer8S", &createModule<Mixer8S>);
    factory.registerClass ("Mixer16S", &createModule<Mixer16S>);
    factory.registerClass ("Mixer20S", &createModule<Mixer20S>);
    factory.registerClass ("Mixer2SV", &createModule<Mixer2SV>);
    factory.registerClass ("Mixer3SV", &createModule<Mixer3SV>);
    factory.registerClass ("Mixer4SV", &createModule<Mixer4SV>);
    factory.registerClass ("Mixer5SV", &createModule<Mixer5SV>);
    factory.registerClass ("Mixer6SV", &createModule<Mixer6SV>);
    factory.registerClass ("Mixer8SV", &createModule<Mixer8SV>);
}

} // namespace velta
