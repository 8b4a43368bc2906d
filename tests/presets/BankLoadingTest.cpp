/*
 * Tests how loadBanks turns a folder of bank folders into the engine's banks and presets. Covered:
 * which folders and files count and how names sort, how bank files order banks and presets, which
 * file formats each algorithm version reads, how unknown parameters are dropped, and that bad
 * files are skipped. Also covered: a load replaces the old lists, tells the preset controller and
 * the universe in order, and keeps presets valid for a thread walking the lists under the apply
 * guard. The fixture saves presets into <home>/Presets/<bank>; some tests build their own
 * StoreEngine with chosen parameters.
 */
#include "PresetStoreTestSupport.h"

#include "engine/files/TextNumbers.h"
#include "engine/presets/PendingPresetQueue.h"
#include "presets/BankFile.h"
#include "presets/BankLoading.h"
#include "presets/BanksOnDisk.h"
#include "presets/PresetControl.h"
#include "presets/PresetText.h"
#include "presets/PresetXml.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sys/stat.h>
#include <thread>

using namespace velta;
using velta::test::readFile;

namespace
{
// VELTA_FIXTURES comes from the build; the format cases read their files from its presets folder.
const std::string fixtures = std::string (VELTA_FIXTURES) + "/presets/";

using velta::test::namesOf;

// Lets a bank be passed directly by forwarding its preset list to the shared helper.
std::vector<std::string> namesOf (const CmPresetBank& bank) { return namesOf (bank.getPresets()); }

float valueOf (const CmPreset& preset, const std::string& name)
{
    for (const auto& p : preset.getParamsRef())
        if (p.getName() == name)
            return p.getValue();
    // -1 marks a name the preset lacks; no expected value in these tests is -1, so a missing
    // parameter always fails the comparison.
    return -1.0f;
}

class BankLoading : public velta::test::TempHomeTest
{
protected:
    // A preset file of the engine's present state (preset XML), named name.prt.
    void savePreset (const std::string& bank, const std::string& name, const std::string& algoName = "VELTA")
    {
        std::filesystem::create_directories (folder + "/" + bank);
        CmPreset preset (name);
        preset.setAlgoName (algoName);
        // An ASSERT inside a void helper ends only this helper on failure, not the calling test
        // body.
        ASSERT_TRUE (savePresetFile (e.root, preset, folder + "/" + bank + "/" + name + ".prt"));
    }

    // home belongs to the base fixture, which is built before this member, so its path is ready
    // here.
    std::string folder = home.path() + "/Presets";
    velta::test::StoreEngine e;
};
} // namespace

TEST_F (BankLoading, ListsVisibleSubFoldersWithoutRegardToCase)
{
    // Seven folders plus a loose file and a symlink to a folder elsewhere: the dot folder is left
    // out, the loose file is not a folder, and the link counts as one, giving seven names.
    for (const char* name : { "b", "A", "c", ".hidden", "Éclair", "ábc", "Zed" })
        std::filesystem::create_directories (folder + "/" + name);
    home.writeFile ("Presets/loose.prt", "");
    home.writeFile ("Elsewhere/keep", "");
    ASSERT_EQ (::symlink ((home.path() + "/Elsewhere").c_str(), (folder + "/Linked").c_str()), 0);

    // listSubFolders gives, for each entry, its name, its full path and the folder it was found
    // in, all checked in the loop.
    const auto folders = listSubFolders (BankFolderScan (e.root, folder, "prt"));
    std::vector<std::string> names;
    for (const auto& f : folders)
    {
        names.push_back (f.name);
        EXPECT_EQ (f.path, folder + "/" + f.name);
        EXPECT_EQ (f.folder, folder);
    }
    // Upper-cased character by character: "b" and "A" compare as "B" and "A". Letters
    // beyond ASCII follow the case rules of the host's locale, so only their place
    // after the ASCII ones is checked.
    ASSERT_EQ (names.size(), 7u);
    // Upper-cased, "Linked" compares as "LINKED", which falls between "C" and "ZED".
    EXPECT_EQ (std::vector<std::string> (names.begin(), names.begin() + 5),
               (std::vector<std::string> { "A", "b", "c", "Linked", "Zed" }));

    // Neither a missing folder nor an empty path raises an error; both simply give an empty list.
    EXPECT_TRUE (listSubFolders (BankFolderScan (e.root, home.path() + "/Missing", "prt")).empty());
    EXPECT_TRUE (listSubFolders (BankFolderScan (e.root, "", "prt")).empty());
}

