// What the macro API's functions do to the current universe, called from Python.

#include "MacroTestSupport.h"

#include "dmx/LightingEngineSupport.h"
#include "engine/model/ParamKinds.h"

#include <mutex>
#include <vector>

namespace velta::test
{

namespace
{
// Counts notifications by code.
struct CodeCounter : public Observer
{
    // Every notification is appended, repeats included, so count() tallies calls rather than
    // distinct codes. The lock lets count() and clear() run alongside notifications from another
    // thread.
    void update (Observable*, int code) override
    {
        const std::lock_guard<std::mutex> guard (lock);
        codes.push_back (code);
    }

    int count (int code) const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return static_cast<int> (std::count (codes.begin(), codes.end(), code));
    }

    void clear()
    {
        const std::lock_guard<std::mutex> guard (lock);
        codes.clear();
    }

    // Mutable so that the const count() can still take the lock.
    mutable std::mutex lock;
    std::vector<int> codes;
};
} // namespace

class DmxApiFunctionsTest : public MacroTest
{
protected:
    void SetUp() override
    {
        MacroTest::SetUp();
        // Presets are kept under the test home so that each test starts with an empty banks
        // folder, which the next line creates.
        banks = home.path() + "/Documents/TORLEN/VELTA/Presets";
        std::filesystem::create_directories (banks);
        std::filesystem::create_directories (install + "/DmxLibrary");
        engine.root.getEnginePresets().setBanksFolder (banks);
        // The universe's notifications are counted only from here on, so a test's counts cover
        // just its own calls. TearDown must remove this observer: members are destroyed in reverse
        // order, so universeCodes goes before engine.
        universe().addObserver (&universeCodes);
    }

    void TearDown() override
    {
        universe().removeObserver (&universeCodes);
        MacroTest::TearDown();
    }

    // Each test gets a fresh engine, and the universe is dereferenced without a check, so the
    // engine must have built one.
    DmxUniverse& universe() { return *engine.universe; }
    // Channels here are 0-based indices, and the pointer is not checked, so only indices 0 to 511
    // may be passed.
    DmxChannelParam& channel (int i) { return *engine.universe->getChannelParam (i); }

    // Runs each call in turn; false at the first that raised.
    ::testing::AssertionResult call (std::initializer_list<const char*> calls)
    {
        // Each call is evaluated as a Python expression on _DmxApi. A call counts as failed when
        // its result text contains "Error", and the later calls are then not run.
        for (const char* c : calls)
            if (const auto result = evaluate (std::string ("_DmxApi.") + c); result.find ("Error") != std::string::npos)
                return ::testing::AssertionFailure() << c << ": " << result;
        return ::testing::AssertionSuccess();
    }

    LightingEngine engine;
    CodeCounter universeCodes;
    std::string banks;
};

TEST_F (DmxApiFunctionsTest, SettersClampAsTheirSettingsAllowAndTellTheUniverse)
{
    // Each value is either clamped or kept, depending on the setting, as the reads below show. For
    // example, a direction of 7 becomes 1, a speed of 99 becomes 20 and an attack of 11.0 becomes
    // 10.0. Band 9 and a negative oscillator amount are kept.
    ASSERT_TRUE (call ({ "SetStDir(0, 7)", "SetStBand(0, -3)", "SetOscSpeed(0, 99)", "SetOscShape(0, 3.5)",
                         "SetStAttack(1, 11.0)", "SetStRelease(1, -4)", "SetOscType(2, 25)", "SetStBand(3, 9)",
                         "SetStDir(4, -2)", "SetOscChase(5, 7.25)", "SetOscAmount(5, -2)" }));

    EXPECT_EQ (evaluate ("_DmxApi.GetStDir(0)"), "1");
    EXPECT_EQ (evaluate ("_DmxApi.GetStBand(0)"), "0");
    EXPECT_EQ (evaluate ("_DmxApi.GetOscSpeed(0)"), "20");
    EXPECT_EQ (evaluate ("_DmxApi.GetOscShape(0)"), "3.5");
    EXPECT_EQ (evaluate ("_DmxApi.GetStAttack(1)"), "10.0");
    EXPECT_EQ (evaluate ("_DmxApi.GetStRelease(1)"), "0.0");
    EXPECT_EQ (evaluate ("_DmxApi.GetOscType(2)"), "20");
    EXPECT_EQ (evaluate ("_DmxApi.GetStBand(3)"), "3");
    EXPECT_EQ (evaluate ("_DmxApi.GetStDir(4)"), "0");
    EXPECT_EQ (evaluate ("_DmxApi.GetOscChase(5)"), "7.25");
    EXPECT_EQ (evaluate ("_DmxApi.GetOscAmount(5)"), "-2.0");

    // One generalChange per setter, 11 in all, including the calls whose value was clamped.
    EXPECT_EQ (universeCodes.count (Notification::generalChange), 11);
}

