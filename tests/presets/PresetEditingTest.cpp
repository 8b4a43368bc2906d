// The Preset Controller's editing commands on real bank folders: new, rename, delete and
// overwrite of banks and presets, sorting, and what the user is told.

#include "ControllerTestSupport.h"

#include <gtest/gtest.h>

using namespace velta;
using velta::test::entryNames;
using velta::test::namesOf;
using velta::test::readFile;

namespace
{
using Strings = std::vector<std::string>;

// Each message is compared verbatim with status(); isValidName leaves the preset text when its
// second argument is true and the bank text when it is false.
const std::string invalidPreset = "Invalid preset name.\n\nOnly use letters, numbers and spaces";
const std::string invalidBank = "Invalid bank name.\n\nOnly use letters, numbers and spaces";

// The wording differs between the two on purpose of matching: "Bank" is capitalised, "preset" is
// not, and both have a space before the line break, so a test fails on any change of wording.
std::string bankExists (const std::string& name) { return "The Bank '" + name + "' already exists. \nPlease choose another name"; }
std::string presetExists (const std::string& name) { return "The preset '" + name + "' already exists. \nPlease choose another name"; }

// Adds to the shared controller fixture the few steps the editing tests repeat: choosing a preset,
// pressing a button, clearing the status and reading a bank's saved order back from disk.
class PresetEditingTest : public velta::test::ControllerTest
{
protected:
    // Chooses and applies a preset of the shown bank, so that it is the selected one.
    void select (int item)
    {
        // loadPreset alone only queues the choice, as the pending-preset checks in the bank
        // deletion test show; idle() is the step that applies it and marks the preset selected.
        control->loadPreset (item);
        idle();
    }

    // A button acts on the rise to 1 and is released to 0 straight after, so the next press is a
    // fresh change; the deletion test shows that 0.9 does not count as a press.
    void press (const std::string& button)
    {
        controlParam (button).setValue (1.0f);
        controlParam (button).setValue (0.0f);
    }

    // The status text stays until something replaces it, so tests clear it first; an empty status
    // afterwards then proves that the command said nothing.
    void clearStatus() { e.root.getStatusParam()->setText (""); }

    // The preset names in a bank.xml, in its order.
    Strings bankFileOrder (const std::string& bank)
    {
        // Builds a new record straight from disk instead of using the controller's bank, so the
        // result is what a reload would see: each "x.prt" found adds a preset "x", then
        // readBankXml applies the saved bank.xml to that record.
        CmPresetBank record (folder + "/" + bank, bank);
        // The length test skips an entry named just ".prt", which would give an empty preset name.
        for (const auto& name : entryNames (folder + "/" + bank))
            if (name.size() > 4 && name.substr (name.size() - 4) == ".prt")
                record.addPreset (new CmPreset (name.substr (0, name.size() - 4)));
        readBankXml (record);
        return namesOf (record.getPresets());
    }
};
} // namespace

// Hyphens pass even alone ("-"); underscores, dots, a slash, "..", a tab and non-ASCII bytes are
// refused, each leaving the preset message.
TEST_F (PresetEditingTest, NamesOfLettersDigitsSpacesAndHyphensOnly)
{
    struct Case
    {
        const char* name;
        bool valid;
    };
    const Case cases[] = {
        { "Show-2", true }, { "Intro 1", true }, { "ABCxyz 0189", true }, { "-", true },
        { "a_b", false }, { "a.b", false }, { "Caf\xc3\xa9", false }, { "a/b", false }, { "..", false }, { "tab\t", false },
    };
    for (const Case& c : cases)
    {
        clearStatus();
        // Streaming the name labels a failure with the case that caused it.
        EXPECT_EQ (control->isValidName (c.name, true), c.valid) << c.name;
        EXPECT_EQ (status(), c.valid ? "" : invalidPreset) << c.name;
    }

    // The same check for a bank name gives the bank message instead.
    clearStatus();
    EXPECT_FALSE (control->isValidName ("x_y", false));
    EXPECT_EQ (status(), invalidBank);

    // An empty text is no command: nothing is said.
    clearStatus();
    // Each of the four text commands is sent an empty string; a message from any one of them would
    // show in the status checked below.
    text ("NewPreset").setText ("");
    text ("NewBank").setText ("");
    text ("EditPreset").setText ("");
    text ("EditBank").setText ("");
    EXPECT_EQ (status(), "");
}

