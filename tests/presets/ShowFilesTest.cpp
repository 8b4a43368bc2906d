// What loading and editing a show does to the files on disk, with the data folder where
// the plug-in has it (under a temporary HOME): a load writes nothing, a file the load
// could not read is never lost, and no write, deletion or move follows a link out of
// the data folder.

#include "PresetStoreTestSupport.h"

#include "platform/Folders.h"
#include "presets/BankFile.h"
#include "presets/BankLoading.h"
#include "presets/BanksOnDisk.h"
#include "presets/PresetText.h"
#include "presets/PresetXml.h"
#include "presets/ShowManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

using namespace velta;
using velta::test::namesOf;
using velta::test::readFile;

namespace
{
using Strings = std::vector<std::string>;

const auto snapshot = velta::test::snapshotFolder;

class ShowFiles : public velta::test::TempHomeTest
{
protected:
    // The bytes of a preset file of the engine, named name, as savePresetFile writes them.
    std::string presetBytes (const std::string& name)
    {
        CmPreset preset (name);
        preset.setAlgoName ("VELTA");
        return toTextModeBytes (writePresetXml (e.root, preset));
    }

    // Writes a preset file anywhere (also where the store itself would refuse to write);
    // the preset takes its name from the file's.
    void putPreset (const std::string& bankFolder, const std::string& name)
    {
        std::filesystem::create_directories (bankFolder);
        std::ofstream (bankFolder + "/" + name + ".prt", std::ios::binary) << presetBytes ("Saved");
    }

    void putFile (const std::string& path, const std::string& bytes)
    {
        std::filesystem::create_directories (std::filesystem::path (path).parent_path());
        std::ofstream (path, std::ios::binary) << bytes;
    }

    void link (const std::string& target, const std::string& at)
    {
        std::filesystem::create_directories (std::filesystem::path (at).parent_path());
        ASSERT_EQ (::symlink (target.c_str(), at.c_str()), 0) << at;
    }

    // The engine's bank of that name; a test without it fails here.
    CmPresetBank& bank (const std::string& name) const
    {
        if (CmPresetBank* found = findBank (e.root, name))
            return *found;
        throw std::runtime_error ("no bank " + name);
    }

    Strings presetsOf (const std::string& name) const { return namesOf (bank (name).getPresets()); }

    // The data folder and the default show's banks folder, as the plug-in builds them.
    std::string data = getUserDataFolder();
    std::string banks = ShowManager::getBanksFolder (ShowManager::defaultShow);
    std::string outside = home.path() + "/Outside";
    // Five published parameters, "Crossfade" among them.
    velta::test::StoreEngine e { { "Speed", "Crossfade" } };
};

std::string bankFile (const Strings& order, const std::string& tempo = "120.0", const std::string& bankOrder = "0")
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<CmPresetBank>\n  <Order>\n";
    for (const auto& name : order)
        text += "    <Preset name=\"" + name + "\" crossfade=\"3.5\"/>\n";
    return text + "  </Order>\n  <Tempo val=\"" + tempo + "\"/>\n  <BankOrder val=\"" + bankOrder + "\"/>\n</CmPresetBank>\n";
}
} // namespace

TEST_F (ShowFiles, LoadingAShowWritesNothing)
{
    // Bank files in every state: in order, numbered oddly, missing, refused, and a
    // preset caught half-written.
    putPreset (banks + "/Kept", "B");
    putPreset (banks + "/Kept", "A");
    putFile (banks + "/Kept/bank.xml", bankFile ({ "B", "A" }, "97.0", "7"));
    putPreset (banks + "/NoFile", "X");
    putPreset (banks + "/Refused", "R");
    putFile (banks + "/Refused/bank.xml", "<CmPresetBank><!DOCTYPE x><Tempo val=\"90\"/></CmPresetBank>");
    putPreset (banks + "/Half", "Whole");
    putFile (banks + "/Half/Torn.prt", presetBytes ("Torn").substr (0, 300));
    putFile (banks + "/Half/bank.xml", bankFile ({ "Torn", "Whole" }));
    putFile (banks + "/DmxConfig.xml", "<DmxUniverse><DmxPatches/></DmxUniverse>");

    const auto before = snapshot (data);
    loadBanks (e.root, banks);
    EXPECT_EQ (namesOf (e.root.getEnginePresets().getBanks()), (Strings { "Half", "NoFile", "Refused", "Kept" }));
    EXPECT_EQ (bank ("Kept").getTempo(), 97.0);
    EXPECT_EQ (presetsOf ("Kept"), (Strings { "B", "A" }));
    EXPECT_EQ (snapshot (data), before);
}

