/*
 * Tests CmPreset's name-keyed parameter records and its copies, CmPresetBank's ownership, removal
 * and reordering of presets, and EnginePresets' split between presets a bank holds and unfiled
 * presets that the store owns itself. The helpers fill and namesOf build a bank from single
 * letters and read its order back as names. Presets handed to a bank are heap-allocated and freed
 * by it. The one stack preset checks that a bank leaves presets it does not hold alone.
 */
#include "engine/presets/CmPreset.h"
#include "engine/presets/CmPresetBank.h"
#include "engine/presets/EnginePresets.h"

#include <gtest/gtest.h>

using namespace velta;

namespace
{
    std::vector<std::string> namesOf (const CmPresetBank& bank)
    {
        std::vector<std::string> names;
        for (auto* p : bank.getPresets())
            names.push_back (p->getName());
        return names;
    }

    // A bank of presets named by the letters of names, with the one at selected marked.
    void fill (CmPresetBank& bank, const std::string& names, int selected)
    {
        for (size_t i = 0; i < names.size(); ++i)
        {
            auto* p = new CmPreset (std::string (1, names[i]));
            // Marks only the preset at index selected. Passing -1 leaves every preset unselected.
            p->setSelected ((int) i == selected);
            bank.addPreset (p);
        }
    }
} // namespace

TEST (CmPreset, NewPresetIsEmptyAndBelongsToNoBank)
{
    CmPreset p ("A");
    EXPECT_EQ (p.getName(), "A");
    EXPECT_EQ (p.getBankName(), "");
    EXPECT_EQ (p.getAlgoName(), "");
    EXPECT_EQ (p.getXmlState(), "");
    EXPECT_FALSE (p.isSelected());
    EXPECT_EQ (p.getBank(), nullptr);
    EXPECT_TRUE (p.getParams().empty());
    EXPECT_TRUE (p.getStrParams().empty());
}

TEST (CmPreset, SettersChangeOnlyTheFirstValueOfThatName)
{
    CmPreset p ("A");
    p.addParam ("Gain", 1.0f, 1, 7, -1);
    // Two records share the name "Gain". The arguments are name, value, channel, controller and
    // NRPN number, as the checks below read them back.
    p.addParam ("Gain", 2.0f, 1, 7, -1);

    p.setParamValue ("Gain", 5.0f);
    // A name that matches no record changes nothing.
    p.setParamValue ("Missing", 9.0f);
    EXPECT_EQ (p.getParamsRef()[0].getValue(), 5.0f);
    EXPECT_EQ (p.getParamsRef()[1].getValue(), 2.0f);

    p.setParamCc ("Gain", 3, 20);
    EXPECT_EQ (p.getParamsRef()[0].getMidiChannel(), 3);
    EXPECT_EQ (p.getParamsRef()[0].getMidiController(), 20);
    EXPECT_EQ (p.getParamsRef()[0].getMidiNrpnNumber(), -1) << "the controller leaves the NRPN alone";

    p.setParamNrpn ("Gain", 4, 300);
    EXPECT_EQ (p.getParamsRef()[0].getMidiChannel(), 4) << "both assignments share the channel";
    EXPECT_EQ (p.getParamsRef()[0].getMidiController(), 20);
    EXPECT_EQ (p.getParamsRef()[0].getMidiNrpnNumber(), 300);

    p.setParamAll ("Gain", 0.25f, 205, 255, -1);
    const auto& first = p.getParamsRef()[0];
    uint8_t ch = 0, cc = 0;
    int16_t nrpn = 0;
    first.getMidiCc (ch, cc);
    // 205 and 255 are stored as given and read back through the byte-sized out-parameters.
    EXPECT_EQ (ch, 205);
    EXPECT_EQ (cc, 255);
    first.getMidiNrpn (ch, nrpn);
    EXPECT_EQ (nrpn, -1);
    EXPECT_EQ (first.getValue(), 0.25f);
    // The second "Gain" record keeps its own controller, 7, because only the first record is
    // written.
    EXPECT_EQ (p.getParamsRef()[1].getMidiController(), 7);

    p.setParamAll ("Missing", 1.0f, 1, 1, 1);
    // setParamAll with an unknown name adds no record.
    EXPECT_EQ (p.getParamsRef().size(), 2u);
}

