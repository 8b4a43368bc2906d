/*
 * Checks how bank folders, preset files and bank.xml files are made, found, rewritten and removed
 * on disk, and how the engine's bank and preset records follow along. Each case runs in a
 * temporary home whose Presets folder is created and loaded in SetUp, so the engine knows its
 * banks folder from the start. makeBank writes a bank folder and preset files through the engine.
 * Cases that need records run loadBanks again afterwards to turn those files into records they can
 * look up with findBank. Hooks set through static calls are cleared at the end of the cases that
 * set them, so they do not reach later cases.
 */
#include "PresetStoreTestSupport.h"

#include "dmx/modules/LightingHooks.h"
#include "engine/graph/EngineHooks.h"
#include "presets/BankFile.h"
#include "presets/BankLoading.h"
#include "presets/BanksOnDisk.h"
#include "presets/PresetStoreHooks.h"
#include "presets/PresetText.h"
#include "presets/PresetXml.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace velta;
using velta::test::CodeRecorder;
using velta::test::entryNames;
using velta::test::readFile;

namespace
{
// An engine whose banks folder is <home>/Presets (empty at first, loaded through
// loadBanks like the plug-in's).
class BanksOnDisk : public velta::test::TempHomeTest
{
protected:
    // The folder must exist and be given to loadBanks before any case runs. A fresh engine has an
    // empty banks folder, and then it answers every path with "" and refuses every change, as
    // TouchesNoFileWhileTheBanksFolderIsUnknown shows.
    void SetUp() override
    {
        std::filesystem::create_directories (folder);
        loadBanks (e.root, folder);
    }

    // A bank folder with preset files written from the engine, then loaded again.
    void makeBank (const std::string& bank, const std::vector<std::string>& presets)
    {
        // ASSERT_TRUE inside this void helper returns only from the helper, not from the case, so
        // a failed step shows up later as missing records or files.
        ASSERT_TRUE (createBankFolder (e.root, bank));
        for (const auto& name : presets)
        {
            // Only files are written here; a caller that needs records runs loadBanks afterwards.
            CmPreset preset (name);
            preset.setAlgoName ("VELTA");
            // The file name is the preset name plus ".prt" inside the bank's folder, the same path
            // getPresetPath derives for a loaded record, e.g. <folder>/Rock/Intro.prt.
            ASSERT_TRUE (savePresetFile (e.root, preset, folder + "/" + bank + "/" + name + ".prt"));
        }
    }

    // Names come in the order the engine holds its banks, which sortBanks and deleteBank
    // rearrange.
    std::vector<std::string> bankNames() const { return velta::test::namesOf (e.root.getEnginePresets().getBanks()); }

    // home is a member of the base class, so it is built before this initializer reads its path.
    std::string folder = home.path() + "/Presets";
    velta::test::StoreEngine e;
};
} // namespace

TEST_F (BanksOnDisk, CreatesBankFoldersAndRefusesNamesThatAreNoFolderName)
{
    // A plain file called "Plain" makes that name taken even though it is no folder.
    home.writeFile ("Presets/Plain", "a file");
    std::filesystem::create_directories (folder + "/Old");

    struct Case
    {
        const char* name;
        bool created;
    };
    // Refused names are empty, ".", "..", a name already used by an entry of either kind, or
    // anything holding a slash, including "../Escaped", which would land in home.
    const Case cases[] = {
        { "New", true }, { "With space-1", true }, { "Old", false },  // something is there already
        { "Plain", false }, { "", false }, { ".", false }, { "..", false }, { "a/b", false },
        { "../Escaped", false }, { "a\\b", true },  // an ordinary character of a name here
    };
    for (const Case& c : cases)
        EXPECT_EQ (createBankFolder (e.root, c.name), c.created) << c.name;

    // Only the accepted names joined the two entries made above; no other entry was created.
    EXPECT_EQ (entryNames (folder), (std::vector<std::string> { "New", "Old", "Plain", "With space-1", "a\\b" }));
    // The escaping name made nothing beside the banks folder either.
    EXPECT_FALSE (std::filesystem::exists (home.path() + "/Escaped"));
}

