// The Preset Controller's choices: by its "Bank" and "Preset" parameters, by navigation,
// by MIDI and by autoplay, over banks loaded from real folders.

#include "ControllerTestSupport.h"

#include "engine/graph/EngineHooks.h"
#include "engine/midi/MidiDispatch.h"

#include <gtest/gtest.h>

using namespace velta;
using velta::test::BankSpec;
using velta::test::CodeRecorder;
using velta::test::namesOf;

namespace
{
using Strings = std::vector<std::string>;

// Adds nothing to ControllerTest: each case gets a fresh engine with a Preset Controller, Speed
// and MasterTempo parameters, and an empty Presets folder.
class PresetControlTest : public velta::test::ControllerTest
{
};

// Builds count names from prefix and position, e.g. ("a", 3) gives a0, a1, a2.
Strings numbered (const std::string& prefix, int count)
{
    Strings names;
    for (int i = 0; i < count; ++i)
        names.push_back (prefix + std::to_string (i));
    return names;
}
} // namespace

TEST_F (PresetControlTest, HasItsParametersInTheOrderAlgorithmsAddressThem)
{
    Strings names;
    // The names are compared as an ordered list, so a parameter in the wrong position fails as
    // surely as a missing one.
    for (const ADspParam* p : control->getParams())
        names.push_back (p->getName());
    EXPECT_EQ (names, (Strings { "Bank", "Preset", "Desc", "Up", "Down", "Now", "BankNow", "AutoPlay", "AutoTimeSec",
                                 "ShowPresetPage", "BankUp", "BankDown", "NewPreset", "DeletePreset", "EditPreset", "NewBank",
                                 "DeleteBank", "EditBank", "SortMode", "Autoplay Bank", "OverwrtPst", "AutoTime", "DeleteEnable" }));

    // Both choice parameters report 100 fixed items, whatever the number of banks or presets
    // loaded.
    EXPECT_EQ (control->getBankParam().getFixedItemCount(), 100);
    EXPECT_EQ (control->getPresetParam().getFixedItemCount(), 100);
    // Item 0 turns autoplay off, and items 1 to 11 are bar lengths that double from 1/8 bar to 128
    // bars.
    EXPECT_EQ (dynamic_cast<EnumParam&> (controlParam ("Autoplay Bank")).getItems(),
               (Strings { "OFF", "1/8 bar", "1/4 bar", "1/2 bar", "1 bar", "2 bars", "4 bars", "8 bars", "16 bars", "32 bars",
                          "64 bars", "128 bars" }));
    // AutoTimeSec reaches 1800 seconds, while AutoTime stops at 60.
    EXPECT_EQ (controlParam ("AutoTimeSec").getMax(), 1800.0f);
    EXPECT_EQ (controlParam ("AutoTime").getMax(), 60.0f);

    // The engine, the factory and the foot switches know it as a Preset Controller.
    EXPECT_TRUE (EngineHooks::isPresetController (*control));
    EXPECT_EQ (getPresetControl (e.root), control);
    EXPECT_EQ (PresetControl::findIn (e.root), control);
    EXPECT_NE (dynamic_cast<PresetNavigator*> (static_cast<ADspModule*> (control)), nullptr);
    // Both the current and the older type id build a Preset Controller named "Preset Controller".
    // Each is removed again, so the fixture's control stays the only one.
    for (int id : { PresetControl::typeId, PresetControl::olderTypeId })
    {
        ADspModule* made = e.root.addModule (id);
        ASSERT_NE (dynamic_cast<PresetControl*> (made), nullptr) << id;
        EXPECT_EQ (made->getName(), "Preset Controller");
        e.root.removeModule (made);
    }
}

TEST_F (PresetControlTest, ChoosingAPresetQueuesItOnceAndShowsItsNames)
{
    // Loading a show fills the bank and preset items but queues nothing.
    makeShow ({ { "Rock", { "Intro", "Verse", "Chorus" } } });
    EXPECT_EQ (control->getBankParam().getItems(), (Strings { "Rock" }));
    EXPECT_EQ (control->getPresetParam().getItems(), (Strings { "Intro", "Verse", "Chorus" }));
    EXPECT_TRUE (takeQueued().empty());

    auto& preset = control->getPresetParam();
    // A value taken from indexToValue queues Verse once. It also shows the preset's name and its
    // bank's in Now, BankNow, EditPreset and EditBank.
    preset.setValue (preset.indexToValue (1));
    EXPECT_EQ (takeQueued(), (Strings { "Verse" }));
    EXPECT_EQ (text ("Now").getText(), "Verse");
    EXPECT_EQ (text ("BankNow").getText(), "Rock");
    EXPECT_EQ (text ("EditPreset").getText(), "Verse");
    EXPECT_EQ (text ("EditBank").getText(), "Rock");

    // The same preset again is no new choice; another one and back is.
    preset.forceIndex (1);
    EXPECT_TRUE (takeQueued().empty());
    preset.forceIndex (2);
    preset.forceIndex (1);
    EXPECT_EQ (takeQueued(), (Strings { "Chorus", "Verse" }));

    // Applied by the engine's idle, not by the choice.
    EXPECT_EQ (currentPreset(), "");
    // Choosing only queues; the engine's idle takes the queue and makes Intro current.
    preset.forceIndex (0);
    idle();
    EXPECT_EQ (currentPreset(), "Intro");
}

