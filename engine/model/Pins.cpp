/*
 * Wires mono and stereo output pins to input pins and carries audio blocks across them. Each
 * output keeps a list of input pins and a parallel list of their handlers, copied when each input
 * connects. A push walks both lists by index and calls each input's deliver, which runs the
 * handler unless it is already running, and it keeps the smallest latency returned. Connecting
 * starts at the output: it appends the input, then the input's connect drops any previous source
 * (whose disconnect erases the input's first entry there) and records the new one before notifying
 * its owner module. Mono outputs keep parameters in a separate pair of lists that they feed after
 * the inputs.
 */
#include "engine/model/Pins.h"

#include "engine/graph/ADspModule.h"
#include "engine/model/ADspParam.h"

#include <algorithm>

namespace velta
{
namespace
{
    constexpr int noLatency = 1000000; // start of the minimum search; never a real latency

    // Removes the first entry of item and the handler beside it; entry i of the
    // handler list always belongs to entry i of the pin list.
    template <typename Pins, typename Handlers, typename Item>
    void eraseFirst (Pins& pins, Handlers& handlers, const Item& item)
    {
        const auto it = std::find (pins.begin(), pins.end(), item);

        if (it == pins.end())
            return;

        // The index is taken before erase invalidates the iterator; the handler at that same index
        // is removed, not searched for by value.
        const auto index = it - pins.begin();
        pins.erase (it);
        handlers.erase (handlers.begin() + index);
    }