TEST_F (BanksOnDisk, TouchesNoFileWhileTheBanksFolderIsUnknown)
{
    // This engine never went through loadBanks, so its banks folder is "".
    velta::test::StoreEngine fresh;
    CmPresetBank bank ("", "Rock");
    CmPreset preset ("Intro");
    preset.setBankName ("Rock");

    EXPECT_EQ (getBankPath (fresh.root, bank), "");
    EXPECT_EQ (getPresetPath (fresh.root, preset), "");
    EXPECT_FALSE (createBankFolder (fresh.root, "Rock"));
    EXPECT_FALSE (deleteBankFolder (fresh.root, bank));
    // With an empty banks folder, a joined path could turn into "/Rock" at the file system root;
    // this checks that nothing was made there.
    EXPECT_FALSE (std::filesystem::exists ("/Rock"));

    // Loading an empty folder text reads nothing and leaves no banks.
    loadBanks (fresh.root, "");
    EXPECT_TRUE (fresh.root.getEnginePresets().getBanks().empty());
    EXPECT_EQ (fresh.root.getEnginePresets().getBanksFolder(), "");
}

TEST_F (BanksOnDisk, PathsFollowTheNamesOfTheRecords)
{
    makeBank ("Rock", { "Intro" });
    // makeBank wrote files only; loadBanks turns them into records that findBank can find.
    loadBanks (e.root, folder);
    CmPresetBank* bank = findBank (e.root, "Rock");
    ASSERT_NE (bank, nullptr);
    CmPreset* intro = bank->getPreset (0);

    // The bank path is the banks folder joined with the record's name, and the preset path adds
    // the preset's name plus ".prt".
    EXPECT_EQ (getBankPath (e.root, *bank), folder + "/Rock");
    EXPECT_EQ (getPresetPath (e.root, *intro), folder + "/Rock/Intro.prt");

    // A rename takes the old path, renames the record, takes the new path and renames
    // the folder; the presets follow the bank's name.
    const std::string from = getBankPath (e.root, *bank);
    // The order matters: the old path is computed from the current name, so it must be taken
    // before the record is renamed.
    bank->setName ("Metal");
    const std::string to = getBankPath (e.root, *bank);
    ASSERT_EQ (std::rename (from.c_str(), to.c_str()), 0);
    // The preset keeps no path of its own; its path now runs through "Metal".
    EXPECT_EQ (getPresetPath (e.root, *intro), folder + "/Metal/Intro.prt");
    EXPECT_TRUE (std::filesystem::exists (getPresetPath (e.root, *intro)));

    // A preset name that would climb out of its bank's folder yields "" instead of a path.
    intro->setName ("../../x");
    EXPECT_EQ (getPresetPath (e.root, *intro), "");
}

TEST_F (BanksOnDisk, DeletesOnlyTheBanksOwnFolder)
{
    makeBank ("Rock", { "Intro", "Verse" });
    home.writeFile ("Outside/keep.prt", "x");
    // "Linked" is a symbolic link inside the banks folder that leads to a folder outside it
    // holding keep.prt.
    ASSERT_EQ (::symlink ((home.path() + "/Outside").c_str(), (folder + "/Linked").c_str()), 0);

    // The record is built by hand from its folder and name; deleteBankFolder needs no loadBanks
    // and removes the folder together with its two preset files.
    CmPresetBank rock (folder + "/Rock", "Rock");
    EXPECT_TRUE (deleteBankFolder (e.root, rock));
    EXPECT_FALSE (std::filesystem::exists (folder + "/Rock"));

    // A linked bank loses the link, never the files it leads to.
    CmPresetBank linked (folder + "/Linked", "Linked");
    EXPECT_TRUE (deleteBankFolder (e.root, linked));
    EXPECT_FALSE (std::filesystem::exists (folder + "/Linked"));
    EXPECT_TRUE (std::filesystem::exists (home.path() + "/Outside/keep.prt"));

    for (const char* name : { "", ".", "..", "../Outside", "Outside/..", "a\\b" })
    {
        // Each record points at the banks folder itself, with a name that leads nowhere deletable
        // inside it. Every one is refused, and neither the banks folder nor the outside file goes.
        CmPresetBank refused (folder, name);
        EXPECT_FALSE (deleteBankFolder (e.root, refused)) << name;
    }
    EXPECT_TRUE (std::filesystem::exists (home.path() + "/Outside/keep.prt"));
    EXPECT_TRUE (std::filesystem::exists (folder));

    // A bank whose folder is not on disk reports false.
    CmPresetBank missing (folder + "/Missing", "Missing");
    EXPECT_FALSE (deleteBankFolder (e.root, missing));
}

