#include "presets/PresetXml.h"

#include "dmx/universe/DmxChannelParam.h"
#include "engine/files/TextNumbers.h"
#include "engine/graph/CompoundModule.h"
#include "engine/presets/CmPreset.h"
#include "engine/presets/PresetCapture.h"
#include "platform/CheckedXml.h"
#include "presets/PresetStoreSupport.h"
#include "presets/PresetValueNames.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>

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

// Element names match without regard to case, as the XML library's look-ups do (names
// are ASCII: the checked reader takes no other; no locale decides).
bool isElement (std::string_view name, std::string_view wanted)
{
    const auto lower = [] (char c) { return c >= 'A' && c <= 'Z' ? static_cast<char> (c - 'A' + 'a') : c; };
    return name.size() == wanted.size()
        && std::equal (name.begin(), name.end(), wanted.begin(), [&lower] (char a, char b) { return lower (a) == lower (b); });
}

// Reads the root's name attributes and the "Param" children of its first "Params".
class PresetXmlVisitor : public XmlVisitor
{
public:
    PresetXmlVisitor (CmPreset& target, const PresetValueNames* keptNames) : preset (target), values (target, keptNames) {}

    void startElement (std::string_view name, int depth) override
    {
        element = Element::other;
        if (depth == 0)
            element = isElement (name, "VeltaPreset") ? Element::root : Element::other;
        else if (depth == 1 && isElement (name, "Params") && ! paramsSeen)
            element = Element::params;
        else if (depth == 2 && inParams && isElement (name, "Param"))
            element = Element::param;

        // A missing name attribute of the root gives an empty name.
        if (element == Element::root)
        {
            preset.setName ({});
            preset.setAlgoName ({});
        }
        if (element == Element::params)
            inParams = paramsSeen = true;
        if (element == Element::param)
        {
            param = {};
            paramOpen = true;
        }
    }

    // The first of each attribute counts.
    void attribute (std::string_view name, std::string_view value) override
    {
        if (element == Element::root)
        {
            if (name == "name" && ! hasName)
            {
                preset.setName (std::string (value));
                hasName = true;
            }
            else if (name == "algoname" && ! hasAlgoName)
            {
                preset.setAlgoName (std::string (value));
                hasAlgoName = true;
            }
        }
        else if (element == Element::param)
        {
            for (size_t i = 0; i < numFields; ++i)
            {
                if (name == fieldNames[i] && ! param.present[i])
                {
                    param.present[i] = true;
                    param.values[i] = value;
                }
            }
        }
    }

    void endElement (std::string_view, int depth) override
    {
        if (depth == 1)
            inParams = false;
        if (depth != 2 || ! paramOpen)
            return;
        paramOpen = false;

        // A value counts only with its name, value, controller and channel.
        if (! (param.present[nm] && param.present[v] && param.present[cc] && param.present[ch]))
            return;
        const int nrpnNumber = param.present[nrpn] ? parseInt (param.values[nrpn]) : -1;
        values.add (param.values[nm], static_cast<float> (parseDouble (param.values[v])),
                    static_cast<uint8_t> (parseInt (param.values[ch])), static_cast<uint8_t> (parseInt (param.values[cc])),
                    static_cast<int16_t> (nrpnNumber));
    }

private:
    enum class Element { other, root, params, param };
    enum Field { nm, v, cc, ch, nrpn, numFields };
    static constexpr std::string_view fieldNames[numFields] = { "nm", "v", "cc", "ch", "nrpn" };

    struct ParamAttributes
    {
        std::array<bool, numFields> present {};
        std::array<std::string, numFields> values;
    };

    CmPreset& preset;
    PresetValueSink values;
    Element element = Element::other;
    bool inParams = false, paramsSeen = false, paramOpen = false, hasName = false, hasAlgoName = false;
    ParamAttributes param;
};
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

    // Built from the back: appending walks the whole child list each time.
    auto* params = new juce::XmlElement ("Params");
    const auto published = root.getPublishedParams();  // one unchanging list, whichever thread this is
    for (auto it = published->rbegin(); it != published->rend(); ++it)
    {
        const ADspParam* param = *it;
        int channel = 0, controller = 0, nrpn = 0;
        param->getMidiCc (channel, controller);
        param->getMidiNrpn (channel, nrpn);

        auto* e = new juce::XmlElement ("Param");
        params->prependChildElement (e);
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

std::unique_ptr<CmPreset> readPresetXml (std::string_view bytes, const PresetValueNames* keptNames)
{
    const std::string_view text = bytes.substr (0, bytes.find ('\0'));

    auto preset = std::make_unique<CmPreset> ("Current");
    preset->setXmlState (std::string (text));
    if (bytes.size() < minimumInput)
        return preset;

    // One checked pass without a tree: a bank folder holds a thousand of these.
    PresetXmlVisitor visitor (*preset, keptNames);
    XmlLimits limits;
    limits.maxBytes = maxPresetFileBytes;
    std::string reason;
    if (scanXmlText (text, visitor, reason, limits) != ReadProblem::none)
        return nullptr;
    return preset;
}

} // namespace velta