TEST_F (DmxApiFunctionsTest, SoundToLightLevelSwitchesTheChannelsModulationWithTheOscillator)
{
    // A level of 9.0 is clamped to 5.0, and any nonzero level turns the channel's modulation on.
    ASSERT_TRUE (call ({ "SetStLevel(5, 9.0)" }));
    EXPECT_EQ (evaluate ("_DmxApi.GetStLevel(5)"), "5.0");
    EXPECT_TRUE (channel (5).isModulated());

    // With the level at 0 and no oscillator type set, nothing modulates the channel any more.
    ASSERT_TRUE (call ({ "SetStLevel(5, 0)" }));
    EXPECT_FALSE (channel (5).isModulated());

    // With oscillator type 2, the channel stays modulated even at level 0. Modulation holds while
    // either the level or the oscillator asks for it.
    ASSERT_TRUE (call ({ "SetOscType(5, 2)", "SetStLevel(5, 0)" }));
    EXPECT_TRUE (channel (5).isModulated());
}

TEST_F (DmxApiFunctionsTest, EnabledSettingIsStoredAsGivenAndTheActiveFlagFollowsItsTruth)
{
    CodeCounter channelCodes;
    channel (0).addObserver (&channelCodes);

    // Disabling clears the active flag and sends exactly one activeFlagChanged.
    ASSERT_TRUE (call ({ "SetChEnabled(0, 0)" }));
    EXPECT_FALSE (channel (0).isActive());
    EXPECT_EQ (channelCodes.count (Notification::activeFlagChanged), 1);

    // The 2 is kept as it was written, but only its truth sets the flag, so the channel becomes
    // active again.
    ASSERT_TRUE (call ({ "SetChEnabled(0, 2)" }));
    EXPECT_EQ (evaluate ("_DmxApi.GetChEnabled(0)"), "2");
    EXPECT_TRUE (channel (0).isActive());
    EXPECT_EQ (channelCodes.count (Notification::activeFlagChanged), 2);

    // A 5 after a 2 keeps the flag true, so the count of activeFlagChanged stays at 2.
    ASSERT_TRUE (call ({ "SetChEnabled(0, 5)", "SetChEnabled(0, 5)" }));
    EXPECT_EQ (evaluate ("_DmxApi.GetChEnabled(0)"), "5");
    EXPECT_EQ (channelCodes.count (Notification::activeFlagChanged), 2);

    // Every call tells the universe, also when nothing changed.
    EXPECT_EQ (universeCodes.count (Notification::generalChange), 4);
    channel (0).removeObserver (&channelCodes);
}

TEST_F (DmxApiFunctionsTest, InvertIsStoredAsGivenAndInvertsTheOutputSlot)
{
    // The invert setting keeps the 7 as written, while the output table only records it as flag 1.
    ASSERT_TRUE (call ({ "SetChVal(0, 55)", "SetChInvert(0, 7)" }));
    EXPECT_EQ (evaluate ("_DmxApi.GetChInvert(0)"), "7");
    // The universe's tables reach the DmxHandler tables only when its timer callback runs; they
    // are read under dmxLock.
    universe().timerCallback();
    {
        const std::lock_guard<std::recursive_mutex> guard (dmxLock);
        // Channel index 0 sits at output slot 1. Inverted, its item 55 goes out as 255 - 55 = 200.
        EXPECT_EQ (DmxHandler::invertFlags[1], 1);
        EXPECT_EQ (DmxHandler::outputValues[1], 255 - 55);
    }

    ASSERT_TRUE (call ({ "SetChInvert(0, 0)" }));
    // Clearing invert takes effect on the next timer pass as well.
    universe().timerCallback();
    const std::lock_guard<std::recursive_mutex> guard (dmxLock);
    EXPECT_EQ (DmxHandler::invertFlags[1], 0);
    EXPECT_EQ (DmxHandler::outputValues[1], 55);
}