TEST_F (ShowFiles, ARefusedBankFileIsKeptAsideByTheNextChangeAndNeverOverwritten)
{
    // Each refused by the checked reader: an entity, a Latin-1 byte in a comment, a
    // document type.
    const std::string refused[] = {
        "<CmPresetBank><Order><Preset name=\"Caf&eacute;\"/></Order><Tempo val=\"93.0\"/></CmPresetBank>",
        "<CmPresetBank><!-- caf\xE9 --><Tempo val=\"94.0\"/></CmPresetBank>",
        "<!DOCTYPE CmPresetBank><CmPresetBank><Tempo val=\"95.0\"/></CmPresetBank>",
    };
    putPreset (banks + "/Rock", "A");
    putPreset (banks + "/Rock", "B");

    for (size_t i = 0; i < std::size (refused); ++i)
    {
        SCOPED_TRACE (i);
        putFile (banks + "/Rock/bank.xml", refused[i]);
        loadBanks (e.root, banks);
        EXPECT_EQ (bank ("Rock").getTempo(), 120.0);  // read with defaults
        EXPECT_EQ (readFile (banks + "/Rock/bank.xml"), refused[i]);

        // A change of the user's writes the bank file: the refused one moves aside first,
        // numbered after those kept before.
        bank ("Rock").setTempo (100.0 + (double) i);
        ASSERT_TRUE (writeBankXml (bank ("Rock")));
        EXPECT_NE (readFile (banks + "/Rock/bank.xml").find ("<Tempo val=\"" + std::to_string (100 + i) + ".0\"/>"), std::string::npos);
        for (size_t k = 0; k <= i; ++k)
            EXPECT_EQ (readFile (banks + "/Rock/bank.xml.unreadable" + (k == 0 ? std::string() : "." + std::to_string (k + 1))), refused[k]);
    }

    // Read, the file is no longer kept aside again.
    loadBanks (e.root, banks);
    bank ("Rock").setTempo (80.0);
    ASSERT_TRUE (writeBankXml (bank ("Rock")));
    EXPECT_FALSE (std::filesystem::exists (banks + "/Rock/bank.xml.unreadable.4"));
}

TEST_F (ShowFiles, APresetThatDidNotLoadKeepsItsPlaceAndCrossfadeInTheBankFile)
{
    const auto crossfadeOf = [] (const CmPreset& preset) {
        for (const auto& p : preset.getParamsRef())
            if (p.getName() == "Crossfade")
                return p.getValue();
        return -1.0f;
    };

    putPreset (banks + "/Rock", "A");
    putPreset (banks + "/Rock", "B");
    putPreset (banks + "/Rock", "C");
    putFile (banks + "/Rock/Torn.prt", presetBytes ("Torn").substr (0, 300));  // caught half-written
    putFile (banks + "/Rock/bank.xml",
             "<CmPresetBank><Order><Preset name=\"C\" crossfade=\"1.0\"/><Preset name=\"Torn\" crossfade=\"4.5\"/>"
             "<Preset name=\"Gone\" crossfade=\"9.0\"/><Preset name=\"A\" crossfade=\"2.0\"/></Order>"
             "<Tempo val=\"88.0\"/><BankOrder val=\"0\"/></CmPresetBank>");

    loadBanks (e.root, banks);
    EXPECT_EQ (presetsOf ("Rock"), (Strings { "C", "A", "B" }));

    // The user moves a preset: the torn one keeps its entry, the one whose file is gone
    // does not.
    bank ("Rock").getPreset (2)->setSelected (true);
    bank ("Rock").moveSelectedPresetUp();
    ASSERT_TRUE (writeBankXml (bank ("Rock")));
    const std::string written = readFile (banks + "/Rock/bank.xml");
    EXPECT_NE (written.find ("<Preset name=\"C\" crossfade=\"1.0\"/>\r\n    <Preset name=\"Torn\" crossfade=\"4.5\"/>\r\n"
                             "    <Preset name=\"B\" crossfade=\"0.0\"/>\r\n    <Preset name=\"A\" crossfade=\"2.0\"/>\r\n"),
               std::string::npos)
        << written;
    EXPECT_EQ (written.find ("Gone"), std::string::npos);
    EXPECT_NE (written.find ("<Tempo val=\"88.0\"/>"), std::string::npos);

    // Mended, it comes back at its place with its crossfade.
    putPreset (banks + "/Rock", "Torn");
    loadBanks (e.root, banks);
    EXPECT_EQ (presetsOf ("Rock"), (Strings { "C", "Torn", "B", "A" }));
    EXPECT_EQ (crossfadeOf (*bank ("Rock").getPreset (1)), 4.5f);
}

