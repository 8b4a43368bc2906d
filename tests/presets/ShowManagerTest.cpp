// Shows: the show folders of the data folder, the current show in the registry store,
// choosing a show (its banks are loaded) and the host link's questions about banks and
// presets.

#include "ControllerTestSupport.h"

#include "platform/RegistryStore.h"
#include "presets/ShowManager.h"

#include <gtest/gtest.h>

using namespace velta;
using velta::test::CodeRecorder;
using velta::test::namesOf;

namespace
{
using Strings = std::vector<std::string>;

// The fixture works on the object that ShowManager::getInstance returns, so every fixture shares
// one instance. SetUp and TearDown both clear the current show name and attach or detach the
// fixture's engine, which keeps a show chosen in one test from carrying into the next.
class ShowManagerTest : public velta::test::ControllerTest
{
protected:
    // Every path below is built from data, so an empty data folder stops the test at once. folder,
    // which makeShow and loadBanks use, starts at the default show's bank folder. The directory is
    // created so the default show always has a folder to load.
    void SetUp() override
    {
        ControllerTest::SetUp();
        data = getUserDataFolder();
        ASSERT_FALSE (data.empty());
        folder = data + "/Presets";
        std::filesystem::create_directories (folder);
        // The manager can list banks and load shows only into an engine that it has been given
        // (see the last test).
        shows.setEngine (&e.root);
        // An empty name stands for the default show: saving it stores "Default Show".
        shows.setCurrentShowName ("");
    }

    void TearDown() override
    {
        // After this, the instance holds no pointer to this fixture's engine when the base
        // teardown runs.
        shows.forgetEngine (&e.root);
        shows.setCurrentShowName ("");
        ControllerTest::TearDown();
    }

    // A show folder with one bank of the given presets.
    void makeShowFolder (const std::string& show, const std::string& bank, const Strings& presets)
    {
        // makeShow writes into whatever folder names. Pointing folder at the show's folder and
        // then restoring it keeps later loadBanks (e.root, folder) calls on the default show's
        // Presets folder.
        const std::string saved = folder;
        folder = data + "/Shows/" + show;
        makeShow ({ { bank, presets } });
        folder = saved;
    }

    std::string storedShow() const
    {
        std::string value;
        // "(none)" marks a missing value, so a test can tell "nothing stored" apart from a stored
        // empty string.
        return RegistryStore (ShowManager::registryKey).getString ("CurrentShow", value) ? value : "(none)";
    }

    ShowManager& shows = ShowManager::getInstance();
    std::string data;
};
} // namespace

TEST_F (ShowManagerTest, WithoutAStoredShowTheDefaultShowUsesTheDataFoldersPresets)
{
    shows.restoreCurrentShow();
    EXPECT_EQ (shows.getCurrentShow(), "Default Show");
    EXPECT_EQ (storedShow(), "(none)");

    // Joined as they stand: the data folder's own "/" stays.
    ASSERT_EQ (data.back(), '/');
    // The folder is plain string joining. A data folder "X/" gives "X//Presets", and any other
    // show name goes under "X//Shows/".
    EXPECT_EQ (ShowManager::getBanksFolder ("Default Show"), data + "/Presets");
    EXPECT_EQ (ShowManager::getBanksFolder ("Tour"), data + "/Shows/Tour");
    // Empty, dot, dot-dot and slash-bearing names give an empty path rather than a folder outside
    // Shows.
    for (const char* refused : { "", ".", "..", "a/b", "../Presets" })
        EXPECT_EQ (ShowManager::getBanksFolder (refused), "") << refused;
}

TEST_F (ShowManagerTest, ShowsAreTheVisibleFoldersUnderShows)
{
    // Only visible directories count as shows: ".hidden" starts with a dot, and notes.txt is a
    // file.
    for (const char* name : { "Tour", "Club-2", ".hidden" })
        std::filesystem::create_directories (data + "/Shows/" + name);
    home.writeFile ("Documents/TORLEN/VELTA/Shows/notes.txt", "not a show");

    // indexOfShow searches the list that getShowNames last built, not the disk. It gives -1 before
    // any listing, and 1 afterwards because the list is sorted as { "Club-2", "Tour" }. The match
    // is case-sensitive.
    EXPECT_EQ (shows.indexOfShow ("Tour"), -1);  // not listed yet
    EXPECT_EQ (shows.getShowNames(), (Strings { "Club-2", "Tour" }));
    EXPECT_EQ (shows.indexOfShow ("Tour"), 1);
    EXPECT_EQ (shows.indexOfShow ("tour"), -1);
    EXPECT_EQ (shows.indexOfShow (".hidden"), -1);
}