TEST_F (BanksOnDisk, SavesThePresetFileInTheFormatOfTheAlgorithmVersion)
{
    std::filesystem::create_directories (folder + "/Rock");
    const std::string path = folder + "/Rock/Intro.prt";
    // Engine Speed 2.5 differs from the preset's own 0.5, so each format shows which value it
    // writes.
    e.param ("Speed").setValue (2.5f);

    CmPreset preset ("Intro");
    preset.setAlgoName ("VELTA");
    preset.addParam ("Speed", 0.5f, 255, 255, -1);  // the text formats store these

    // With no algorithm version set, the file holds the XML written from the engine and the
    // preset, in toTextModeBytes form, and its last byte is zero.
    ASSERT_TRUE (savePresetFile (e.root, preset, path));
    const std::string xml = writePresetXml (e.root, preset);
    EXPECT_EQ (readFile (path), toTextModeBytes (xml));
    EXPECT_NE (readFile (path).find ("?>\r\r\n"), std::string::npos);  // each line end as the writer's text mode stores it
    EXPECT_EQ (readFile (path).back(), '\0');

    // Version 11 selects writePresetText11.
    e.root.setAlgorithmVersion (11);
    ASSERT_TRUE (savePresetFile (e.root, preset, path));
    EXPECT_EQ (readFile (path), toTextModeBytes (writePresetText11 (preset)));

    // Version 10 selects the block written by writePresetText.
    e.root.setAlgorithmVersion (10);
    ASSERT_TRUE (savePresetFile (e.root, preset, path));
    std::string block;
    ASSERT_TRUE (writePresetText (preset, block));
    EXPECT_EQ (readFile (path), toTextModeBytes (block));
    // The first 18 bytes are the count 1, the name, the preset's 0.5 (not the engine's 2.5) and a
    // byte 0xFF from a 255 passed to addParam, each ending in \r\n: 3 + 7 + 5 + 3 = 18.
    EXPECT_EQ (readFile (path).substr (0, 18), "1\r\nSpeed\r\n0.5\r\n\xff\r\n");

    // Too much for the oldest format's block: the save fails and the file stays.
    for (int i = 0; i < 700; ++i)
        preset.addParam ("Value " + std::to_string (i), 0.0f, 0, 1, 0);
    // The 700 extra parameters do not fit the oldest block, and savePresetFile fails without
    // touching the file written before.
    EXPECT_FALSE (savePresetFile (e.root, preset, path));
    EXPECT_EQ (readFile (path), toTextModeBytes (block));

    // An empty path fails too, and the listing shows no stray or half-written file left by any of
    // these saves.
    EXPECT_FALSE (savePresetFile (e.root, preset, ""));
    EXPECT_EQ (entryNames (folder + "/Rock"), (std::vector<std::string> { "Intro.prt" }));
}

