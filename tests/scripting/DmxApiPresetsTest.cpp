// The macro API's bank and preset functions over the engine's Preset Controller and real
// banks on disk, read and written by the preset store.

#include "MacroTestSupport.h"

#include "dmx/LightingEngineSupport.h"
#include "engine/graph/EngineHooks.h"
#include "engine/presets/CmPresetBank.h"
#include "presets/BankLoading.h"
#include "presets/BanksOnDisk.h"
#include "presets/PresetControl.h"
#include "presets/PresetStoreHooks.h"
#include "presets/PresetXml.h"
#include "support/DmxHandlerSupport.h"

#include <sys/resource.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace velta::test
{

class DmxApiPresetsTest : public MacroTest
{
protected:
    void SetUp() override
    {
        MacroTest::SetUp();
        registerPresetStore();
        lighting = std::make_unique<LightingEngine> ("<MODULE id=\"11001\" x=\"0\" y=\"0\" name=\"Preset Controller\"/>");
        ASSERT_TRUE (lighting->loaded);
        control = PresetControl::findIn (lighting->root);
        ASSERT_NE (control, nullptr);

        banks = home.path() + "/Documents/TORLEN/VELTA/Presets";
        // Bank "Intro": "1" (channel 1 at 1), "Bright" (at 250), "Dark" (at 10), in
        // name order; bank "Verse": "Dark" (at 20).
        writePreset ("Intro", "Dark", 10);
        writePreset ("Intro", "Bright", 250);
        writePreset ("Intro", "1", 1);
        writePreset ("Verse", "Dark", 20);
        setChannel (0, 0);
        loadBanks (engine(), banks);
    }

    void TearDown() override
    {
        lighting.reset();
        EngineHooks::setIsPresetController (nullptr);
        LightingHooks::setStoreBankTempo (nullptr);
        LightingHooks::setWriteBankFile (nullptr);
        MacroTest::TearDown();
    }

    CompoundModule& engine() const { return lighting->root; }

    void setChannel (int ch, int item)
    {
        DmxChannelParam* channel = lighting->universe->getChannelParam (ch);
        channel->setValue (channel->indexToValue (item));
    }

    int channelItem (int ch) const { return std::stoi (evaluate ("_DmxApi.GetChVal(" + std::to_string (ch) + ")")); }

    void writePreset (const std::string& bank, const std::string& name, int firstChannel)
    {
        std::filesystem::create_directories (banks + "/" + bank);
        setChannel (0, firstChannel);
        auto preset = makeCurrentPreset (engine());
        preset->setName (name);
        preset->setBankName (bank);
        ASSERT_TRUE (savePresetFile (engine(), *preset, presetPath (bank, name)));
    }

    std::string presetPath (const std::string& bank, const std::string& name) const { return banks + "/" + bank + "/" + name + ".prt"; }

    // The controller's "Bank" item and the name of the bank the engine holds as selected.
    int bankItem() const { return control->getBankParam().getIndex (true); }
    std::string selectedBank() const
    {
        CmPresetBank* bank = nullptr;
        int index = -1;
        return control->findSelectedBank (bank, index) ? bank->getName() : "";
    }

    // The name of the engine's current preset; "" when none.
    std::string currentPreset() const
    {
        const CmPreset* p = engine().getEnginePresets().getCurrentPreset();
        return p != nullptr ? p->getName() : "";
    }

    size_t numQueued() { return engine().getPendingPresets().size(); }

    std::unique_ptr<LightingEngine> lighting;
    PresetControl* control = nullptr;
    std::string banks;
};

TEST_F (DmxApiPresetsTest, BanksAreTheControllersAndPresetsThoseOfItsLastSelectedBank)
{
    EXPECT_EQ (evaluate ("_DmxApi.GetNumBanks()"), "2");
    EXPECT_EQ (evaluate ("[_DmxApi.GetBankName(i) for i in (-1, 0, 1, 2)]"), "[None, 'Intro', 'Verse', None]");

    // Loading the banks chose the first one on "Bank".
    EXPECT_EQ (selectedBank(), "Intro");
    EXPECT_EQ (evaluate ("_DmxApi.GetNumPresets()"), "3");
    EXPECT_EQ (evaluate ("[_DmxApi.GetPresetName(i) for i in (-1, 0, 1, 2, 3)]"), "[None, '1', 'Bright', 'Dark', None]");

    EXPECT_EQ (evaluate ("_DmxApi.LoadBank('Verse')"), "None");
    EXPECT_EQ (bankItem(), 1);
    EXPECT_EQ (selectedBank(), "Verse");
    EXPECT_EQ (evaluate ("[_DmxApi.GetPresetName(i) for i in (0, 1)]"), "['Dark', None]");

    // Another banks folder: the controller and the macros follow it at once.
    loadBanks (engine(), "");
    EXPECT_EQ (evaluate ("(_DmxApi.GetNumBanks(), _DmxApi.GetBankName(0), _DmxApi.GetNumPresets())"), "(0, None, 0)");
    loadBanks (engine(), banks);
    EXPECT_EQ (evaluate ("_DmxApi.GetBankName(1)"), "'Verse'");
}

// The controller goes on showing a bank's presets when no bank is selected any more; the
// macros then see no current bank and choose nothing from the list it shows.
TEST_F (DmxApiPresetsTest, WithoutASelectedBankThereAreNoPresetsToChoose)
{
    selectBank (engine(), nullptr);
    ASSERT_EQ (control->getCurrentPresets().size(), 3u);
    crossfadeSeconds.set (2.0f);

    EXPECT_EQ (evaluate ("(_DmxApi.GetNumPresets(), _DmxApi.GetPresetName(0))"), "(0, None)");
    for (const char* call : { "LoadPreset(0)", "LoadPreset('Dark')" })
        EXPECT_EQ (evaluate (std::string ("_DmxApi.") + call), "None") << call;
    EXPECT_EQ (crossfadeSeconds.get(), 2.0f);
    EXPECT_FALSE (control->isApplyAtOnce());
    EXPECT_EQ (control->getLastChosenPreset(), nullptr);
    EXPECT_EQ (numQueued(), 0u);
    EXPECT_EQ (currentPreset(), "");
}

TEST_F (DmxApiPresetsTest, BankChoicesOutOfRangeOrWithoutANameChangeNothing)
{
    ASSERT_EQ (evaluate ("_DmxApi.LoadBank(1)"), "None");
    ASSERT_EQ (selectedBank(), "Verse");

    for (const char* call : { "LoadBank(2)", "LoadBank(-1)", "LoadBank(2**31 - 1)", "LoadBank(-2**31)", "LoadBank('intro')",
                              "LoadBank('')", "LoadBank(None)", "LoadBank('Verse ')" })
    {
        EXPECT_EQ (evaluate (std::string ("_DmxApi.") + call), "None") << call;
        EXPECT_EQ (bankItem(), 1) << call;
        EXPECT_EQ (selectedBank(), "Verse") << call;
    }

    // The embedded zero ends the name: "Intro".
    EXPECT_EQ (evaluate ("_DmxApi.LoadBank('Intro\\x00x')"), "None");
    EXPECT_EQ (selectedBank(), "Intro");
}

TEST_F (DmxApiPresetsTest, OfBanksNamedAlikeTheLaterOneIsChosen)
{
    CmPresetBank* intro = engine().getEnginePresets().getBanks()[0];
    engine().getPresetApplyGuard().withLock ([&] { intro->setName ("Verse"); });

    EXPECT_EQ (evaluate ("_DmxApi.LoadBank('Verse')"), "None");
    EXPECT_EQ (bankItem(), 1);
    EXPECT_EQ (evaluate ("_DmxApi.LoadBank(0)"), "None");
    EXPECT_EQ (bankItem(), 0);
    EXPECT_EQ (selectedBank(), "Verse");
    EXPECT_EQ (control->getLastChosenBank(), intro);
}

TEST_F (DmxApiPresetsTest, APresetChosenByNumberIsAppliedAtOnceOnTheMacrosThreadFromThenOn)
{
    crossfadeSeconds.set (2.0f);
    ASSERT_EQ (evaluate ("_DmxApi.LoadBank(0)"), "None");

    // Out of range: nothing at all.
    for (const char* call : { "LoadPreset(3)", "LoadPreset(-1)" })
    {
        ASSERT_EQ (evaluate (std::string ("_DmxApi.") + call), "None");
        EXPECT_EQ (crossfadeSeconds.get(), 2.0f) << call;
        EXPECT_FALSE (control->isApplyAtOnce()) << call;
    }

    // "Dark", applied on this thread without a crossfade; nothing waits for the timer.
    ASSERT_EQ (evaluate ("_DmxApi.LoadPreset(2)"), "None");
    EXPECT_EQ (crossfadeSeconds.get(), 0.0f);
    EXPECT_TRUE (control->isApplyAtOnce());
    EXPECT_EQ (channelItem (0), 10);
    EXPECT_EQ (currentPreset(), "Dark");
    EXPECT_EQ (numQueued(), 0u);
    EXPECT_EQ (control->getPresetParam().getIndex (true), 2);
    EXPECT_EQ (dynamic_cast<StringParam*> (control->findParam ("Now"))->getText(), "Dark");

    // True is the number 1.
    ASSERT_EQ (evaluate ("_DmxApi.LoadPreset(True)"), "None");
    EXPECT_EQ (channelItem (0), 250);

    // From now on a choice by name is applied at once as well.
    ASSERT_EQ (evaluate ("_DmxApi.LoadPreset('1')"), "None");
    EXPECT_EQ (channelItem (0), 1);
    EXPECT_EQ (numQueued(), 0u);
}

TEST_F (DmxApiPresetsTest, APresetChosenByNameKeepsTheCrossfadeAndGoesThroughTheQueue)
{
    crossfadeSeconds.set (2.0f);
    ASSERT_EQ (evaluate ("_DmxApi.LoadBank('Verse')"), "None");
    ASSERT_EQ (evaluate ("_DmxApi.LoadPreset('Dark')"), "None");
    EXPECT_EQ (crossfadeSeconds.get(), 2.0f);
    EXPECT_FALSE (control->isApplyAtOnce());
    EXPECT_EQ (numQueued(), 1u);
    EXPECT_EQ (currentPreset(), "");

    // The timer's application takes it and crossfades toward it.
    DmxChannelParam& first = *lighting->universe->getChannelParam (0);
    EXPECT_FALSE (first.isFadeArmed());
    engine().idle();
    EXPECT_EQ (currentPreset(), "Dark");
    EXPECT_TRUE (first.isFadeArmed());
    EXPECT_NEAR (first.getFadeTo(), first.indexToValue (20), 1e-6);  // as the file keeps it

    // A text holding a number names a preset; no match, no choice.
    ASSERT_EQ (evaluate ("_DmxApi.LoadBank('Intro')"), "None");
    const CmPreset* chosen = control->getLastChosenPreset();
    for (const char* call : { "LoadPreset('3')", "LoadPreset('dark')", "LoadPreset('')", "LoadPreset(None)" })
    {
        ASSERT_EQ (evaluate (std::string ("_DmxApi.") + call), "None") << call;
        EXPECT_EQ (control->getLastChosenPreset(), chosen) << call;
        EXPECT_EQ (numQueued(), 0u) << call;
    }
    ASSERT_EQ (evaluate ("_DmxApi.LoadPreset('1')"), "None");
    EXPECT_EQ (control->getLastChosenPreset()->getName(), "1");
    EXPECT_EQ (numQueued(), 1u);
}

// The macro's application and the timer's take the engine's one preset guard: while the
// timer applies a preset, the macro's choice waits in the queue for the next pass instead.
TEST_F (DmxApiPresetsTest, APresetChosenByNumberWhileTheTimerAppliesOneWaitsForIt)
{
    ASSERT_EQ (evaluate ("_DmxApi.LoadBank('Intro')"), "None");
    CmPresetBank* verse = engine().getEnginePresets().getBanks()[1];
    PresetApplyGuard& guard = engine().getPresetApplyGuard();

    std::mutex lock;
    std::condition_variable changed;
    bool applying = false, release = false;
    std::thread timer ([&] {
        ASSERT_TRUE (guard.beginApply (verse->getPreset (0)));
        std::unique_lock<std::mutex> hold (lock);
        applying = true;
        changed.notify_all();
        changed.wait (hold, [&] { return release; });
        guard.endApply();
    });
    {
        std::unique_lock<std::mutex> hold (lock);
        ASSERT_TRUE (changed.wait_for (hold, std::chrono::seconds (5), [&] { return applying; }));
    }

    const std::string result = evaluate ("_DmxApi.LoadPreset(1)");
    const int itemMeanwhile = channelItem (0);
    const size_t queuedMeanwhile = numQueued();
    {
        const std::lock_guard<std::mutex> hold (lock);
        release = true;
    }
    changed.notify_all();
    timer.join();

    EXPECT_EQ (result, "None");
    EXPECT_EQ (itemMeanwhile, 0);
    EXPECT_EQ (queuedMeanwhile, 1u);

    engine().idle();
    EXPECT_EQ (channelItem (0), 250);
    EXPECT_EQ (currentPreset(), "Bright");
}

// A macro thread choosing presets by number while the host's audio runs and the message
// thread's timer applies queued presets: one application at a time, and the last one
// applied is what the channels hold.
TEST_F (DmxApiPresetsTest, MacroChoicesAndTheTimersApplicationsTakeTurns)
{
    ASSERT_EQ (evaluate ("_DmxApi.LoadBank('Intro')"), "None");
    ASSERT_EQ (evaluate ("_DmxApi.LoadPreset(0)"), "None");  // no crossfades from here on
    CmPreset* verseDark = engine().getEnginePresets().getBanks()[1]->getPreset (0);

    std::atomic<bool> stopAudio { false };
    std::thread audio ([&] {
        while (! stopAudio)
            lighting->run (512, 512);
    });

    const std::string path = writeMacro ("Presets.py", "from _DmxApi import *\n"
                                                       "def choose():\n"
                                                       "    for round in range(300):\n"
                                                       "        LoadPreset(round % 3)\n"
                                                       "        GetPresetName(round % 3)\n"
                                                       "choose()\n"
                                                       "VeltaWrite('presets done')\n");
    std::atomic<bool> done { false };
    std::thread macro ([&] {
        RunPythonFile (path);
        done = true;
    });

    int passes = 0;
    EXPECT_TRUE (waitUntil ([&] {
        engine().queuePreset (verseDark, false);
        engine().idle();
        lighting->universe->timerCallback();
        ++passes;
        return done.load();
    }, std::chrono::seconds (60)));

    macro.join();
    stopAudio = true;
    audio.join();

    EXPECT_EQ (getConsoleBacklog(), (std::vector<std::string> { "presets done" }));
    EXPECT_GT (passes, 0);
    // The controller queues a choice that meets a running application; in this flood the
    // fixed-size queue may drop intermediate choices, which is why only the final state
    // is checked below.

    engine().idle();
    const std::map<std::string, int> stored { { "1", 1 }, { "Bright", 250 }, { "Dark", 10 } };
    const CmPreset* current = engine().getEnginePresets().getCurrentPreset();
    ASSERT_NE (current, nullptr);
    const int expected = current == verseDark ? 20 : stored.at (current->getName());
    EXPECT_EQ (channelItem (0), expected);
}

// A macro reading the bank and preset names while the message thread changes shows: the
// controller's list copy may name banks that are being freed, and none of them is read.
TEST_F (DmxApiPresetsTest, NamesAreReadSafelyWhileShowsChange)
{
    const std::string other = home.path() + "/Other";
    for (const char* bank : { "A", "B", "C" })
    {
        std::filesystem::create_directories (other + "/" + bank);
        setChannel (0, 5);
        auto preset = makeCurrentPreset (engine());
        preset->setName ("P");
        preset->setBankName (bank);
        ASSERT_TRUE (savePresetFile (engine(), *preset, other + "/" + bank + "/P.prt"));
    }

    // Each round ends with its number on the console.
    const std::string path = writeMacro ("Names.py", "from _DmxApi import *\n"
                                                     "stop = False\n"
                                                     "seen = set()\n"
                                                     "def read():\n"
                                                     "    round = 0\n"
                                                     "    while not stop:\n"
                                                     "        for i in range(GetNumBanks() + 1):\n"
                                                     "            seen.add(GetBankName(i))\n"
                                                     "        GetPresetName(GetNumPresets() - 1)\n"
                                                     "        round += 1\n"
                                                     "        VeltaWrite(str(round))\n"
                                                     "read()\n");
    const auto lastRound = [] {
        const auto backlog = getConsoleBacklog();
        return backlog.empty() ? 0 : std::stoi (backlog.back());
    };
    std::thread macro ([&] { RunPythonFile (path); });

    // After each change the macro reads a whole round of the new lists, while the next
    // change already runs into its following round.
    for (int change = 1; change <= 40; ++change)
    {
        loadBanks (engine(), change % 2 != 0 ? other : banks);
        const int round = lastRound();
        ASSERT_TRUE (waitUntil ([&] { return lastRound() >= round + 2; }, std::chrono::seconds (20))) << change;
    }
    EXPECT_TRUE (execute ("stop = True"));
    macro.join();

    // A bank let go of meanwhile reads as ""; no other name was ever made up.
    EXPECT_EQ (evaluate ("sorted(seen - {None, ''})"), "['A', 'B', 'C', 'Intro', 'Verse']");
}

TEST_F (DmxApiPresetsTest, SavingWritesThePresentStateOverTheSelectedPresetInItsOwnBank)
{
    const std::string darkBefore = readFile (presetPath ("Intro", "Dark"));
    ASSERT_EQ (evaluate ("_DmxApi.SaveCurrentPreset()"), "None");  // nothing selected: nothing written
    EXPECT_EQ (readFile (presetPath ("Intro", "Dark")), darkBefore);

    ASSERT_EQ (evaluate ("_DmxApi.LoadBank('Intro')"), "None");
    ASSERT_EQ (evaluate ("_DmxApi.LoadPreset(2)"), "None");  // "Dark", applied at once
    ASSERT_EQ (channelItem (0), 10);
    const std::string verseBefore = readFile (presetPath ("Verse", "Dark"));

    ASSERT_EQ (evaluate ("_DmxApi.SetChVal(0, 123)"), "None");
    ASSERT_EQ (evaluate ("_DmxApi.SaveCurrentPreset()"), "None");

    // The record keeps its name, bank, place and selection; the same name elsewhere is
    // untouched.
    CmPresetBank* intro = engine().getEnginePresets().getBanks()[0];
    CmPreset* record = intro->getPreset (2);
    EXPECT_EQ (record->getName(), "Dark");
    EXPECT_EQ (record->getBankName(), "Intro");
    EXPECT_EQ (record->getBank(), intro);
    EXPECT_TRUE (record->isSelected());
    EXPECT_EQ (evaluate ("_DmxApi.GetPresetName(2)"), "'Dark'");
    EXPECT_EQ (readFile (presetPath ("Verse", "Dark")), verseBefore);

    // Record and file both hold the new state.
    setChannel (0, 0);
    engine().applyPreset (record);
    EXPECT_EQ (channelItem (0), 123);

    setChannel (0, 0);
    auto saved = readPresetFile (engine(), presetPath ("Intro", "Dark"));
    ASSERT_NE (saved, nullptr);
    engine().applyPreset (saved.get());
    EXPECT_EQ (channelItem (0), 123);
    EXPECT_EQ (std::distance (std::filesystem::directory_iterator (banks + "/Intro"), {}), 3);  // 3 presets: saving writes no bank file, nor did the load

    // Choosing a bank clears the preset selection: nothing is selected to save over.
    ASSERT_EQ (evaluate ("_DmxApi.LoadBank('Verse')"), "None");
    ASSERT_EQ (evaluate ("_DmxApi.SetChVal(0, 45)"), "None");
    const std::string introDark = readFile (presetPath ("Intro", "Dark"));
    ASSERT_EQ (evaluate ("_DmxApi.SaveCurrentPreset()"), "None");
    EXPECT_EQ (readFile (presetPath ("Intro", "Dark")), introDark);
    EXPECT_EQ (readFile (presetPath ("Verse", "Dark")), verseBefore);
}

TEST_F (DmxApiPresetsTest, ASaveThatCannotBeWrittenKeepsTheOldFile)
{
    ASSERT_EQ (evaluate ("_DmxApi.LoadBank('Intro')"), "None");
    ASSERT_EQ (evaluate ("_DmxApi.LoadPreset('Bright')"), "None");
    engine().idle();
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
    EXPECT_EQ (std::distance (std::filesystem::directory_iterator (banks + "/Intro"), {}), 3);  // nothing left behind
}

} // namespace velta::test