TEST_F (DmxApiFunctionsTest, ChannelValuesAreItemsClampedToTheChannelsRange)
{
    // Items are clamped to 0 to 255, so 300 becomes 255 and -4 becomes 0. 511 is the last channel
    // index.
    ASSERT_TRUE (call ({ "SetChVal(0, 300)", "SetChVal(1, -4)", "SetChVal(3, 128)", "SetChVal(511, 7)" }));
    // getValue() is normalised, so item 255 reads as 1.0 and item 0 as 0.0.
    EXPECT_EQ (channel (0).getValue(), 1.0f);
    EXPECT_EQ (channel (1).getValue(), 0.0f);
    EXPECT_EQ (evaluate ("_DmxApi.GetChVal(0)"), "255");
    EXPECT_EQ (evaluate ("_DmxApi.GetChVal(3)"), "128");
    EXPECT_EQ (evaluate ("_DmxApi.GetChVal(511)"), "7");

    // Every item reads back as set.
    EXPECT_EQ (evaluate ("[_DmxApi.SetChVal(9, v) or _DmxApi.GetChVal(9) for v in range(256)] == list(range(256))"), "True");
}

TEST_F (DmxApiFunctionsTest, ChannelsOutsideTheUniverseAreLeftAloneAndReadAsNothing)
{
    CodeCounter rootCodes;
    // Indices -1, 512 and 600 lie outside the 512 channels. They send no notification and select
    // nothing.
    ASSERT_TRUE (call ({ "SetChVal(600, 10)", "SetChVal(512, 10)", "SetChVal(-1, 10)", "SetOscType(512, 1)",
                         "SetStLevel(-1, 1.0)", "SetChInvert(512, 1)", "SelectCh(512, 1)", "SelectCh(-1, 1)" }));
    EXPECT_EQ (universeCodes.count (Notification::generalChange), 0);
    EXPECT_EQ (evaluate ("_DmxApi.GetNumSelCh()"), "0");

    // Outside the universe, integer getters answer 0, float getters answer 0.0 and the name getter
    // answers None.
    for (const char* getter : { "GetChVal", "GetChInvert", "GetChEnabled", "GetOscType", "GetOscSpeed", "GetStBand", "GetStDir" })
        for (int ch : { -1, 512 })
            EXPECT_EQ (evaluate (std::string ("_DmxApi.") + getter + "(" + std::to_string (ch) + ")"), "0") << getter << ch;
    for (const char* getter : { "GetOscAmount", "GetOscChase", "GetOscShape", "GetStLevel", "GetStAttack", "GetStRelease" })
        EXPECT_EQ (evaluate (std::string ("_DmxApi.") + getter + "(512)"), "0.0") << getter;
    EXPECT_EQ (evaluate ("_DmxApi.GetChName(512)"), "None");
}

TEST_F (DmxApiFunctionsTest, NumbersThatAreNotFiniteAreIgnored)
{
    // Only the first call is finite, so it is the only one that changes anything or notifies. The
    // others leave the defaults: chase 0.0, shape 0.5 and level 0.0.
    ASSERT_TRUE (call ({ "SetOscAmount(0, 0.25)", "SetOscAmount(0, float('nan'))", "SetOscChase(0, float('inf'))",
                         "SetOscShape(0, float('-inf'))", "SetStLevel(0, float('inf'))", "SetStAttack(0, float('nan'))",
                         "SetStRelease(0, float('inf'))" }));
    EXPECT_EQ (evaluate ("_DmxApi.GetOscAmount(0)"), "0.25");
    EXPECT_EQ (evaluate ("_DmxApi.GetOscChase(0)"), "0.0");
    EXPECT_EQ (evaluate ("_DmxApi.GetOscShape(0)"), "0.5");
    EXPECT_EQ (evaluate ("_DmxApi.GetStLevel(0)"), "0.0");
    EXPECT_FALSE (channel (0).isModulated());
    EXPECT_EQ (universeCodes.count (Notification::generalChange), 1);
}