    // The smaller of two handler results compared as unsigned numbers, -1 skipped.
    int combineLatency (int result, int r) noexcept
    {
        // The unsigned cast makes any negative result other than -1 larger than every non-negative
        // one, so it never wins; results 5, -1, 3 pushed in that order give 3.
        if (r != -1 && static_cast<unsigned> (r) < static_cast<unsigned> (result))
            return r;

        return result;
    }
} // namespace

//==============================================================================
InputPinM::InputPinM (ADspModule* owner, const std::string& name, MonoInputHandler h, uint8_t kind)
    : ADspConnectable (owner, name, kind), handler (h)
{
    setClassName ("InputPinM");
    setHelpId ("InputPinM");
}

void InputPinM::connect (OutputPinM* output)
{
    // Goes through the virtual disconnect, so an override runs and the old output's lists are
    // cleared before the new source is stored.
    if (source != nullptr)
        disconnect();

    if (output == nullptr)
        return;

    source = output;

    // A parameter pin stores its source but notifies no owner here.
    if (asParam() == nullptr && getOwner() != nullptr)
        getOwner()->monoInputConnected (this);
}

void InputPinM::leaveSource()
{
    if (source != nullptr)
    {
        // The pin forgets its source before asking the old output to erase it, and
        // OutputPinM::disconnect removes only the first matching entry.
        auto* previous = source;
        source = nullptr;
        previous->disconnect (this);
    }
}

void InputPinM::disconnect()
{
    if (source == nullptr)
        return;

    leaveSource();

    // The owner is told after the lists are cleared, so it already sees the pin as unconnected.
    if (getOwner() != nullptr)
        getOwner()->monoInputDisconnected (this);
}

int InputPinM::receive (const float* samples, int numSamples)
{
    // Called directly rather than by an output, so the cycle guard still applies but the latency
    // is 0 and the block is never silent.
    return deliver (handler, samples, numSamples, 0, false);
}

//==============================================================================
InputPinS::InputPinS (ADspModule* owner, const std::string& name, StereoInputHandler h, uint8_t kind)
    : ADspConnectable (owner, name, kind), handler (h)
{
    setClassName ("InputPinS");
    setHelpId ("InputPinS");
}

void InputPinS::connect (OutputPinS* output)
{
    if (source != nullptr)
        disconnect();

    if (output == nullptr)
        return;

    source = output;

    // There is no parameter case on stereo pins, so every new source notifies the owner.
    if (getOwner() != nullptr)
        getOwner()->stereoInputConnected (this);
}

void InputPinS::disconnect()
{
    if (source == nullptr)
        return;

    auto* previous = source;
    source = nullptr;
    previous->disconnect (this);

    if (getOwner() != nullptr)
        getOwner()->stereoInputDisconnected (this);
}

int InputPinS::receive (const float* left, const float* right, int numSamples)
{
    return deliver (handler, left, right, numSamples, 0, false);
}

//==============================================================================
OutputPinM::OutputPinM (ADspModule* owner, const std::string& name, uint8_t kind)
    : ADspConnectable (owner, name, kind)
{
    setClassName ("OutputPinM");
    setHelpId ("OutputPinM");
}

void OutputPinM::connect (InputPinM* input)
{
    if (input == nullptr)
        return;

    // A parameter listed as a plain input would be pushed with latency and never found
    // again by its own disconnect.
    if (auto* param = input->asParam())
    {
        connectParam (param);
        return;
    }

    // Appending before input->connect matters when the input is already on this output: its
    // disconnect erases the first, older entry, so inputs [A] become [A, A] and then [A], keeping
    // a single entry with the freshly copied handler.
    inputs.push_back (input);
    inputHandlers.push_back (input->getHandler());
    input->connect (this);
}

void OutputPinM::connectParam (ADspParam* param)
{
    if (param == nullptr)
        return;

    // Appended without checking whether the parameter is already listed.
    params.push_back (param);
    paramHandlers.push_back (param->getModulationHandler());
    param->connect (this);
}

void OutputPinM::disconnect (InputPinM* input)
{
    if (input == nullptr)
        return;

    if (auto* param = input->asParam())
    {
        // Parameters are kept in their own lists, so they are looked up there and never in inputs.
        eraseFirst (params, paramHandlers, param);
        return;
    }

    eraseFirst (inputs, inputHandlers, input);
}

int OutputPinM::push (const float* samples, int numSamples, int latency, bool silent)
{
    int result = noLatency;

    // Each handler is the copy taken at connect time, so a handler changed on the pin later is not
    // used here.
    for (size_t i = 0; i < inputHandlers.size(); ++i)
        result = combineLatency (result, inputs[i]->deliver (inputHandlers[i], samples, numSamples, latency, silent));

    for (size_t i = 0; i < paramHandlers.size(); ++i)
        params[i]->deliver (paramHandlers[i], samples, numSamples, 0, silent);

    // If every input returned -1 or a value of noLatency or more, result is still noLatency and -1
    // comes back; with no inputs the result is also -1.
    return result == noLatency ? -1 : result;
}

void OutputPinM::setSilent (bool shouldBeSilent)
{
    for (size_t i = 0; i < inputs.size(); ++i)
        inputs[i]->ADspConnectable::setSilent (shouldBeSilent);

    for (size_t i = 0; i < params.size(); ++i)
        params[i]->ADspConnectable::setSilent (shouldBeSilent);
}

//==============================================================================
OutputPinS::OutputPinS (ADspModule* owner, const std::string& name, uint8_t kind)
    : ADspConnectable (owner, name, kind)
{
    setClassName ("OutputPinS");
    setHelpId ("OutputPinS");
}

void OutputPinS::connect (InputPinS* input)
{
    if (input == nullptr)
        return;

    inputs.push_back (input);
    inputHandlers.push_back (input->getHandler());
    input->connect (this);
}

void OutputPinS::disconnect (InputPinS* input)
{
    // No null check is needed because connect never appends a null input, so eraseFirst finds
    // nothing and returns.
    eraseFirst (inputs, inputHandlers, input);
}

int OutputPinS::push (const float* left, const float* right, int numSamples, int latency, bool silent)
{
    int result = noLatency;

    for (size_t i = 0; i < inputHandlers.size(); ++i)
        result = combineLatency (result, inputs[i]->deliver (inputHandlers[i], left, right, numSamples, latency, silent));

    return result == noLatency ? -1 : result;
}

void OutputPinS::setSilent (bool shouldBeSilent)
{
    for (size_t i = 0; i < inputs.size(); ++i)
        inputs[i]->ADspConnectable::setSilent (shouldBeSilent);
}

} // namespace velta
