#pragma once

// Small helpers the preset store's files share.

#include "engine/graph/CompoundModule.h"
#include "platform/CheckedXml.h"

#include <juce_core/juce_core.h>

#include <string>

namespace velta::PresetStoreSupport
{

// The root compound: the engine whose presets, banks and published parameters count.
inline CompoundModule& rootOf (CompoundModule& engine)
{
    auto* root = dynamic_cast<CompoundModule*> (engine.getRoot());
    return root != nullptr ? *root : engine;
}

inline const CompoundModule& rootOf (const CompoundModule& engine)
{
    auto* root = dynamic_cast<const CompoundModule*> (engine.getRoot());
    return root != nullptr ? *root : engine;
}

// The form of preset files for an algorithm version: the preset XML from version 12,
// a text format of its own for version 11, the oldest text format before.
enum class PresetFileFormat { oldestText, text11, xml };

inline PresetFileFormat presetFileFormat (int algorithmVersion)
{
    if (algorithmVersion >= 12)
        return PresetFileFormat::xml;
    return algorithmVersion == 11 ? PresetFileFormat::text11 : PresetFileFormat::oldestText;
}

// Our texts are UTF-8; JUCE's narrow-string constructor takes ASCII only. Names found
// on disk may be no valid UTF-8: they are repaired as every writer repairs them, so the
// file reads back.
inline juce::String toJuceString (const std::string& text)
{
    return toXmlString (text);
}

} // namespace velta::PresetStoreSupport