TEST_F (PresetControlTest, ChoosingABankSelectsItBeforeItsPresetBringsTheTempo)
{
    makeShow ({ { "Slow", { "A1", "A2" }, 90.0 }, { "Fast", { "B1", "B2" }, 100.0 } });
    CodeRecorder engineCodes;
    e.root.addObserver (&engineCodes);

    auto& bank = control->getBankParam();
    // Choosing "Fast" by item makes it the engine's current bank at once. It fills the preset
    // items with its presets and sends one presetApplied.
    bank.setIndex (1);
    EXPECT_EQ (control->getPresetParam().getItems(), (Strings { "B1", "B2" }));
    EXPECT_EQ (e.root.getEnginePresets().getCurrentBank(), bankNamed ("Fast"));
    EXPECT_EQ (engineCodes.codes, (std::vector<int> { Notification::presetApplied }));

    // Choosing B2 brings Fast's stored tempo of 100 into MasterTempo.
    control->getPresetParam().forceIndex (1);
    EXPECT_FLOAT_EQ (e.param ("MasterTempo").getValue(), 100.0f);
    idle();  // B2 applied: the selected preset of "Fast"
    EXPECT_EQ (currentPreset(), "B2");

    bank.setIndex (0);
    // MasterTempo is disturbed, so the next bank change has to set it again.
    e.param ("MasterTempo").setValue (50.0f);

    // Back to "Fast": its selected preset is chosen again on the way, and the tempo is
    // the one of "Fast", the bank now selected, not of "Slow".
    bank.setIndex (1);
    // On the way back, Fast's remembered preset (item 1) is chosen, and the tempo is Fast's 100,
    // not Slow's 90. With a preset chosen, the bank-changed flag is off.
    EXPECT_FLOAT_EQ (e.param ("MasterTempo").getValue(), 100.0f);
    EXPECT_TRUE (bankNamed ("Fast")->isSelected());
    EXPECT_FALSE (bankNamed ("Slow")->isSelected());
    EXPECT_EQ (presetItem(), 1);
    EXPECT_FALSE (control->isBankChanged());
    e.root.removeObserver (&engineCodes);
}

TEST_F (PresetControlTest, NavigationStartsAtTheEndsAfterABankChangeAndWrapsOtherwise)
{
    makeShow ({ { "A", { "a0", "a1", "a2" }, 90.0 }, { "B", { "b0", "b1", "b2" }, 110.0 } });
    CodeRecorder presetCodes;
    control->getPresetParam().addObserver (&presetCodes);

    // nextBank moves to B without choosing a preset, so the flag is on and EditPreset is empty.
    control->nextBank();
    EXPECT_EQ (bankItem(), 1);
    EXPECT_TRUE (control->isBankChanged());
    EXPECT_EQ (text ("EditBank").getText(), "B");
    EXPECT_EQ (text ("EditPreset").getText(), "");

    // The first nextPreset after a bank change starts at b0 and brings B's tempo of 110.
    control->nextPreset();
    EXPECT_FLOAT_EQ (e.param ("MasterTempo").getValue(), 110.0f);
    EXPECT_EQ (text ("EditPreset").getText(), "b0");
    // From b0, three steps forward go b1, b2 and wrap to b0, and one step back wraps to b2; each
    // is queued in turn.
    control->nextPreset();
    control->nextPreset();
    control->nextPreset();
    control->prevPreset();
    EXPECT_EQ (takeQueued(), (Strings { "b0", "b1", "b2", "b0", "b2" }));
    // Among their notifications, the preset parameter's observers hear a generalChange.
    EXPECT_NE (std::find (presetCodes.codes.begin(), presetCodes.codes.end(), Notification::generalChange), presetCodes.codes.end());

    // After going back to A, prevPreset starts at the last preset, a2, and brings A's tempo of 90.
    control->prevBank();
    control->prevPreset();
    EXPECT_EQ (takeQueued(), (Strings { "a2" }));
    EXPECT_FLOAT_EQ (e.param ("MasterTempo").getValue(), 90.0f);

    // Wrapping between the banks too.
    control->prevBank();
    // From the first bank, prevBank wraps to the last, and nextBank wraps back to the first.
    EXPECT_EQ (bankItem(), 1);
    control->nextBank();
    EXPECT_EQ (bankItem(), 0);
    control->getPresetParam().removeObserver (&presetCodes);
}