TEST_F (BanksOnDisk, AFailedSaveLeavesTheOldFileWholeAndReportsFailure)
{
    std::filesystem::create_directories (folder + "/Rock");
    const std::string path = folder + "/Rock/Intro.prt";
    CmPreset preset ("Intro");
    preset.setAlgoName ("VELTA");
    ASSERT_TRUE (savePresetFile (e.root, preset, path));
    const std::string before = readFile (path);

    // The changed engine value makes the new content differ from the old, so a partial write would
    // be visible.
    e.param ("Speed").setValue (100.0f);
    {
        // DiskRefusesWrites lasts only for this block, so the later save to a missing folder fails
        // for its own reason.
        velta::test::DiskRefusesWrites full;
        EXPECT_FALSE (savePresetFile (e.root, preset, path));
    }
    // The old bytes survive the refused write whole, and no other file remains beside them.
    EXPECT_EQ (readFile (path), before);
    EXPECT_EQ (entryNames (folder + "/Rock"), (std::vector<std::string> { "Intro.prt" }));

    // A bank folder that does not exist makes the save fail.
    EXPECT_FALSE (savePresetFile (e.root, preset, folder + "/NoSuchBank/Intro.prt"));
}

TEST_F (BanksOnDisk, FilesPresetsInBanksAndMakesAMissingBankOnce)
{
    // The raw presets are handed to the engine by addPreset; the case never deletes them.
    auto* a = new CmPreset ("A");
    a->setBankName ("Fresh");
    auto* b = new CmPreset ("B");
    b->setBankName ("Fresh");
    addPreset (e.root, a);
    addPreset (e.root, b);

    // addPresetToBank reports true only when it had to create the bank record. b finds "Fresh"
    // already there and joins it, so it reports false.
    EXPECT_TRUE (addPresetToBank (e.root, a));
    EXPECT_FALSE (addPresetToBank (e.root, b));
    ASSERT_EQ (bankNames(), (std::vector<std::string> { "Fresh" }));

    CmPresetBank* bank = findBank (e.root, "Fresh");
    // The new record takes its folder from the banks folder and the bank name, and its order stays
    // unset until something numbers it.
    EXPECT_EQ (bank->getFolderPath(), folder + "/Fresh");
    EXPECT_EQ (bank->getOrder(), CmPresetBank::unsetOrder);
    EXPECT_EQ (bank->getPresets(), (std::vector<CmPreset*> { a, b }));
    EXPECT_EQ (a->getBank(), bank);
    EXPECT_FALSE (std::filesystem::exists (folder + "/Fresh"));  // no folder is made

    EXPECT_EQ (findBank (e.root, "Other"), nullptr);
    // A second record with the same name is added; findBank returns the one added last.
    auto* twin = new CmPresetBank (folder + "/Fresh", "Fresh");
    addBank (e.root, twin);
    EXPECT_EQ (findBank (e.root, "Fresh"), twin);  // the last of a name
}

TEST_F (BanksOnDisk, RemovingAPresetDropsItFromListsQueueAndCurrentChoice)
{
    makeBank ("Rock", { "A", "B" });
    loadBanks (e.root, folder);
    CmPresetBank* bank = findBank (e.root, "Rock");
    CmPreset* a = bank->getPreset (0);
    CmPreset* b = bank->getPreset (1);

    // a is both current and queued, with b queued after it, so removing a must reach the current
    // choice and the pending queue.
    e.root.applyPreset (a);
    e.root.queuePreset (a, false);
    e.root.queuePreset (b, false);
    ASSERT_EQ (e.root.getEnginePresets().getCurrentPreset(), a);

    // Removing a clears the current preset, drops a from the engine's and the bank's lists, and
    // leaves only b waiting.
    removePreset (e.root, a);
    EXPECT_EQ (e.root.getEnginePresets().getPresets(), (std::vector<CmPreset*> { b }));
    EXPECT_EQ (bank->getPresets(), (std::vector<CmPreset*> { b }));
    EXPECT_EQ (e.root.getEnginePresets().getCurrentPreset(), nullptr);
    EXPECT_EQ (e.root.getPendingPresets().size(), 1u);
    // Draining the queue applies b, which shows that its entry survived.
    e.root.drainPendingPresets();
    EXPECT_EQ (e.root.getEnginePresets().getCurrentPreset(), b);

    // A preset the list does not hold is left alone.
    CmPreset stranger ("S");
    // A preset the engine never held changes nothing, and removePreset touches records only, never
    // the file of A.
    removePreset (e.root, &stranger);
    EXPECT_EQ (e.root.getEnginePresets().getPresets(), (std::vector<CmPreset*> { b }));
    EXPECT_TRUE (std::filesystem::exists (folder + "/Rock/A.prt"));  // files are the caller's
}

