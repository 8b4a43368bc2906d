// The macro API's bank and preset functions over real banks on disk, read and written by
// the preset store, with a stand-in for the engine's Preset Controller.

#include "MacroTestSupport.h"

#include "dmx/LightingEngineSupport.h"
#include "engine/graph/EngineHooks.h"
#include "engine/presets/CmPresetBank.h"
#include "presets/BankLoading.h"
#include "presets/BanksOnDisk.h"
#include "presets/PresetXml.h"
#include "scripting/PresetControllerSeam.h"

#include <sys/resource.h>

#include <csignal>

namespace velta::test
{

namespace
{
// Chooses banks and presets as the Preset Controller does: a bank choice selects that
// bank only, a preset choice applies the current bank's preset (at once once asked to,
// otherwise through the engine's queue).
class StandInController : public ADspModule
{
public:
    explicit StandInController (CompoundModule& root) : ADspModule (9981, "Preset Controller", 44100.0, &root, 0, 1), engine (root) {}

    std::vector<CmPresetBank*> getBankList() const { return engine.getEnginePresets().getBanks(); }

    CmPresetBank* currentBank() const
    {
        const auto banks = getBankList();
        for (auto it = banks.rbegin(); it != banks.rend(); ++it)
            if ((*it)->isSelected())
                return *it;
        return nullptr;
    }

    void loadBank (int index)
    {
        bankChoices.push_back (index);
        for (CmPreset* preset : engine.getPresets())
            preset->setSelected (false);
        selectBank (engine, getBankList().at ((size_t) index));
    }

    void loadPreset (int index)
    {
        presetChoices.push_back (index);
        CmPreset* preset = currentBank()->getPreset (index);
        engine.queuePreset (preset, applyAtOnce);
    }

    bool findSelectedPreset (CmPreset*& preset, int& index) const
    {
        preset = nullptr;
        index = -1;
        for (CmPresetBank* bank : getBankList())
            if (bank->isSelected())
                for (int p = 0; p < bank->getNumPresets(); ++p)
                    if (bank->getPreset (p)->isSelected())
                    {
                        preset = bank->getPreset (p);
                        index = p;
                    }
        return preset != nullptr;
    }

    CompoundModule& engine;
    bool applyAtOnce = false;
    std::vector<int> bankChoices, presetChoices;
};

StandInController& controllerOf (ADspModule& module) { return static_cast<StandInController&> (module); }

PresetControllerCalls standInCalls()
{
    PresetControllerCalls calls;
    calls.getBankList = [] (ADspModule& c) { return controllerOf (c).getBankList(); };
    calls.loadBank = [] (ADspModule& c, int i) { controllerOf (c).loadBank (i); };
    calls.loadPreset = [] (ADspModule& c, int i) { controllerOf (c).loadPreset (i); };
    calls.setApplyAtOnce = [] (ADspModule& c) { controllerOf (c).applyAtOnce = true; };
    calls.findSelectedPreset = [] (ADspModule& c, CmPreset*& p, int& i) { return controllerOf (c).findSelectedPreset (p, i); };
    return calls;
}
} // namespace

class DmxApiPresetsTest : public MacroTest
{
protected:
    void SetUp() override
    {
        MacroTest::SetUp();
        banks = home.path() + "/Documents/TORLEN/VELTA/Presets";
        engine.root.getEnginePresets().setBanksFolder (banks);

        // Bank "Intro": "1" (channel 1 at 1), "Bright" (at 250), "Dark" (at 10), in
        // name order; bank "Verse": "Dark" (at 20).
        writePreset ("Intro", "Dark", 10);
        writePreset ("Intro", "Bright", 250);
        writePreset ("Intro", "1", 1);
        writePreset ("Verse", "Dark", 20);
        setChannel (0, 0);
        loadBanks (engine.root, banks);

        controller = static_cast<StandInController*> (engine.root.addModule (std::make_unique<StandInController> (engine.root)));
        EngineHooks::setIsPresetController ([] (const ADspModule& m) { return dynamic_cast<const StandInController*> (&m) != nullptr; });
        setPresetControllerCalls (standInCalls());
    }

    void TearDown() override
    {
        setPresetControllerCalls ({});
        EngineHooks::setIsPresetController (nullptr);
        MacroTest::TearDown();
    }

    void setChannel (int ch, int item)
    {
        DmxChannelParam* channel = engine.universe->getChannelParam (ch);
        channel->setValue (channel->indexToValue (item));
    }

    int channelItem (int ch) const { return std::stoi (evaluate ("_DmxApi.GetChVal(" + std::to_string (ch) + ")")); }

