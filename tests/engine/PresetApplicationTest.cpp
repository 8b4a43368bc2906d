/*
 * Tests how the engine root applies a preset to probe modules. Numeric and text parameters are
 * matched by name, and a set of global names and the preset controller's own parameters are
 * skipped. The cases also cover MIDI assignments and the CC and NRPN lists, the module XML state,
 * selection and current-preset marks, and observer notifications. Presets queued, including from
 * another thread, are applied oldest first at idle. Forgetting a preset or bank, or clearing
 * everything, removes them from the queue and from the current choices. The fixture keeps a
 * CodeRecorder on the root so each test can count notification codes or hook onCode.
 */
#include "PresetMidiTestSupport.h"

#include "engine/presets/CmPresetBank.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace velta;
using namespace velta::test;

namespace
{
struct PresetApplication : public ::testing::Test
{
    // Registered for the fixture's whole life and removed in the destructor body, so the recorder
    // is taken off the root before the codes member is destroyed.
    PresetApplication() { engine.root.addObserver (&codes); }
    ~PresetApplication() override { engine.root.removeObserver (&codes); }

    TestEngine engine;
    CodeRecorder codes;
    ControllerHook controllerHook;
};

float valueOf (ProbeModule& probe, size_t i) { return probe.param (i)->getValue(); }
} // namespace

TEST_F (PresetApplication, SkipsGlobalSettingsAndThePresetControllersOwnParameters)
{
    // Of these five names only Volume takes a preset value; the rest are left at 0.0 as the loop
    // below checks.
    auto& probe = engine.addProbe ({ "Volume", "AFB", "Grand Master", "MasterTempo", "Master Speed" });
    auto& controller = engine.addProbe ({ "Bank" }, {}, presetControllerProbeId);

    CmPreset* preset = engine.addPreset ("P");
    for (const char* name : { "Volume", "AFB", "Grand Master", "MasterTempo", "Master Speed", "Bank", "Unknown" })
        preset->addParam (name, 0.5f, 255, 255, -1);

    engine.root.applyPreset (preset);

    EXPECT_FLOAT_EQ (valueOf (probe, 0), 0.5f);
    for (size_t i = 1; i < 5; ++i)
        EXPECT_FLOAT_EQ (valueOf (probe, i), 0.0f) << probe.param (i)->getName();
    EXPECT_FLOAT_EQ (valueOf (controller, 0), 0.0f);
    EXPECT_EQ (codes.count (Notification::presetApplied), 1);
}

TEST_F (PresetApplication, OtherProductsGetModuleStateAndTextsButNoValues)
{
    // Only "VELTA" and "VELTA-RIM" take values. The match is case-sensitive, and "-Inst" does not
    // count where "-RIM" does.
    const struct { const char* product; bool takesValues; } cases[] = {
        { "VELTA", true }, { "VELTA-RIM", true }, { "VELTA-Inst", false }, { "velta", false }, { "", false },
    };

    for (const auto& c : cases)
    {
        TestEngine other (c.product);
        CodeRecorder recorder;
        other.root.addObserver (&recorder);
        auto& probe = other.addProbe ({ "Volume" }, { "Label" });
        CmPreset* preset = other.addPreset ("P");
        preset->addParam ("Volume", 0.5f, 255, 255, -1);
        preset->addStrParam ("Label", "Front");
        preset->setXmlState ("<State><Probe v=\"x\"/></State>");

        other.root.applyPreset (preset);

        EXPECT_FLOAT_EQ (valueOf (probe, 0), c.takesValues ? 0.5f : 0.0f) << c.product;
        // Texts and module state are applied whatever the product; "x" is the v attribute of the
        // Probe element in the state.
        EXPECT_EQ (probe.text (0)->getText(), "Front") << c.product;
        EXPECT_EQ (probe.lastState, "x") << c.product;
        EXPECT_EQ (recorder.count (Notification::presetApplied), 1) << c.product;
        other.root.removeObserver (&recorder);
    }
}