//==============================================================================
// Banks

TEST_F (PresetEditingTest, NewBankMakesItsFolderAndListsItWithoutChoosingIt)
{
    makeShow ({ { "Rock", { "r0" } } });
    // A name with a space, a hyphen and a digit is valid, so the folder is made under exactly this
    // name.
    text ("NewBank").setText ("Jazz Club-2");

    EXPECT_TRUE (std::filesystem::is_directory (folder + "/Jazz Club-2"));
    // The new bank is appended after the existing ones, while the bank item stays 0, so the
    // controller lists it without choosing it.
    EXPECT_EQ (engineBankNames(), (Strings { "Rock", "Jazz Club-2" }));
    EXPECT_EQ (control->getBankParam().getItems(), (Strings { "Rock", "Jazz Club-2" }));
    EXPECT_EQ (bankItem(), 0);
    EXPECT_EQ (bankNamed ("Jazz Club-2")->getFolderPath(), folder + "/Jazz Club-2");
    // The entry field is emptied once the command is taken.
    EXPECT_EQ (text ("NewBank").getText(), "");
    EXPECT_EQ (status(), "");
}

TEST_F (PresetEditingTest, NewBankRefusesAnExistingOrInvalidName)
{
    makeShow ({ { "Rock", { "r0" } } });
    // A hidden folder and a plain file are put beside the bank; the file "Plain" is no bank, yet
    // its name is refused below because something of that name already exists.
    std::filesystem::create_directories (folder + "/.hidden");
    home.writeFile ("Presets/Plain", "a file");

    for (const char* name : { "Rock", "Plain" })
    {
        clearStatus();
        text ("NewBank").setText (name);
        EXPECT_EQ (status(), bankExists (name));
        // Even a refused name clears the entry field.
        EXPECT_EQ (text ("NewBank").getText(), "");
    }

    clearStatus();
    text ("NewBank").setText ("no_underscores");
    EXPECT_EQ (status(), invalidBank);
    // An invalid name leaves nothing behind on disk or in the bank list.
    EXPECT_FALSE (fileExists (folder + "/no_underscores"));
    EXPECT_EQ (engineBankNames(), (Strings { "Rock" }));
}

