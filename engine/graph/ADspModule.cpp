/*
 * Keeps the base module's owned pins and parameters, index lookups that return nullptr out of
 * range, and the walk up the parent chain to the root and its ParamClock. The add methods append
 * to the typed lists and raise the change counter, and the destructor deletes what they appended.
 */
#include "engine/graph/ADspModule.h"

#include "engine/model/ADspParam.h"
#include "engine/graph/EngineRoot.h"
#include "engine/model/Pins.h"

namespace velta
{
namespace
{
    template <typename List>
    typename List::value_type entryAt (const List& list, int index)
    {
        // Both a negative index and one at or past the size give nullptr, for example -1 or
        // list.size().
        return (index >= 0 && static_cast<size_t> (index) < list.size()) ? list[static_cast<size_t> (index)] : nullptr;
    }
} // namespace

ADspModule::ADspModule (int id, const std::string& name, double rate, ADspModule* parentModule, uint8_t a, uint8_t b)
    : parent (parentModule), sampleRate (rate), flagB (b), moduleName (name), typeId (id), flagA (a)
{
    setClassName ("ADspModule");
}

ADspModule::~ADspModule()
{
    // The inputs list is not deleted separately: it holds the same parameter and mono-input
    // pointers as params and monoInputs, so each is deleted once.
    for (auto* pin : monoInputs)
        delete pin;

    for (auto* pin : stereoInputs)
        delete pin;

    for (auto* pin : monoOutputs)
        delete pin;

    for (auto* pin : stereoOutputs)
        delete pin;

    for (auto* param : params)
        delete param;
}

void ADspModule::setSampleRate (int rate)
{
    sampleRate = static_cast<double> (rate);
    // reset runs after the rate is stored, so rate-dependent values are computed from the new
    // rate.
    reset();
}

void ADspModule::silenceChanged (ADspConnectable*, bool silent)
{
    // The silence of any one pin is forwarded to every mono and stereo output alike.
    for (auto* pin : monoOutputs)
        pin->setSilent (silent);

    for (auto* pin : stereoOutputs)
        pin->setSilent (silent);
}

//==============================================================================
void ADspModule::addParam (ADspParam* param)
{
    params.push_back (param);
    // inputs gathers parameters and mono input pins in the order they are added; stereo pins and
    // outputs never enter it.
    inputs.push_back (param);
    raiseChangeCount();
}

void ADspModule::addInputPinM (InputPinM* pin)
{
    monoInputs.push_back (pin);
    inputs.push_back (pin);
    raiseChangeCount();
}

void ADspModule::addInputPinS (InputPinS* pin)
{
    stereoInputs.push_back (pin);
    raiseChangeCount();
}

void ADspModule::addOutputPinM (OutputPinM* pin)
{
    monoOutputs.push_back (pin);
    raiseChangeCount();
}

void ADspModule::addOutputPinS (OutputPinS* pin)
{
    stereoOutputs.push_back (pin);
    raiseChangeCount();
}

ADspParam* ADspModule::findParam (const std::string& name) const
{
    // Null entries are skipped, and the first exact match wins when names repeat.
    for (auto* param : params)
        if (param != nullptr && param->getName() == name)
            return param;

    return nullptr;
}

ADspParam* ADspModule::getParam (int index) const { return entryAt (params, index); }
InputPinM* ADspModule::getInputPinM (int index) const { return entryAt (monoInputs, index); }
OutputPinM* ADspModule::getFirstOutputPinM() const { return entryAt (monoOutputs, 0); }
InputPinS* ADspModule::getFirstInputPinS() const { return entryAt (stereoInputs, 0); }
OutputPinS* ADspModule::getFirstOutputPinS() const { return entryAt (stereoOutputs, 0); }

//==============================================================================
ADspModule* ADspModule::getRoot()
{
    auto* module = this;

    while (module->parent != nullptr)
        module = module->parent;

    return module;
}

const ADspModule* ADspModule::getRoot() const
{
    // The const overload reuses the non-const walk, which only reads the parent links.
    return const_cast<ADspModule*> (this)->getRoot();
}

ParamClock* ADspModule::getParamClock() const
{
    // The lookup starts at the parent, so a module without a parent gets nullptr even though it is
    // itself a root.
    return parent != nullptr ? getRootParamClock (parent) : nullptr;
}

void ADspModule::useFastParamClock()
{
    // Without a clock nothing happens.
    if (auto* clock = getParamClock())
        clock->moveToFastList (this);
}

} // namespace velta