TEST_F (PresetControlTest, WithoutBanksNothingIsChosen)
{
    // An empty folder leaves both choice parameters with no items.
    loadBanks (e.root, folder);
    EXPECT_EQ (control->getBankParam().getNumItems(), 0);
    EXPECT_EQ (control->getPresetParam().getNumItems(), 0);

    // Each navigation, jump, move, load and control press must do nothing when there are no items;
    // loadPreset and loadBank answer the item count, 0.
    control->nextPreset();
    control->prevPreset();
    control->randomPreset();
    control->nextBank();
    control->prevBank();
    control->randomBank();
    control->jumpToLastPreset (true);
    control->jumpToLastPreset (false);
    control->movePreset (1);
    control->moveBank (0);
    EXPECT_EQ (control->loadPreset (0), 0);
    EXPECT_EQ (control->loadBank (0), 0);
    controlParam ("Down").setValue (1.0f);
    controlParam ("BankDown").setValue (1.0f);

    // Nothing was queued and no bank became current.
    EXPECT_TRUE (takeQueued().empty());
    EXPECT_TRUE (control->getBankList().empty());
    EXPECT_EQ (e.root.getEnginePresets().getCurrentBank(), nullptr);
}

TEST_F (PresetControlTest, LoadPresetAndLoadBankAnswerTheItemCountWhenOutOfRange)
{
    makeShow ({ { "A", { "p0", "p1", "p2" } }, { "B", { "q0" } } });
    CodeRecorder presetCodes;
    control->getPresetParam().addObserver (&presetCodes);

    // Out of range, loadPreset answers the item count, 3, and neither queues nor notifies.
    EXPECT_EQ (control->loadPreset (-1), 3);
    EXPECT_EQ (control->loadPreset (3), 3);
    EXPECT_TRUE (takeQueued().empty());
    EXPECT_TRUE (presetCodes.codes.empty());

    // In range it answers 0 and queues p2, and the preset parameter sends valueChanged, then
    // generalChange.
    EXPECT_EQ (control->loadPreset (2), 0);
    EXPECT_EQ (takeQueued(), (Strings { "p2" }));
    EXPECT_EQ (text ("EditPreset").getText(), "p2");
    EXPECT_EQ (presetCodes.codes, (std::vector<int> { Notification::valueChanged, Notification::generalChange }));

    // Chosen again: the reaction runs, but it is no new choice.
    EXPECT_EQ (control->loadPreset (2), 0);
    EXPECT_TRUE (takeQueued().empty());
    // The queue was emptied above, so idle applies nothing and no preset is current. After p1 is
    // chosen and idle runs, the applied preset is marked selected.
    idle();
    ASSERT_EQ (currentPreset(), "");
    control->loadPreset (1);
    idle();
    ASSERT_TRUE (e.root.getEnginePresets().getCurrentPreset()->isSelected());

    // For banks the item count is 2, and loads out of range leave item 0 in place.
    EXPECT_EQ (control->loadBank (-1), 2);
    EXPECT_EQ (control->loadBank (2), 2);
    EXPECT_EQ (bankItem(), 0);
    // Loading bank B marks the bank as changed and shows B with no preset in EditPreset. It also
    // leaves no preset of the engine marked selected.
    EXPECT_EQ (control->loadBank (1), 0);
    EXPECT_EQ (bankItem(), 1);
    EXPECT_TRUE (control->isBankChanged());
    EXPECT_EQ (text ("EditBank").getText(), "B");
    EXPECT_EQ (text ("EditPreset").getText(), "");
    for (const CmPreset* p : e.root.getEnginePresets().getPresets())
        EXPECT_FALSE (p->isSelected()) << p->getName();
    control->getPresetParam().removeObserver (&presetCodes);
}