TEST_F (BankLoading, MakesABankOfEveryVisibleFolderAndAPresetOfEveryPresetFile)
{
    savePreset ("b", "Verse");
    savePreset ("b", "intro");
    savePreset ("A", "Intro.live");
    savePreset ("A", ".quiet");
    savePreset ("A", "Foreign", "PLX Classic Multiband");
    savePreset (".hidden", "Secret");
    std::filesystem::create_directories (folder + "/c");
    std::filesystem::create_directories (folder + "/A/Folder.prt");
    home.writeFile ("Presets/A/notes.txt", "not a preset");
    home.writeFile ("Presets/A/Empty.prt", "");
    home.writeFile ("Presets/Loose.prt", "");

    // Expected outcome: files whose names start with a dot still load while a dot folder does not.
    // The other algorithm's preset, the folder named Folder.prt, the .txt file, the empty .prt and
    // the loose .prt are all skipped. The empty folder c still becomes a bank, which leaves four
    // presets in three banks.
    loadBanks (e.root, folder);
    const auto& store = e.root.getEnginePresets();
    ASSERT_EQ (namesOf (store.getBanks()), (std::vector<std::string> { "A", "b", "c" }));
    // A preset's name is its file name without the final .prt, so "Intro.live.prt" gives
    // "Intro.live"; ".quiet" sorts first because '.' comes before letters.
    EXPECT_EQ (namesOf (*store.getBanks()[0]), (std::vector<std::string> { ".quiet", "Intro.live" }));
    EXPECT_EQ (namesOf (*store.getBanks()[1]), (std::vector<std::string> { "intro", "Verse" }));
    EXPECT_TRUE (store.getBanks()[2]->getPresets().empty());

    EXPECT_EQ (store.getNumPresets(), 4);
    for (const auto* bank : store.getBanks())
    {
        EXPECT_EQ (bank->getFolderPath(), folder + "/" + bank->getName());
        for (const auto* p : bank->getPresets())
        {
            EXPECT_EQ (p->getBankName(), bank->getName());
            EXPECT_EQ (p->getBank(), bank);
        }
    }
    EXPECT_EQ (store.getBanksFolder(), folder);
    EXPECT_EQ (store.getPresetExtension(), "prt");

    // Numbered in memory; a load writes no bank file.
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (store.getBanks()[(size_t) i]->getOrder(), i);
        EXPECT_FALSE (std::filesystem::exists (store.getBanks()[(size_t) i]->getFolderPath() + "/bank.xml"));
    }
}

TEST_F (BankLoading, OrdersBanksAndPresetsAsTheirBankFilesSay)
{
    for (const char* name : { "One", "Two", "Three" })
        savePreset (name, "x");
    savePreset ("Two", "y");
    home.writeFile ("Presets/One/bank.xml", "<CmPresetBank><BankOrder val=\"7\"/></CmPresetBank>");
    home.writeFile ("Presets/Two/bank.xml",
                    "<CmPresetBank><Order><Preset name=\"y\" crossfade=\"2\"/></Order><Tempo val=\"90\"/><BankOrder val=\"7\"/></CmPresetBank>");
    home.writeFile ("Presets/Three/bank.xml", "<CmPresetBank><BankOrder val=\"1\"/></CmPresetBank>");

    // One and Two both claim order 7 and Three claims 1. Sorting by stored order gives Three
    // first, then One and Two in listing order.
    loadBanks (e.root, folder);
    const auto& banks = e.root.getEnginePresets().getBanks();
    ASSERT_EQ (namesOf (banks), (std::vector<std::string> { "Three", "One", "Two" }));  // equal orders keep the listing's order
    // Only y is listed in Two's file, so y comes first and the unlisted x follows.
    EXPECT_EQ (namesOf (*banks[2]), (std::vector<std::string> { "y", "x" }));
    EXPECT_EQ (banks[2]->getTempo(), 90.0);
    // After sorting, the banks are renumbered by position, so Two reports 2 in memory while its
    // file still says 7.
    EXPECT_EQ (banks[2]->getOrder(), 2);
    EXPECT_NE (readFile (folder + "/Two/bank.xml").find ("<BankOrder val=\"7\"/>"), std::string::npos);  // as it was
}

