/*
 * Tests how MIDI blocks given to a root compound module reach probe modules and the parameters
 * mapped to controllers, notes and NRPNs. The fixture builds a TestEngine, and each test adds
 * probes that record what they receive and say which event types they want. A CodeRecorder
 * observes the root for notifications such as MIDI learn completion. The tests cover the channel
 * filter, two-pass note offering, NRPN assembly within one block, learning with a save put off to
 * idle(), response curves, the order of assignments, nested compounds and dispatch running
 * alongside module removal.
 */
#include "PresetMidiTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace velta;
using namespace velta::test;

namespace
{
struct MidiDispatch : public ::testing::Test
{
    // The observer is removed in the destructor body, while engine and codes are both still alive.
    MidiDispatch() { engine.root.addObserver (&codes); }
    ~MidiDispatch() override { engine.root.removeObserver (&codes); }

    void send (const std::vector<MidiEvent>& events) { engine.root.handleMidi (events); }

    TestEngine engine;
    CodeRecorder codes;
};
} // namespace

// The prefs object selects channels 3, 15 and 16 while it is in scope. Controllers on channels 1
// and 4 (data2 4 and 5) are dropped, and the other three arrive in the order sent.
TEST_F (MidiDispatch, ChannelFilterFollowsTheMidiPreferences)
{
    MidiChannelPrefs prefs (3, 15, 16);
    auto& probe = engine.addProbe ({});
    probe.controllers = true;

    send ({ cc (3, 7, 1), cc (15, 7, 2), cc (16, 7, 3), cc (1, 7, 4), cc (4, 7, 5) });

    ASSERT_EQ (probe.received.size(), 3u);
    EXPECT_EQ (probe.received[0].data2, 1);
    EXPECT_EQ (probe.received[1].data2, 2);
    EXPECT_EQ (probe.received[2].data2, 3);
}

// Level is mapped to note 60 on channel 15 (controller 128 + 60). The program change on channel 16
// is sent first, yet it arrives last: the bank channel's note-on and note-off each arrive twice,
// in their own order, before it.
TEST_F (MidiDispatch, BankChannelNotesRunFirstAndInTheirOwnOrder)
{
    MidiChannelPrefs prefs (0, 15, 16);
    auto& probe = engine.addProbe ({ "Level" });
    probe.notes = probe.programs = true;
    ADspParam* level = probe.param (0);
    level->setValue (0.25f);
    level->setMidiCc (15, 128 + 60);

    send ({ program (16, 4), noteOn (15, 60, 127), noteOff (15, 60) });

    ASSERT_EQ (probe.received.size(), 5u); // each note twice: nobody takes it in the first pass
    // Status bytes carry the channel minus one in the low nibble: 0x9E is a note-on on channel 15,
    // 0x8E a note-off on 15 and 0xCF a program change on 16.
    EXPECT_EQ (probe.received[0].status, 0x9E);
    EXPECT_EQ (probe.received[2].status, 0x8E);
    EXPECT_EQ (probe.received[4].status, 0xCF);
    EXPECT_FLOAT_EQ (level->getValue(), 0.25f) << "the key's release must follow its press";
}

// CC 99 and 98 select the NRPN, and CC 6 and 38 carry its data. Coarse and Fine are mapped to CC 6
// and 38 to show when data entry reaches them as plain controllers.
TEST_F (MidiDispatch, NrpnSequencesSetNrpnMappedParameters)
{
    auto& probe = engine.addProbe ({ "Nrpn", "Coarse", "Fine" });
    probe.controllers = true;
    ADspParam* nrpn = probe.param (0);
    nrpn->setMidiNrpn (1, 130);
    probe.param (1)->setMidiCc (1, 6);
    probe.param (2)->setMidiCc (1, 38);

    // Complete: 130 = 1 * 128 + 2, data 64 * 128 + 0 = 8192 of 16384.
    send ({ cc (1, 99, 1), cc (1, 98, 2), cc (1, 6, 64), cc (1, 38, 0) });
    EXPECT_FLOAT_EQ (nrpn->getValue(), 0.5f);
    EXPECT_TRUE (probe.received.empty()) << "an NRPN sequence reaches no receiver";

    // Without data entry: data 0, the minimum.
    send ({ cc (1, 99, 1), cc (1, 98, 2), cc (1, 7, 5) });
    // The NRPN takes data 0, and the unrelated CC 7 still reaches the probe.
    EXPECT_FLOAT_EQ (nrpn->getValue(), 0.0f);
    ASSERT_EQ (probe.received.size(), 1u);
    EXPECT_EQ (probe.received[0].data1, 7);

    // Split over two blocks: the data entry arrives as plain controllers.
    nrpn->setValue (0.75f);
    probe.received.clear();
    // Alone in its block, the selection is an NRPN without data entry, so the value drops from
    // 0.75 to 0.0 as in the previous case. The next block's CC 6 and 38 are plain controllers:
    // they set Coarse and Fine to 127 / 127 = 1.0 and both reach the probe.
    send ({ cc (1, 99, 1), cc (1, 98, 2) });
    send ({ cc (1, 6, 127), cc (1, 38, 127) });
    EXPECT_FLOAT_EQ (nrpn->getValue(), 0.0f);
    EXPECT_EQ (probe.received.size(), 2u);
    EXPECT_FLOAT_EQ (probe.param (1)->getValue(), 1.0f);
    EXPECT_FLOAT_EQ (probe.param (2)->getValue(), 1.0f);
}