TEST_F (PresetApplication, InactiveParameterKeepsItsValueButTakesTheAssignment)
{
    auto& probe = engine.addProbe ({ "Dim" });
    // An inactive parameter keeps 0.0 but still takes channel 3, controller 12 and NRPN 400 from
    // the preset.
    probe.param (0)->setActive (false);
    CmPreset* preset = engine.addPreset ("P");
    preset->addParam ("Dim", 0.75f, 3, 12, 400);

    engine.root.applyPreset (preset);
    EXPECT_FLOAT_EQ (valueOf (probe, 0), 0.0f);
    EXPECT_EQ (probe.param (0)->getMidiChannel(), 3);
    EXPECT_EQ (probe.param (0)->getMidiController(), 12);
    EXPECT_EQ (probe.param (0)->getMidiNrpnNumber(), 400);

    // As in the plug-in: presets set no MIDI assignments.
    probe.param (0)->setActive (true);
    probe.param (0)->clearMidiCc();
    probe.param (0)->clearMidiNrpn();
    // After ignorePresetMidi the value 0.75 is still applied, but the cleared assignments stay
    // cleared.
    engine.root.ignorePresetMidi();
    engine.root.applyPreset (preset);
    EXPECT_FLOAT_EQ (valueOf (probe, 0), 0.75f);
    EXPECT_EQ (probe.param (0)->getMidiController(), ADspParam::noController);
    EXPECT_EQ (probe.param (0)->getMidiNrpnNumber(), -1);
}

TEST_F (PresetApplication, MidiListsHoldOnlyAssignedParametersAndOnlyChangedAssignmentsMove)
{
    auto& probe = engine.addProbe ({ "A", "B", "C" });
    ADspParam* a = probe.param (0);
    ADspParam* b = probe.param (1);
    ADspParam* c = probe.param (2);
    using List = std::vector<ADspParam*>;

    CmPreset* none = engine.addPreset ("None");
    CmPreset* assigned = engine.addPreset ("Assigned");
    CmPreset* moved = engine.addPreset ("Moved");
    for (const char* name : { "A", "B", "C" })
        none->addParam (name, 0.5f, 255, 255, -1);
    assigned->addParam ("A", 0.5f, 1, 7, -1);
    // B carries both a controller and an NRPN number, so it is the only parameter in both lists.
    assigned->addParam ("B", 0.5f, 2, 128 + 60, 300);
    assigned->addParam ("C", 0.5f, 255, 255, -1);
    moved->addParam ("A", 0.5f, 1, 8, -1);   // another controller
    moved->addParam ("B", 0.5f, 2, 128 + 60, 300);

    engine.root.applyPreset (none);
    EXPECT_EQ (engine.root.getCcMappedParams(), List {}) << "\"no controller\" lists nobody";
    EXPECT_EQ (engine.root.getNrpnMappedParams(), List {});

    engine.root.applyPreset (assigned);
    EXPECT_EQ (engine.root.getCcMappedParams(), (List { a, b }));
    EXPECT_EQ (engine.root.getNrpnMappedParams(), List { b });

    // A parameter assigned in between comes last; applying the same assignments again
    // moves nobody, and the preset's "none" takes C off again.
    c->setMidiCc (3, 9);
    engine.root.applyPreset (assigned);
    EXPECT_EQ (engine.root.getCcMappedParams(), (List { a, b }));
    // A is set back to controller 7, the same as in "assigned". The moved preset then changes A to
    // 8 and leaves B unchanged. C is absent from that preset and keeps its direct assignment,
    // which gives b, c, a.
    c->setMidiCc (3, 9);
    a->setMidiCc (1, 7);
    engine.root.applyPreset (moved);
    EXPECT_EQ (engine.root.getCcMappedParams(), (List { b, c, a })) << "only the changed assignment moves; C has no stored value";

    // Controller 8 drives a to 1.0. The later message on controller 7 with value 0 no longer
    // reaches a, or the value would end at 0.
    engine.root.handleMidi ({ velta::test::cc (1, 8, 127), velta::test::cc (1, 7, 0) });
    EXPECT_FLOAT_EQ (a->getValue(), 1.0f) << "the dispatch follows the new controller";

    engine.root.applyPreset (none);
    EXPECT_EQ (engine.root.getCcMappedParams(), List {});
    EXPECT_EQ (engine.root.getNrpnMappedParams(), List {});
}