TEST_F (BankLoading, ReadsEveryFileFormatOfItsAlgorithmVersion)
{
    struct Case
    {
        const char* file;
        int version;
        bool loaded;
        const char* name;  // as read, before the scan names it after its file
        std::vector<std::pair<std::string, float>> values;
        int levelController;
    };
    // Each file is read at several algorithm versions. XML loads at 12 and 13 but not at 10 or 11,
    // the oldest text format loads at 3, 10 and 13, and the version-11 file loads only at 11. A
    // file of another algorithm is refused.
    const Case cases[] = {
        { "xml.prt", 13, true, "Ballad", { { "Speed", 0.75f }, { "Level", 12.5f } }, 188 },
        { "xml.prt", 12, true, "Ballad", { { "Speed", 0.75f }, { "Level", 12.5f } }, 188 },
        { "oldest.prt", 13, true, "Current", { { "Speed", 0.25f }, { "Level", 100.0f }, { "Smooth", 1.0f } }, 255 },  // not XML: the oldest format
        { "oldest.prt", 10, true, "Current", { { "Speed", 0.25f }, { "Level", 100.0f }, { "Smooth", 1.0f } }, 255 },
        { "oldest.prt", 3, true, "Current", { { "Speed", 0.25f }, { "Level", 100.0f }, { "Smooth", 1.0f } }, 255 },
        { "version11.prt", 11, true, "Old Song", { { "Speed", 0.5f }, { "Level", 64.0f } }, 'B' },
        { "version11.prt", 13, false, "", {}, 0 },  // its binary prefix is neither XML nor the oldest format
        { "xml.prt", 11, false, "", {}, 0 },
        { "xml.prt", 10, false, "", {}, 0 },
        { "other-algorithm.prt", 13, false, "", {}, 0 },
    };

    for (const Case& c : cases)
    {
        e.root.setAlgorithmVersion (c.version);
        const auto preset = readPresetFile (e.root, fixtures + c.file);
        ASSERT_EQ (preset != nullptr, c.loaded) << c.file << " " << c.version;
        if (! preset)
            continue;
        EXPECT_EQ (preset->getName(), c.name) << c.file;
        EXPECT_EQ (preset->getAlgoName(), "VELTA") << c.file;
        ASSERT_EQ (preset->getParamsRef().size(), c.values.size()) << c.file;
        for (const auto& [name, value] : c.values)
            EXPECT_EQ (valueOf (*preset, name), value) << c.file << " " << name;
        // Index 1 is the second stored parameter, "Level" in every file that loads, and its
        // controller is what the formats carry differently.
        EXPECT_EQ (preset->getParamsRef()[1].getMidiController(), c.levelController) << c.file;
    }

    e.root.setAlgorithmVersion (13);
    const auto xml = readPresetFile (e.root, fixtures + "xml.prt");
    EXPECT_EQ (xml->getParamsRef()[1].getMidiChannel(), 128);
    EXPECT_EQ (xml->getParamsRef()[1].getMidiNrpnNumber(), 300);
    // The module state is the text as read: each CR CR LF of the file is back to CR LF.
    EXPECT_NE (xml->getXmlState().find ("<Settings v=\"from file\"/>\r\n</VeltaPreset>\r\n"), std::string::npos);
    // Applying sends the module state to the settings module and the stored value to Level, both
    // checked next.
    e.root.applyPreset (xml.get());
    EXPECT_EQ (e.settings->stateRead, "from file");
    EXPECT_EQ (e.param ("Level").getStoredValue(), 12.5f);
    e.root.forgetPreset (xml.get());
}