TEST_F (DmxApiFunctionsTest, SelectionIsReadAsTheListTheLastCountBuilt)
{
    CodeCounter codes;
    channel (3).addObserver (&codes);

    // Any nonzero count selects, so 5 selects channel 7. Repeating SelectCh(3, 1) does not notify
    // a second time.
    ASSERT_TRUE (call ({ "SelectCh(7, 5)", "SelectCh(3, 1)", "SelectCh(3, 1)" }));
    EXPECT_EQ (codes.count (Notification::selectionChanged), 1);
    EXPECT_TRUE (channel (7).isSelected());

    // GetNumSelCh builds the list in channel order, [3, 7], and an index beyond its end reads -1.
    EXPECT_EQ (evaluate ("_DmxApi.GetNumSelCh()"), "2");
    EXPECT_EQ (evaluate ("[_DmxApi.GetSelCh(i) for i in range(3)]"), "[3, 7, -1]");

    // The list stays as counted until the next count.
    ASSERT_TRUE (call ({ "SelectCh(3, 0)" }));
    // Deselecting channel 3 notifies, but GetSelCh(0) still answers 3 until GetNumSelCh counts
    // again and leaves 7 first.
    EXPECT_EQ (codes.count (Notification::selectionChanged), 2);
    EXPECT_EQ (evaluate ("_DmxApi.GetSelCh(0)"), "3");
    EXPECT_EQ (evaluate ("_DmxApi.GetNumSelCh()"), "1");
    EXPECT_EQ (evaluate ("_DmxApi.GetSelCh(0)"), "7");

    channel (3).removeObserver (&codes);
    channel (7).setSelected (false);
}

TEST_F (DmxApiFunctionsTest, MessageSetsANewStatusTextOnlyOnce)
{
    StringParam* status = engine.root.getStatusParam();
    ASSERT_NE (status, nullptr);
    CodeCounter codes;
    status->addObserver (&codes);

    // The same text set twice changes the status once, so there is a single valueChanged.
    ASSERT_TRUE (call ({ "Message('Flash:Macro done')", "Message('Flash:Macro done')" }));
    EXPECT_EQ (status->getText(), "Flash:Macro done");
    EXPECT_EQ (codes.count (Notification::valueChanged), 1);

    // No text, no empty error dialog.
    ASSERT_TRUE (call ({ "Message('')", "Message(None)" }));
    EXPECT_EQ (status->getText(), "Flash:Macro done");
    EXPECT_EQ (codes.count (Notification::valueChanged), 1);
    status->removeObserver (&codes);
    // Clears the status text that this test set.
    status->setText ("");
}

TEST_F (DmxApiFunctionsTest, VeltaWriteKeepsTextsAsWrittenAndSkipsNone)
{
    // Every call returns 0. None and '' add nothing to the console, and the accented text arrives
    // as UTF-8 bytes.
    EXPECT_EQ (evaluate ("[_DmxApi.VeltaWrite(t) for t in ('one\\n', 'two', None, '', 'caf\\u00e9')]"), "[0, 0, 0, 0, 0]");
    EXPECT_EQ (getConsoleBacklog(), (std::vector<std::string> { "one\n", "two", "caf\xc3\xa9" }));
}

TEST_F (DmxApiFunctionsTest, FixturesAreRemovedByDmxChannelAndRepeatedBehindTheLastOne)
{
    // A fixture file with three named channels, Red, Green and Blue, each with a "D,0,255," line.
    // It is loaded from DMX channel 1, which is index 0.
    const std::string path = home.writeFile ("install/DmxLibrary/Par.dmx", "Red\nD,0,255,\nGreen\nD,0,255,\nBlue\nD,0,255,\n");
    ASSERT_TRUE (universe().loadFixture ("Par", path, 1, true));
    // Loading notified the universe; clearing the count leaves only the macro calls to be counted.
    universeCodes.clear();

    // A channel without a fixture reads as ' '.
    EXPECT_EQ (evaluate ("[_DmxApi.GetChName(i) for i in range(4)]"), "['Red', 'Green', 'Blue', ' ']");

    // Each repeat places a copy right behind the last fixture: indices 3 to 5, then 6 to 8. Each
    // repeat notifies once.
    ASSERT_TRUE (call ({ "RepeatLastFixture()", "RepeatLastFixture()" }));
    EXPECT_EQ (evaluate ("[_DmxApi.GetChName(i) for i in range(3, 10)]"), "['Red', 'Green', 'Blue', 'Red', 'Green', 'Blue', ' ']");
    EXPECT_EQ (universeCodes.count (Notification::generalChange), 2);

    // Channel numbers start at 1: 0 removes nothing.
    ASSERT_TRUE (call ({ "RemoveFixture(0)", "RemoveFixture(513)" }));
    EXPECT_EQ (universe().fixtures.size(), 3u);
    EXPECT_EQ (universeCodes.count (Notification::generalChange), 2);

    // This removes the fixture starting at DMX channel 1. Its channel's name then reads '' rather
    // than ' '.
    ASSERT_TRUE (call ({ "RemoveFixture(1)" }));
    EXPECT_EQ (evaluate ("_DmxApi.GetChName(0)"), "''");
    // The fixture list is read under the universe's config lock.
    const std::lock_guard<std::recursive_mutex> setup (universe().getConfigLock());
    ASSERT_EQ (universe().fixtures.size(), 2u);
    // The first copy, at DMX channel 4, is now the first fixture.
    EXPECT_EQ (universe().fixtures[0].from, 4);
    EXPECT_EQ (universeCodes.count (Notification::generalChange), 3);
}

