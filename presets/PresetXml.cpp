#include "presets/PresetXml.h"

#include "dmx/DmxChannelParam.h"
#include "engine/files/TextNumbers.h"
#include "engine/graph/CompoundModule.h"
#include "engine/presets/CmPreset.h"
#include "engine/presets/PresetCapture.h"
#include "platform/CheckedXml.h"
#include "presets/PresetStoreSupport.h"

#include <juce_core/juce_core.h>

namespace velta
{

using PresetStoreSupport::rootOf;
using PresetStoreSupport::toJuceString;

namespace
{
// Shorter inputs hold no preset: the reader hands back the empty "Current" preset.
constexpr size_t minimumInput = 10;

// The MIDI bytes as the file shows them: read as signed, so 255 (none) is -1.
juce::String signedByte (int byte) { return formatInt (static_cast<int8_t> (static_cast<uint8_t> (byte))).c_str(); }
} // namespace

float getHeadingValue (const ADspParam& param)
{
    // A crossfading channel ends at its target: the in-between value is no state a
    // preset should keep.
    if (auto* channel = dynamic_cast<const DmxChannelParam*> (&param))
        if (channel->isFadeArmed())
            return channel->getFadeTo();
    return param.getBaseValue();
}

std::unique_ptr<CmPreset> makeCurrentPreset (CompoundModule& engine)
{
    CompoundModule& root = rootOf (engine);
    std::unique_ptr<CmPreset> preset (makeValuesPreset (root, &getHeadingValue));
    preset->setXmlState (captureModuleState (root));
    return preset;
}

std::string writePresetXml (CompoundModule& engine, const CmPreset& preset)
{
    CompoundModule& root = rootOf (engine);

    juce::XmlElement document ("VeltaPreset");
    document.setAttribute ("product", toJuceString (root.getProductName()));
    document.setAttribute ("major", root.getVersionMajor());
    document.setAttribute ("minor", root.getVersionMinor());
    document.setAttribute ("patch", root.getVersionPatch());
    document.setAttribute ("name", toJuceString (preset.getName()));
    document.setAttribute ("algoname", toJuceString (preset.getAlgoName()));

    auto* params = new juce::XmlElement ("Params");
    for (const ADspParam* param : root.getParams())
    {
        int channel = 0, controller = 0, nrpn = 0;
        param->getMidiCc (channel, controller);
        param->getMidiNrpn (channel, nrpn);

        auto* e = params->createNewChildElement ("Param");
        e->setAttribute ("nm", toJuceString (param->getName()));
        e->setAttribute ("v", formatGeneral (static_cast<double> (getHeadingValue (*param))).c_str());
        e->setAttribute ("cc", signedByte (controller));
        e->setAttribute ("nrpn", formatInt (static_cast<int16_t> (nrpn)).c_str());
        e->setAttribute ("ch", signedByte (channel));
    }
    document.addChildElement (params);

    root.writeXml (document);

    std::string bytes = document.toString().toStdString();
    bytes += '\0';
    return bytes;
}

std::unique_ptr<CmPreset> readPresetXml (std::string_view bytes)
{
    const std::string_view text = bytes.substr (0, bytes.find ('\0'));

    auto preset = std::make_unique<CmPreset> ("Current");
    preset->setXmlState (std::string (text));
    if (bytes.size() < minimumInput)
        return preset;

    XmlLimits limits;
    limits.maxBytes = maxPresetFileBytes;
    const auto parsed = parseXmlText (text, limits);
    if (! parsed)
        return nullptr;

    const juce::XmlElement& document = *parsed.root;
    if (document.hasTagName ("VeltaPreset"))
    {
        preset->setName (document.getStringAttribute ("name").toStdString());
        preset->setAlgoName (document.getStringAttribute ("algoname").toStdString());
    }

    if (const auto* params = document.getChildByName ("Params"))
    {
        for (const auto* e : params->getChildWithTagNameIterator ("Param"))
        {
            if (! (e->hasAttribute ("nm") && e->hasAttribute ("v") && e->hasAttribute ("cc") && e->hasAttribute ("ch")))
                continue;

            const auto number = [e] (const char* name) { return e->getStringAttribute (name).toStdString(); };
            const int nrpn = e->hasAttribute ("nrpn") ? parseInt (number ("nrpn")) : -1;
            preset->addParam (number ("nm"), static_cast<float> (parseDouble (number ("v"))),
                              static_cast<uint8_t> (parseInt (number ("ch"))), static_cast<uint8_t> (parseInt (number ("cc"))),
                              static_cast<int16_t> (nrpn));
        }
    }
    return preset;
}

} // namespace velta