TEST_F (BankLoading, PresetsHoldingValuesOfParametersTheAlgorithmNoLongerHasLoadWithTheValuesItHas)
{
    // Saved under an algorithm that published more: each file holds a value of every
    // parameter this engine publishes and one or 10,000 values of parameters it lacks,
    // before, among and after them, in each format (the oldest is one block of 5000
    // bytes: it holds what fits).
    struct Format
    {
        int version;
        std::vector<int> extras;
    };
    // The oldest format gets 250 unknown values instead of 10,000, since its fixed block could not
    // hold more.
    const Format formats[] = { { 13, { 1, 10000 } }, { 11, { 1, 10000 } }, { 10, { 1, 250 } } };

    for (const Format& format : formats)
    {
        // A separate engine for each format, built at that algorithm version; the values set here
        // are what every loaded preset must restore.
        velta::test::StoreEngine lit ({ "Speed", "Level" }, 8, format.version);
        lit.param ("Speed").setValue (42.0f);
        lit.param ("Level").setValue (7.0f);
        lit.universe->getChannelParam (2)->setValue (0.5f);
        std::vector<std::string> published;
        for (const ADspParam* p : *lit.root.getPublishedParams())
            published.push_back (p->getName());

        const std::string show = "Show " + std::to_string (format.version);
        for (int extra : format.extras)
        {
            CmPreset preset ("Extra " + std::to_string (extra));
            preset.setAlgoName ("VELTA");
            int nextUnknown = 0;
            // Adds unknown names up to a running total, so the three calls place extra/3 before,
            // up to 2*extra/3 in the middle, and the rest after. For 10,000 that is 3333, 3333 and
            // 3334; for 1 it is 0, 0 and 1, so the single unknown value goes last.
            const auto unknown = [&] (int upTo) {
                for (; nextUnknown < upTo; ++nextUnknown)
                    preset.addParam ("Strobe " + std::to_string (nextUnknown), 1.0f, 255, 255, -1);
            };
            unknown (extra / 3);
            for (size_t i = 0; i < published.size(); ++i)
            {
                preset.addParam (published[i], lit.param (published[i]).getStoredValue(), 255, 255, -1);
                // Halfway through the published list, the middle batch of unknown values goes in.
                if (i == published.size() / 2)
                    unknown (2 * extra / 3);
            }
            unknown (extra);
            ASSERT_GT (preset.getParamsRef().size(), lit.root.getPublishedParams()->size());

            std::string bytes;
            if (format.version == 13)
            {
                bytes = "<VeltaPreset name=\"" + preset.getName() + "\" algoname=\"VELTA\"><Params>";
                for (const auto& p : preset.getParamsRef())
                    bytes += "<Param nm=\"" + p.getName() + "\" v=\"" + formatGeneral (p.getValue()) + "\" cc=\"-1\" ch=\"-1\"/>";
                bytes += "</Params></VeltaPreset>";
                // The hand-built XML ends in a zero byte, which the reader must accept.
                bytes += '\0';
            }
            else if (format.version == 11)
            {
                bytes = writePresetText11 (preset);
            }
            else
            {
                ASSERT_TRUE (writePresetText (preset, bytes)) << extra;
            }
            // Written in text-mode bytes under <home>/Show N/Bank, the layout loadBanks reads as
            // one bank.
            home.writeFile (show + "/Bank/" + preset.getName() + ".prt", toTextModeBytes (bytes));
        }

        loadBanks (lit.root, home.path() + "/" + show);
        const auto& banks = lit.root.getEnginePresets().getBanks();
        ASSERT_EQ (banks.size(), 1u) << show;
        EXPECT_EQ (namesOf (*banks[0]), (std::vector<std::string> { "Extra 1", "Extra " + std::to_string (format.extras[1]) })) << show;
        for (CmPreset* preset : banks[0]->getPresets())
        {
            std::vector<std::string> names;
            for (const auto& p : preset->getParamsRef())
                names.push_back (p.getName());
            // Only the published names remain, in published order: every unknown value was dropped
            // on load.
            EXPECT_EQ (names, published) << show << ", " << preset->getName();

            // Zeroed before each apply, so the expected values can only come from the preset.
            lit.param ("Speed").setValue (0.0f);
            lit.param ("Level").setValue (0.0f);
            lit.universe->getChannelParam (2)->setValue (0.0f);
            lit.root.applyPreset (preset);
            EXPECT_EQ (lit.param ("Speed").getStoredValue(), 42.0f) << show;
            EXPECT_EQ (lit.param ("Level").getStoredValue(), 7.0f) << show;
            EXPECT_EQ (lit.universe->getChannelParam (2)->getStoredValue(), 0.5f) << show;
        }
    }
}