TEST_F (MidiDispatch, LearnAssignsControllerNoteOrNrpnAndNotifiesCode9)
{
    // Static, so the captureless lambda given to the hook can reach it. It is reset because
    // statics keep their value when the test is repeated.
    static int saves = 0;
    saves = 0;
    setMidiLearnSaveHook ([] (CompoundModule&) { ++saves; });

    auto& probe = engine.addProbe ({ "A" });
    ADspParam* a = probe.param (0);
    CmPreset* current = engine.addPreset ("Current");
    current->addParam ("A", 0.0f, 255, 255, -1);
    // Applying the preset makes it current, so learning also writes the mapping into its stored
    // parameter, as checked below. The codes from applying it are cleared.
    engine.root.applyPreset (current);
    codes.codes.clear();

    const struct
    {
        const char* what;
        std::vector<MidiEvent> events;
        int channel, controller, nrpn;
        float valueAfter;
    } cases[] = {
        { "controller", { cc (2, 7, 127) }, 2, 7, -1, 1.0f },
        { "note", { noteOn (5, 60, 127) }, 5, 128 + 60, -1, 1.0f },
        { "nrpn", { cc (9, 99, 0), cc (9, 98, 3), cc (9, 6, 0) }, 9, 255, 3, 0.0f },
    };

    for (const auto& c : cases)
    {
        // Each case starts unmapped at 0.5 and re-arms, so every mapping and notification comes
        // from that case's events alone.
        a->setValue (0.5f);
        a->clearMidiCc();
        a->clearMidiNrpn();
        codes.codes.clear();
        engine.root.armMidiLearn (a);

        send (c.events);

        EXPECT_EQ (a->getMidiChannel(), c.channel) << c.what;
        EXPECT_EQ (a->getMidiController(), c.controller) << c.what;
        EXPECT_EQ (a->getMidiNrpnNumber(), c.nrpn) << c.what;
        EXPECT_FLOAT_EQ (a->getValue(), c.valueAfter) << c.what << ": the learning event also sets the parameter";
        EXPECT_EQ (codes.count (Notification::midiLearnDone), 1) << c.what;
        EXPECT_FALSE (engine.root.isMidiLearnArmed()) << c.what;

        const auto& stored = current->getParamsRef().front();
        EXPECT_EQ (stored.getMidiChannel(), c.channel) << c.what;
        EXPECT_EQ (stored.getMidiController(), c.controller) << c.what;
        EXPECT_EQ (stored.getMidiNrpnNumber(), c.nrpn) << c.what;
    }

    // Three learns ran, yet saving waits for idle(), and one idle() saves once; a second idle()
    // has nothing left to save.
    EXPECT_EQ (saves, 0) << "the patch file is not written on the audio thread";
    engine.root.idle();
    EXPECT_EQ (saves, 1);
    engine.root.idle();
    EXPECT_EQ (saves, 1);
    // Cleared so later tests do not call a hook whose counter belongs to this one.
    setMidiLearnSaveHook (nullptr);
}

// With no armed parameter, a controller does not complete learning. Note 127 would map to 128 +
// 127 = 255, the controller value an NRPN mapping stores, and it does not complete learning
// either.
TEST_F (MidiDispatch, LearnWithoutParameterOrOnNote127StaysArmed)
{
    auto& probe = engine.addProbe ({ "A" });

    engine.root.armMidiLearn (nullptr);
    send ({ cc (1, 7, 1) });
    EXPECT_TRUE (engine.root.isMidiLearnArmed());

    engine.root.armMidiLearn (probe.param (0));
    send ({ noteOn (1, 127, 100) });
    EXPECT_TRUE (engine.root.isMidiLearnArmed());
    EXPECT_EQ (probe.param (0)->getMidiController(), ADspParam::noController);
    EXPECT_EQ (codes.count (Notification::midiLearnDone), 0);
}