TEST_F (ShowFiles, NamesThatAreNoValidUtf8ReadBackFromEveryFileTheStoreWrites)
{
    // A surrogate and a code point above U+10FFFF, as file names may hold them.
    const Strings odd = { "Lead \xED\xA0\x80", "\xF4\x90\x80\x80 Strobe", "Plain" };
    for (const auto& name : odd)
        putPreset (banks + "/Odd", name);
    putFile (banks + "/Odd/bank.xml", bankFile ({ "Plain" }, "133.0"));

    loadBanks (e.root, banks);
    ASSERT_EQ (bank ("Odd").getNumPresets(), 3);

    // The user moves a preset and saves another: both files must read back.
    const Strings order = presetsOf ("Odd");
    const Strings moved = { order[1], order[0], order[2] };
    bank ("Odd").getPreset (0)->setSelected (true);
    bank ("Odd").moveSelectedPresetDown();
    ASSERT_TRUE (writeBankXml (bank ("Odd")));
    for (CmPreset* preset : bank ("Odd").getPresets())
        ASSERT_TRUE (savePresetFile (e.root, *preset, getPresetPath (e.root, *preset)));

    loadBanks (e.root, banks);
    EXPECT_EQ (presetsOf ("Odd"), moved);
    EXPECT_EQ (bank ("Odd").getTempo(), 133.0);
    for (const auto& name : odd)
        EXPECT_NE (readPresetFile (e.root, banks + "/Odd/" + name + ".prt"), nullptr) << name;
}

TEST_F (ShowFiles, FileNamesTheStoreCannotUseAreNoPresetsAndBackslashesAreOrdinaryCharacters)
{
    putFile (banks + "/Rock/.prt", presetBytes (""));
    putPreset (banks + "/Rock", "Intro");
    putPreset (banks + "/Back\\slash", "A\\B");

    loadBanks (e.root, banks);
    EXPECT_EQ (namesOf (e.root.getEnginePresets().getBanks()), (Strings { "Back\\slash", "Rock" }));
    EXPECT_EQ (presetsOf ("Rock"), (Strings { "Intro" }));
    EXPECT_EQ (presetsOf ("Back\\slash"), (Strings { "A\\B" }));

    // The bank with a backslash is as usable as any.
    CmPreset* preset = bank ("Back\\slash").getPreset (0);
    EXPECT_EQ (getPresetPath (e.root, *preset), banks + "/Back\\slash/A\\B.prt");
    EXPECT_TRUE (savePresetFile (e.root, *preset, getPresetPath (e.root, *preset)));
    EXPECT_TRUE (writeBankXml (bank ("Back\\slash")));
    EXPECT_TRUE (std::filesystem::exists (banks + "/Back\\slash/bank.xml"));
}

TEST_F (ShowFiles, APresetNamedAsLongAsTheFileSystemAllowsCanBeSaved)
{
    std::filesystem::create_directories (banks + "/Rock");
    loadBanks (e.root, banks);
    for (const size_t length : { 244u, 248u, 251u })  // file names of up to 255 bytes
    {
        SCOPED_TRACE (length);
        CmPreset preset (std::string (length, 'p'));
        preset.setAlgoName ("VELTA");
        preset.setBankName ("Rock");
        ASSERT_TRUE (savePresetFile (e.root, preset, getPresetPath (e.root, preset)));
    }
    loadBanks (e.root, banks);
    EXPECT_EQ (bank ("Rock").getNumPresets(), 3);
}

//==============================================================================
// Links.