TEST (CmPreset, StoredTextKeepsItsNameAndZeroValues)
{
    CmPreset p ("A");
    p.addStrParam ("Script", "run intro");
    ASSERT_EQ (p.getStrParams().size(), 1u);
    const auto& t = p.getStrParams()[0];
    EXPECT_EQ (t.getName(), "Script");
    EXPECT_EQ (t.getText(), "run intro");
    // Text records carry zero for their value and for every MIDI field.
    EXPECT_EQ (t.getValue(), 0.0f);
    EXPECT_EQ (t.getMidiChannel(), 0);
    EXPECT_EQ (t.getMidiController(), 0);
    EXPECT_EQ (t.getMidiNrpnNumber(), 0);
}

TEST (CmPreset, AssignmentCopiesEverythingAndSelfAssignmentNothing)
{
    CmPresetBank bank ("/banks/B", "B");
    auto* source = new CmPreset ("Src");
    bank.addPreset (source);
    source->setAlgoName ("VELTA");
    source->setSelected (true);
    source->setXmlState ("<VeltaPreset/>");
    source->addParam ("X", 0.5f, 1, 2, 3);
    source->addStrParam ("T", "text");

    CmPreset target ("Old");
    target.addParam ("Y", 1.0f, 1, 1, 1);
    target = *source;
    EXPECT_EQ (target.getName(), "Src");
    EXPECT_EQ (target.getBankName(), "");
    EXPECT_EQ (target.getAlgoName(), "VELTA");
    EXPECT_TRUE (target.isSelected());
    // The copy points at the same bank, but the bank's list still holds only source.
    EXPECT_EQ (target.getBank(), &bank);
    EXPECT_EQ (target.getXmlState(), "<VeltaPreset/>");
    // The target's old record "Y" is replaced, not kept alongside "X".
    ASSERT_EQ (target.getParamsRef().size(), 1u);
    EXPECT_EQ (target.getParamsRef()[0].getName(), "X");
    ASSERT_EQ (target.getStrParams().size(), 1u);
    EXPECT_EQ (target.getStrParams()[0].getText(), "text");

    auto& same = target;
    target = same;
    // Assigning a preset to itself leaves its records and name as they were.
    EXPECT_EQ (target.getParamsRef().size(), 1u);
    EXPECT_EQ (target.getName(), "Src");

    const CmPreset copy (*source);
    EXPECT_EQ (copy.getBank(), &bank);
    EXPECT_EQ (copy.getParamsRef().size(), 1u);
}

TEST (CmPresetBank, NewBankHasDefaults)
{
    CmPresetBank bank ("/banks/Live", "Live");
    // A new bank has order 1000000 and tempo 120.
    EXPECT_EQ (bank.getOrder(), 1000000);
    EXPECT_EQ (bank.getTempo(), 120.0);
    EXPECT_FALSE (bank.isSelected());
    EXPECT_EQ (bank.getName(), "Live");
    EXPECT_EQ (bank.getFolderPath(), "/banks/Live");
    EXPECT_EQ (bank.getNumPresets(), 0);
    EXPECT_EQ (bank.getPreset (0), nullptr);
}

TEST (CmPresetBank, AddingTwiceKeepsOneEntryAndFilesThePreset)
{
    CmPresetBank bank ("/banks/Live", "Live");
    auto* p = new CmPreset ("A");
    bank.addPreset (p);
    // The second add of the same pointer is ignored, so the bank holds the preset once.
    bank.addPreset (p);
    EXPECT_EQ (bank.getNumPresets(), 1);
    EXPECT_EQ (p->getBank(), &bank);
    EXPECT_EQ (bank.getPreset (0), p);
    EXPECT_EQ (bank.getPreset (1), nullptr);
    // Indices outside 0 to count - 1 give nullptr rather than failing.
    EXPECT_EQ (bank.getPreset (-1), nullptr);
}

TEST (CmPresetBank, RenameRefilesPresetsButKeepsFolder)
{
    CmPresetBank bank ("/banks/Live", "Live");
    fill (bank, "AB", -1);
    bank.setName ("Show");
    EXPECT_EQ (bank.getName(), "Show");
    EXPECT_EQ (bank.getFolderPath(), "/banks/Live");
    for (auto* p : bank.getPresets())
        EXPECT_EQ (p->getBankName(), "Show");
}