TEST_F (ShowManagerTest, SelectingAListedShowLoadsItsBanksSavesItAndTellsItsObservers)
{
    makeShowFolder ("Tour", "Openers", { "o0", "o1" });
    // The default show's banks are loaded first, so choosing "Tour" is a real change of bank
    // folder.
    loadBanks (e.root, folder);
    CodeRecorder recorder;
    shows.addObserver (&recorder);

    EXPECT_TRUE (shows.selectShow ("Tour"));
    EXPECT_EQ (e.root.getEnginePresets().getBanksFolder(), data + "/Shows/Tour");
    EXPECT_EQ (engineBankNames(), (Strings { "Openers" }));
    EXPECT_EQ (control->getPresetParam().getItems(), (Strings { "o0", "o1" }));
    EXPECT_EQ (shows.getCurrentShow(), "Tour");
    EXPECT_EQ (storedShow(), "Tour");
    // The observer receives exactly one nameChanged, and no other code, for the switch.
    EXPECT_EQ (recorder.codes, (std::vector<int> { Notification::nameChanged }));

    // The current show again: nothing is loaded.
    const auto banksBefore = e.root.getEnginePresets().getBanks();
    // Choosing the current show again still returns true, but it reloads nothing and sends no
    // second notification.
    EXPECT_TRUE (shows.selectShow ("Tour"));
    EXPECT_EQ (e.root.getEnginePresets().getBanks(), banksBefore);
    EXPECT_EQ (recorder.codes.size(), 1u);

    // Back to the default show, which needs no listing.
    EXPECT_TRUE (shows.selectShow ("Default Show"));
    // Choosing the default show goes back to the Presets folder and stores its name even though no
    // listing was made.
    EXPECT_EQ (e.root.getEnginePresets().getBanksFolder(), data + "/Presets");
    EXPECT_EQ (storedShow(), "Default Show");
    shows.removeObserver (&recorder);
}

TEST_F (ShowManagerTest, TheDefaultShowIsCurrentUntilAnotherIsChosen)
{
    loadBanks (e.root, folder);
    const auto banksBefore = e.root.getEnginePresets().getBanks();
    // SetUp left the default show current, so this choice returns true without loading banks or
    // writing the store.
    EXPECT_TRUE (shows.selectShow ("Default Show"));
    EXPECT_EQ (storedShow(), "(none)");  // nothing to do, nothing saved
    EXPECT_EQ (e.root.getEnginePresets().getBanks(), banksBefore);
}

TEST_F (ShowManagerTest, ShowsThatAreNotThereAreRefusedWithNothingChanged)
{
    makeShowFolder ("Tour", "Openers", { "o0" });
    std::filesystem::create_directories (data + "/Shows/.hidden");
    loadBanks (e.root, folder);
    const auto banksBefore = e.root.getEnginePresets().getBanks();

    // Other letter case is another name; hidden and path-like names are no shows.
    for (const char* name : { "default show", "tour", "Missing", ".hidden", "../Presets", "", "Tour/.." })
    {
        // Each refusal returns false and leaves the loaded banks exactly as they were.
        EXPECT_FALSE (shows.selectShow (name)) << name;
        EXPECT_EQ (e.root.getEnginePresets().getBanks(), banksBefore) << name;
    }

    // Listed once, then deleted: the folder is listed again before choosing.
    EXPECT_EQ (shows.getShowNames(), (Strings { "Tour" }));
    std::filesystem::remove_all (data + "/Shows/Tour");
    // Before choosing, selectShow checks the disk again, so a name that is still in the last
    // listing but whose folder was deleted is refused.
    EXPECT_FALSE (shows.selectShow ("Tour"));
    EXPECT_EQ (e.root.getEnginePresets().getBanks(), banksBefore);
    EXPECT_EQ (shows.getCurrentShow(), "Default Show");
    EXPECT_EQ (storedShow(), "(none)");
}

