#pragma once

// An engine like the plug-in's for the preset store's tests and benchmark: a root named
// "VELTA" (product "VELTA", version 1.7.4, algorithm version 13) with a "Settings"
// module of plain, smoothed, text and meter parameters and, when asked, a DMX universe
// with its channels; every parameter is published.

#include "dmx/universe/DmxUniverse.h"
#include "engine/graph/CompoundModule.h"
#include "engine/model/ParamKinds.h"
#include "engine/presets/EnginePresets.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <string>
#include <vector>

namespace velta::test
{

// A level display, as the meter modules' level parameters are.
class MeterParam : public ADspParam
{
public:
    MeterParam (ADspModule* owner, const std::string& name) : ADspParam (owner, name, 0.0f, 1.0f, 0.0f, 0, 0) {}
    bool isMeter() const noexcept override { return true; }
};

// Plain parameters 0..127 named as given, one smoothed "Smooth", one text "Label" and
// one meter "Meter". Its state element "Settings" carries the text of state.
class SettingsModule : public ADspModule
{
public:
    SettingsModule (CompoundModule& parentModule, const std::vector<std::string>& names)
        : ADspModule (9980, "Settings", 44100.0, &parentModule, 0, 1)
    {
        for (const auto& name : names)
        {
            plain.push_back (new ADspParam (this, name, 0.0f, 127.0f, 0.0f, 0, 0));
            addParam (plain.back());
        }
        smooth = new ADspParam (this, "Smooth", 0.0f, 1.0f, 0.0f, 1, 0);
        smooth->setSmoothing (true);
        addParam (smooth);
        label = new StringParam (this, "Label", "");
        addParam (label);
        meter = new MeterParam (this, "Meter");
        addParam (meter);
    }

    void writeXml (juce::XmlElement& element) override
    {
        if (! state.empty())
            element.createNewChildElement ("Settings")->setAttribute ("v", juce::String (state));
    }

    void readXml (const juce::XmlElement& element) override
    {
        if (auto* e = element.getChildByName ("Settings"))
            stateRead = e->getStringAttribute ("v").toStdString();
    }

    std::vector<ADspParam*> plain;
    ADspParam* smooth = nullptr;
    StringParam* label = nullptr;
    ADspParam* meter = nullptr;
    std::string state;
    std::string stateRead;
};

// The shipped algorithm's parameters besides the 512 channels, as plain ones: with the
// universe's channels and the settings module's smoothed, text and meter ones, 548.
inline std::vector<std::string> shippedSettingNames()
{
    std::vector<std::string> names;
    for (int i = 0; i < 33; ++i)
        names.push_back ("Setting " + std::to_string (i));
    return names;
}

struct StoreEngine
{
    // numChannels of the universe's channels are published (none: no universe).
    explicit StoreEngine (const std::vector<std::string>& names = { "Speed", "Level" }, int numChannels = 0,
                          int algorithmVersion = 13)
    {
        root.setProductName ("VELTA");
        root.setVersion (1, 7, 4);
        root.setAlgorithmVersion (algorithmVersion);

        if (numChannels > 0)
        {
            auto module = std::make_unique<DmxUniverse> (DmxUniverse::typeId, DmxUniverse::defaultName, 44100.0, &root);
            universe = module.get();
            root.addModule (std::move (module));
            for (int i = 0; i < numChannels; ++i)
                root.publishParam (universe->getChannelParam (i));
        }

        auto module = std::make_unique<SettingsModule> (root, names);
        settings = module.get();
        root.addModule (std::move (module));
        for (auto* p : settings->getParams())
            root.publishParam (p);
    }

    ADspParam& param (const std::string& name) const { return *root.findParam (name); }
    EnginePresets& presets() { return root.getEnginePresets(); }

    CompoundModule root { CompoundModule::typeIdCompound, "VELTA", 44100, nullptr, nullptr, true };
    DmxUniverse* universe = nullptr;
    SettingsModule* settings = nullptr;
};

} // namespace velta::test
