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
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace velta
{

namespace
{
using PresetStoreSupport::toJuceString;

std::string textAttribute (const juce::XmlElement& e, const char* name) { return e.getStringAttribute (name).toStdString(); }

std::optional<std::string> optionalAttribute (const juce::XmlElement& e, const char* name)
{
    if (! e.hasAttribute (name))
        return std::nullopt;
    return textAttribute (e, name);
}

// The file's element under a wrapping element, as the bank file has always been read:
// the bank is the wrapper's "CmPresetBank" child, or the wrapper itself when the file
// holds another element (or none).
void applyBankDocument (CmPresetBank& bank, std::unique_ptr<juce::XmlElement> document, const std::vector<std::string>& unloadedNames)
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

    // The presets by their names as the writer repairs them, each name's in the
    // present order: an entry finds its presets in one look-up.
    const std::vector<CmPreset*> present = bank.getPresets();
    std::unordered_map<std::string, std::vector<CmPreset*>> byName;
    byName.reserve (present.size());
    for (CmPreset* preset : present)
        byName[repairUtf8 (preset->getName())].push_back (preset);

    std::unordered_set<std::string> unloaded;
    for (const auto& name : unloadedNames)
        unloaded.insert (repairUtf8 (name));

    std::vector<CmPreset*> ordered;
    ordered.reserve (present.size());
    std::unordered_set<const CmPreset*> isOrdered;
    isOrdered.reserve (present.size());
    CmPresetBank::FileNotes& notes = bank.getFileNotes();
    notes.unloaded.clear();

    if (const auto* list = element->getChildByName ("Order"))
    {
        for (const auto* entry : list->getChildWithTagNameIterator ("Preset"))
        {
            const std::string name = textAttribute (*entry, "name");
            const auto crossfade = optionalAttribute (*entry, "crossfade");
            if (const auto found = byName.find (name); found != byName.end())
            {
                // Every preset of that name goes here; a later entry of the name finds none left.
                for (CmPreset* preset : found->second)
                {
                    ordered.push_back (preset);
                    isOrdered.insert (preset);
                    preset->setParamValue ("Crossfade", static_cast<float> (parseDouble (crossfade.value_or (std::string()))));
                }
                byName.erase (found);
            }
            else if (unloaded.erase (name) > 0)
            {
                notes.unloaded.push_back ({ ordered.size() + notes.unloaded.size(), name, crossfade });
            }
        }
    }

    for (CmPreset* preset : present)
        if (isOrdered.count (preset) == 0)
            ordered.push_back (preset);

    bank.setTempo (tempo);
    bank.setOrder (order);
    bank.setPresetOrder (std::move (ordered));
}
} // namespace

std::string getBankFilePath (const CmPresetBank& bank)
{
    const std::string folder = bank.getFolderPath();
    return folder.empty() ? std::string() : folder + "/bank.xml";
}

std::string formatBankXml (const CmPresetBank& bank)
{
    juce::XmlElement document ("CmPresetBank");
    auto* order = new juce::XmlElement ("Order");

    // The entries in order, then into the element from the back: appending walks the
    // whole child list each time.
    std::vector<juce::XmlElement*> entries;
    entries.reserve (static_cast<size_t> (bank.getNumPresets()) + bank.getFileNotes().unloaded.size());
    const auto newEntry = [&entries] (const std::string& name) {
        entries.push_back (new juce::XmlElement ("Preset"));
        entries.back()->setAttribute ("name", toJuceString (name));
        return entries.back();
    };

    // The noted entries stand at their places among the presets; those beyond the end
    // follow the presets.
    const auto& unloaded = bank.getFileNotes().unloaded;
    auto next = unloaded.begin();
    const auto writeUnloaded = [&] (bool all) {
        for (; next != unloaded.end() && (all || next->place <= entries.size()); ++next)
        {
            auto* entry = newEntry (next->name);
            if (next->crossfade.has_value())
                entry->setAttribute ("crossfade", toJuceString (*next->crossfade));
        }
    };

    writeUnloaded (false);
    for (const CmPreset* preset : bank.getPresets())
    {
        auto* entry = newEntry (preset->getName());
        for (const CmPresetParam& param : preset->getParamsRef())
        {
            if (param.hasName ("Crossfade"))
            {
                entry->setAttribute ("crossfade", static_cast<double> (param.getValue()));
                break;
            }
        }
        writeUnloaded (false);
    }
    writeUnloaded (true);

    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        order->prependChildElement (*it);
    document.addChildElement (order);
    document.createNewChildElement ("Tempo")->setAttribute ("val", bank.getTempo());
    document.createNewChildElement ("BankOrder")->setAttribute ("val", bank.getOrder());
    return document.toString().toStdString();
}

bool writeBankXml (CmPresetBank& bank)
{
    const std::string path = getBankFilePath (bank);
    if (path.empty())
        return false;

    // A file the last read refused may be the user's only copy of an order edited by
    // hand: it moves aside, never under the new one.
    CmPresetBank::FileNotes& notes = bank.getFileNotes();
    std::string keptAs;
    if (notes.refused && ! keepAside (path, keptAs))
        return false;
    notes.refused = false;

    // Most writes say what the file says already (a bank moved back, an order
    // renumbered to the same); an unchanged file needs no write, nor the wait for the
    // disk that a safe write costs.
    const std::string text = formatBankXml (bank);
    std::string present, reason;
    if (readTextFile (path, present, reason, text.size() + 1) == ReadProblem::none && present == text)
        return true;

    std::string error;
    if (! writeFileAtomically (path, text, error))
        return false;

    // The noted entries now stand where this write put them.
    const size_t numPresets = static_cast<size_t> (bank.getNumPresets());
    for (size_t k = 0; k < notes.unloaded.size(); ++k)
        notes.unloaded[k].place = std::min (notes.unloaded[k].place, numPresets + k);
    return true;
}

void readBankXml (CmPresetBank& bank, const std::vector<std::string>& unloadedNames)
{
    const std::string path = getBankFilePath (bank);
    auto parsed = path.empty() ? XmlReadResult() : readXmlFile (path);
    // A file that is there but not read is the user's: a write keeps it aside. Special
    // files (a folder, a pipe) hold nothing to keep.
    bank.getFileNotes().refused = parsed.problem != ReadProblem::none && parsed.problem != ReadProblem::missing
                                  && parsed.problem != ReadProblem::notRegularFile;
    applyBankDocument (bank, std::move (parsed.root), unloadedNames);
}

void readBankXmlText (CmPresetBank& bank, std::string_view text, const std::vector<std::string>& unloadedNames)
{
    auto parsed = parseXmlText (text);
    bank.getFileNotes().refused = ! parsed;
    applyBankDocument (bank, std::move (parsed.root), unloadedNames);
}

} // namespace velta
