/*
 * Builds a preset from a compound's published parameters, and turns the compound's module state
 * into XML text. makeValuesPreset walks the published list in order: it skips meters, stores text
 * for string parameters, and for every other parameter stores a value with its MIDI channel, CC
 * and NRPN. captureModuleState has each module write its elements under one root element.
 */
#include "engine/presets/PresetCapture.h"

#include "engine/model/ADspParam.h"
#include "engine/presets/CmPreset.h"
#include "engine/graph/CompoundModule.h"
#include "engine/model/ParamKinds.h"

#include <juce_core/juce_core.h>

namespace velta
{

CmPreset* makeValuesPreset (const CompoundModule& compound, float (*valueOf) (const ADspParam&))
{
    auto* preset = new CmPreset ("Current Preset");

    const auto published = compound.getPublishedParams();
    for (auto* param : *published)
    {
        if (isMeterParam (*param))
            continue;

        if (auto* text = dynamic_cast<const StringParam*> (param))
        {
            preset->addStrParam (param->getName(), text->getText());
            continue;
        }

        int channel = 0, cc = 0, nrpn = 0;
        param->getMidiCc (channel, cc);
        param->getMidiNrpn (channel, nrpn);
        // Without valueOf, the parameter's base value is stored.
        const float value = valueOf != nullptr ? valueOf (*param) : param->getBaseValue();
        preset->addParam (param->getName(), value, static_cast<uint8_t> (channel), static_cast<uint8_t> (cc),
                          static_cast<int16_t> (nrpn));
    }

    preset->setAlgoName (compound.getName());
    return preset;
}

std::string captureModuleState (CompoundModule& compound)
{
    juce::XmlElement root ("VeltaPreset");
    compound.writeXml (root);
    return root.toString (juce::XmlElement::TextFormat().withoutHeader()).toStdString();
}

} // namespace velta
