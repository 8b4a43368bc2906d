/*
 * Routes audio between pins according to an enum parameter "State", in three modules. Switch1N
 * sends one input to one of several outputs and crossfades when the choice changes. Its clockTick
 * reads the parameters and arms a fade, route scales each block into old and new copies, and
 * updateSilence keeps each output's silent flag in line with where the audio goes. SwitchN1
 * forwards only the blocks of the selected input; each input pin reaches receive through its own
 * bound handler. Switch2 lets through one of two inputs. Each "State" item list mirrors its pins'
 * names, so an item's index is its pin's index.
 */
#include "modules/control/SwitchModules.h"

#include "engine/graph/CompoundModule.h"
#include "engine/graph/DspModuleFactory.h"
#include "engine/model/ParamKinds.h"
#include "engine/model/Pins.h"
#include "modules/control/ControlSupport.h"
#include "modules/signal/ModuleCreator.h"
#include "modules/signal/SignalSupport.h"

#include <algorithm>

namespace velta
{

namespace
{
    // Sizes the stack buffers that route fills during a fade.
    constexpr int maxBlock = signal::maxBlockSize;
    constexpr float smoothLimit = 1000.0f;   // ms, the constructed range of "Smooth"
    constexpr float smoothMax = 50.0f;       // ms, the range in use
    constexpr float smoothDefault = 10.0f;   // ms
    const char* const onOffItems[] = { "OFF", "ON" };

    // Builds item names for a "State" parameter in pin order, so item i names pin i.
    std::vector<std::string> namesOf (const std::vector<ADspConnectable*>& pins)
    {
        std::vector<std::string> names;
        for (const auto* pin : pins)
            names.push_back (pin->getName());
        return names;
    }