TEST_F (BanksOnDisk, DeletingABankTakesItsFilesAndRenumbersTheRest)
{
    makeBank ("One", { "A" });
    makeBank ("Two", { "B", "C" });
    makeBank ("Three", {});
    loadBanks (e.root, folder);
    // With no orders set, the banks come back in name order: One, Three, Two.
    ASSERT_EQ (bankNames(), (std::vector<std::string> { "One", "Three", "Two" }));
    selectBank (e.root, findBank (e.root, "One"));
    e.root.applyPreset (findBank (e.root, "One")->getPreset (0));

    // deleteBank returns the number of banks left. One's folder and its preset go, and because One
    // was the current bank with its preset applied, both current choices are cleared.
    EXPECT_EQ (deleteBank (e.root, 0), 2);
    EXPECT_EQ (bankNames(), (std::vector<std::string> { "Three", "Two" }));
    EXPECT_FALSE (std::filesystem::exists (folder + "/One"));
    EXPECT_EQ (e.root.getEnginePresets().getNumPresets(), 2);
    EXPECT_EQ (e.root.getEnginePresets().getCurrentBank(), nullptr);
    EXPECT_EQ (e.root.getEnginePresets().getCurrentPreset(), nullptr);
    // The remaining banks are numbered again from 0, Three then Two, and Two's new order is
    // written into its bank.xml.
    EXPECT_EQ (findBank (e.root, "Two")->getOrder(), 1);
    EXPECT_NE (readFile (folder + "/Two/bank.xml").find ("<BankOrder val=\"1\"/>"), std::string::npos);

    // Indexes 5 and -1 lie outside the list and only return the count of 2.
    EXPECT_EQ (deleteBank (e.root, 5), 2);  // outside the list: nothing
    EXPECT_EQ (deleteBank (e.root, -1), 2);
    // Index 1 is Two, which leaves Three; index 0 then removes the last bank, so the lists and the
    // folder end empty.
    EXPECT_EQ (deleteBank (e.root, 1), 1);
    EXPECT_EQ (entryNames (folder), (std::vector<std::string> { "Three" }));
    EXPECT_EQ (deleteBank (e.root, 0), 0);
    EXPECT_TRUE (e.root.getEnginePresets().getBanks().empty());
    EXPECT_TRUE (e.root.getEnginePresets().getPresets().empty());
    EXPECT_TRUE (entryNames (folder).empty());
}

TEST_F (BanksOnDisk, SortingKeepsEqualOrdersInPlaceAndRewritesEveryBankFile)
{
    for (const char* name : { "A", "B", "C", "D" })
        makeBank (name, {});
    loadBanks (e.root, folder);
    auto& banks = e.root.getEnginePresets().getBanks();
    // Orders 5, 2, 5, 2 are given to A, B, C, D. A stable sort gives B and D (both 2, in their old
    // order), then A and C (both 5).
    banks[0]->setOrder (5);
    banks[1]->setOrder (2);
    banks[2]->setOrder (5);
    banks[3]->setOrder (2);

    // sortBanks returns the number of banks. Each bank then gets its position as its order, with
    // its bank.xml rewritten; banks is the engine's own list, so it shows the new order.
    EXPECT_EQ (sortBanks (e.root), 4);
    EXPECT_EQ (bankNames(), (std::vector<std::string> { "B", "D", "A", "C" }));
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (banks[(size_t) i]->getOrder(), i);
        EXPECT_NE (readFile (banks[(size_t) i]->getFolderPath() + "/bank.xml").find ("<BankOrder val=\"" + std::to_string (i) + "\"/>"),
                   std::string::npos);
    }
}