TEST_F (PresetEditingTest, DeleteBankNeedsTheArmingSwitchAndAlwaysDisarmsIt)
{
    makeShow ({ { "A", { "a0", "a1" } }, { "B", { "b0" } }, { "C", { "c0" } } });

    // Not armed: nothing.
    press ("DeleteBank");
    EXPECT_EQ (engineBankNames(), (Strings { "A", "B", "C" }));
    // Pressing delete while disarmed leaves the arming switch at 0.
    EXPECT_EQ (controlParam ("DeleteEnable").getValue(), 0.0f);

    // 0.9 is no press.
    controlParam ("DeleteEnable").setValue (1.0f);
    controlParam ("DeleteBank").setValue (0.9f);
    EXPECT_EQ (engineBankNames(), (Strings { "A", "B", "C" }));
    EXPECT_EQ (controlParam ("DeleteEnable").getValue(), 1.0f);
    controlParam ("DeleteBank").setValue (0.0f);

    // Armed, the selected bank goes with its folder, files and records.
    control->loadPreset (1);
    // Without idle() the choice of "a1" is only queued, so it belongs to bank A when A is deleted.
    EXPECT_EQ (e.root.getPendingPresets().size(), 1u);  // "a1" waits
    // Deleting A must also drop its presets from the engine's list, empty the pending queue and
    // forget the last chosen preset, so that no freed preset can be applied later.
    press ("DeleteBank");
    EXPECT_EQ (controlParam ("DeleteEnable").getValue(), 0.0f);
    EXPECT_EQ (engineBankNames(), (Strings { "B", "C" }));
    EXPECT_FALSE (fileExists (folder + "/A"));
    EXPECT_EQ (namesOf (e.root.getEnginePresets().getPresets()), (Strings { "b0", "c0" }));
    EXPECT_TRUE (e.root.getPendingPresets().isEmpty());
    EXPECT_EQ (control->getLastChosenPreset(), nullptr);
    EXPECT_EQ (namesOf (control->getBankList()), (Strings { "B", "C" }));
    // The remaining banks are renumbered from 0, and the new order is written into each bank.xml;
    // C's file now records 1.
    EXPECT_EQ (bankNamed ("B")->getOrder(), 0);
    EXPECT_EQ (bankNamed ("C")->getOrder(), 1);
    EXPECT_NE (readFile (folder + "/C/bank.xml").find ("BankOrder val=\"1\""), std::string::npos);

    // The bank now at that place is the chosen one.
    EXPECT_EQ (e.root.getEnginePresets().getCurrentBank(), bankNamed ("B"));
    // The preset menu is rebuilt from the bank now chosen.
    EXPECT_EQ (control->getPresetParam().getItems(), (Strings { "b0" }));
    idle();  // nothing freed is applied

    // Armed without a selected bank: only disarmed.
    loadBanks (e.root, folder);
    // After a reload every bank is deselected, so the armed press below has no bank to delete.
    for (CmPresetBank* b : e.root.getEnginePresets().getBanks())
        b->setSelected (false);
    controlParam ("DeleteEnable").setValue (1.0f);
    press ("DeleteBank");
    EXPECT_EQ (engineBankNames(), (Strings { "B", "C" }));
    // The switch is reset to 0 even though nothing was deleted.
    EXPECT_EQ (controlParam ("DeleteEnable").getValue(), 0.0f);
}

TEST_F (PresetEditingTest, DeletingALinkedBankRemovesTheLinkAndLeavesTheFilesItLeadsTo)
{
    makeShow ({ { "Keep", { "k0" } } });
    const std::string elsewhere = home.path() + "/Elsewhere";
    std::filesystem::create_directories (elsewhere);
    for (const char* name : { "l0", "l1" })
    {
        // Two presets are saved into a folder outside the show, which a symlink then makes appear
        // as the bank "Linked".
        CmPreset preset (name);
        preset.setAlgoName ("VELTA");
        ASSERT_TRUE (savePresetFile (e.root, preset, elsewhere + "/" + name + ".prt"));
    }
    std::filesystem::create_directory_symlink (elsewhere, folder + "/Linked");
    loadBanks (e.root, folder);
    ASSERT_EQ (engineBankNames(), (Strings { "Keep", "Linked" }));

    // Choosing the linked bank and applying its first preset makes it the selected bank that the
    // press deletes.
    control->loadBank (1);
    control->loadPreset (0);
    idle();
    controlParam ("DeleteEnable").setValue (1.0f);
    press ("DeleteBank");

    EXPECT_EQ (engineBankNames(), (Strings { "Keep" }));
    // symlink_status inspects the link itself; a plain exists() would follow it to the folder that
    // still exists.
    EXPECT_FALSE (std::filesystem::exists (std::filesystem::symlink_status (folder + "/Linked")));
    // Both preset files in the target folder survive the deletion of the link.
    EXPECT_EQ (entryNames (elsewhere), (Strings { "l0.prt", "l1.prt" }));
}