TEST_F (BankLoading, SkipsFilesThatAreNoPresetWithoutHangingOrGrowing)
{
    std::filesystem::create_directories (folder + "/Bank");
    home.writeFile ("Presets/Bank/Empty.prt", "");
    home.writeFile ("Presets/Bank/Short.prt", "VELTA");
    home.writeFile ("Presets/Bank/Binary.prt", std::string ("\0\xff\x01VELTA\n\0\0", 11));
    home.writeFile ("Presets/Bank/Huge count.prt", "2147483647\n" + std::string (1000, '\n') + "VELTA\n");
    // A named pipe and a link to /dev/zero: reading either one to its end would block or never
    // finish, so the loader must not.
    ASSERT_EQ (::mkfifo ((folder + "/Bank/Pipe.prt").c_str(), 0644), 0);
    ASSERT_EQ (::symlink ("/dev/zero", (folder + "/Bank/Zero.prt").c_str()), 0);

    // Just over the limit: refused by its size, though it would parse.
    CmPreset big ("Big");
    big.setAlgoName ("VELTA");
    std::string bytes = toTextModeBytes (writePresetXml (e.root, big));
    // Padding of maxPresetFileBytes spaces pushes the file past the limit, whatever the length of
    // the rest.
    bytes.insert (bytes.find ("<Params>"), std::string (maxPresetFileBytes, ' '));
    home.writeFile ("Presets/Bank/Big.prt", bytes);
    savePreset ("Bank", "Good");

    loadBanks (e.root, folder);
    const auto& banks = e.root.getEnginePresets().getBanks();
    ASSERT_EQ (banks.size(), 1u);
    // Of all these files, only the properly saved one becomes a preset.
    EXPECT_EQ (namesOf (*banks[0]), (std::vector<std::string> { "Good" }));
}

TEST_F (BankLoading, ReplacesEverythingTheEngineKnewAndClearsTheCurrentChoice)
{
    savePreset ("First", "A");
    loadBanks (e.root, folder);
    // A preset in the store but in no bank; the reload must drop it as well.
    e.root.getEnginePresets().addPreset (new CmPreset ("Factory"));  // no bank holds it
    CmPresetBank* first = e.root.getEnginePresets().getBanks()[0];
    selectBank (e.root, first);
    e.root.applyPreset (first->getPreset (0));
    // Leaves a current bank, a current preset and a queued preset, all of which the reload must
    // clear.
    e.root.queuePreset (first->getPreset (0), false);

    const std::string second = home.path() + "/Show";
    std::filesystem::create_directories (second + "/Second");
    loadBanks (e.root, second);

    const auto& store = e.root.getEnginePresets();
    EXPECT_EQ (namesOf (store.getBanks()), (std::vector<std::string> { "Second" }));
    EXPECT_TRUE (store.getPresets().empty());
    EXPECT_EQ (store.getCurrentPreset(), nullptr);
    EXPECT_EQ (store.getCurrentBank(), nullptr);
    EXPECT_TRUE (e.root.getPendingPresets().isEmpty());
    EXPECT_EQ (store.getBanksFolder(), second);
    e.root.drainPendingPresets();  // nothing left to apply

    // A missing folder gives no banks at all.
    loadBanks (e.root, home.path() + "/Missing");
    EXPECT_TRUE (store.getBanks().empty());
}

TEST_F (BankLoading, TellsThePresetControllerAndTheUniverseAfterwards)
{
    velta::test::StoreEngine lit ({ "Speed" }, 2);
    auto* control = static_cast<PresetControl*> (
        lit.root.addModule (std::make_unique<PresetControl> (PresetControl::typeId, PresetControl::defaultName, 44100.0, &lit.root)));
    std::filesystem::create_directories (folder + "/Bank");

    // Static because a local class cannot capture; engine is reset at each run to point at this
    // test's engine.
    static std::vector<std::string> calls;
    calls.clear();
    static CompoundModule* engine = nullptr;
    engine = &lit.root;
    struct Recorder : Observer
    {
        void update (Observable* source, int code) override
        {
            // The new lists are in place when the controller shows them.
            if (dynamic_cast<EnumParam*> (source) != nullptr && code == Notification::itemListChanged)
                calls.push_back ("banks " + std::to_string (engine->getEnginePresets().getBanks().size()));
            // The universe has read the show's patch file when it announces the change.
            if (auto* universe = dynamic_cast<DmxUniverse*> (source))
                calls.push_back ("code " + std::to_string (code) + " " + universe->getConfigPath());
        }
    } recorder;
    lit.universe->addObserver (&recorder);
    control->getBankParam().addObserver (&recorder);

    loadBanks (lit.root, folder);
    // The order matters: the controller hears of the new list with its one bank in place, and only
    // then does the universe report, having read DmxConfig.xml from the loaded folder.
    EXPECT_EQ (calls, (std::vector<std::string> { "banks 1", "code 17 " + folder + "/DmxConfig.xml" }));
    EXPECT_EQ (control->getBankList(), lit.root.getEnginePresets().getBanks());

    // No banks: the controller lets go of the old ones before they are freed.
    loadBanks (lit.root, "");
    EXPECT_TRUE (control->getBankList().empty());
    EXPECT_EQ (control->getBankParam().getNumItems(), 0);

    // Removed before recorder goes out of scope, so neither source keeps a pointer to it.
    control->getBankParam().removeObserver (&recorder);
    lit.universe->removeObserver (&recorder);
}