TEST_F (PresetApplication, OnlyTheFirstParameterOfANameTakesAValueButEveryTextParameterTakesTheText)
{
    // Two probes share "Dup", and "Owned" is first found on the controller probe. Each of the
    // three probes that follow has a "Name" text parameter.
    auto& first = engine.addProbe ({ "Dup" }, { "Name" });
    auto& second = engine.addProbe ({ "Dup" }, { "Name" });
    auto& controller = engine.addProbe ({ "Owned" }, { "Name" }, presetControllerProbeId);
    auto& later = engine.addProbe ({ "Owned" });

    CmPreset* preset = engine.addPreset ("P");
    preset->addParam ("Dup", 0.5f, 255, 255, -1);
    preset->addParam ("Owned", 0.5f, 255, 255, -1);
    preset->addStrParam ("Name", "Wash");
    // "Dup" is a numeric parameter only, so this text entry finds no text parameter to set.
    preset->addStrParam ("Dup", "not a text parameter");

    engine.root.applyPreset (preset);

    EXPECT_FLOAT_EQ (valueOf (first, 0), 0.5f);
    // Only the first parameter with a name takes the value. For "Owned" that first one is the
    // controller's own, so later stays 0.0 as well.
    EXPECT_FLOAT_EQ (valueOf (second, 0), 0.0f);
    EXPECT_FLOAT_EQ (valueOf (controller, 0), 0.0f);
    EXPECT_FLOAT_EQ (valueOf (later, 0), 0.0f) << "the first of the name belongs to the controller";
    EXPECT_EQ (first.text (0)->getText(), "Wash");
    EXPECT_EQ (second.text (0)->getText(), "Wash");
    // Every text parameter named "Name" takes "Wash" except the controller probe's own.
    EXPECT_EQ (controller.text (0)->getText(), "");
}

TEST_F (PresetApplication, AParameterRenamedBetweenApplicationsIsFoundByItsNewName)
{
    auto& probe = engine.addProbe ({ "Old" });
    CmPreset* preset = engine.addPreset ("P");
    preset->addParam ("Old", 0.25f, 255, 255, -1);
    preset->addParam ("New", 0.75f, 255, 255, -1);

    engine.root.applyPreset (preset);
    EXPECT_FLOAT_EQ (valueOf (probe, 0), 0.25f);

    probe.param (0)->setName ("New"); // the published list itself stays the same
    engine.root.applyPreset (preset);
    // The lookup goes by each parameter's current name at application time, so the renamed one now
    // takes New's 0.75.
    EXPECT_FLOAT_EQ (valueOf (probe, 0), 0.75f);
}

TEST_F (PresetApplication, EqualTextNotifiesNobody)
{
    auto& probe = engine.addProbe ({}, { "Label" });
    probe.text (0)->setText ("Same");
    CodeRecorder textCodes;
    probe.text (0)->addObserver (&textCodes);

    CmPreset* preset = engine.addPreset ("P");
    preset->addStrParam ("Label", "Same");
    engine.root.applyPreset (preset);

    // Applying text equal to the current text sends no notification to the text's observers.
    EXPECT_TRUE (textCodes.codes.empty());
    probe.text (0)->removeObserver (&textCodes);
}