TEST_F (ShowManagerTest, RestoringAcceptsOnlyAShowThatCanBeChosen)
{
    std::filesystem::create_directories (data + "/Shows/Tour");
    std::filesystem::create_directories (data + "/Shows/.hidden");
    home.writeFile ("Documents/TORLEN/VELTA/Shows/File", "x");

    struct Case
    {
        const char* stored;
        const char* current;
    };
    const Case cases[] = {
        { "Tour", "Tour" },
        { "Default Show", "Default Show" },
        { "Gone", "Default Show" },
        { "../Presets", "Default Show" },
        { "/etc", "Default Show" },
        { ".hidden", "Default Show" },
        { "File", "Default Show" },
        { "", "Default Show" },
    };
    for (const Case& c : cases)
    {
        // "Something" is set before each restore, so every case shows that restore wrote the
        // current name rather than leaving the old one.
        shows.setCurrentShowName ("Something");
        ASSERT_TRUE (RegistryStore (ShowManager::registryKey).setString ("CurrentShow", c.stored));
        // A stored name is taken only if selectShow would accept it; any other stored value falls
        // back to "Default Show".
        shows.restoreCurrentShow();
        EXPECT_EQ (shows.getCurrentShow(), c.current) << c.stored;
        EXPECT_EQ (storedShow(), c.stored);  // read, never rewritten
    }

    // The start-up: the restored show's folder is the one loaded.
    ASSERT_TRUE (RegistryStore (ShowManager::registryKey).setString ("CurrentShow", "Tour"));
    shows.restoreCurrentShow();
    // A restored show maps to its own folder under Shows, which is the folder a start-up would
    // load.
    EXPECT_EQ (ShowManager::getBanksFolder (shows.getCurrentShow()), data + "/Shows/Tour");
}

TEST_F (ShowManagerTest, WithoutAStoredValueTheCurrentShowStays)
{
    shows.setCurrentShowName ("Tour");
    // With no stored value, restore keeps the name that was already current.
    shows.restoreCurrentShow();
    EXPECT_EQ (shows.getCurrentShow(), "Tour");

    shows.saveCurrentShow();
    EXPECT_EQ (storedShow(), "Tour");
    shows.setCurrentShowName ("");
    shows.saveCurrentShow();
    // An empty current name is saved as "Default Show", never as an empty string.
    EXPECT_EQ (storedShow(), "Default Show");
}

TEST_F (ShowManagerTest, AnswersBankAndPresetNamesAndAppliesAPresetAtOnce)
{
    makeShow ({ { "Rock", { "Intro", "Verse" } }, { "Jazz", { "Blue" } } });

    // Bank names come in the bank order that makeShow gave, not sorted. Preset lookups need the
    // exact bank name.
    EXPECT_EQ (shows.getBankNames(), (Strings { "Rock", "Jazz" }));
    EXPECT_EQ (shows.getPresetNames ("Rock"), (Strings { "Intro", "Verse" }));
    EXPECT_TRUE (shows.getPresetNames ("rock").empty());
    EXPECT_TRUE (shows.getPresetNames ("Missing").empty());

    shows.loadPreset ("Rock", "Verse");
    EXPECT_EQ (currentPreset(), "Verse");
    EXPECT_FLOAT_EQ (e.param ("Speed").getValue(), 1.0f);
    // loadPreset applies the preset's values at once, leaving nothing queued.
    EXPECT_TRUE (takeQueued().empty());

    shows.loadPreset ("Missing", "Verse");
    // An unknown bank, or a preset name that is not in the given bank, leaves the current preset
    // unchanged.
    shows.loadPreset ("Jazz", "Verse");
    EXPECT_EQ (currentPreset(), "Verse");

    // Of two presets of one name, the first in the bank's order.
    auto* twin = new CmPreset ("Blue");
    twin->setBankName ("Jazz");
    addPresetToBank (e.root, twin);
    addPreset (e.root, twin);
    // The twin is added after the original "Blue", so the lookup stops at the earlier preset and
    // the twin never becomes current.
    shows.loadPreset ("Jazz", "Blue");
    EXPECT_NE (e.root.getEnginePresets().getCurrentPreset(), twin);
    EXPECT_EQ (currentPreset(), "Blue");
}

TEST_F (ShowManagerTest, WithoutAnEngineThereIsNothingToList)
{
    makeShowFolder ("Tour", "Openers", { "o0" });
    shows.forgetEngine (&e.root);
    EXPECT_EQ (shows.getEngine(), nullptr);

    EXPECT_TRUE (shows.getBankNames().empty());
    EXPECT_TRUE (shows.getPresetNames ("Openers").empty());
    // With no engine this call has nothing to act on and changes nothing that the test can see.
    shows.loadPreset ("Openers", "o0");

    // A show is still chosen and saved; there is no engine to load it into.
    EXPECT_TRUE (shows.selectShow ("Tour"));
    EXPECT_EQ (shows.getCurrentShow(), "Tour");
    EXPECT_EQ (storedShow(), "Tour");

    // Another engine going away leaves the current one alone.
    shows.setEngine (&e.root);
    velta::test::StoreEngine other;
    // forgetEngine clears the engine only when the pointer it is given is the attached one.
    shows.forgetEngine (&other.root);
    EXPECT_EQ (shows.getEngine(), &e.root);
}