TEST_F (PresetEditingTest, DeletingTheLastBankLeavesNothingToChoose)
{
    makeShow ({ { "Only", { "o0" } } });
    control->loadPreset (0);
    idle();
    controlParam ("DeleteEnable").setValue (1.0f);
    press ("DeleteBank");

    // With the only bank gone, the current bank and preset are null and both menus are empty.
    EXPECT_TRUE (e.root.getEnginePresets().getBanks().empty());
    EXPECT_EQ (e.root.getEnginePresets().getCurrentPreset(), nullptr);
    EXPECT_EQ (e.root.getEnginePresets().getCurrentBank(), nullptr);
    EXPECT_EQ (control->getBankParam().getNumItems(), 0);
    EXPECT_EQ (control->getPresetParam().getNumItems(), 0);
    // Next preset and next bank with nothing to choose must queue nothing and must not fail.
    control->nextPreset();
    control->nextBank();
    EXPECT_TRUE (takeQueued().empty());
}

TEST_F (PresetEditingTest, RenamingABankMovesItsFolderAndItsPresetsFollow)
{
    makeShow ({ { "Old", { "p0", "p1" } }, { "Other", { "x" } } });
    // Unlike a new bank, a rename keeps the new name in its entry field, as checked below.
    text ("EditBank").setText ("New Name");

    EXPECT_FALSE (fileExists (folder + "/Old"));
    // The folder is moved whole: bank.xml and both preset files arrive under the new name.
    EXPECT_EQ (entryNames (folder + "/New Name"), (Strings { "bank.xml", "p0.prt", "p1.prt" }));
    CmPresetBank* renamed = bankNamed ("New Name");
    ASSERT_NE (renamed, nullptr);
    EXPECT_EQ (renamed->getFolderPath(), folder + "/New Name");
    // Every preset of the bank carries the new bank name.
    for (const CmPreset* p : renamed->getPresets())
        EXPECT_EQ (p->getBankName(), "New Name");
    EXPECT_EQ (control->getBankParam().getItems(), (Strings { "New Name", "Other" }));
    EXPECT_EQ (text ("EditBank").getText(), "New Name");
    EXPECT_EQ (status(), "");

    // Its files are found under the new name: its presets save, delete and reload there.
    select (1);
    // Overwriting "p1" after the rename writes into the new folder: the entries there are
    // unchanged and no file is written under the old path.
    press ("OverwrtPst");
    EXPECT_EQ (entryNames (folder + "/New Name"), (Strings { "bank.xml", "p0.prt", "p1.prt" }));
    EXPECT_TRUE (writeBankXml (*renamed));
    // A reload from disk finds the bank under its new name, showing that bank.xml and the folder
    // agree.
    loadBanks (e.root, folder);
    EXPECT_EQ (engineBankNames(), (Strings { "New Name", "Other" }));
}

TEST_F (PresetEditingTest, RenamingABankRefusesANameThatExistsAndChangesNothing)
{
    makeShow ({ { "Rock", { "r0" } }, { "Jazz", { "j0" } } });
    home.writeFile ("Presets/Plain", "a file");
    std::filesystem::create_directories (folder + "/Empty");

    // An existing bank, a plain file and an empty folder each block the name, and after every
    // refusal Rock's files and the empty folder are as before.
    for (const char* name : { "Jazz", "Plain", "Empty" })
    {
        clearStatus();
        text ("EditBank").setText (name);
        EXPECT_EQ (status(), bankExists (name));
        EXPECT_EQ (engineBankNames(), (Strings { "Rock", "Jazz" }));
        EXPECT_EQ (entryNames (folder + "/Rock"), (Strings { "bank.xml", "r0.prt" }));
        EXPECT_TRUE (std::filesystem::is_directory (folder + "/Empty"));
    }

    clearStatus();
    text ("EditBank").setText ("bad.name");
    EXPECT_EQ (status(), invalidBank);
}