TEST_F (DmxApiFunctionsTest, EndToEndAMacroSetsChannelsThatReachTheOutputTable)
{
    // Even indices get ch % 256, and odd ones stay 0. GetChVal(254) reads 254, which the console
    // line reports.
    ASSERT_TRUE (runMacro ("from _DmxApi import *\n"
                           "for ch in range(0, 512, 2):\n"
                           "    SetChVal(ch, ch % 256)\n"
                           "SetChInvert(1, 1)\n"
                           "VeltaWrite('set %d channels' % GetChVal(254))\n"));
    EXPECT_EQ (getConsoleBacklog(), (std::vector<std::string> { "set 254 channels" }));

    universe().timerCallback();  // the universe's 25 ms timer

    DmxHandler::Frame frame {};
    const std::lock_guard<std::recursive_mutex> guard (dmxLock);
    for (int ch = 0; ch < 512; ++ch)
        EXPECT_EQ (DmxHandler::outputValues[(size_t) ch + 1], ch == 1 ? 255 : (ch % 2 == 0 ? ch % 256 : 0)) << ch;
    // In the assembled frame, byte 0 reads 0 and channel n sits at byte n + 1. So frame[3] holds
    // channel 2's item 2, and frame[2] holds the inverted channel 1.
    DmxHandler::GetInstance()->AssembleFrame (frame);
    EXPECT_EQ (frame[0], 0);
    EXPECT_EQ (frame[3], 2);
    EXPECT_EQ (frame[2], 255);
}

// The plain MacroTest fixture builds no engine, so there is no current universe.
TEST_F (MacroTest, WithoutAUniverseGettersAnswerZeroAndSettersDoNothing)
{
    ASSERT_EQ (DmxUniverse::getCurrentUniverse(), nullptr);
    // Every setter, every load or save call, and the name getters answer None and change nothing.
    for (const char* expression : { "_DmxApi.SetChVal(0, 9)", "_DmxApi.SetOscType(0, 1)", "_DmxApi.SelectCh(0, 1)",
                                    "_DmxApi.Message('x')", "_DmxApi.RemoveFixture(1)", "_DmxApi.RepeatLastFixture()",
                                    "_DmxApi.LoadBank(0)", "_DmxApi.LoadBank('A')", "_DmxApi.LoadPreset(0)",
                                    "_DmxApi.LoadPreset('A')", "_DmxApi.SaveCurrentPreset()", "_DmxApi.GetChName(0)",
                                    "_DmxApi.GetBankName(0)", "_DmxApi.GetPresetName(0)" })
        EXPECT_EQ (evaluate (expression), "None") << expression;
    // The count and value getters answer 0, except GetSelCh, which answers -1 as it does past the
    // end of the list.
    for (const char* expression : { "_DmxApi.GetChVal(0)", "_DmxApi.GetNumSelCh()", "_DmxApi.GetNumBanks()",
                                    "_DmxApi.GetNumPresets()", "_DmxApi.GetChEnabled(0)", "_DmxApi.GetSelCh(0)" })
        EXPECT_EQ (evaluate (expression), expression == std::string ("_DmxApi.GetSelCh(0)") ? "-1" : "0") << expression;
    EXPECT_EQ (evaluate ("_DmxApi.GetStRelease(0)"), "0.0");
    // LoadPreset without a universe leaves the crossfade time at 0.
    EXPECT_EQ (crossfadeSeconds.get(), 0.0f);
}

} // namespace velta::test
