#include "presets/BankFile.h"

#include "engine/files/TextNumbers.h"
#include "engine/presets/CmPreset.h"
#include "engine/presets/CmPresetBank.h"
#include "platform/CheckedFile.h"
#include "platform/CheckedXml.h"
#include "platform/FileUtil.h"
#include "presets/PresetStoreSupport.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace velta
{

namespace
{
using PresetStoreSupport::toJuceString;

std::string textAttribute (const juce::XmlElement& e, const char* name) { return e.getStringAttribute (name).toStdString(); }

// The file's element under a wrapping element, as the bank file has always been read:
// the bank is the wrapper's "CmPresetBank" child, or the wrapper itself when the file
// holds another element (or none).
void applyBankDocument (CmPresetBank& bank, std::unique_ptr<juce::XmlElement> document)
{
    juce::XmlElement wrapper ("ROOT");
    if (document != nullptr)
        wrapper.addChildElement (document.release());

    const juce::XmlElement* element = wrapper.getChildByName ("CmPresetBank");
    if (element == nullptr)
        element = &wrapper;

    double tempo = 120.0;
    if (const auto* e = element->getChildByName ("Tempo"))
        tempo = parseDouble (textAttribute (*e, "val"));

    int order = 0;
    if (const auto* e = element->getChildByName ("BankOrder"))
        order = parseInt (textAttribute (*e, "val"));

    const std::vector<CmPreset*> present = bank.getPresets();
    std::vector<CmPreset*> ordered;
    ordered.reserve (present.size());
    const auto isOrdered = [&ordered] (const CmPreset* p) { return std::find (ordered.begin(), ordered.end(), p) != ordered.end(); };

    if (const auto* list = element->getChildByName ("Order"))
    {
        for (const auto* entry : list->getChildWithTagNameIterator ("Preset"))
        {
            const std::string name = textAttribute (*entry, "name");
            const auto crossfade = static_cast<float> (parseDouble (textAttribute (*entry, "crossfade")));
            for (CmPreset* preset : present)
            {
                if (preset->getName() != name || isOrdered (preset))
                    continue;
                ordered.push_back (preset);
                preset->setParamValue ("Crossfade", crossfade);
            }
        }
    }

    for (CmPreset* preset : present)
        if (! isOrdered (preset))
            ordered.push_back (preset);

    bank.setTempo (tempo);
    bank.setOrder (order);

    // Each preset in turn goes to the end: the list then stands in the new order.
    for (CmPreset* preset : ordered)
    {
        bank.detachPreset (preset);
        bank.addPreset (preset);
    }
}
} // namespace

std::string getBankFilePath (const CmPresetBank& bank)
{
    const std::string folder = bank.getFolderPath();
    return folder.empty() ? std::string() : folder + "/bank.xml";
}

bool writeBankXml (const CmPresetBank& bank)
{
    const std::string path = getBankFilePath (bank);
    if (path.empty())
        return false;

    juce::XmlElement document ("CmPresetBank");
    auto* order = new juce::XmlElement ("Order");
    for (const CmPreset* preset : bank.getPresets())
    {
        auto* entry = order->createNewChildElement ("Preset");
        entry->setAttribute ("name", toJuceString (preset->getName()));
        for (const CmPresetParam& param : preset->getParamsRef())
        {
            if (param.hasName ("Crossfade"))
            {
                entry->setAttribute ("crossfade", static_cast<double> (param.getValue()));
                break;
            }
        }
    }
    document.addChildElement (order);
    document.createNewChildElement ("Tempo")->setAttribute ("val", bank.getTempo());
    document.createNewChildElement ("BankOrder")->setAttribute ("val", bank.getOrder());

    // Loading a show rewrites every bank file; most already say the same, and an
    // unchanged file needs no write (nor the wait for the disk that a safe write costs).
    const std::string text = document.toString().toStdString();
    std::string present, reason;
    if (readTextFile (path, present, reason, text.size() + 1) == ReadProblem::none && present == text)
        return true;

    std::string error;
    return writeFileAtomically (path, text, error);
}

void readBankXml (CmPresetBank& bank)
{
    const std::string path = getBankFilePath (bank);
    auto parsed = path.empty() ? XmlReadResult() : readXmlFile (path);
    applyBankDocument (bank, std::move (parsed.root));
}

void readBankXmlText (CmPresetBank& bank, std::string_view text)
{
    applyBankDocument (bank, parseXmlText (text).root);
}

} // namespace velta