TEST_F (PresetEditingTest, ABankRenameThatFailsOnDiskChangesNothingAndSaysSo)
{
    makeShow ({ { "Rock", { "r0" } } });
    // The folder is moved behind the controller's back, so the rename on disk fails.
    std::filesystem::rename (folder + "/Rock", home.path() + "/Moved away");

    text ("EditBank").setText ("Stage");
    // The message names both the old and the new bank.
    EXPECT_EQ (status(), "The Bank 'Rock' could not be renamed to 'Stage'.");
    EXPECT_EQ (engineBankNames(), (Strings { "Rock" }));
    // On failure the record keeps its old folder path and every preset keeps its old bank name.
    EXPECT_EQ (bankNamed ("Rock")->getFolderPath(), folder + "/Rock");
    for (const CmPreset* p : bankNamed ("Rock")->getPresets())
        EXPECT_EQ (p->getBankName(), "Rock");
    EXPECT_FALSE (fileExists (folder + "/Stage"));
}

//==============================================================================
// Presets

TEST_F (PresetEditingTest, NewPresetCapturesTheEngineSavesItAndChoosesIt)
{
    makeShow ({ { "Rock", { "Intro" } } });
    // The engine's state is captured into the new file: the Speed value of 42 appears there as the
    // attribute written below.
    e.param ("Speed").setValue (42.0f);
    text ("NewPreset").setText ("Big Finish");

    const std::string file = folder + "/Rock/Big Finish.prt";
    ASSERT_TRUE (fileExists (file));
    const auto saved = readPresetFile (e.root, file);
    ASSERT_NE (saved, nullptr);
    EXPECT_NE (readFile (file).find ("nm=\"Speed\" v=\"42\""), std::string::npos);

    CmPresetBank* rock = bankNamed ("Rock");
    // The preset is appended after "Intro", chosen (item 1), queued once and recorded at the end
    // of bank.xml.
    EXPECT_EQ (namesOf (rock->getPresets()), (Strings { "Intro", "Big Finish" }));
    EXPECT_EQ (namesOf (e.root.getEnginePresets().getPresets()), (Strings { "Intro", "Big Finish" }));
    EXPECT_EQ (currentPreset(), "Big Finish");
    EXPECT_EQ (control->getPresetParam().getItems(), (Strings { "Intro", "Big Finish" }));
    EXPECT_EQ (presetItem(), 1);
    EXPECT_EQ (takeQueued(), (Strings { "Big Finish" }));
    EXPECT_EQ (bankFileOrder ("Rock"), (Strings { "Intro", "Big Finish" }));
    EXPECT_EQ (text ("NewPreset").getText(), "");
    EXPECT_EQ (status(), "");
}

TEST_F (PresetEditingTest, NewPresetNeedsASelectedBankAndANewName)
{
    makeShow ({ { "Rock", { "Intro" } } });
    // With no bank selected the new preset has nowhere to go and is refused with its own message.
    for (CmPresetBank* b : e.root.getEnginePresets().getBanks())
        b->setSelected (false);
    text ("NewPreset").setText ("Verse");
    EXPECT_EQ (status(), "Please select a bank first.");
    EXPECT_FALSE (fileExists (folder + "/Rock/Verse.prt"));
    EXPECT_EQ (text ("NewPreset").getText(), "");

    bankNamed ("Rock")->setSelected (true);
    const std::string before = readFile (folder + "/Rock/Intro.prt");
    e.param ("Speed").setValue (99.0f);
    // An existing name is refused without saving: the file stays byte for byte as it was, although
    // Speed was changed to 99.
    text ("NewPreset").setText ("Intro");
    EXPECT_EQ (status(), presetExists ("Intro"));
    EXPECT_EQ (readFile (folder + "/Rock/Intro.prt"), before);
    EXPECT_EQ (namesOf (e.root.getEnginePresets().getPresets()), (Strings { "Intro" }));

    clearStatus();
    text ("NewPreset").setText ("Intro_2");
    EXPECT_EQ (status(), invalidPreset);
    EXPECT_EQ (text ("NewPreset").getText(), "");
}