TEST_F (BankLoading, PresetsKeepValuesMidiAndUniverseStateThroughTheirFiles)
{
    velta::test::StoreEngine lit ({ "Speed" }, 8);
    lit.param ("Speed").setValue (42.0f);
    lit.param ("Speed").setMidiCc (5, 21);
    lit.universe->getChannelParam (3)->setValue (0.5f);
    lit.universe->setOscType (3, 2);
    lit.universe->setOscSpeed (3, 11);
    lit.universe->setInvert (5, 1);
    lit.settings->label->setText ("Kept in memory only", false);

    std::filesystem::create_directories (folder + "/Show");
    CmPreset named ("Look");
    named.setAlgoName ("VELTA");
    ASSERT_TRUE (savePresetFile (lit.root, named, folder + "/Show/Look.prt"));

    // Change everything, then load and apply the file again.
    lit.param ("Speed").setValue (1.0f);
    lit.param ("Speed").setMidiCc (255, 255);
    lit.universe->getChannelParam (3)->setValue (0.0f);
    // Reset as well, so the oscillator and invert values checked below can only come from the
    // file.
    lit.universe->resetChannels();
    lit.settings->label->setText ("changed", false);

    loadBanks (lit.root, folder);
    CmPreset* look = findBank (lit.root, "Show")->getPreset (0);
    ASSERT_NE (look, nullptr);
    EXPECT_EQ (look->getName(), "Look");
    lit.root.applyPreset (look);

    EXPECT_EQ (lit.param ("Speed").getStoredValue(), 42.0f);
    EXPECT_EQ (lit.param ("Speed").getMidiChannel(), 5);
    EXPECT_EQ (lit.param ("Speed").getMidiController(), 21);
    EXPECT_EQ (lit.universe->getChannelParam (3)->getStoredValue(), 0.5f);
    // The setters took 3 and 5 while the getters take 4 and 6: setOscType (3, 2) shows up as
    // getOscType (4).
    EXPECT_EQ (lit.universe->getOscType (4), 2);  // by channel number
    EXPECT_EQ (lit.universe->getOscSpeed (4), 11);
    EXPECT_EQ (lit.universe->getInvert (6), 1);
    EXPECT_EQ (lit.settings->label->getText(), "changed");  // files carry no texts

    // In memory the capture keeps the text as well.
    lit.settings->label->setText ("Stage left", false);
    // The in-memory capture includes the label text that a saved file leaves out.
    const auto captured = makeCurrentPreset (lit.root);
    lit.settings->label->setText ("changed", false);
    lit.root.applyPreset (captured.get());
    EXPECT_EQ (lit.settings->label->getText(), "Stage left");
    lit.root.forgetPreset (captured.get());
}

