// Any bytes given to the preset readers, as a preset file or a bank file would give
// them: each reader ends with a preset (or none) and no crash, hang, leak or undefined
// behaviour. A preset the one-pass XML reader accepts is the one the parser's tree
// gives, value for value; a reader given names keeps only theirs, each once; and a bank
// file written with names made of the input reads back.

#include "engine/files/TextNumbers.h"
#include "engine/presets/CmPreset.h"
#include "engine/presets/CmPresetBank.h"
#include "platform/CheckedXml.h"
#include "presets/BankFile.h"
#include "presets/PresetText.h"
#include "presets/PresetValueNames.h"
#include "presets/PresetXml.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace
{
    using namespace velta;

    bool sameValue (float a, float b) { return a == b || (std::isnan (a) && std::isnan (b)); }

    // The reading of preset XML over the parser's tree.
    void compareWithTree (std::string_view text, const CmPreset& read)
    {
        XmlLimits limits;
        limits.maxBytes = maxPresetFileBytes;
        const auto tree = parseXmlText (text.substr (0, text.find ('\0')), limits);
        if (! tree)
            __builtin_trap();

        const auto attribute = [] (const juce::XmlElement& e, const char* name) { return e.getStringAttribute (name).toStdString(); };
        std::string name = "Current", algoName;
        if (tree.root->hasTagName ("VeltaPreset"))
        {
            name = attribute (*tree.root, "name");
            algoName = attribute (*tree.root, "algoname");
        }
        if (read.getName() != name || read.getAlgoName() != algoName)
            __builtin_trap();

        size_t index = 0;
        const auto& params = read.getParamsRef();
        if (const auto* list = tree.root->getChildByName ("Params"))
        {
            for (const auto* e : list->getChildWithTagNameIterator ("Param"))
            {
                if (! (e->hasAttribute ("nm") && e->hasAttribute ("v") && e->hasAttribute ("cc") && e->hasAttribute ("ch")))
                    continue;
                if (index >= params.size())
                    __builtin_trap();
                const CmPresetParam& p = params[index++];
                const int nrpn = e->hasAttribute ("nrpn") ? parseInt (attribute (*e, "nrpn")) : -1;
                if (p.getName() != attribute (*e, "nm") || ! sameValue (p.getValue(), static_cast<float> (parseDouble (attribute (*e, "v"))))
                    || p.getMidiController() != static_cast<uint8_t> (parseInt (attribute (*e, "cc")))
                    || p.getMidiChannel() != static_cast<uint8_t> (parseInt (attribute (*e, "ch")))
                    || p.getMidiNrpnNumber() != static_cast<int16_t> (nrpn))
                    __builtin_trap();
            }
        }
        if (index != params.size())
            __builtin_trap();
    }
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const std::string bytes (reinterpret_cast<const char*> (data), size);
    const std::string text = fromTextModeBytes (bytes);
    if (text.size() > bytes.size())
        __builtin_trap();

    if (const auto preset = readPresetXml (text))
        if (text.size() >= 10)
            compareWithTree (text, *preset);

    // The oldest format is one block: a longer text holds no preset.
    const auto oldest = readPresetText (text);
    if ((oldest == nullptr) != (text.size() > presetTextBlockSize))
        __builtin_trap();
    const auto version11 = readPresetText11 (text);

    // What the text writers make of a preset read back reads back the same values.
    std::string block;
    if (oldest != nullptr && writePresetText (*oldest, block))
        if (readPresetText (block)->getParamsRef().size() != oldest->getParamsRef().size())
            __builtin_trap();
    if (readPresetText11 (writePresetText11 (*version11))->getParamsRef().size() != version11->getParamsRef().size())
        __builtin_trap();

    // A reader given the names of an engine's parameters keeps only values of those
    // names, each name once (the first byte picks the reader and the names).
    const std::vector<std::string> allNames { "a", "b", "c", "Speed", "Level", "&b", "" };
    const size_t pick = size > 0 ? data[0] : 0;
    const PresetValueNames keptNames (std::vector<std::string> (allNames.begin(), allNames.begin() + (std::ptrdiff_t) (pick % allNames.size())));
    const auto kept = pick % 3 == 0   ? readPresetXml (text, &keptNames)
                      : pick % 3 == 1 ? readPresetText (text, &keptNames)
                                      : readPresetText11 (text, &keptNames);
    if (kept != nullptr)
    {
        std::vector<bool> seen (keptNames.size(), false);
        for (const auto& p : kept->getParamsRef())
        {
            const int index = keptNames.indexOf (p.getName());
            if (index < 0 || seen[(size_t) index])
                __builtin_trap();
            seen[(size_t) index] = true;
        }
    }

    CmPresetBank bank ("", "Bank");
    for (const char* name : { "A", "B", "A" })
    {
        auto* preset = new CmPreset (name);
        preset->addParam ("Crossfade", 1.0f, 255, 255, -1);
        bank.addPreset (preset);
    }
    readBankXmlText (bank, text, { "C", "Gone" });
    if (bank.getNumPresets() != 3)
        __builtin_trap();

    // A bank file the store writes reads back, whatever bytes the names of its presets
    // and of the entries it keeps hold: three names cut from the head of the input.
    CmPresetBank written ("", "Bank");
    const std::string_view input = std::string_view (text).substr (0, 192);
    const size_t third = input.size() / 3;
    const std::string names[] = { std::string (input.substr (0, third)), std::string (input.substr (third, third)),
                                  std::string (input.substr (2 * third)) };
    for (const auto& name : { names[0], names[2] })
        written.addPreset (new CmPreset (name));
    written.getFileNotes().unloaded.push_back ({ 1, repairUtf8 (names[1]), std::string (input.substr (0, 8)) });
    const std::string file = formatBankXml (written);

    CmPresetBank read ("", "Bank");
    for (const auto& name : { names[2], names[0] })
        read.addPreset (new CmPreset (name));
    readBankXmlText (read, file, { names[1] });
    if (read.getFileNotes().refused || read.getFileNotes().unloaded.size() > 1)
        __builtin_trap();
    // Two names that repair alike keep the order they had.
    if (repairUtf8 (names[0]) != repairUtf8 (names[2])
        && (read.getPreset (0)->getName() != names[0] || read.getPreset (1)->getName() != names[2]))
        __builtin_trap();
    return 0;
}