TEST_F (ShowFiles, DeletingALinkedBankTakesTheLinkAndLeavesWhatItLeadsTo)
{
    for (const std::string& to : { outside + "/Linked", data + "Shared/Linked" })  // out of the data folder, and inside it
    {
        SCOPED_TRACE (to);
        putPreset (to, "Keep 1");
        putPreset (to, "Keep 2");
        putFile (to + "/bank.xml", bankFile ({ "Keep 2", "Keep 1" }));
        link (to, banks + "/Linked");
        putPreset (banks + "/Own", "Mine");
        loadBanks (e.root, banks);
        ASSERT_EQ (presetsOf ("Linked"), (Strings { "Keep 2", "Keep 1" }));
        const auto there = snapshot (to);

        deleteBank (e.root, 0);
        EXPECT_EQ (namesOf (e.root.getEnginePresets().getBanks()), (Strings { "Own" }));
        EXPECT_FALSE (std::filesystem::exists (std::filesystem::symlink_status (banks + "/Linked")));
        EXPECT_EQ (snapshot (to), there);
    }
}

TEST_F (ShowFiles, LoadingThroughLinksWritesNothingAnywhere)
{
    // A bank file that is a link to a file outside, a bank folder that is a link to a
    // folder outside, and a show folder that is a link to a home-like folder.
    putPreset (banks + "/Rock", "A");
    putFile (outside + "/notes.txt", "the user's own notes");
    link (outside + "/notes.txt", banks + "/Rock/bank.xml");
    putPreset (outside + "/Bank", "B");
    link (outside + "/Bank", banks + "/Jazz");
    for (const char* sub : { "Music", "Pictures", "Projects" })
        putFile (outside + "/Home/" + sub + "/keep", sub);
    link (outside + "/Home", data + "Shows/Home");

    const auto inside = snapshot (data);
    const auto there = snapshot (outside);
    loadBanks (e.root, banks);
    EXPECT_EQ (presetsOf ("Rock"), (Strings { "A" }));
    EXPECT_EQ (presetsOf ("Jazz"), (Strings { "B" }));

    ShowManager& shows = ShowManager::getInstance();
    shows.setEngine (&e.root);
    shows.setCurrentShowName ({});
    ASSERT_TRUE (shows.selectShow ("Home"));
    EXPECT_EQ (namesOf (e.root.getEnginePresets().getBanks()), (Strings { "Music", "Pictures", "Projects" }));
    shows.forgetEngine (&e.root);
    shows.setCurrentShowName ({});

    EXPECT_EQ (snapshot (outside), there);
    EXPECT_EQ (snapshot (data), inside);
}

TEST_F (ShowFiles, NoWriteFollowsALinkOutOfTheDataFolder)
{
    putPreset (banks + "/Rock", "A");
    putFile (outside + "/bank.xml", bankFile ({ "A" }));
    link (outside + "/bank.xml", banks + "/Rock/bank.xml");
    putPreset (banks + "/Notes", "N");
    putFile (outside + "/notes.txt", "the user's own notes");
    link (outside + "/notes.txt", banks + "/Notes/bank.xml");
    putPreset (outside + "/Bank", "B");
    link (outside + "/Bank", banks + "/Jazz");
    putPreset (outside + "/Show/Bank", "C");
    link (outside + "/Show", data + "Shows/Linked");
    putPreset (data + "Shared", "D");
    putFile (data + "Shared/bank.xml", bankFile ({ "D" }));
    link (data + "Shared/bank.xml", banks + "/Inner/bank.xml");
    putPreset (banks + "/Inner", "D");
    const auto there = snapshot (outside);

    loadBanks (e.root, banks);
    bank ("Rock").setTempo (99.0);
    EXPECT_FALSE (writeBankXml (bank ("Rock")));
    CmPreset* b = bank ("Jazz").getPreset (0);
    EXPECT_FALSE (savePresetFile (e.root, *b, getPresetPath (e.root, *b)));
    EXPECT_FALSE (writeBankXml (bank ("Jazz")));
    EXPECT_FALSE (deletePresetFile (e.root, *b));
    EXPECT_FALSE (renamePreset (e.root, *b, "Renamed"));

    // The link itself is in the data folder: it may move and go, alone.
    EXPECT_TRUE (renameBank (e.root, bank ("Jazz"), "Moved"));
    EXPECT_TRUE (std::filesystem::is_symlink (banks + "/Moved"));
    EXPECT_TRUE (deleteBankFolder (e.root, bank ("Moved")));

    // A bank file that reads as no bank file (a link to the user's notes) moves aside as
    // the link it is; the new file is the bank's own.
    EXPECT_TRUE (writeBankXml (bank ("Notes")));
    EXPECT_TRUE (std::filesystem::is_symlink (banks + "/Notes/bank.xml.unreadable"));
    EXPECT_FALSE (std::filesystem::is_symlink (banks + "/Notes/bank.xml"));

    // A link inside the data folder to a file inside it is followed.
    bank ("Inner").setTempo (111.0);
    EXPECT_TRUE (writeBankXml (bank ("Inner")));
    EXPECT_TRUE (std::filesystem::is_symlink (banks + "/Inner/bank.xml"));
    EXPECT_NE (readFile (data + "Shared/bank.xml").find ("<Tempo val=\"111.0\"/>"), std::string::npos);

    // A linked show: nothing is made or written in it.
    loadBanks (e.root, data + "Shows/Linked");
    EXPECT_FALSE (createBankFolder (e.root, "New"));
    CmPreset* c = bank ("Bank").getPreset (0);
    EXPECT_FALSE (savePresetFile (e.root, *c, getPresetPath (e.root, *c)));
    EXPECT_FALSE (writeBankXml (bank ("Bank")));
    EXPECT_EQ (deleteBank (e.root, 0), 0);  // the records go, the files stay

    EXPECT_EQ (snapshot (outside), there);
}