TEST_F (PresetControlTest, ItemsKeepTheirValuesPastAHundredPresets)
{
    makeShow ({ { "Big", {} } });
    // The 150 presets are filed into Big and handed to the engine. refreshPresetList(0) then
    // rebuilds the items for bank 0, past the 100 fixed items.
    for (const auto& name : numbered ("P", 150))
    {
        auto* preset = new CmPreset (name);
        preset->setBankName ("Big");
        addPresetToBank (e.root, preset);
        addPreset (e.root, preset);
    }
    control->refreshPresetList (0);

    auto& preset = control->getPresetParam();
    // With 150 items, item i maps to (i + 0.25) / 150, e.g. 149 to 149.25/150 and 3 to 3.25/150,
    // so each value lies inside its own item's share.
    EXPECT_FLOAT_EQ (preset.indexToValue (149), 149.25f / 150.0f);
    EXPECT_FLOAT_EQ (preset.indexToValue (3), 3.25f / 150.0f);
    // The value 0.5 times 150 items is 75, so P75 is chosen.
    preset.setValue (0.5f);
    EXPECT_EQ (takeQueued(), (Strings { "P75" }));
}

TEST_F (PresetControlTest, RandomChoicesNeedTwoItemsAndAlwaysMoveOn)
{
    makeShow ({ { "One", { "solo" } }, { "Two", { "x", "y" } } });

    // Bank One holds a single preset, so randomPreset has nothing to move to and queues nothing.
    control->randomPreset();
    EXPECT_TRUE (takeQueued().empty());

    control->loadBank (1);
    control->loadPreset (0);
    takeQueued();
    // With two presets, each random choice lands on the other one, and all 20 choices are queued.
    for (int i = 0; i < 20; ++i)
    {
        const int before = presetItem();
        control->randomPreset();
        EXPECT_NE (presetItem(), before);
    }
    EXPECT_EQ (takeQueued().size(), 20u);

    // With two banks, each random bank differs from the one before, marks the bank as changed and
    // shows its own name in EditBank.
    for (int i = 0; i < 20; ++i)
    {
        const int before = bankItem();
        control->randomBank();
        EXPECT_NE (bankItem(), before);
        EXPECT_TRUE (control->isBankChanged());
        EXPECT_EQ (text ("EditBank").getText(), control->getBankParam().getItemText (bankItem()));
    }
}

TEST_F (PresetControlTest, JumpsToTheLastPresetAndBack)
{
    makeShow ({ { "A", { "p0", "p1", "p2", "p3" } } });
    control->loadPreset (1);
    takeQueued();

    // Jumping with true chooses the last preset, p3. Jumping with false returns to p1, the item
    // chosen before the jump, and both choices are queued.
    control->jumpToLastPreset (true);
    control->jumpToLastPreset (false);
    EXPECT_EQ (takeQueued(), (Strings { "p3", "p1" }));
    EXPECT_EQ (text ("EditPreset").getText(), "p1");  // from loadPreset: the jump leaves it
    EXPECT_EQ (presetItem(), 1);
}

TEST_F (PresetControlTest, FootSwitchActionsReachTheController)
{
    // A second engine, whose controller is added the same way as the fixture's.
    velta::test::StoreEngine lit ({ "Speed" }, 1);
    auto* navigator = static_cast<PresetControl*> (lit.root.addModule (
        std::make_unique<PresetControl> (PresetControl::typeId, PresetControl::defaultName, 44100.0, &lit.root)));
    // The same record is saved under two file names, which gives the folder "Bank" two preset
    // files.
    std::filesystem::create_directories (folder + "/Bank/");
    CmPreset saved ("x");
    saved.setAlgoName ("VELTA");
    for (const char* name : { "One.prt", "Two.prt" })
        ASSERT_TRUE (savePresetFile (lit.root, saved, folder + "/Bank/" + name));
    loadBanks (lit.root, folder);

    // Two nextPreset presses from different switches both move the controller, which ends on item
    // 1.
    lit.universe->onFootswitch (0, FswAction::nextPreset);
    lit.universe->onFootswitch (1, FswAction::nextPreset);
    EXPECT_EQ (navigator->getPresetParam().getIndex (true), 1);
    // After lastPresetOn, previousPreset ends on item 0.
    lit.universe->onFootswitch (0, FswAction::lastPresetOn);
    lit.universe->onFootswitch (0, FswAction::previousPreset);
    EXPECT_EQ (navigator->getPresetParam().getIndex (true), 0);
}

//==============================================================================
// MIDI

