/*
 * Passes twenty channels from each input to the output of the same number, mono or stereo as
 * chosen at construction, and cuts channels that are not soloed while any channel is. Each input
 * pin gets its own handler instantiated for a compile-time channel index, so a block reaches its
 * output without a lookup. On the parameter clock, clockTick reads the solo parameters into soloed
 * and anySolo, which the handlers read through isCut. Outputs are marked silent by sendSilence
 * from two sources: the cut state and each input's own silence, which silenceChanged records.
 */
#include "sampler/multitrack/Solo.h"

#include "engine/files/TextNumbers.h"
#include "engine/model/ParamKinds.h"
#include "modules/signal/SignalSupport.h"

#include <utility>

namespace velta
{

Solo::Solo (int id, const std::string& name, double rate, bool isStereo, ADspModule* parentModule)
    : ADspModule (id, name, rate, parentModule, 0, 1), stereo (isStereo)
{
    // Soloed starts true while the parameters stand at 0, so the first tick finds every
    // channel changed and sends every output its flag.
    soloed.fill (true);

    // Expands to one pin per index 0..19, so "In 1" is bound to inputM<0> or inputS<0>, and so on
    // up to "In 20".
    addInputs (std::make_index_sequence<numChannels>());
    for (int i = 1; i <= numChannels; ++i)
    {
        // Inputs and outputs share the one stereo choice, so a handler for channel n always pushes
        // to the output list of the same kind.
        if (stereo)
            addOutputPinS (new OutputPinS (this, formatText ("Out %d", i)));
        else
            addOutputPinM (new OutputPinM (this, formatText ("Out %d", i)));
    }

    for (int i = 0; i < numChannels; ++i)
    {
        // A two-state parameter that starts at 0, so no channel is soloed until one is set to 1.
        soloParams[(size_t) i] = new IntegerParam (this, formatText ("Solo %d", i + 1), 0.0f, 1.0f, 0.0f, 0, 1);
        addParam (soloParams[(size_t) i]);
    }

    // Joining the parameter clock is what makes clockTick run; the destructor leaves the same
    // clock, so no tick reaches a destroyed module.
    signal::joinParamClock (*this);
}

Solo::~Solo()
{
    signal::leaveParamClock (*this);
}

template <size_t... channels>
void Solo::addInputs (std::index_sequence<channels...>)
{
    // A C++17 fold over the comma operator: the template argument fixes each handler's channel at
    // compile time.
    if (stereo)
        (addInputPinS (new InputPinS (this, formatText ("In %d", (int) channels + 1), StereoInputHandler::bind<&Solo::inputS<(int) channels>> (this))), ...);
    else
        (addInputPinM (new InputPinM (this, formatText ("In %d", (int) channels + 1), MonoInputHandler::bind<&Solo::inputM<(int) channels>> (this))), ...);
}

// A cut channel drops its block and answers as a dead end does, with the latency it
// received, so a probe through it does not shorten the engine's reported delay.
template <int channel>
int Solo::inputM (const float* samples, int numSamples, int latency, bool silent)
{
    // Read without a lock, so a block sees the cut state from the last tick.
    if (isCut (channel))
        return latency;
    return monoOutputs[(size_t) channel]->push (samples, numSamples, latency, silent);
}

template <int channel>
int Solo::inputS (const float* left, const float* right, int numSamples, int latency, bool silent)
{
    if (isCut (channel))
        return latency;
    return stereoOutputs[(size_t) channel]->push (left, right, numSamples, latency, silent);
}

void Solo::sendSilence (int channel)
{
    // Silent when the input is silent or the channel is cut. For example, with channel 3 soloed
    // and channel 5 not, output 5 is silent even if input 5 plays; once no channel is soloed,
    // output 5 follows its input's flag again.
    const bool silent = inputSilent[(size_t) channel] || isCut (channel);
    if (stereo)
        stereoOutputs[(size_t) channel]->setSilent (silent);
    else
        monoOutputs[(size_t) channel]->setSilent (silent);
}

void Solo::clockTick (int)
{
    bool changed = false;
    bool any = false;
    for (size_t i = 0; i < (size_t) numChannels; ++i)
    {
        // Compared exactly with 1.0, so a solo parameter counts as on only at its upper value.
        const bool now = soloParams[i]->getValue (0) == 1.0f;
        if (now != soloed[i])
        {
            soloed[i] = now;
            changed = true;
        }
        // Collected over all channels, so anySolo turns false only when the last solo is released.
        any = any || now;
    }
    anySolo = any;

    // Without a change no output is touched, so an idle tick sends nothing.
    if (changed)
        for (int i = 0; i < numChannels; ++i)
            sendSilence (i);
}

void Solo::silenceChanged (ADspConnectable* pin, bool silent)
{
    for (int i = 0; i < numChannels; ++i)
    {
        // Only the input list of this module's kind is compared. A pin that matches no input
        // changes nothing.
        const bool isInput = stereo ? static_cast<ADspConnectable*> (stereoInputs[(size_t) i]) == pin
                                    : static_cast<ADspConnectable*> (monoInputs[(size_t) i]) == pin;
        if (isInput)
        {
            inputSilent[(size_t) i] = silent;
            sendSilence (i);
        }
    }
}

} // namespace velta