    // The larger answer compared as unsigned, so -1 (nothing forwarded) wins.
    int largerAnswer (int a, int b) noexcept
    {
        // Example: a = -1 against b = 5 compares the largest unsigned value with 5, so -1 comes
        // back; a = 3 and b = 5 gives 5.
        return static_cast<unsigned> (a) > static_cast<unsigned> (b) ? a : b;
    }
} // namespace

//==============================================================================
Switch1N::Switch1N (int typeId, const std::string& name, double rate, int variant, ADspModule* parentModule, int ways)
    : ADspModule (typeId, name, rate, parentModule, 0, 1),
      numOutputs (std::clamp (ways, 1, maxOutputs)),
      stereo (variant == 1)
{
    // -1 matches neither 0 nor 1, so the first updateSilence call sends every output's flag.
    outputSilent.fill (-1);

    // Either handler leads to route, with one or two channel pointers.
    if (stereo)
        addInputPinS (new InputPinS (this, "In", StereoInputHandler::bind<&Switch1N::handleStereo> (this)));
    else
        addInputPinM (new InputPinM (this, "In", MonoInputHandler::bind<&Switch1N::handleMono> (this)));

    std::vector<ADspConnectable*> outputs;
    for (int i = 0; i < numOutputs; ++i)
    {
        // Output names count from 0, giving "Out 0" to "Out N-1".
        const std::string pinName = "Out " + std::to_string (i);

        ADspConnectable* pin = nullptr;
        if (stereo)
        {
            auto* out = new OutputPinS (this, pinName);
            addOutputPinS (out);
            stereoOutputList.push_back (out);
            pin = out;
        }
        else
        {
            auto* out = new OutputPinM (this, pinName);
            addOutputPinM (out);
            monoOutputList.push_back (out);
            pin = out;
        }
        // Observing each output lets a rename reach update, which rebuilds the items.
        pin->addObserver (this);
        outputs.push_back (pin);
    }

    // The items come from the output names, so the index of "State" is the output index that route
    // uses.
    state = new EnumParam (this, "State", namesOf (outputs));
    addParam (state);
    smooth = new TimeParam (this, "Smooth", 0.0f, smoothLimit, smoothDefault, 0, 0);
    addParam (smooth);
    smooth->setMin (0.0f);
    smooth->setMax (smoothMax);

    signal::joinParamClock (*this);

    setHelpId ("Switch1N");
    state->setHelpId ("Switch1NA");
    smooth->setHelpId ("Switch1NB");
}

Switch1N::~Switch1N()
{
    // Undoes both registrations made by the constructor: the parameter clock here, and the
    // observer on each output below.
    signal::leaveParamClock (*this);
    for (int i = 0; i < numOutputs; ++i)
        getOutput (i)->removeObserver (this);
}

ADspConnectable* Switch1N::getOutput (int index) const noexcept
{
    // Any index that is negative, or at numOutputs or above, gives nullptr.
    if (index < 0 || index >= numOutputs)
        return nullptr;
    if (stereo)
        return stereoOutputList[static_cast<size_t> (index)];
    return monoOutputList[static_cast<size_t> (index)];
}

void Switch1N::clockTick (int)
{
    // The product in single precision, the division in double.
    const float product = smooth->getValue (0) * getSampleRate();
    // The fade length in samples is "Smooth" in ms times the rate over 1000; for example, 10 ms at
    // 48000 Hz gives 480000 / 1000 = 480 samples.
    fadeLength = truncToInt (static_cast<double> (product) / 1000.0);

    // A new index starts a fade from the output in use. The gains restart at 1 and 0, and gainStep
    // moves them by 1/fadeLength per sample, which is 1/480 in the example above. With fadeLength
    // 0, remaining is 0 too, so route skips the fade and the switch is immediate.
    const int index = state->getIndex (true);
    if (index != current)
    {
        previous = current;
        remaining = fadeLength;
        oldGain = 1.0f;
        newGain = 0.0f;
        current = index;
        gainStep = fadeLength > 0 ? static_cast<float> (1.0 / fadeLength) : 0.0f;
        // This runs while remaining still holds the fade length, so the old output stays
        // unsilenced for the fade and the new one is unsilenced at once.
        updateSilence();
    }

    // After reset, current is -1, so this tick starts a fade from previous -1 and cancels it at
    // once: the first choice is heard at full gain with no ramp. After construction jumpPending is
    // false, so the first choice fades in from 0.
    if (jumpPending)
    {
        remaining = 0;
        jumpPending = false;
    }
}

int Switch1N::handleMono (const float* samples, int numSamples, int latency, bool silent)
{
    // A one-element array is enough, because in mono route and pushTo read only channels[0].
    const float* channels[] = { samples };
    return route (channels, numSamples, latency, silent);
}

int Switch1N::handleStereo (const float* left, const float* right, int numSamples, int latency, bool silent)
{
    const float* channels[] = { left, right };
    return route (channels, numSamples, latency, silent);
}

// The output must be a valid index; route checks current and previous against numOutputs before
// calling.
int Switch1N::pushTo (int output, const float* const* channels, int numSamples, int latency, bool silent)
{
    if (stereo)
        return stereoOutputList[static_cast<size_t> (output)]->push (channels[0], channels[1], numSamples, latency, silent);
    return monoOutputList[static_cast<size_t> (output)]->push (channels[0], numSamples, latency, silent);
}

int Switch1N::route (const float* const* channels, int numSamples, int latency, bool silent)
{
    // No output is chosen yet, for example after reset until the next clock tick, so the block
    // goes nowhere and 0 is returned.
    if (current < 0 || current >= numOutputs)
        return 0;

    const int n = signal::usableLength (numSamples);
    const int numChannels = stereo ? 2 : 1;

    // The probe and every block outside a fade go to the selected output only.
    if (n == 0)
    {
        // The probe carries no samples, so null pointers with length 0 go to the selected output.
        const float* none[] = { nullptr, nullptr };
        return pushTo (current, none, 0, latency, silent);
    }
    // Outside a fade, the input buffers are forwarded without a copy.
    if (remaining <= 0)
        return pushTo (current, channels, n, latency, silent);

    // Holds two scaled copies of the block: newBlock for the incoming output and oldBlock for the
    // one fading out. In mono only row 0 is written and read.
    float newBlock[2][maxBlock], oldBlock[2][maxBlock];

    // Every sample of the block moves the gains; the clamps hold them at the ends once
    // the fade is over inside the block.
    for (int i = 0; i < n; ++i)
    {
        for (int c = 0; c < numChannels; ++c)
        {
            newBlock[c][i] = channels[c][i] * newGain;
            oldBlock[c][i] = channels[c][i] * oldGain;
        }
        // Example with fadeLength 480 and blocks of 64: after the first block newGain is 64/480
        // and remaining is 416. The fade ends inside the eighth block (512 > 480), where remaining
        // passes 0 and the clamps hold the gains for the rest of that block.
        newGain += gainStep;
        oldGain -= gainStep;
        if (oldGain < 0.0f)
            oldGain = 0.0f;
        if (newGain > 1.0f)
            newGain = 1.0f;
        --remaining;
    }

    const float* newChannels[] = { newBlock[0], newBlock[1] };
    const float* oldChannels[] = { oldBlock[0], oldBlock[1] };
    // previous is -1 for a fade that began from no output, such as the first choice after
    // construction, so then only the new output gets the block.
    const int a = previous >= 0 && previous < numOutputs ? pushTo (previous, oldChannels, n, latency, silent) : 0;
    const int b = pushTo (current, newChannels, n, latency, silent);

    // Once the fade has run out, the old output is forgotten, and updateSilence now marks it
    // silent.
    if (remaining <= 0)
    {
        previous = -1;
        updateSilence();
    }

    // Both push answers are merged into one: -1 from either push wins, otherwise the larger answer
    // is returned.
    return largerAnswer (a, b);
}

// An output is silent when the input is, or when it is neither the chosen output nor the one still
// fading out. A flag is sent only where it differs from the last one sent.
void Switch1N::updateSilence()
{
    for (int i = 0; i < numOutputs; ++i)
    {
        const bool fadingOut = i == previous && remaining > 0;
        const int silent = (inputSilent || (i != current && ! fadingOut)) ? 1 : 0;

        if (silent != outputSilent[static_cast<size_t> (i)])
        {
            outputSilent[static_cast<size_t> (i)] = silent;
            if (stereo)
                stereoOutputList[static_cast<size_t> (i)]->setSilent (silent != 0);
            else
                monoOutputList[static_cast<size_t> (i)]->setSilent (silent != 0);
        }
    }
}

void Switch1N::silenceChanged (ADspConnectable*, bool silent)
{
    // The stored flag is applied to every output through updateSilence.
    inputSilent = silent;
    updateSilence();
}

void Switch1N::connectionsChanged()
{
    // Marks every flag as unsent, so the next updateSilence call sends all of them.
    outputSilent.fill (-1);
}

void Switch1N::reset()
{
    // With no output chosen, route drops blocks until clockTick picks one, and jumpPending makes
    // that pick skip the fade.
    outputSilent.fill (-1);
    current = -1;
    previous = -1;
    jumpPending = true;
}

void Switch1N::resetLatencyProbe()
{
    // Any fade in progress ends at the next clock tick; current and previous are kept.
    jumpPending = true;
}

void Switch1N::update (Observable*, int)
{
    // Any notification from an observed output rebuilds every item, not only the renamed one.
    updateItems();
}

void Switch1N::updateItems()
{
    std::vector<std::string> names;
    for (int i = 0; i < numOutputs; ++i)
        names.push_back (getOutput (i)->getName());
    state->setItems (names);
}

//==============================================================================
SwitchN1::SwitchN1 (int typeId, const std::string& name, double rate, int variant, ADspModule* parentModule, int ways)
    : ADspModule (typeId, name, rate, parentModule, 0, 1),
      stereo (variant == 1)
{
    // "In 1" to "In N"; a switch of fewer than two ways has no inputs.
    numInputs = ways < 2 ? 0 : std::min (ways, stereo ? maxStereoInputs : maxMonoInputs);

    for (int i = 0; i < numInputs; ++i)
    {
        const std::string pinName = "In " + std::to_string (i + 1);
        ADspConnectable* pin = nullptr;

        if (stereo)
        {
            // bindStereo and bindMono build one handler per possible input, each an instantiation
            // for its own index. Element i carries i into receive without a lookup.
            auto* in = new InputPinS (this, pinName, bindStereo (std::make_index_sequence<maxStereoInputs>())[static_cast<size_t> (i)]);
            addInputPinS (in);
            pin = in;
        }
        else
        {
            auto* in = new InputPinM (this, pinName, bindMono (std::make_index_sequence<maxMonoInputs>())[static_cast<size_t> (i)]);
            addInputPinM (in);
            pin = in;
        }
        // inputList's order gives the items of "State" and the index that silenceChanged uses.
        pin->addObserver (this);
        inputList.push_back (pin);
    }

    if (stereo)
    {
        stereoOut = new OutputPinS (this, "Output");
        addOutputPinS (stereoOut);
    }
    else
    {
        monoOut = new OutputPinM (this, "Output");
        addOutputPinM (monoOut);
    }

    state = new EnumParam (this, "State", namesOf (inputList));
    addParam (state);
    // Reads the initial choice at once, so blocks are routed before the first clock tick.
    // updateSilence then sends the output's first flag, since outputSilent starts at -1.
    selected = state->getIndex (true);
    updateSilence();

    signal::joinParamClock (*this);

    setHelpId ("SwitchN1");
    state->setHelpId ("SwitchN1A");
}

SwitchN1::~SwitchN1()
{
    signal::leaveParamClock (*this);
    for (auto* pin : inputList)
        pin->removeObserver (this);
}

ADspConnectable* SwitchN1::getInput (int index) const noexcept
{
    // Returns nullptr for any index outside 0..numInputs-1.
    return index >= 0 && index < numInputs ? inputList[static_cast<size_t> (index)] : nullptr;
}

template <int input>
int SwitchN1::inputM (const float* samples, int numSamples, int latency, bool silent)
{
    // The second pointer is null in mono; receive passes only channels[0] to the mono output.
    const float* channels[] = { samples, nullptr };
    return receive (input, channels, numSamples, latency, silent);
}

template <int input>
int SwitchN1::inputS (const float* left, const float* right, int numSamples, int latency, bool silent)
{
    const float* channels[] = { left, right };
    return receive (input, channels, numSamples, latency, silent);
}

int SwitchN1::receive (int input, const float* const* channels, int numSamples, int latency, bool silent)
{
    const int n = signal::usableLength (numSamples);

    // An input that is not selected drops its block; its probe leads nowhere.
    if (input != selected)
        return n == 0 ? -1 : 0;

    // Example: a block of 64 on an unselected input returns 0 and its probe returns -1. On the
    // selected input, the probe reaches the output with null pointers and a real block is
    // forwarded without a copy.
    if (stereo)
        return stereoOut->push (n == 0 ? nullptr : channels[0], n == 0 ? nullptr : channels[1], n, latency, silent);
    return monoOut->push (n == 0 ? nullptr : channels[0], n, latency, silent);
}

void SwitchN1::clockTick (int)
{
    // A change of choice applies from the next block, with no fade.
    selected = state->getIndex (true);
    updateSilence();
}

void SwitchN1::updateSilence()
{
    // The output follows the selected input's flag. With no valid selection it is reported as not
    // silent, and a flag equal to the cached one is not sent again.
    const int s = selected >= 0 && selected < numInputs ? inputSilent[static_cast<size_t> (selected)] : 0;
    if (s == outputSilent)
        return;

    outputSilent = s;
    if (stereo)
        stereoOut->setSilent (s != 0);
    else
        monoOut->setSilent (s != 0);
}

void SwitchN1::silenceChanged (ADspConnectable* pin, bool silent)
{
    // The pin's position in inputList is its input index; a pin that is not found changes no flag.
    const auto it = std::find (inputList.begin(), inputList.end(), pin);
    if (it != inputList.end())
        inputSilent[static_cast<size_t> (it - inputList.begin())] = silent ? 1 : 0;
    updateSilence();
}

void SwitchN1::update (Observable*, int)
{
    updateItems();
}

void SwitchN1::updateItems()
{
    // Any notification from an observed input rebuilds every item.
    state->setItems (namesOf (inputList));
}

//==============================================================================
Switch2::Switch2 (int typeId, const std::string& name, double rate, int variant, ADspModule* parentModule)
    : ADspModule (typeId, name, rate, parentModule, 0, 1),
      stereo (variant == 1)
{
    if (stereo)
    {
        addInputPinS (new InputPinS (this, "On", StereoInputHandler::bind<&Switch2::inputOnS> (this)));
        addInputPinS (new InputPinS (this, "Off", StereoInputHandler::bind<&Switch2::inputOffS> (this)));
        stereoOut = new OutputPinS (this, "Out");
        addOutputPinS (stereoOut);
    }
    else
    {
        addInputPinM (new InputPinM (this, "On", MonoInputHandler::bind<&Switch2::inputOnM> (this)));
        addInputPinM (new InputPinM (this, "Off", MonoInputHandler::bind<&Switch2::inputOffM> (this)));
        monoOut = new OutputPinM (this, "Out");
        addOutputPinM (monoOut);
    }

    // Item 0 is "OFF" and item 1 is "ON", so on is true for any index other than 0.
    state = new EnumParam (this, "State", onOffItems, 2);
    addParam (state);

    signal::joinParamClock (*this);

    setHelpId ("Switch2");
    state->setHelpId ("Switch2A");
}

Switch2::~Switch2()
{
    signal::leaveParamClock (*this);
}

void Switch2::clockTick (int)
{
    // on holds from one tick to the next; until the first tick it is false, so "Off" passes.
    on = state->getIndex (true) != 0;
}

int Switch2::inputOnM (const float* samples, int numSamples, int latency, bool silent)
{
    // The handler of the input not chosen pushes nothing and returns -1, the "nothing forwarded"
    // answer.
    return on ? monoOut->push (samples, signal::usableLength (numSamples), latency, silent) : -1;
}

int Switch2::inputOffM (const float* samples, int numSamples, int latency, bool silent)
{
    return on ? -1 : monoOut->push (samples, signal::usableLength (numSamples), latency, silent);
}

int Switch2::inputOnS (const float* left, const float* right, int numSamples, int latency, bool silent)
{
    return on ? stereoOut->push (left, right, signal::usableLength (numSamples), latency, silent) : -1;
}

int Switch2::inputOffS (const float* left, const float* right, int numSamples, int latency, bool silent)
{
    return on ? -1 : stereoOut->push (left, right, signal::usableLength (numSamples), latency, silent);
}

//==============================================================================
namespace
{
    // The row's stereo column is the variant, its variant column the number of ways.
    template <typename Module>
    ADspModule* createSwitch (const ModuleTypeInfo& info, CompoundModule* parent, unsigned sampleRate)
    {
        return new Module (info.typeId, info.defaultName, static_cast<double> (sampleRate), info.stereo, parent, info.variant);
    }
} // namespace

void registerSwitchModules (DspModuleFactory& factory)
{
    // Switch1N and SwitchN1 need the ways count and go through createSwitch; Switch2 has no such
    // argument and uses the shared variant creator.
    factory.registerClass ("Switch1N", &createSwitch<Switch1N>);
    factory.registerClass ("SwitchN1", &createSwitch<SwitchN1>);
    factory.registerClass ("Switch2", &signal::createVariantModule<Switch2>);
}

} // namespace velta