TEST_F (PresetControlTest, MidiChoicesAreTakenOnTheAudioThreadAndMadeAtIdle)
{
    // Three banks of ten presets each, so preset item 9, set before each case, is a valid place to
    // start.
    makeShow ({ { "A", numbered ("a", 10) }, { "B", numbered ("b", 10) }, { "C", numbered ("c", 10) } });
    auto& prefs = MidiPreferences::instance();

    // Each case sets the channel and range preferences and sends one message. It lists whether
    // receiveMidi takes the message, plus the bank item, the preset item and the queued names
    // after the controller's idle.
    struct Case
    {
        const char* what;
        int bankCh, bankLo, bankHi, presetCh, presetLo;
        uint8_t status, data1, data2;
        bool taken;
        int bank, preset;  // items after idle
        Strings queued;
    };
    // 0x9F is a note on channel 16, the preset channel, so note 3 picks a3, and 0x9E is channel
    // 15, the bank channel, so note 2 picks bank C without queueing. With both on channel 16,
    // notes 0 and 1 pick banks and notes from 2 up pick presets, so note 5 picks 5 - 2 = 3. A
    // program change or controller 32 works on any channel.
    const Case cases[] = {
        { "program change 5", 15, 0, 127, 16, 0, 0xC3, 5, 0, true, 0, 5, { "a5" } },
        { "program change past the presets", 15, 0, 127, 16, 0, 0xC0, 120, 0, true, 0, 100, {} },
        { "controller 32 on any channel", 15, 0, 127, 16, 0, 0xB2, 32, 1, true, 1, 9, {} },
        { "another controller", 15, 0, 127, 16, 0, 0xB0, 7, 1, false, 0, 9, {} },
        { "note on the preset channel", 15, 0, 127, 16, 0, 0x9F, 3, 100, true, 0, 3, { "a3" } },
        { "note on the bank channel", 15, 0, 127, 16, 0, 0x9E, 2, 100, true, 2, 9, {} },
        { "velocity 0", 15, 0, 127, 16, 0, 0x9F, 3, 0, false, 0, 9, {} },
        { "note off", 15, 0, 127, 16, 0, 0x8F, 3, 64, false, 0, 9, {} },
        { "note on another channel", 15, 0, 127, 16, 0, 0x90, 3, 100, false, 0, 9, {} },
        { "lowest preset note", 15, 0, 127, 16, 60, 0x9F, 60, 100, true, 0, 0, { "a0" } },
        { "below the preset notes", 15, 0, 127, 16, 60, 0x9F, 59, 100, true, 0, 9, {} },
        { "one channel, bank range", 16, 0, 1, 16, 2, 0x9F, 1, 100, true, 1, 9, {} },
        { "one channel, preset range", 16, 0, 1, 16, 2, 0x9F, 5, 100, true, 0, 3, { "a3" } },
    };

    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.what);
        // These preferences are reset to their defaults in ControllerTest's TearDown.
        prefs.midiBankCh = c.bankCh;
        prefs.midiBankLo = c.bankLo;
        prefs.midiBankHi = c.bankHi;
        prefs.midiPresetCh = c.presetCh;
        prefs.midiPresetLo = c.presetLo;
        // Each case starts from bank item 0, preset item 9 and an empty queue. A message that is
        // refused, or only picks a bank, therefore leaves preset 9 with nothing queued.
        control->getBankParam().setIndex (0);
        control->getPresetParam().forceIndex (9);
        takeQueued();

        // receiveMidi only records the choice, and the items change when the controller's own idle
        // runs.
        EXPECT_EQ (control->receiveMidi (MidiMessage::decode (c.status, c.data1, c.data2), false), c.taken);
        EXPECT_EQ (presetItem(), 9);  // nothing yet
        control->idle();
        EXPECT_EQ (bankItem(), c.bank);
        EXPECT_EQ (presetItem(), c.preset);
        EXPECT_EQ (takeQueued(), c.queued);
    }
}

TEST_F (PresetControlTest, MidiBeyondTheQueuesRoomIsDropped)
{
    makeShow ({ { "A", numbered ("a", 3) } });
    // The loop sends 88 more messages than the queue holds. receiveMidi reports each one as taken,
    // but the 88 beyond capacity are counted as dropped.
    const int sent = static_cast<int> (PresetControl::midiQueueCapacity) + 88;
    for (int i = 0; i < sent; ++i)
        EXPECT_TRUE (control->receiveMidi (MidiMessage::decode (0xC0, static_cast<uint8_t> (i % 3), 0), false));
    EXPECT_EQ (control->getNumDroppedMidi(), 88);

    control->idle();
    // Only the kept messages act at idle. The last kept one is number capacity - 1, which chooses
    // preset (capacity - 1) % 3.
    EXPECT_EQ (presetItem(), (static_cast<int> (PresetControl::midiQueueCapacity) - 1) % 3);

    // Room again after idle.
    EXPECT_TRUE (control->receiveMidi (MidiMessage::decode (0xC0, 0, 0), false));
    control->idle();
    EXPECT_EQ (presetItem(), 0);
    EXPECT_EQ (control->getNumDroppedMidi(), 88);
}

