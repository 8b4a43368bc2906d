#pragma once

// Channel strips as an algorithm builds them for the script engine: a compound module
// holding a DMX channel and the controls of an oscillator, publishing the channel's
// function and value and the six oscillator controls. Shared by the script engine's
// tests and benchmark.

#include "dmx/modules/DmxChannel.h"
#include "engine/graph/CompoundModule.h"
#include "engine/model/ParamKinds.h"

#include <memory>
#include <string>

namespace velta::test
{

// The oscillator controls a channel strip carries beside its channel.
class OscillatorControls : public ADspModule
{
public:
    static constexpr int typeId = 99001;  // no factory row: built directly

    explicit OscillatorControls (CompoundModule* parent) : ADspModule (typeId, "Oscillator", 44100.0, parent, 1, 1)
    {
        addParam (new IntegerParam (this, "OscOn", 0.0f, 1.0f, 0.0f));
        addParam (new IntegerParam (this, "OscTiming", 0.0f, 1.0f, 0.0f));
        addParam (new ADspParam (this, "OscLevel", 0.0f, 1.0f, 0.0f));
        addParam (new ADspParam (this, "Milliseconds", 0.0f, 100000.0f, 1000.0f));
        addParam (new EnumParam (this, "OscWave", std::vector<std::string> { "sine", "square", "triangle", "sawup", "sawdown" }));
        addParam (new ADspParam (this, "OscPhase", 0.0f, 1.0f, 0.0f));
    }

    float value (const std::string& name) const { return findParam (name)->getValue(); }
    int wave() const { return static_cast<EnumParam*> (findParam ("OscWave"))->getIndex(); }
};

struct StripParts
{
    CompoundModule* module = nullptr;
    DmxChannel* channel = nullptr;
    OscillatorControls* osc = nullptr;

    float value() const { return channel->getValueParam()->getValue(); }
    int item() const { return channel->getValueParam()->getIndex(); }
};

// A strip under parent whose channel value is named name.
inline StripParts addChannelStrip (CompoundModule& parent, const std::string& name)
{
    StripParts strip;
    strip.module = dynamic_cast<CompoundModule*> (parent.addModule (CompoundModule::typeIdCompound));
    strip.channel = dynamic_cast<DmxChannel*> (strip.module->addModule (DmxChannel::typeId));
    strip.osc = static_cast<OscillatorControls*> (strip.module->addModule (std::make_unique<OscillatorControls> (strip.module)));

    strip.channel->getValueParam()->setName (name);
    strip.module->publishParam (strip.channel->getFunctionParam());
    strip.module->publishParam (strip.channel->getValueParam());
    for (ADspParam* param : strip.osc->getParams())
        strip.module->publishParam (param);
    return strip;
}

} // namespace velta::test