TEST_F (BanksOnDisk, DeletesThePresetFileOfTheBankThatHoldsIt)
{
    makeBank ("Rock", { "Intro" });
    loadBanks (e.root, folder);
    CmPreset* intro = findBank (e.root, "Rock")->getPreset (0);
    // The file is looked up through the bank record that holds the preset, so the preset's own
    // changed bank name does not move it.
    intro->setBankName ("Elsewhere");  // the bank record's name counts

    EXPECT_TRUE (deletePresetFile (e.root, *intro));
    EXPECT_FALSE (std::filesystem::exists (folder + "/Rock/Intro.prt"));
    // A second delete finds no file and reports false, and a preset in no bank has no file to
    // delete.
    EXPECT_FALSE (deletePresetFile (e.root, *intro));

    CmPreset loose ("Loose");
    EXPECT_FALSE (deletePresetFile (e.root, loose));
}

TEST_F (BanksOnDisk, SelectingABankMarksItAloneAndNotifies)
{
    makeBank ("A", {});
    makeBank ("B", {});
    loadBanks (e.root, folder);
    CodeRecorder recorder;
    e.root.addObserver (&recorder);

    // Selecting B after A leaves only B marked and current, and each selection sends one
    // presetApplied to the engine's observers.
    selectBank (e.root, findBank (e.root, "A"));
    selectBank (e.root, findBank (e.root, "B"));
    EXPECT_FALSE (findBank (e.root, "A")->isSelected());
    EXPECT_TRUE (findBank (e.root, "B")->isSelected());
    EXPECT_EQ (e.root.getEnginePresets().getCurrentBank(), findBank (e.root, "B"));
    EXPECT_EQ (recorder.codes, (std::vector<int> { Notification::presetApplied, Notification::presetApplied }));
    // The recorder is removed before it goes out of scope.
    e.root.removeObserver (&recorder);
}

TEST_F (BanksOnDisk, FindsTheLastPresetController)
{
    // With no predicate set, no module counts as a Preset Controller.
    EXPECT_EQ (getPresetControl (e.root), nullptr);
    // The predicate is set through a static call, so it is cleared at the end to keep it away from
    // later cases.
    EngineHooks::setIsPresetController ([] (const ADspModule& m) { return m.getName() == "Settings"; });
    EXPECT_EQ (getPresetControl (e.root), e.settings);
    EngineHooks::setIsPresetController (nullptr);
}

TEST_F (BanksOnDisk, TheLightingCoreKeepsTempoAndFadeTimesInTheBankFiles)
{
    makeBank ("Rock", {});
    loadBanks (e.root, folder);
    // The two lighting hooks cleared at the end are in place only after registerPresetStore.
    registerPresetStore();

    // With no bank selected, the tempo is dropped and the record keeps its 120.0 default.
    LightingHooks::storeBankTempo (e.root, 133.0);  // no current bank: nothing
    EXPECT_EQ (findBank (e.root, "Rock")->getTempo(), 120.0);

    selectBank (e.root, findBank (e.root, "Rock"));
    // Once Rock is current, the tempo goes to its record and is written into its bank.xml as
    // 133.0.
    LightingHooks::storeBankTempo (e.root, 133.0);
    EXPECT_EQ (findBank (e.root, "Rock")->getTempo(), 133.0);
    EXPECT_NE (readFile (folder + "/Rock/bank.xml").find ("<Tempo val=\"133.0\"/>"), std::string::npos);

    // The global fade controls write a bank's file through the other hook.
    findBank (e.root, "Rock")->setTempo (90.0);
    // writeBankFile writes the record as it stands now, so the 90.0 set directly on it reaches the
    // file.
    LightingHooks::writeBankFile (*findBank (e.root, "Rock"));
    EXPECT_NE (readFile (folder + "/Rock/bank.xml").find ("<Tempo val=\"90.0\"/>"), std::string::npos);
    LightingHooks::setStoreBankTempo (nullptr);
    LightingHooks::setWriteBankFile (nullptr);
}