TEST_F (PresetControlTest, ControlsMovedFromTheAudioWorkActAtIdle)
{
    makeShow ({ { "A", { "a0", "a1", "a2" } } });
    control->loadPreset (0);
    idle();
    takeQueued();

    // Three controls get MIDI controllers 20, 21 and 22 on channel 1, and deleting is enabled so
    // that DeletePreset can act.
    controlParam ("Down").setMidiCc (1, 20);
    controlParam ("DeletePreset").setMidiCc (1, 21);
    controlParam ("AutoTime").setMidiCc (1, 22);
    controlParam ("DeleteEnable").setValue (1.0f);

    // Pressed and released within one block: the press still counts.
    e.root.handleMidi ({ { 0xB0, 20, 127, 0 }, { 0xB0, 20, 0, 10 }, { 0xB0, 22, 127, 20 } });
    // The press of Down waits for the controller's idle, so no item has changed and nothing is
    // queued yet.
    EXPECT_EQ (presetItem(), 0);
    EXPECT_TRUE (takeQueued().empty());
    // The autoplay time is only numbers: it takes effect at once.
    EXPECT_EQ (control->getAutoplayMode(), 1);
    EXPECT_EQ (control->getAutoplayPeriod(), 60 * 44100);

    // The controller's idle carries out Down, moving from a0 to a1 and queueing it for the engine.
    control->idle();
    EXPECT_EQ (presetItem(), 1);
    EXPECT_EQ (e.root.getPendingPresets().size(), 1u);

    // Deleting through MIDI touches no file on the audio thread.
    idle();
    ASSERT_EQ (currentPreset(), "a1");
    e.root.handleMidi ({ { 0xB0, 21, 127, 0 } });
    // a1.prt is still there after DeletePreset arrives through handleMidi. Only the controller's
    // idle deletes the file and takes a1 out of the items.
    EXPECT_TRUE (fileExists (folder + "/A/a1.prt"));
    control->idle();
    EXPECT_FALSE (fileExists (folder + "/A/a1.prt"));
    EXPECT_EQ (control->getPresetParam().getItems(), (Strings { "a0", "a2" }));
}

//==============================================================================
// Autoplay

TEST_F (PresetControlTest, AutoplayByBarsSwitchesOncePerPeriodAtEveryTempo)
{
    makeShow ({ { "A", { "a0", "a1", "a2" } } });
    control->loadPreset (0);  // the show's first choice: autoplay goes on from here
    HostInfo& host = *e.root.getHostInfo();
    auto& autoplay = dynamic_cast<EnumParam&> (controlParam ("Autoplay Bank"));

    struct Case
    {
        double tempo;
        int item;
        int64_t period;
    };
    // At 44100 samples per second and tempo 120, a beat is 22050 samples, so 1 bar (item 4) is
    // 88200 and 1/8 bar (item 1) is 11025. At 90 a bar is 4 × 29400 = 117600. At 128, 128 bars are
    // 128 × 4 × 20671.875 = 10584000. At 174.5 a beat is 15163.3, kept as 15163, and at 133 the
    // bar of 79578.9 is kept as 79578.
    const Case cases[] = {
        { 120.0, 4, 88200 },         // 1 bar
        { 120.0, 1, 11025 },         // 1/8 bar
        { 90.0, 4, 117600 },
        { 133.0, 4, 79578 },         // 19894.736328125 samples per beat in single precision
        { 128.0, 11, 10584000 },     // 128 bars
        { 174.5, 2, 15163 },         // 1/4 bar: one beat
    };

    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.tempo);
        host.setTempo (c.tempo);
        autoplay.setIndex (c.item);
        control->process (0);  // notices the tempo: the count starts again
        EXPECT_EQ (control->getAutoplayPeriod(), c.period);

        // One sample short of the period nothing switches, and the next sample brings the next
        // preset, wrapping after a2.
        const int before = presetItem();
        control->process (static_cast<int> (c.period - 1));
        control->idle();
        EXPECT_EQ (presetItem(), before);
        control->process (1);
        control->idle();
        EXPECT_EQ (presetItem(), (before + 1) % 3);
        // Autoplay is turned off between cases, so each case sets its item from off.
        autoplay.setIndex (0);
    }
}