// Level's range is 0 to 100. A velocity-127 note-on sets it to 100, and its note-off restores 20.
TEST_F (MidiDispatch, NotePushesMappedParameterAndReleaseReturnsIt)
{
    auto& probe = engine.addProbe ({});
    auto* level = new ADspParam (&probe, "Level", 0.0f, 100.0f, 20.0f, 0, 0);
    probe.addParam (level);
    level->setMidiCc (1, 128 + 64);

    send ({ noteOn (1, 64, 127) });
    EXPECT_FLOAT_EQ (level->getValue(), 100.0f);
    send ({ noteOff (1, 64) });
    EXPECT_FLOAT_EQ (level->getValue(), 20.0f);

    // A release without a held note keeps the value.
    send ({ noteOff (1, 64) });
    EXPECT_FLOAT_EQ (level->getValue(), 20.0f);

    // Another key, another channel: untouched.
    send ({ noteOn (1, 65, 127), noteOn (2, 64, 127) });
    EXPECT_FLOAT_EQ (level->getValue(), 20.0f);
}

// second takes a note only in the second pass, so nobody takes it in the first pass, and both
// probes hear it twice, the first probe included. Once the first probe takes it in the first pass,
// dispatch stops there: no later receiver and no second pass.
TEST_F (MidiDispatch, NoteNobodyTakesIsOfferedAgainInASecondPass)
{
    auto& first = engine.addProbe ({});
    auto& second = engine.addProbe ({});
    first.notes = second.notes = true;
    second.take = [] (bool secondPass) { return secondPass; };

    send ({ noteOn (1, 60, 100) });

    ASSERT_EQ (first.received.size(), 2u);
    ASSERT_EQ (second.received.size(), 2u);
    EXPECT_FALSE (first.received[0].secondPass);
    EXPECT_FALSE (second.received[0].secondPass);
    EXPECT_TRUE (first.received[1].secondPass);
    EXPECT_TRUE (second.received[1].secondPass);

    // Taken in the first pass: the later receiver never hears it.
    first.received.clear();
    second.received.clear();
    first.take = [] (bool) { return true; };
    send ({ noteOn (1, 60, 100) });
    EXPECT_EQ (first.received.size(), 1u);
    EXPECT_TRUE (second.received.empty());
}

TEST_F (MidiDispatch, ProgramChangesAndPitchBendGoToEveryInterestedReceiver)
{
    auto& a = engine.addProbe ({});
    auto& b = engine.addProbe ({});
    auto& deaf = engine.addProbe ({});
    a.programs = b.programs = true;
    a.notes = b.notes = true;
    a.take = b.take = [] (bool) { return true; };

    // Program change and pitch bend reach both interested probes even though each takes what it
    // gets. The poly pressure (0xA0) and channel pressure (0xD0) events reach neither, so each
    // probe counts 2.
    send ({ program (1, 5), pitchBend (1, 0, 64), { 0xA0, 60, 10, 0 }, { 0xD0, 10, 0, 0 } });

    EXPECT_EQ (a.received.size(), 2u);
    EXPECT_EQ (b.received.size(), 2u);
    EXPECT_TRUE (deaf.received.empty());
}

TEST_F (MidiDispatch, ControllersSetMappedParametersThroughTheirCurve)
{
    auto& probe = engine.addProbe ({ "Linear", "Cube", "Root", "OtherChannel" });
    const int curves[] = { 0, 1, 2, 0 };
    for (size_t i = 0; i < 4; ++i)
    {
        probe.param (i)->setCurve (curves[i]);
        probe.param (i)->setMidiCc (i == 3 ? 2 : 1, 20);
    }

    send ({ cc (1, 20, 64) });

    // x = 64 / 127 ≈ 0.504, so the cube curve gives about 0.128 and the root curve about 0.796.
    // The parameter mapped on channel 2 stays at 0.
    const float x = 64.0f / 127.0f;
    EXPECT_FLOAT_EQ (probe.param (0)->getValue(), x);
    EXPECT_FLOAT_EQ (probe.param (1)->getValue(), x * x * x);
    // A tolerance here, because the curve's root can round differently from std::cbrt.
    EXPECT_NEAR (probe.param (2)->getValue(), std::cbrt (x), 1e-6);
    EXPECT_FLOAT_EQ (probe.param (3)->getValue(), 0.0f);
}