TEST (CmPresetBank, RemovesOnlyItsOwnPresets)
{
    CmPresetBank bank ("/banks/Live", "Live");
    fill (bank, "ABC", -1);
    bank.removePresetAt (1);
    EXPECT_EQ (namesOf (bank), (std::vector<std::string> { "A", "C" }));
    bank.removePresetAt (5);
    // Out-of-range indices remove nothing.
    bank.removePresetAt (-1);
    bank.removePreset (bank.getPreset (0));
    EXPECT_EQ (namesOf (bank), (std::vector<std::string> { "C" }));

    // The stranger lives on the stack, so the bank must not free it.
    CmPreset stranger ("S");
    bank.removePreset (&stranger);  // not ours: must not be deleted
    EXPECT_EQ (bank.getNumPresets(), 1);
}

TEST (CmPresetBank, MovesSelectedPresetWithWrapAround)
{
    struct Case { const char* names; int selected; bool down; const char* expected; };
    const Case cases[] = {
        { "ABC", 2, true, "CAB" },   // last moves to the front
        { "ABC", 0, true, "BAC" },
        { "ABC", 1, true, "ACB" },
        { "ABC", 0, false, "BCA" },  // first moves to the end
        { "ABC", 2, false, "ACB" },
        { "ABC", -1, true, "ABC" },  // nothing selected
        { "ABC", -1, false, "ABC" },
        { "A", 0, true, "A" },
        { "A", 0, false, "A" },
        { "", -1, true, "" },
    };

    for (const auto& c : cases)
    {
        CmPresetBank bank ("/b", "b");
        fill (bank, c.names, c.selected);
        if (c.down)
            bank.moveSelectedPresetDown();
        else
            bank.moveSelectedPresetUp();

        std::string result;
        for (const auto& n : namesOf (bank))
            result += n;
        EXPECT_EQ (result, c.expected) << c.names << " selected " << c.selected << (c.down ? " down" : " up");
    }
}

TEST (CmPresetBank, MovesOnlyTheFirstSelectedPreset)
{
    CmPresetBank bank ("/b", "b");
    fill (bank, "ABC", 0);
    bank.getPreset (2)->setSelected (true);
    bank.moveSelectedPresetDown();
    // Both A and C are selected, but only A, the first in the list, moves.
    EXPECT_EQ (namesOf (bank), (std::vector<std::string> { "B", "A", "C" }));
}

TEST (EnginePresets, HandsOverOnlyPresetsNoBankHolds)
{
    EnginePresets store;
    auto* bank = new CmPresetBank ("/banks/B", "B");
    store.getBanks().push_back (bank);

    auto* filed = new CmPreset ("Filed");
    bank->addPreset (filed);
    auto* factory = new CmPreset ("Factory");
    store.addPreset (filed);
    store.addPreset (factory);
    store.setCurrentPreset (factory);
    // filed is at index 0 and factory at index 1. The store lists both even though only one of
    // them is in a bank.
    EXPECT_EQ (store.getPresetAt (1), factory);
    EXPECT_EQ (store.getPresetAt (2), nullptr);

    const auto unfiled = store.takeUnfiledPresets();
    ASSERT_EQ (unfiled.size(), 1u);
    EXPECT_EQ (unfiled[0], factory);
    // The store's whole list is emptied, the filed preset included, and the bank still holds that
    // one.
    EXPECT_EQ (store.getNumPresets(), 0);
    EXPECT_EQ (store.getCurrentPreset(), nullptr) << "no pointer to a preset about to be freed";
    EXPECT_EQ (bank->getNumPresets(), 1);
    // The returned unfiled presets now belong to the caller.
    delete factory;

    // The store's destructor frees the bank's presets once and the unfiled ones.
    store.addPreset (filed);
    store.addPreset (new CmPreset ("Another factory preset"));
}

TEST (EnginePresets, ClearingDeletesBanksAndUnfiledPresetsOnce)
{
    EnginePresets store;
    auto* bank = new CmPresetBank ("/banks/B", "B");
    store.getBanks().push_back (bank);
    auto* filed = new CmPreset ("Filed");
    bank->addPreset (filed);
    store.addPreset (filed);
    store.addPreset (new CmPreset ("Factory"));
    store.setCurrentPreset (filed);
    store.setCurrentBank (bank);

    std::vector<std::string> forgotten;
    store.clearPresetsAndBanks ([&forgotten] (CmPreset* p) { forgotten.push_back (p->getName()); });
    // The callback sees each preset once, the unfiled one before the filed one.
    EXPECT_EQ (forgotten, (std::vector<std::string> { "Factory", "Filed" }));
    EXPECT_EQ (store.getNumPresets(), 0);
    EXPECT_TRUE (store.getBanks().empty());
    EXPECT_EQ (store.getCurrentPreset(), nullptr);
    EXPECT_EQ (store.getCurrentBank(), nullptr);
}