    void writePreset (const std::string& bank, const std::string& name, int firstChannel)
    {
        std::filesystem::create_directories (banks + "/" + bank);
        setChannel (0, firstChannel);
        auto preset = makeCurrentPreset (engine.root);
        preset->setName (name);
        preset->setBankName (bank);
        ASSERT_TRUE (savePresetFile (engine.root, *preset, banks + "/" + bank + "/" + name + ".prt"));
    }

    std::string presetPath (const std::string& bank, const std::string& name) const { return banks + "/" + bank + "/" + name + ".prt"; }

    LightingEngine engine;
    std::string banks;
    StandInController* controller = nullptr;
};

TEST_F (DmxApiPresetsTest, BanksAreTheControllersAndPresetsThoseOfItsLastSelectedBank)
{
    EXPECT_EQ (evaluate ("_DmxApi.GetNumBanks()"), "2");
    EXPECT_EQ (evaluate ("[_DmxApi.GetBankName(i) for i in (-1, 0, 1, 2)]"), "[None, 'Intro', 'Verse', None]");

    // No bank selected: no presets.
    EXPECT_EQ (evaluate ("_DmxApi.GetNumPresets()"), "0");
    EXPECT_EQ (evaluate ("_DmxApi.GetPresetName(0)"), "None");

    EXPECT_EQ (evaluate ("_DmxApi.LoadBank('Intro')"), "None");
    EXPECT_EQ (controller->bankChoices, (std::vector<int> { 0 }));
    EXPECT_EQ (evaluate ("_DmxApi.GetNumPresets()"), "3");
    EXPECT_EQ (evaluate ("[_DmxApi.GetPresetName(i) for i in (-1, 0, 1, 2, 3)]"), "[None, '1', 'Bright', 'Dark', None]");
}

TEST_F (DmxApiPresetsTest, BankChoicesOutOfRangeOrWithoutANameChangeNothing)
{
    for (const char* call : { "LoadBank(2)", "LoadBank(-1)", "LoadBank(2**31 - 1)", "LoadBank('intro')", "LoadBank('')",
                              "LoadBank(None)", "LoadBank('Intro\\x00x')" })
        EXPECT_EQ (evaluate (std::string ("_DmxApi.") + call), "None") << call;
    EXPECT_EQ (controller->bankChoices, (std::vector<int> { 0 }));  // the embedded zero ends the name: "Intro"
}

TEST_F (DmxApiPresetsTest, OfBanksNamedAlikeTheLaterOneIsChosen)
{
    engine.root.getEnginePresets().getBanks()[0]->setName ("Verse");
    EXPECT_EQ (evaluate ("_DmxApi.LoadBank('Verse')"), "None");
    EXPECT_EQ (controller->bankChoices, (std::vector<int> { 1 }));
    EXPECT_EQ (evaluate ("_DmxApi.LoadBank(0)"), "None");
    EXPECT_EQ (controller->bankChoices, (std::vector<int> { 1, 0 }));
}

TEST_F (DmxApiPresetsTest, APresetChosenByNumberSwitchesAtOnceFromThenOn)
{
    crossfadeSeconds = 2.0f;
    ASSERT_EQ (evaluate ("_DmxApi.LoadBank(0)"), "None");

    // Out of range: nothing at all.
    ASSERT_EQ (evaluate ("_DmxApi.LoadPreset(3)"), "None");
    EXPECT_EQ (crossfadeSeconds.load(), 2.0f);
    EXPECT_FALSE (controller->applyAtOnce);

    ASSERT_EQ (evaluate ("_DmxApi.LoadPreset(2)"), "None");
    EXPECT_EQ (crossfadeSeconds.load(), 0.0f);
    EXPECT_TRUE (controller->applyAtOnce);
    EXPECT_EQ (channelItem (0), 10);  // "Dark", applied on this thread without a crossfade

    // True is the number 1.
    ASSERT_EQ (evaluate ("_DmxApi.LoadPreset(True)"), "None");
    EXPECT_EQ (channelItem (0), 250);
    EXPECT_EQ (controller->presetChoices, (std::vector<int> { 2, 1 }));
}

TEST_F (DmxApiPresetsTest, APresetChosenByNameKeepsTheCrossfadeAndTheQueue)
{
    crossfadeSeconds = 2.0f;
    ASSERT_EQ (evaluate ("_DmxApi.LoadPreset('Dark')"), "None");  // no bank selected yet
    EXPECT_TRUE (controller->presetChoices.empty());

    ASSERT_EQ (evaluate ("_DmxApi.LoadBank('Verse')"), "None");
    ASSERT_EQ (evaluate ("_DmxApi.LoadPreset('Dark')"), "None");
    EXPECT_EQ (controller->presetChoices, (std::vector<int> { 0 }));
    EXPECT_EQ (crossfadeSeconds.load(), 2.0f);
    EXPECT_FALSE (controller->applyAtOnce);

    // Queued for the timer's application, which crossfades toward it.
    DmxChannelParam& first = *engine.universe->getChannelParam (0);
    EXPECT_FALSE (first.isFadeArmed());
    engine.root.idle();
    EXPECT_TRUE (first.isFadeArmed());
    EXPECT_NEAR (first.getFadeTo(), first.indexToValue (20), 1e-6);  // as the file keeps it

    // A text holding a number names a preset; no match, no choice.
    ASSERT_EQ (evaluate ("_DmxApi.LoadBank('Intro')"), "None");
    for (const char* call : { "LoadPreset('1')", "LoadPreset('dark')", "LoadPreset('')", "LoadPreset(None)" })
        ASSERT_EQ (evaluate (std::string ("_DmxApi.") + call), "None") << call;
    EXPECT_EQ (controller->presetChoices, (std::vector<int> { 0, 0 }));
}

TEST_F (DmxApiPresetsTest, SavingWritesThePresentStateOverTheSelectedPresetInItsOwnBank)
{
    ASSERT_EQ (evaluate ("_DmxApi.SaveCurrentPreset()"), "None");  // nothing selected: nothing written
    EXPECT_EQ (readFile (presetPath ("Intro", "Dark")), readFile (presetPath ("Intro", "Dark")));

    ASSERT_EQ (evaluate ("_DmxApi.LoadBank('Intro')"), "None");
    ASSERT_EQ (evaluate ("_DmxApi.LoadPreset(2)"), "None");  // "Dark", applied at once
    ASSERT_EQ (channelItem (0), 10);
    const std::string verseBefore = readFile (presetPath ("Verse", "Dark"));

    ASSERT_EQ (evaluate ("_DmxApi.SetChVal(0, 123)"), "None");
    ASSERT_EQ (evaluate ("_DmxApi.SaveCurrentPreset()"), "None");

    // The record keeps its name, bank and selection; the same name elsewhere is untouched.
    CmPresetBank* intro = engine.root.getEnginePresets().getBanks()[0];
    CmPreset* record = intro->getPreset (2);
    EXPECT_EQ (record->getName(), "Dark");
    EXPECT_EQ (record->getBankName(), "Intro");
    EXPECT_EQ (record->getBank(), intro);
    EXPECT_TRUE (record->isSelected());
    EXPECT_EQ (readFile (presetPath ("Verse", "Dark")), verseBefore);

    // Record and file both hold the new state.
    setChannel (0, 0);
    engine.root.applyPreset (record);
    EXPECT_EQ (channelItem (0), 123);

    setChannel (0, 0);
    auto saved = readPresetFile (engine.root, presetPath ("Intro", "Dark"));
    ASSERT_NE (saved, nullptr);
    engine.root.applyPreset (saved.get());
    EXPECT_EQ (channelItem (0), 123);
    EXPECT_EQ (std::distance (std::filesystem::directory_iterator (banks + "/Intro"), {}), 4);  // 3 presets and bank.xml
}

TEST_F (DmxApiPresetsTest, ASaveThatCannotBeWrittenKeepsTheOldFile)
{
    ASSERT_EQ (evaluate ("_DmxApi.LoadBank('Intro')"), "None");
    ASSERT_EQ (evaluate ("_DmxApi.LoadPreset('Bright')"), "None");
    engine.root.idle();
    const std::string before = readFile (presetPath ("Intro", "Bright"));
    ASSERT_FALSE (before.empty());

    // Files may not grow beyond a few bytes meanwhile (the tests may run as root, so a
    // read-only folder would not stop the write).
    struct rlimit saved {};
    ASSERT_EQ (getrlimit (RLIMIT_FSIZE, &saved), 0);
    const auto previousHandler = std::signal (SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 100;
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &small), 0);

    ASSERT_EQ (evaluate ("_DmxApi.SetChVal(0, 77)"), "None");
    const std::string result = evaluate ("_DmxApi.SaveCurrentPreset()");

    setrlimit (RLIMIT_FSIZE, &saved);
    std::signal (SIGXFSZ, previousHandler);

    EXPECT_EQ (result, "None");
    EXPECT_EQ (readFile (presetPath ("Intro", "Bright")), before);
    EXPECT_EQ (std::distance (std::filesystem::directory_iterator (banks + "/Intro"), {}), 4);  // nothing left behind
}

} // namespace velta::test