TEST_F (PresetEditingTest, ANewPresetThatCannotBeSavedSaysSo)
{
    makeShow ({ { "Rock", { "Intro" } } });
    {
        // Writes fail only while this object lives; the braces end its effect before the checks.
        velta::test::DiskRefusesWrites full;
        text ("NewPreset").setText ("Outro");
    }
    EXPECT_EQ (status(), "The preset 'Outro' could not be saved.");
    EXPECT_FALSE (fileExists (folder + "/Rock/Outro.prt"));
    // The failed save still leaves "Outro" in the bank's record.
    EXPECT_EQ (namesOf (bankNamed ("Rock")->getPresets()), (Strings { "Intro", "Outro" }));  // kept for this session
}

TEST_F (PresetEditingTest, DeletePresetRemovesFileRecordAndEveryReference)
{
    makeShow ({ { "Rock", { "p0", "p1", "p2" } } });
    select (1);
    // "p1" is applied and then two more choices wait, "p2" and "p1" again.
    control->loadPreset (2);
    control->loadPreset (1);  // p2 and p1 wait in the queue
    ASSERT_EQ (e.root.getPendingPresets().size(), 2u);

    // Pressing while disarmed leaves the file in place.
    press ("DeletePreset");  // not armed
    EXPECT_TRUE (fileExists (folder + "/Rock/p1.prt"));

    controlParam ("DeleteEnable").setValue (1.0f);
    // Armed, "p1" goes from disk, from the bank and from the engine's list, and its queued choice
    // is dropped while "p2" stays queued.
    press ("DeletePreset");
    EXPECT_EQ (controlParam ("DeleteEnable").getValue(), 0.0f);
    EXPECT_FALSE (fileExists (folder + "/Rock/p1.prt"));
    EXPECT_EQ (namesOf (bankNamed ("Rock")->getPresets()), (Strings { "p0", "p2" }));
    EXPECT_EQ (namesOf (e.root.getEnginePresets().getPresets()), (Strings { "p0", "p2" }));
    EXPECT_EQ (takeQueued(), (Strings { "p2" }));
    EXPECT_EQ (e.root.getEnginePresets().getCurrentPreset(), nullptr);
    EXPECT_EQ (control->getLastChosenPreset(), nullptr);
    EXPECT_EQ (namesOf (control->getCurrentPresets()), (Strings { "p0", "p2" }));
    // The texts that showed the deleted preset are emptied, the bank is marked changed and
    // bank.xml is rewritten without it.
    EXPECT_EQ (text ("Now").getText(), "");
    EXPECT_EQ (text ("BankNow").getText(), "");
    EXPECT_EQ (text ("EditPreset").getText(), "");
    EXPECT_TRUE (control->isBankChanged());
    EXPECT_EQ (bankFileOrder ("Rock"), (Strings { "p0", "p2" }));

    // Without a selected preset: only disarmed.
    controlParam ("DeleteEnable").setValue (1.0f);
    // Nothing is selected any more, so the armed press only disarms.
    press ("DeletePreset");
    EXPECT_EQ (controlParam ("DeleteEnable").getValue(), 0.0f);
    EXPECT_EQ (namesOf (bankNamed ("Rock")->getPresets()), (Strings { "p0", "p2" }));
}