//==============================================================================
// Size.

TEST_F (ShowFiles, PresetFilesAreBoundedEachAndInAll)
{
    const std::string folder = banks + "/Rock";

    // The oldest format up to its block only. No preset holds more values than the engine
    // has parameters (5 published here): a name given again keeps one value.
    const auto oldest = [] (int values, size_t padTo) {
        std::string text = std::to_string (values) + "\n";
        for (int i = 0; i < values; ++i)
            text += "Speed\n1\n\xFF\n";
        text += "VELTA\n";
        text.resize (std::max (text.size(), padTo), '\0');
        return toTextModeBytes (text);
    };
    const auto xml = [this] (int values) {
        std::string text = "<VeltaPreset name=\"x\" algoname=\"VELTA\"><Params>";
        for (int i = 0; i < values; ++i)
            text += "<Param nm=\"Speed\" v=\"1\" cc=\"-1\" nrpn=\"-1\" ch=\"0\"/>";
        return text + "</Params></VeltaPreset>";
    };
    // A count of values, each an empty name, value and controller line.
    const std::string lineEnds = "349000\n" + std::string (3 * 349000, '\n') + "VELTA\n";
    struct Case
    {
        const char* name;
        std::string bytes;
        bool loads;
    };
    const Case cases[] = {
        { "block", oldest (5, 5000), true },
        { "past the block", oldest (2, 5001), false },
        { "line ends", lineEnds, false },
        { "six old values", oldest (6, 5000), true },
        { "five values", xml (5), true },
        { "six values", xml (6), true },
    };
    for (const Case& c : cases)
        putFile (folder + "/" + c.name + ".prt", c.bytes);

    loadBanks (e.root, banks);
    Strings expected;
    for (const Case& c : cases)
        if (c.loads)
            expected.push_back (c.name);
    std::sort (expected.begin(), expected.end());
    EXPECT_EQ (presetsOf ("Rock"), expected);
    for (const CmPreset* preset : bank ("Rock").getPresets())
        EXPECT_EQ (preset->getParamsRef().size(), 1u) << preset->getName();

    // A show's presets load up to a bound in all: files of 15 MiB (mostly zero bytes,
    // which end the text) pass one by one but not all together.
    std::filesystem::remove_all (folder);
    const std::string small = presetBytes ("x");
    const size_t big = 15u << 20;
    for (int i = 0; i < 9; ++i)
    {
        const std::string path = folder + "/Big " + std::to_string (i) + ".prt";
        putFile (path, small);
        std::filesystem::resize_file (path, big);
    }
    loadBanks (e.root, banks);
    EXPECT_EQ (bank ("Rock").getNumPresets(), static_cast<int> (maxShowPresetBytes / big));
}