TEST_F (PresetApplication, MarksCurrentAndSelectedBeforeTheModuleStateAndClearsSelectedParameters)
{
    auto& probe = engine.addProbe ({ "Ch 1" });
    probe.param (0)->setSelected (true);
    CodeRecorder paramCodes;
    probe.param (0)->addObserver (&paramCodes);

    CmPreset* a = engine.addPreset ("A");
    CmPreset* b = engine.addPreset ("B");
    // A null entry in the preset list must not stop the application from marking presets.
    engine.root.getEnginePresets().addPreset (nullptr); // the list may hold empty entries
    b->setXmlState ("<S><Probe v=\"b\"/></S>");

    engine.root.applyPreset (a);
    engine.root.applyPreset (b);

    // Applying b clears the selection on a and marks b as selected and current.
    EXPECT_FALSE (a->isSelected());
    EXPECT_TRUE (b->isSelected());
    EXPECT_EQ (engine.root.getEnginePresets().getCurrentPreset(), b);
    // While its state was read, the probe saw an application under way with b already current.
    // Once done, isPresetBeingApplied is false again.
    EXPECT_TRUE (probe.sawApplying);
    EXPECT_EQ (probe.sawCurrent, b);
    EXPECT_FALSE (engine.root.isPresetBeingApplied());
    EXPECT_FALSE (probe.param (0)->isSelected());
    // The selected parameter is deselected once, on the first application; the second finds it
    // clear and sends no further change.
    EXPECT_EQ (paramCodes.count (Notification::selectionChanged), 1);
    probe.param (0)->removeObserver (&paramCodes);

    // Applied again in full: no shortcut for the current preset.
    engine.root.applyPreset (b);
    // Only b has a state, read once at the earlier application and once here. Three applications
    // give three presetApplied codes.
    EXPECT_EQ (probe.readXmlCalls, 2);
    EXPECT_EQ (codes.count (Notification::presetApplied), 3);
}

TEST_F (PresetApplication, UnreadableModuleStateStillAppliesValues)
{
    auto& probe = engine.addProbe ({ "Volume" });

    // Also states the parser would run past the end of, loop on or overflow its stack on.
    std::string deep = "<S><Probe v=\"x\"/>";
    for (int i = 0; i < 30000; ++i)
        deep += "<S>";
    // A fresh preset is made for each malformed state, and the value is reset to 0.0. The
    // expectations then show that readXml was never called with any part of the state and that
    // 0.25 was still applied.
    for (const std::string& state : { std::string ("not xml"), std::string ("<S><Probe v=\"x\"></S>"), std::string ("<S><Probe v=\"\xc3\"/></S>\xe2\x82"),
                                     std::string ("<S><?pi x?>text<Probe v=\"x\"/></S>"), std::string ("<!DOCTYPE S [<!ENTITY a \"b\">]><S><Probe v=\"x\"/></S>"), deep })
    {
        CmPreset* preset = engine.addPreset ("P");
        preset->setXmlState (state);
        preset->addParam ("Volume", 0.25f, 255, 255, -1);
        probe.param (0)->setValue (0.0f);

        engine.root.applyPreset (preset);
        EXPECT_EQ (probe.readXmlCalls, 0) << state.substr (0, 60);
        EXPECT_FLOAT_EQ (valueOf (probe, 0), 0.25f) << state.substr (0, 60);
    }
}

TEST_F (PresetApplication, SelectPresetIgnoresIndicesOutsideTheList)
{
    engine.addProbe ({ "Volume" });
    engine.addPreset ("A");
    engine.addPreset ("B");

    // -1 and 2 lie just outside the two-preset list. Both calls leave nothing to apply, and
    // getPreset gives null for both.
    for (int index : { -1, 2 })
    {
        engine.root.selectPreset (index, true);
        engine.root.selectPreset (index, false);
        EXPECT_EQ (engine.root.getPreset (index), nullptr);
    }
    engine.root.idle();
    EXPECT_EQ (codes.count (Notification::presetApplied), 0);
    // Selecting outside the list neither applies anything at idle nor adds entries to the list.
    EXPECT_EQ (engine.root.getPresets().size(), 2u);
}