TEST_F (PresetEditingTest, OverwriteKeepsNameAndPlaceAndQueuesNothing)
{
    makeShow ({ { "Rock", { "p0", "p1", "p2" } } });
    select (1);
    e.param ("Speed").setValue (77.0f);
    // Overwrite saves the engine's present state, here Speed 77, into the selected preset's own
    // file.
    press ("OverwrtPst");

    EXPECT_NE (readFile (folder + "/Rock/p1.prt").find ("nm=\"Speed\" v=\"77\""), std::string::npos);
    const CmPreset* p1 = bankNamed ("Rock")->getPreset (1);
    EXPECT_EQ (p1->getName(), "p1");
    EXPECT_TRUE (p1->isSelected());
    EXPECT_EQ (p1->getBank(), bankNamed ("Rock"));
    // The in-memory record is updated too; its first parameter is taken here as Speed.
    EXPECT_FLOAT_EQ (p1->getParamsRef().front().getValue(), 77.0f);
    // The same preset stays chosen, so nothing is queued and the bank order is unchanged.
    EXPECT_TRUE (takeQueued().empty());
    EXPECT_EQ (namesOf (bankNamed ("Rock")->getPresets()), (Strings { "p0", "p1", "p2" }));
    EXPECT_EQ (controlParam ("OverwrtPst").getValue(), 0.0f);

    // A save that fails keeps the file and says so.
    e.param ("Speed").setValue (5.0f);
    // The file contents before the refused write, which must survive it.
    const std::string before = readFile (folder + "/Rock/p1.prt");
    {
        velta::test::DiskRefusesWrites full;
        press ("OverwrtPst");
    }
    EXPECT_EQ (readFile (folder + "/Rock/p1.prt"), before);
    EXPECT_EQ (status(), "The preset 'p1' could not be saved.");
}

TEST_F (PresetEditingTest, RenamingAPresetMovesItsFileWithoutRewritingIt)
{
    makeShow ({ { "Rock", { "p0", "p1" } } });
    select (1);
    // The file contents before the rename; Speed is changed after this to show that the file is
    // moved, not saved anew.
    const std::string content = readFile (folder + "/Rock/p1.prt");
    e.param ("Speed").setValue (50.0f);  // the engine's present state is not what moves

    text ("EditPreset").setText ("Encore");
    EXPECT_FALSE (fileExists (folder + "/Rock/p1.prt"));
    EXPECT_EQ (readFile (folder + "/Rock/Encore.prt"), content);
    EXPECT_EQ (namesOf (bankNamed ("Rock")->getPresets()), (Strings { "p0", "Encore" }));
    EXPECT_EQ (control->getPresetParam().getItems(), (Strings { "p0", "Encore" }));
    // The bank.xml order keeps the renamed preset at its old place.
    EXPECT_EQ (bankFileOrder ("Rock"), (Strings { "p0", "Encore" }));
    EXPECT_EQ (text ("EditPreset").getText(), "Encore");
    EXPECT_EQ (status(), "");

    // Names that exist, in the bank or on disk, are refused.
    home.writeFile ("Presets/Rock/Stray.prt", "not listed");
    // "p0" is in the bank and "Stray" exists only on disk; each is refused and nothing moves.
    for (const char* name : { "p0", "Stray" })
    {
        clearStatus();
        text ("EditPreset").setText (name);
        EXPECT_EQ (status(), presetExists (name));
        EXPECT_EQ (namesOf (bankNamed ("Rock")->getPresets()), (Strings { "p0", "Encore" }));
        EXPECT_EQ (readFile (folder + "/Rock/Encore.prt"), content);
    }
    // The unlisted file is not overwritten by the refused rename.
    EXPECT_EQ (readFile (folder + "/Rock/Stray.prt"), "not listed");

    // A file gone from disk: the rename fails and says so.
    std::filesystem::remove (folder + "/Rock/Encore.prt");
    // With the file gone the rename on disk fails; the record keeps its old name and the message
    // names both.
    clearStatus();
    text ("EditPreset").setText ("Finale");
    EXPECT_EQ (status(), "The preset 'Encore' could not be renamed to 'Finale'.");
    EXPECT_EQ (namesOf (bankNamed ("Rock")->getPresets()), (Strings { "p0", "Encore" }));
}

//==============================================================================
// Order

