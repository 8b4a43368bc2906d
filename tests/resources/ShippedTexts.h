#pragma once

// The embedded algorithm description and editor preferences as the processor takes
// them, the module families they need, and what the desk publishes.

#include "resources/EmbeddedResources.h"

#include "dmx/modules/LightingModules.h"
#include "engine/graph/DspModuleFactory.h"
#include "modules/control/ControlModules.h"
#include "modules/signal/SignalModules.h"
#include "platform/CheckedXml.h"
#include "presets/PresetStoreHooks.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace velta::test
{

inline std::string embeddedText (const char* name)
{
    int size = 0;
    const char* data = findEmbeddedResource (name, size);
    return data != nullptr ? std::string (data, (size_t) size) : std::string();
}

inline std::string shippedDescription() { return embeddedText ("VELTA_pub"); }
inline std::string shippedPreferences() { return embeddedText ("VELTA_prefs"); }

// The description's XML through the checked reader, from its first "<" as the
// algorithm reader takes it.
inline std::unique_ptr<juce::XmlElement> parsedDescription()
{
    const auto text = shippedDescription();
    const auto start = text.find ('<');
    if (start == std::string::npos)
        return nullptr;
    auto result = parseXmlText (std::string_view (text).substr (start));
    EXPECT_TRUE (result) << result.reason;
    return std::move (result.root);
}

inline const juce::XmlElement* findAlgorithm (const juce::XmlElement& root, const std::string& name)
{
    for (auto* e : root.getChildWithTagNameIterator ("ALGO"))
        if (e->getStringAttribute ("name").toStdString() == name)
            return e;
    return nullptr;
}

inline std::vector<const juce::XmlElement*> childrenTagged (const juce::XmlElement& parent, const char* tag)
{
    std::vector<const juce::XmlElement*> found;
    for (auto* e : parent.getChildWithTagNameIterator (tag))
        found.push_back (e);
    return found;
}

// Every module family the description names, as the plug-in's start-up registers them.
inline void registerShippedModules()
{
    auto& factory = DspModuleFactory::instance();
    registerSignalModules (factory);
    registerControlModules (factory);
    registerLightingModules (factory);
    registerPresetStore();
}

// The parameters the engine root publishes, in publishing order: module order, and
// within a module its own parameter order.
inline std::vector<std::string> deskParameterNames()
{
    std::vector<std::string> names { "X Value",
                                     "Bank", "Preset", "PresetUp", "PresetDown", "ShowPresetPage", "BankUp", "BankDown", "NewPreset",
                                     "DeletePreset", "EditPreset", "NewBank", "DeleteBank", "EditBank", "Autoplay Bank", "OverwrtPst" };
    for (int n = 1; n <= 512; ++n)
        names.push_back (std::to_string (n));
    for (const char* name : { "DmxNextPage", "DmxPrevPage", "Master Speed", "MasterTempo", "Macros",
                              "Grand Master", "Crossfade", "Type", "Amount", "Offset", "Speed", "Shape", "Band", "Level", "Attack",
                              "Release", "Dir", "Invert", "Enabled" })
        names.push_back (name);
    return names;
}

} // namespace velta::test