TEST_F (PresetApplication, QueuedPresetsApplyOldestFirstAtIdleEachWithCode8)
{
    auto& probe = engine.addProbe ({ "Volume" });
    std::vector<CmPreset*> presets;
    for (int i = 0; i < 3; ++i)
    {
        presets.push_back (engine.addPreset ("P" + std::to_string (i)));
        presets.back()->addParam ("Volume", 0.1f * float (i + 1), 255, 255, -1);
    }

    std::vector<float> seen;
    // The hook samples the probe's value at each presetApplied code, which records the order of
    // applications and shows that the values are in place when the code is sent.
    codes.onCode = [&] (int code) {
        if (code == Notification::presetApplied)
            seen.push_back (valueOf (probe, 0));
    };

    // The order queued is index 2 (0.3), index 0 (0.1), then index 1 (0.2). Idle applies them in
    // exactly that order, not by index.
    engine.root.selectPreset (2, false);
    engine.root.queuePreset (presets[0], false);
    engine.root.selectPreset (1, false);
    EXPECT_TRUE (seen.empty()) << "queued presets wait for idle";

    engine.root.idle();
    ASSERT_EQ (seen.size(), 3u);
    EXPECT_FLOAT_EQ (seen[0], 0.3f);
    EXPECT_FLOAT_EQ (seen[1], 0.1f);
    EXPECT_FLOAT_EQ (seen[2], 0.2f);
}

TEST_F (PresetApplication, PresetQueuedOrAppliedDuringADrainWaitsForTheNextIdle)
{
    auto& probe = engine.addProbe ({ "Volume" });
    CmPreset* first = engine.addPreset ("First");
    CmPreset* second = engine.addPreset ("Second");
    CmPreset* third = engine.addPreset ("Third");
    first->addParam ("Volume", 0.1f, 255, 255, -1);
    second->addParam ("Volume", 0.2f, 255, 255, -1);
    third->addParam ("Volume", 0.3f, 255, 255, -1);

    // While first is being applied, second is queued, and the direct application of third is
    // queued as well because an application is running. Neither runs in the same drain, so the
    // value is still 0.1 after the first idle. The next idle applies second then third and ends at
    // 0.3.
    codes.onCode = [&] (int code) {
        if (code == Notification::presetApplied && engine.root.getEnginePresets().getCurrentPreset() == first)
        {
            engine.root.queuePreset (second, false);
            engine.root.applyPreset (third); // an application inside one: queued too
        }
    };

    engine.root.queuePreset (first, false);
    engine.root.idle();
    EXPECT_FLOAT_EQ (valueOf (probe, 0), 0.1f);

    codes.onCode = nullptr;
    engine.root.idle();
    EXPECT_FLOAT_EQ (valueOf (probe, 0), 0.3f);
    EXPECT_EQ (codes.count (Notification::presetApplied), 3);
}

TEST_F (PresetApplication, DeletedPresetLeavesTheQueueAndIsNoLongerCurrent)
{
    auto& probe = engine.addProbe ({ "Volume" });
    CmPreset* keep = engine.addPreset ("Keep");
    keep->addParam ("Volume", 0.5f, 255, 255, -1);
    // doomed is never added to the engine's list; it is applied directly and then queued twice
    // around keep.
    auto doomed = std::make_unique<CmPreset> ("Doomed");
    doomed->addParam ("Volume", 0.9f, 255, 255, -1);

    engine.root.applyPreset (doomed.get());
    engine.root.queuePreset (doomed.get(), false);
    engine.root.queuePreset (keep, false);
    engine.root.queuePreset (doomed.get(), false);

    // forgetPreset clears the current preset and both queue entries, so after the object is freed
    // idle applies only keep.
    engine.root.forgetPreset (doomed.get());
    doomed.reset();

    EXPECT_EQ (engine.root.getEnginePresets().getCurrentPreset(), nullptr);
    engine.root.idle();
    EXPECT_EQ (engine.root.getEnginePresets().getCurrentPreset(), keep);
    EXPECT_FLOAT_EQ (valueOf (probe, 0), 0.5f);
}