TEST_F (PresetControlTest, AutoTimeCountsSecondsWhateverTheTempo)
{
    makeShow ({ { "A", { "a0", "a1", "a2" } } });
    control->loadPreset (0);  // the show's first choice: autoplay goes on from here
    // AutoTime in seconds sets the period without reference to the tempo: 2 × 44100 = 88200.
    controlParam ("AutoTime").setValue (2.0f);
    EXPECT_EQ (control->getAutoplayPeriod(), 88200);

    // A tempo change to 140 leaves this period alone: 88199 samples switch nothing, and the
    // 88200th moves to a1.
    e.root.getHostInfo()->setTempo (140.0);
    control->process (88199);
    control->idle();
    EXPECT_EQ (presetItem(), 0);
    control->process (1);
    control->idle();
    EXPECT_EQ (presetItem(), 1);
    EXPECT_EQ (control->getAutoplayPeriod(), 88200);

    // A "1/8 bar" after that counts bars again.
    dynamic_cast<EnumParam&> (controlParam ("Autoplay Bank")).forceIndex (1);
    // At 140 a beat is 2646000 / 140 = 18900 samples, so 1/8 bar is 9450.
    EXPECT_EQ (control->getAutoplayPeriod(), 9450);

    // With AutoTime set back to 0, a million samples switch nothing.
    controlParam ("AutoTime").setValue (0.0f);
    control->process (1000000);
    control->idle();
    EXPECT_EQ (presetItem(), 1);
}

TEST_F (PresetControlTest, AutoplayCountsFromTheSongPositionAndKeepsCountingForTheSameItem)
{
    makeShow ({ { "A", { "a0", "a1", "a2" } } });
    control->loadPreset (0);  // the show's first choice: autoplay goes on from here
    auto& autoplay = dynamic_cast<EnumParam&> (controlParam ("Autoplay Bank"));
    // The clock starts 1000 samples past the third bar line, so with an 88200-sample bar the next
    // line is 87200 samples away.
    GlobalClock::instance().setSampleCount (3 * 88200 + 1000);
    autoplay.setIndex (4);

    control->process (50000);
    // Forcing the item that is already set keeps the 50000 samples already counted.
    autoplay.forceIndex (4);  // the same item: the count goes on
    // 50000 + 37199 = 87199 samples, one short of the bar line, which the next single sample
    // crosses.
    control->process (87200 - 50000 - 1);
    control->idle();
    EXPECT_EQ (presetItem(), 0);
    control->process (1);
    control->idle();
    EXPECT_EQ (presetItem(), 1);
}

TEST_F (PresetControlTest, AutoplayWrapsAndStartsANewBankAtItsFirstPreset)
{
    makeShow ({ { "A", { "a0", "a1", "a2" }, 100.0 }, { "B", { "b0", "b1" }, 120.0 } });
    // Starts on a2, the last preset of A.
    control->loadPreset (2);
    takeQueued();
    dynamic_cast<EnumParam&> (controlParam ("Autoplay Bank")).setIndex (1);

    // One 1/8-bar period wraps from a2 to a0.
    control->process (11025);
    control->idle();
    EXPECT_EQ (takeQueued(), (Strings { "a0" }));

    // After bank B is loaded, the next switch starts at its first preset, b0, and brings B's tempo
    // of 120.
    control->loadBank (1);
    control->process (11025);
    control->idle();
    EXPECT_EQ (takeQueued(), (Strings { "b0" }));
    EXPECT_FLOAT_EQ (e.param ("MasterTempo").getValue(), 120.0f);
}

TEST_F (PresetControlTest, AutoplayChoicesWaitInTheQueueAlsoWhenPresetsApplyAtOnce)
{
    makeShow ({ { "A", { "a0", "a1", "a2" } } });
    // With apply-at-once, a direct choice becomes current on this thread without going through the
    // queue.
    control->setApplyAtOnce();
    control->loadPreset (0);
    EXPECT_EQ (currentPreset(), "a0");  // at once, on this thread
    EXPECT_TRUE (takeQueued().empty());

    dynamic_cast<EnumParam&> (controlParam ("Autoplay Bank")).setIndex (1);
    // An autoplay switch still goes through the queue: a1 waits while a0 stays current.
    control->process (11025);
    control->idle();
    EXPECT_EQ (currentPreset(), "a0");
    EXPECT_EQ (takeQueued(), (Strings { "a1" }));
}

TEST_F (PresetControlTest, AutoplayNeverSetNeverSwitches)
{
    makeShow ({ { "A", { "a0", "a1", "a2" } } });
    // The mode reads -1 before any autoplay control is touched, and ten million samples then
    // switch nothing.
    EXPECT_EQ (control->getAutoplayMode(), -1);
    control->process (10000000);
    control->idle();
    EXPECT_TRUE (takeQueued().empty());
    EXPECT_EQ (presetItem(), 0);
}