TEST_F (MidiDispatch, EventReachesItsChannelAndAnyChannelInAssignmentOrder)
{
    auto& probe = engine.addProbe ({ "Own", "Any", "Other channel", "Other controller", "Moved" });
    std::vector<std::string> reached;
    std::vector<std::unique_ptr<CodeRecorder>> recorders;
    for (size_t i = 0; i < 5; ++i)
    {
        recorders.push_back (std::make_unique<CodeRecorder>());
        // Each recorder appends its parameter's name when notified, so reached lists parameters in
        // the order the event set them.
        recorders.back()->onCode = [&reached, name = probe.param (i)->getName()] (int) { reached.push_back (name); };
        probe.param (i)->addObserver (recorders.back().get());
    }

    probe.param (1)->setMidiCc (MidiAssignment::anyChannel, 20);
    probe.param (0)->setMidiCc (1, 20);
    probe.param (2)->setMidiCc (2, 20);
    probe.param (3)->setMidiCc (1, 21);
    probe.param (4)->setMidiCc (2, 20);
    probe.param (4)->setMidiNrpn (1, 500); // the shared channel moves its controller too

    send ({ cc (1, 20, 127) });
    // Assignment order counts: Any was mapped first, then Own, and Moved follows because its NRPN
    // mapping put it on channel 1 with CC 20. Other channel and Other controller are not reached.
    EXPECT_EQ (reached, (std::vector<std::string> { "Any", "Own", "Moved" }));

    reached.clear();
    // 3 * 128 + 116 = 500, which reaches only Moved. CC 6 here is NRPN data and sets nothing else.
    send ({ cc (1, 99, 3), cc (1, 98, 116), cc (1, 6, 127) }); // NRPN 500
    EXPECT_EQ (reached, (std::vector<std::string> { "Moved" }));

    // The recorders are destroyed at the end of the test, before the engine that owns the
    // parameters, so they are unregistered first.
    for (size_t i = 0; i < 5; ++i)
        probe.param (i)->removeObserver (recorders[i].get());
}

TEST_F (MidiDispatch, NestedCompoundHandsTheBlockToItsRoot)
{
    auto& probe = engine.addProbe ({});
    probe.controllers = true;
    auto* nested = static_cast<CompoundModule*> (engine.root.addModule (std::make_unique<CompoundModule> (
        CompoundModule::typeIdCompound, "Compound module", 44100, &engine.root, nullptr, false)));
    ASSERT_NE (nested, nullptr);

    // Sent to the nested compound, the controller still reaches the probe added to the root.
    nested->handleMidi ({ cc (1, 1, 1) });
    EXPECT_EQ (probe.received.size(), 1u);
}

TEST_F (MidiDispatch, DispatchOnAnotherThreadSurvivesModulesComingAndGoing)
{
    // The audio thread dispatches while the message thread loads and deletes modules
    // whose parameters are mapped to the same controller.
    std::atomic<bool> stop { false };
    // Dispatches the same block in a loop, CC 7 twice and a note, until stop is set. These are the
    // controller and channel the removed modules map.
    std::thread audio ([this, &stop] {
        const std::vector<MidiEvent> block { cc (1, 7, 10), cc (1, 7, 100), noteOn (1, 60, 90) };
        while (! stop.load())
        {
            engine.root.handleMidi (block);
            std::this_thread::yield(); // a host leaves time between blocks
        }
    });

    for (int i = 0; i < 200; ++i)
    {
        auto& probe = engine.addProbe ({ "A", "B" });
        probe.param (0)->setMidiCc (1, 7);
        probe.param (1)->setMidiCc (1, 7);
        // Arming learn on a parameter and then removing its module must also disarm learning, as
        // the final check requires.
        engine.root.armMidiLearn (probe.param (1));
        engine.root.removeModule (&probe);
    }

    stop = true;
    // Joined before the checks, so no dispatch is still running when the mappings are read.
    audio.join();
    // Every module that mapped CC 7 has been removed, so the root's mapped parameters must be
    // empty and no learn target remains.
    EXPECT_TRUE (engine.root.getCcMappedParams().empty());
    EXPECT_EQ (engine.root.getMidiLearnParam(), nullptr);
}