TEST_F (BankLoading, LoadsTwentyBanksOfFiftyPresets)
{
    velta::test::StoreEngine lit ({ "Speed", "Level" }, 16);
    for (int b = 0; b < 20; ++b)
    {
        for (int p = 0; p < 50; ++p)
        {
            // The bytes savePresetFile writes, without its wait for the disk each time.
            lit.param ("Speed").setValue (static_cast<float> (b * 50 + p) / 10.0f);
            CmPreset preset ("P" + std::to_string (p));
            preset.setAlgoName ("VELTA");
            home.writeFile ("Presets/Bank " + std::to_string (b) + "/P" + std::to_string (p) + ".prt",
                            toTextModeBytes (writePresetXml (lit.root, preset)));
        }
    }

    loadBanks (lit.root, folder);
    const auto& store = lit.root.getEnginePresets();
    ASSERT_EQ (store.getBanks().size(), 20u);
    EXPECT_EQ (store.getNumPresets(), 1000);
    // "Bank 10" sorts before "Bank 2", "P10" before "P2": names compare as text.
    EXPECT_EQ (store.getBanks()[2]->getName(), "Bank 10");
    // Sorted as text, the banks run Bank 0, Bank 1, Bank 10, so index 2 is Bank 10; its presets
    // run P0, P1, P10 in the same way.
    const CmPresetBank& bank10 = *store.getBanks()[2];
    EXPECT_EQ (bank10.getPreset (2)->getName(), "P10");
    EXPECT_EQ (valueOf (*bank10.getPreset (2), "Speed"), 51.0f);
    for (size_t i = 0; i < store.getBanks().size(); ++i)
        EXPECT_EQ (store.getBanks()[i]->getNumPresets(), 50);
}

TEST_F (BankLoading, TheAudioThreadSeesOldOrNewListsButNeverFreedPresets)
{
    // Two shows to switch between while another thread walks the lists under the
    // guard and queues what it finds, as autoplay does.
    const std::string showA = home.path() + "/A", showB = home.path() + "/B";
    for (const auto& show : { showA, showB })
        for (int b = 0; b < 3; ++b)
            for (int p = 0; p < 4; ++p)
            {
                std::filesystem::create_directories (show + "/Bank" + std::to_string (b));
                CmPreset preset ("P");
                preset.setAlgoName ("VELTA");
                ASSERT_TRUE (savePresetFile (e.root, preset, show + "/Bank" + std::to_string (b) + "/P" + std::to_string (p) + ".prt"));
            }
    loadBanks (e.root, showA);

    std::atomic<bool> stop { false };
    std::atomic<int> walks { 0 };
    // Walks the current lists under the apply guard, queuing a preset only if it still points to
    // the bank it was found in, and never more than 8 at once.
    std::thread autoplay ([&] {
        size_t next = 0;
        while (! stop.load())
        {
            e.root.getPresetApplyGuard().withLock ([&] {
                const auto& banks = e.root.getEnginePresets().getBanks();
                if (banks.empty())
                    return;
                CmPresetBank* bank = banks[next % banks.size()];
                // next % 4 matches the four presets per bank, so each index exists in both shows.
                if (CmPreset* preset = bank->getPreset (static_cast<int> (next % 4)))
                    if (preset->getBank() == bank && e.root.getPendingPresets().size() < 8)
                        e.root.getPresetApplyGuard().enqueue (preset);
            });
            ++next;
            walks.fetch_add (1);
        }
    });

    for (int i = 0; i < 20; ++i)
    {
        // Alternates between the shows, so each load replaces the other show's banks while the
        // walker may be running.
        loadBanks (e.root, i % 2 == 0 ? showB : showA);
        e.root.drainPendingPresets();  // applies only presets of the lists now in place
        // After each reload, every preset in the store must have a bank.
        for (CmPreset* p : e.root.getEnginePresets().getPresets())
            ASSERT_TRUE (p->getBank() != nullptr);
    }

    // Waits until the walker has run at least 100 times, for up to 10 seconds, before stopping it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    while (walks.load() < 100 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    stop = true;
    autoplay.join();
    EXPECT_GE (walks.load(), 100);
}

// The data folder the real-host session test hands the plug-ins: one bank of three
// hand-written presets of the shipped algorithm, each lighting one channel, in the order
// its bank file gives; the engine's list (the host's programs) keeps file-name order.
TEST_F (BankLoading, HostSessionDataFolderGivesOneBankOfThreePresets)
{
    // Copied into the temporary home, so the load never works on the fixture folder itself.
    std::filesystem::copy (std::string (VELTA_FIXTURES) + "/hostsession/Presets", folder,
                           std::filesystem::copy_options::recursive);
    loadBanks (e.root, folder);
    const auto& store = e.root.getEnginePresets();
    ASSERT_EQ (namesOf (store.getBanks()), (std::vector<std::string> { "Songs" }));
    EXPECT_EQ (namesOf (*store.getBanks()[0]), (std::vector<std::string> { "Intro", "Verse", "Chorus" }));
    EXPECT_EQ (namesOf (store.getPresets()), (std::vector<std::string> { "Chorus", "Intro", "Verse" }));
}