TEST_F (PresetControlTest, SwitchesFasterThanIdleEndWhereTheyWouldHaveEnded)
{
    makeShow ({ { "A", { "a0", "a1", "a2" } } });
    control->loadPreset (0);  // the show's first choice: autoplay goes on from here
    takeQueued();
    dynamic_cast<EnumParam&> (controlParam ("Autoplay Bank")).setIndex (1);
    // Five periods pass before the controller's idle. Five steps from a0 end at (0 + 5) % 3 = 2,
    // and a2 alone is queued, once.
    for (int i = 0; i < 5; ++i)
        control->process (11025);
    control->idle();
    EXPECT_EQ (takeQueued(), (Strings { "a2" }));
}

TEST_F (PresetControlTest, ExtremeTemposKeepThePeriodAtLeastOneSample)
{
    makeShow ({ { "A", { "a0", "a1", "a2" } } });
    // Item 11 is 128 bars, the longest period, which the extreme tempos below stretch or shrink.
    dynamic_cast<EnumParam&> (controlParam ("Autoplay Bank")).setIndex (11);

    for (double tempo : { 1.0e9, 1.0e-9, 1.0e-300, 0.5 })
    {
        SCOPED_TRACE (tempo);
        e.root.getHostInfo()->setTempo (tempo);
        control->process (64);
        // Whatever the tempo, the period stays between 1 and 2^48 samples.
        EXPECT_GE (control->getAutoplayPeriod(), 1);
        EXPECT_LE (control->getAutoplayPeriod(), int64_t (1) << 48);
    }

    // One sample per switch: one switch per block, and all of them one choice at idle.
    e.root.getHostInfo()->setTempo (1.0e9);
    control->process (64);
    control->idle();
    takeQueued();
    // The queue was emptied after the first block and idle. Two more 64-sample blocks make two
    // switches, ending at (before + 2) % 3, yet only one preset is queued.
    const int before = presetItem();
    for (int i = 0; i < 2; ++i)
        control->process (64);
    control->idle();
    EXPECT_EQ (takeQueued().size(), 1u);
    EXPECT_EQ (presetItem(), (before + 2) % 3);

    // A tempo the host does not give keeps the period.
    const int64_t period = control->getAutoplayPeriod();
    // Tempos of 0 and -5 are ignored, and the period set at 1e9 stays.
    e.root.getHostInfo()->setTempo (0.0);
    e.root.getHostInfo()->setTempo (-5.0);
    control->process (64);
    EXPECT_EQ (control->getAutoplayPeriod(), period);
}

//==============================================================================
// Lists

TEST_F (PresetControlTest, LoadingAFolderAgainRebuildsTheLists)
{
    makeShow ({ { "A", { "a0", "a1" } } });
    control->loadPreset (1);
    EXPECT_EQ (takeQueued(), (Strings { "a1" }));

    // Loading the folder again replaces the records. The controller's bank list matches the
    // engine's new one, the last chosen preset is forgotten, and the last chosen bank is the new
    // record of "A".
    loadBanks (e.root, folder);
    EXPECT_EQ (control->getBankList(), e.root.getEnginePresets().getBanks());
    EXPECT_EQ (control->getLastChosenPreset(), nullptr);
    EXPECT_EQ (control->getLastChosenBank(), bankNamed ("A"));

    // The new record of "a1" is a new choice.
    control->loadPreset (1);
    EXPECT_EQ (takeQueued(), (Strings { "a1" }));
}

TEST_F (PresetControlTest, AShowLoadedWhileAnotherBankWasShownShowsThatBanksPresets)
{
    makeShow ({ { "A", { "a0" } }, { "B", { "b0", "b1" } } });
    // Bank B, item 1, is shown when the second show loads.
    control->loadBank (1);

    const std::string other = home.path() + "/Other";
    // folder is reassigned, so makeShow writes the second show in Other and loads it from there.
    folder = other;
    makeShow ({ { "C", { "c0" } }, { "D", { "d0", "d1", "d2" } } });

    EXPECT_EQ (namesOf (control->getBankList()), (Strings { "C", "D" }));
    // Item 1 stays shown; it is now bank D, which becomes the engine's current bank, and D's
    // presets fill the items.
    EXPECT_EQ (bankItem(), 1);
    EXPECT_EQ (e.root.getEnginePresets().getCurrentBank(), bankNamed ("D"));
    EXPECT_EQ (control->getPresetParam().getItems(), (Strings { "d0", "d1", "d2" }));
    EXPECT_EQ (namesOf (control->getCurrentPresets()), (Strings { "d0", "d1", "d2" }));
}