TEST_F (PresetApplication, QueueFilledFromAnotherThreadWhileIdleDrains)
{
    auto& probe = engine.addProbe ({ "Volume" });
    std::vector<CmPreset*> presets;
    for (int i = 0; i < 4; ++i)
    {
        presets.push_back (engine.addPreset ("P" + std::to_string (i)));
        presets.back()->addParam ("Volume", 0.2f * float (i + 1), 255, 255, -1);
        presets.back()->setXmlState ("<S><Probe v=\"" + std::to_string (i) + "\"/></S>");
    }

    std::atomic<int> applied { 0 };
    codes.onCode = [&] (int code) {
        if (code == Notification::presetApplied)
            ++applied;
    };

    // 400 choices over four presets. Each fifth choice, 80 in all, asks for an immediate
    // application and the rest are queued. The main thread keeps calling idle until the producer
    // is done and the queue is empty, with a 30-second cap.
    constexpr int numChoices = 400;
    std::atomic<bool> done { false };
    std::thread autoplay ([&] {
        for (int i = 0; i < numChoices; ++i)
        {
            // Autoplay queues most choices and applies some at once, as the controller does.
            engine.root.queuePreset (presets[size_t (i % 4)], i % 5 == 0);
            if (i % 50 == 0)
                std::this_thread::yield();
        }
        done = true;
    });

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
    while ((! done || ! engine.root.getPendingPresets().isEmpty()) && std::chrono::steady_clock::now() < deadline)
        engine.root.idle();
    autoplay.join();
    // One more idle after the join takes anything still queued if the loop stopped at the
    // deadline.
    engine.root.idle();

    // Each choice must be accounted for, either as a presetApplied code or in the guard's dropped
    // count.
    EXPECT_EQ (applied.load() + engine.root.getPresetApplyGuard().getNumDropped(), numChoices);
    EXPECT_FALSE (engine.root.isPresetBeingApplied());
    // Each preset sets Volume to between 0.2 and 0.8, so any applied preset leaves it above 0.
    EXPECT_GT (valueOf (probe, 0), 0.0f);
}

TEST_F (PresetApplication, ForgettingABankOrEverythingEmptiesQueueAndCurrentChoices)
{
    engine.addProbe ({ "Volume" });
    auto bank = std::make_unique<CmPresetBank> ("/banks/B", "B");
    auto* inBank = new CmPreset ("InBank");
    bank->addPreset (inBank);
    CmPreset* other = engine.addPreset ("Other");

    auto& store = engine.root.getEnginePresets();
    engine.root.applyPreset (inBank);
    store.setCurrentBank (bank.get());
    engine.root.queuePreset (inBank, false);
    engine.root.queuePreset (other, false);

    // Forgetting the bank clears the current preset, which is in the bank, and the current bank.
    // It drops the bank's preset from the queue and leaves only other queued.
    engine.root.forgetBank (bank.get());
    bank.reset();
    EXPECT_EQ (store.getCurrentPreset(), nullptr);
    EXPECT_EQ (store.getCurrentBank(), nullptr);
    EXPECT_EQ (engine.root.getPendingPresets().size(), 1u);

    engine.root.applyPreset (other);
    engine.root.queuePreset (other, false);
    // forgetAllPresets clears the current preset and empties the whole queue.
    engine.root.forgetAllPresets();
    EXPECT_EQ (store.getCurrentPreset(), nullptr);
    EXPECT_TRUE (engine.root.getPendingPresets().isEmpty());
}

TEST_F (PresetApplication, ClearingPresetsAndBanksLeavesNothingQueued)
{
    engine.addProbe ({ "Volume" });
    auto* bank = new CmPresetBank ("/banks/B", "B");
    auto* inBank = new CmPreset ("InBank");
    bank->addPreset (inBank);
    auto& store = engine.root.getEnginePresets();
    // The bank is put in the store's bank list and its preset in the store's preset list, so
    // clearPresetsAndBanks reaches both.
    store.getBanks().push_back (bank);
    store.addPreset (inBank);
    CmPreset* factory = engine.addPreset ("Factory");

    engine.root.queuePreset (inBank, false);
    engine.root.queuePreset (factory, false);
    engine.root.applyPreset (factory);

    engine.root.clearPresetsAndBanks();

    EXPECT_TRUE (engine.root.getPendingPresets().isEmpty());
    EXPECT_EQ (store.getCurrentPreset(), nullptr);
    EXPECT_TRUE (engine.root.getPresets().empty());
    engine.root.idle(); // nothing freed is applied (the address sanitizer watches)
}