TEST_F (PresetEditingTest, SortModeMovesTheSelectedPresetAndKeepsItChosen)
{
    makeShow ({ { "Rock", { "p0", "p1", "p2" } } });
    select (1);
    // Drains the choice queued by select so the later checks see only what Down adds.
    takeQueued();

    // Just below 1 sort mode is off, so Down chooses the next preset, "p2".
    controlParam ("SortMode").setValue (0.999f);  // not 1: no sort mode
    press ("Down");
    EXPECT_EQ (takeQueued(), (Strings { "p2" }));
    select (1);
    takeQueued();

    // With sort mode on, Down moves "p1" one place later instead: {p0,p1,p2} becomes {p0,p2,p1}
    // and the preset item follows it to 2.
    controlParam ("SortMode").setValue (1.0f);
    press ("Down");
    EXPECT_EQ (namesOf (bankNamed ("Rock")->getPresets()), (Strings { "p0", "p2", "p1" }));
    EXPECT_EQ (control->getPresetParam().getItems(), (Strings { "p0", "p2", "p1" }));
    EXPECT_EQ (presetItem(), 2);
    EXPECT_EQ (bankFileOrder ("Rock"), (Strings { "p0", "p2", "p1" }));
    // From the last place Down wraps it to the front, {p1,p0,p2}; Up from the front wraps it back
    // to the end.
    press ("Down");  // from the end to the front
    EXPECT_EQ (namesOf (bankNamed ("Rock")->getPresets()), (Strings { "p1", "p0", "p2" }));
    EXPECT_EQ (presetItem(), 0);
    press ("Up");  // from the front to the end
    EXPECT_EQ (namesOf (bankNamed ("Rock")->getPresets()), (Strings { "p0", "p2", "p1" }));
    EXPECT_TRUE (takeQueued().empty());  // still the same preset

    // Without a selected preset, Down is the next preset.
    for (CmPreset* p : e.root.getEnginePresets().getPresets())
        p->setSelected (false);
    // With nothing selected Down chooses normally and queues "p0", the first in the current order.
    press ("Down");
    EXPECT_EQ (takeQueued(), (Strings { "p0" }));
}

TEST_F (PresetEditingTest, MovingPresetsAndBanksRewritesTheirOrder)
{
    makeShow ({ { "A", { "a0", "a1", "a2", "a3" } }, { "B", { "b0" } }, { "C", { "c0" } } });
    select (0);
    // movePreset shifts the selected preset by an offset: "a0" from 0 by +2 gives {a1,a2,a0,a3},
    // then by −1 gives {a1,a0,a2,a3}.
    control->movePreset (2);
    EXPECT_EQ (bankFileOrder ("A"), (Strings { "a1", "a2", "a0", "a3" }));
    EXPECT_EQ (control->getPresetParam().getItems(), (Strings { "a1", "a2", "a0", "a3" }));
    control->movePreset (-1);
    EXPECT_EQ (bankFileOrder ("A"), (Strings { "a1", "a0", "a2", "a3" }));

    // "A" (order 0) to place 2, then back to the front.
    control->moveBank (2);
    EXPECT_EQ (engineBankNames(), (Strings { "B", "C", "A" }));
    EXPECT_EQ (control->getBankParam().getItems(), (Strings { "B", "C", "A" }));
    EXPECT_NE (readFile (folder + "/A/bank.xml").find ("BankOrder val=\"2\""), std::string::npos);

    // "Bank" keeps its item, which now names "B": moving that to its own place does nothing.
    EXPECT_EQ (control->getLastChosenBank(), bankNamed ("B"));
    // "B" is already at place 0, so nothing moves; choosing "A" (item 2) and moving it to 0
    // restores {A,B,C}.
    control->moveBank (0);
    EXPECT_EQ (engineBankNames(), (Strings { "B", "C", "A" }));
    control->loadBank (2);
    control->moveBank (0);
    EXPECT_EQ (engineBankNames(), (Strings { "A", "B", "C" }));
}
