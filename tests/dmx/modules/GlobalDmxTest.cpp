// The global fade controls as the plug-in's description builds them: renamed by
// position, reached by their published names, applied to the selected channels.

#include "dmx/LightingEngineSupport.h"

#include "engine/model/ParamKinds.h"
#include "engine/presets/CmPreset.h"
#include "engine/presets/CmPresetBank.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>

namespace velta::test
{

namespace
{
// Returns the names in parameter order, so the comparisons below check order as well as
// membership.
std::vector<std::string> namesOf (const std::vector<ADspParam*>& params)
{
    std::vector<std::string> names;
    for (auto* p : params)
        names.push_back (p->getName());
    return names;
}

// Sets an item of a choice control by its index.
void setItem (ADspParam& param, int index)
{
    // A reference dynamic_cast throws std::bad_cast for a control that is not a choice. The index
    // is turned into the control's own value before it is set.
    auto& choice = dynamic_cast<EnumParam&> (param);
    choice.setValue (choice.indexToValue (index));
}

// Every bank file write, with the thread it ran on.
struct BankWrites
{
    // The log is static and shared by every test, and SetUp clears it. Each entry records which
    // bank was written and on which thread, so tests can check both.
    static inline std::vector<std::pair<CmPresetBank*, std::thread::id>> log;
    static void record (CmPresetBank& bank) { log.emplace_back (&bank, std::this_thread::get_id()); }
};

// The engine is built from the default description. SetUp routes bank writes through LightingHooks
// into BankWrites, so every test can count and inspect them.
class GlobalFadeTest : public LightingTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (engine.loaded);
        ASSERT_NE (engine.universe, nullptr);
        ASSERT_NE (engine.globalFade, nullptr);
        BankWrites::log.clear();
        LightingHooks::setWriteBankFile (&BankWrites::record);
    }

    // A bank of the engine holding one preset with stored fade times, made current. The
    // bank owns the preset; the engine owns the bank.
    CmPreset* addCurrentPreset (float crossfade, float fadeIn)
    {
        // Each call makes a new bank and repoints bank at it. Earlier banks stay in the engine's
        // list, so ManyBanksChangedBeforeIdleAreAllWrittenOnce can hold twelve.
        bank = new CmPresetBank ("/nowhere/Bank", "Bank");
        engine.root.getEnginePresets().getBanks().push_back (bank);
        auto* preset = new CmPreset ("Look");
        preset->addParam ("Crossfade", crossfade, 0, 255, -1);
        preset->addParam ("Fade In", fadeIn, 0, 255, -1);
        bank->addPreset (preset);
        engine.root.getEnginePresets().setCurrentPreset (preset);
        return preset;
    }

    // -1 marks a parameter the preset lacks; every stored fade time here is 0 or more.
    static float stored (const CmPreset& preset, const std::string& name)
    {
        for (const auto& p : preset.getParamsRef())
            if (p.hasName (name))
                return p.getValue();
        return -1.0f;
    }

    LightingEngine engine;
    CmPresetBank* bank = nullptr;
};
} // namespace

// Seventeen controls in built order, of which three are hidden: Fade In, Autoplay Bank and
// ModTime. Publication therefore counts 17 − 3 = 14.
TEST_F (GlobalFadeTest, ShippedDescriptionRenamesTheControlsByPositionAndPublishesFourteen)
{
    const std::vector<std::string> expected { "Grand Master", "Fade In", "Crossfade", "Type", "Amount", "Offset",
                                              "Speed", "Shape", "Band", "Level", "Attack", "Release", "Dir",
                                              "Invert", "Autoplay Bank", "ModTime", "Enabled" };
    EXPECT_EQ (namesOf (engine.globalFade->getParams()), expected);

    // The module keeps working through its members under the new names.
    EXPECT_EQ (engine.globalFade->getFadeUp()->getName(), "Fade In");
    EXPECT_EQ (engine.globalFade->getFadeDown()->getName(), "Crossfade");
    EXPECT_EQ (engine.globalFade->getStlGain()->getName(), "Level");

    // Counts the root's published parameters whose owner is the fade module.
    int published = 0;
    for (auto* p : engine.root.getParams())
        if (p->getOwner() == engine.globalFade)
            ++published;
    EXPECT_EQ (published, 14);
    const auto publishedNames = namesOf (engine.root.getParams());
    // The hidden names must be absent from the whole published list, not just from the fade
    // module's share.
    for (const char* hidden : { "Fade In", "Autoplay Bank", "ModTime" })
        EXPECT_EQ (std::count (publishedNames.begin(), publishedNames.end(), hidden), 0) << hidden;

    // Built -1000..1000, narrowed to 0..1.
    EXPECT_FLOAT_EQ (engine.control ("Offset").getConstructedMin(), -1000.0f);
    // Offset keeps its built minimum of -1000 while its maximum is narrowed to 1. needsProcess is
    // false, so the module takes no part in audio processing.
    EXPECT_FLOAT_EQ (engine.control ("Offset").getMax(), 1.0f);
    EXPECT_FALSE (engine.globalFade->needsProcess());
}

TEST_F (GlobalFadeTest, GrandMasterSetsTheOutputLevelAndAPresetNeverDoes)
{
    engine.control ("Grand Master").setValue (0.25f);
    EXPECT_FLOAT_EQ (DmxHandler::GetGrandMaster(), 0.25f);
    engine.control ("Grand Master").setValue (0.0f);
    EXPECT_FLOAT_EQ (DmxHandler::GetGrandMaster(), 0.0f);

    // The preset's stored Grand Master of 0.8 is applied, yet the output level stays at the 0 last
    // set from the control.
    auto* preset = addCurrentPreset (1.0f, 1.0f);
    preset->addParam ("Grand Master", 0.8f, 0, 255, -1);
    engine.root.applyPreset (preset);
    EXPECT_FLOAT_EQ (DmxHandler::GetGrandMaster(), 0.0f);

    engine.control ("Grand Master").setValue (1.0f);
    EXPECT_FLOAT_EQ (DmxHandler::GetGrandMaster(), 1.0f);
}

TEST_F (GlobalFadeTest, CrossfadeSetsTheGlobalTimeAndKeepsItInTheCurrentPresetAndItsBank)
{
    auto* preset = addCurrentPreset (1.0f, 1.0f);

    // One move does three things: it sets the global time, stores 5 in the current preset's
    // Crossfade, and leaves Fade In at 1.
    engine.control ("Crossfade").setValue (5.0f);
    EXPECT_FLOAT_EQ (crossfadeSeconds.get(), 5.0f);
    EXPECT_FLOAT_EQ (stored (*preset, "Crossfade"), 5.0f);
    EXPECT_FLOAT_EQ (stored (*preset, "Fade In"), 1.0f);

    // The bank file is written by the next idle, once however often the time moved.
    engine.control ("Crossfade").setValue (6.0f);
    // The write is deferred. Two moves, to 5 and then 6, before one idle still give a single
    // write, and a second idle with nothing pending gives none.
    EXPECT_TRUE (BankWrites::log.empty());
    engine.root.idle();
    ASSERT_EQ (BankWrites::log.size(), 1u);
    EXPECT_EQ (BankWrites::log[0].first, bank);
    engine.root.idle();
    EXPECT_EQ (BankWrites::log.size(), 1u);

    // A MIDI crossfade override stays in force; the preset still gets the control's time.
    crossfadeSeconds.setMidiOverride (2.5f);
    engine.control ("Crossfade").setValue (7.0f);
    EXPECT_FLOAT_EQ (crossfadeSeconds.get(), 2.5f);
    EXPECT_FLOAT_EQ (stored (*preset, "Crossfade"), 7.0f);
}

TEST_F (GlobalFadeTest, FadeInIsKeptInThePresetOnly)
{
    auto* preset = addCurrentPreset (1.0f, 1.0f);
    crossfadeSeconds.set (3.0f);

    // Fade In reaches only the preset's own entry. The global time stays at 3, but the bank is
    // still marked and written once at idle.
    engine.globalFade->getFadeUp()->setValue (12.0f);
    EXPECT_FLOAT_EQ (stored (*preset, "Fade In"), 12.0f);
    EXPECT_FLOAT_EQ (stored (*preset, "Crossfade"), 1.0f);
    EXPECT_FLOAT_EQ (crossfadeSeconds.get(), 3.0f);
    engine.root.idle();
    EXPECT_EQ (BankWrites::log.size(), 1u);
}

TEST_F (GlobalFadeTest, WithoutCurrentPresetOrBankOnlyTheGlobalTimeChanges)
{
    engine.control ("Crossfade").setValue (4.0f);
    engine.globalFade->getFadeUp()->setValue (4.0f);
    EXPECT_FLOAT_EQ (crossfadeSeconds.get(), 4.0f);

    // A preset that no bank holds (a factory preset) is changed, but no file is written.
    auto* loose = new CmPreset ("Factory");
    loose->addParam ("Crossfade", 0.0f, 0, 255, -1);
    engine.root.addPreset (loose);
    engine.root.getEnginePresets().setCurrentPreset (loose);
    engine.control ("Crossfade").setValue (9.0f);
    EXPECT_FLOAT_EQ (stored (*loose, "Crossfade"), 9.0f);

    engine.root.idle();
    EXPECT_TRUE (BankWrites::log.empty());
}

TEST_F (GlobalFadeTest, ApplyingAPresetTakesItsCrossfadeWithoutRewritingItsBank)
{
    auto* preset = addCurrentPreset (4.0f, 1.0f);
    // Applying takes 4 seconds from the preset and writes nothing back, because applying is not a
    // change to store.
    engine.root.applyPreset (preset);
    EXPECT_FLOAT_EQ (crossfadeSeconds.get(), 4.0f);
    EXPECT_FLOAT_EQ (stored (*preset, "Crossfade"), 4.0f);

    engine.root.idle();
    EXPECT_TRUE (BankWrites::log.empty());
}

TEST_F (GlobalFadeTest, BankFileIsWrittenOnTheMessageThreadNotOnTheThreadThatMovedTheFade)
{
    addCurrentPreset (1.0f, 1.0f);

    // As a MIDI-mapped control moves it on the audio thread.
    std::thread mover ([this] { engine.control ("Crossfade").setValue (8.0f); });
    mover.join();
    EXPECT_FLOAT_EQ (crossfadeSeconds.get(), 8.0f);
    EXPECT_TRUE (BankWrites::log.empty());

    engine.root.idle();
    ASSERT_EQ (BankWrites::log.size(), 1u);
    EXPECT_EQ (BankWrites::log[0].second, std::this_thread::get_id());
}

TEST_F (GlobalFadeTest, ABankDeletedBeforeIdleIsNotWrittenAndAPendingOneSurvivesTheEngine)
{
    addCurrentPreset (1.0f, 1.0f);
    engine.control ("Crossfade").setValue (2.0f);

    // The bank is taken out of the list and forgotten by the root before it is deleted. Its
    // pending write is then dropped, so idle touches no deleted bank.
    auto& banks = engine.root.getEnginePresets().getBanks();
    banks.erase (std::find (banks.begin(), banks.end(), bank));
    engine.root.forgetBank (bank);
    engine.root.getEnginePresets().setCurrentPreset (nullptr);
    delete bank;
    engine.root.idle();
    EXPECT_TRUE (BankWrites::log.empty());

    // A second engine with one pending write is destroyed with no idle. The write is still made
    // during destruction, giving the single log entry.
    auto other = std::make_unique<LightingEngine>();
    auto* kept = new CmPresetBank ("/nowhere/Kept", "Kept");
    other->root.getEnginePresets().getBanks().push_back (kept);
    auto* preset = new CmPreset ("Look");
    preset->addParam ("Crossfade", 1.0f, 0, 255, -1);
    kept->addPreset (preset);
    other->root.getEnginePresets().setCurrentPreset (preset);
    other->control ("Crossfade").setValue (3.0f);
    other.reset();
    ASSERT_EQ (BankWrites::log.size(), 1u);
}

TEST_F (GlobalFadeTest, ManyBanksChangedBeforeIdleAreAllWrittenOnce)
{
    std::vector<CmPresetBank*> changed;
    // Twelve banks are made; the last is made current but never moved, so eleven are changed
    // before the one idle.
    for (int b = 0; b < 12; ++b)
    {
        addCurrentPreset (1.0f, 1.0f);
        if (b == 11)
            break;  // one bank stays unchanged
        engine.control ("Crossfade").setValue (2.0f + static_cast<float> (b));
        changed.push_back (bank);
    }

    engine.root.idle();
    for (CmPresetBank* b : changed)
        EXPECT_EQ (std::count_if (BankWrites::log.begin(), BankWrites::log.end(), [b] (auto& w) { return w.first == b; }), 1);
    // Each changed bank is written exactly once, and the total never exceeds the twelve banks.
    EXPECT_LE (BankWrites::log.size(), 12u);

    BankWrites::log.clear();
    // Idle cleared the pending set, so a second idle writes nothing.
    engine.root.idle();
    EXPECT_TRUE (BankWrites::log.empty());
}

TEST_F (GlobalFadeTest, TypeSwitchesTheSelectedOscillatorsOnWithTheirStoredSettings)
{
    DmxUniverse& u = *engine.universe;
    // Indices 0..5 get oscillator settings and index 3 also gets a music-follow gain. Indices 0..3
    // are selected. getOscType takes channel numbers from 1, while getChannelParam and getLfo take
    // indices from 0.
    for (int i = 0; i < 6; ++i)
    {
        u.setOscAmount (i, 0.3f);
        u.setOscSpeed (i, 10);
        u.setOscShape (i, 0.2f);
    }
    u.setStlGain (3, 1.0f);  // channel 4 follows the music as well
    engine.select ({ 0, 1, 2, 3 });

    // Turning the type on uses each channel's stored amount, 0.3, as the oscillator level. Index 4
    // is not selected and stays off.
    setItem (engine.control ("Type"), 1);  // "Sine"
    for (int n = 1; n <= 4; ++n)
    {
        EXPECT_EQ (u.getOscType (n), 1) << n;
        EXPECT_TRUE (u.getChannelParam (n - 1)->isModulated()) << n;
        EXPECT_FLOAT_EQ (u.getLfo (n - 1).getCurrent().getLevel(), 0.3f) << n;
        EXPECT_EQ (u.getLfo (n - 1).getCurrent().getShape(), lfoSine) << n;
    }
    EXPECT_EQ (u.getOscType (5), 0);
    EXPECT_FALSE (u.getChannelParam (4)->isModulated());

    // With the type off, channel 1 is unmodulated again. Channel 4 stays modulated through its
    // gain of 1.0.
    setItem (engine.control ("Type"), 0);  // "Off"
    for (int n = 1; n <= 4; ++n)
        EXPECT_EQ (u.getOscType (n), 0) << n;
    EXPECT_FALSE (u.getChannelParam (0)->isModulated());
    EXPECT_TRUE (u.getChannelParam (3)->isModulated());
}

TEST_F (GlobalFadeTest, EachChannelSettingReachesOnlyTheSelectedChannels)
{
    DmxUniverse& u = *engine.universe;
    // A case gives the control, whether it is a choice, the start and new values, and a reader by
    // channel number. It also gives what selected channels must read, and what the rest keep.
    struct Case
    {
        std::function<ADspParam&()> control;
        bool choice;
        float from, to;  // item indices for choices
        std::function<float (int channelNumber)> read;
        float expected, untouched;
    };

    // The control is looked up again on each call, not captured once.
    auto named = [this] (const char* name) { return [this, name]() -> ADspParam& { return engine.control (name); }; };
    const Case cases[] = {
        { named ("Amount"), false, 0.5f, 0.8f, [&u] (int n) { return u.getOscAmount (n); }, 0.8f, 0.5f },
        { named ("Speed"), true, 0, 12, [&u] (int n) { return (float) u.getOscSpeed (n); }, 12.0f, 7.0f },
        { named ("Shape"), false, 0.5f, 0.2f, [&u] (int n) { return u.getOscShape (n); }, 0.2f, 0.5f },
        { named ("Band"), true, 0, 2, [&u] (int n) { return (float) u.getStlBand (n); }, 2.0f, 0.0f },
        { named ("Level"), false, 0.0f, 1.5f, [&u] (int n) { return u.getStlGain (n); }, 1.5f, 0.0f },
        { named ("Attack"), false, 0.0f, 4.0f, [&u] (int n) { return u.getStlAttack (n); }, 4.0f, 1.0f },
        { named ("Release"), false, 0.0f, 120.0f, [&u] (int n) { return u.getStlRelease (n); }, 120.0f, 50.0f },
        { named ("Dir"), true, 0, 1, [&u] (int n) { return (float) u.getStlDirection (n); }, 1.0f, 0.0f },
        { named ("Invert"), true, 0, 1, [&u] (int n) { return (float) u.getInvert (n); }, 1.0f, 0.0f },
        { named ("Enabled"), true, 1, 0, [&u] (int n) { return (float) u.getEnabled (n); }, 0.0f, 1.0f },
        { [this]() -> ADspParam& { return *engine.globalFade->getModTime(); }, false, 0.0f, 5.0f,
          [&u] (int n) { return u.getOscTime (n); }, 5.0f, 10.0f },
    };

    for (const auto& c : cases)
    {
        ADspParam& control = c.control();
        const auto set = [&] (float v) {
            if (c.choice)
                setItem (control, (int) v);
            else
                control.setValue (v);
        };

        // The starting value reaches nobody; the new one the selection only.
        for (int i = 0; i < DmxUniverse::numChannels; ++i)
            u.getChannelParam (i)->setSelected (false);
        set (c.from);
        engine.select ({ 2, 5 });
        set (c.to);

        EXPECT_FLOAT_EQ (c.read (3), c.expected) << control.getName();
        EXPECT_FLOAT_EQ (c.read (6), c.expected) << control.getName();
        EXPECT_FLOAT_EQ (c.read (4), c.untouched) << control.getName();
        EXPECT_FLOAT_EQ (c.read (1), c.untouched) << control.getName();
    }
    // The invert case also wrote the output invert table at slot 3, the selected channel number,
    // and left slot 4 alone. The enabled case left channel 3 disabled.
    EXPECT_EQ (DmxHandler::invertFlags[3], 1);
    EXPECT_EQ (DmxHandler::invertFlags[4], 0);
    EXPECT_FALSE (u.getChannelParam (2)->isActive());  // disabled channels take no preset values
}

TEST_F (GlobalFadeTest, ASettingSharedByManyChannelsGivesEachTheTableOfItsOwnShape)
{
    // Tables of channels with equal settings are copied, not computed: each must still
    // match its own shape, level and symmetry.
    DmxUniverse& u = *engine.universe;
    const int count = 120;
    for (int i = 0; i < count; ++i)
    {
        // The 120 channels start with mixed shapes, amounts and types, so any table copied between
        // them would show up. After the changes, even indices hold amount 0.7 and odd ones 0.2,
        // all Saw Up with shape 0.3.
        u.setOscShape (i, 0.25f * static_cast<float> (i % 4));
        u.setOscAmount (i, i % 3 == 0 ? 0.9f : 0.4f);
        u.setOscType (i, 1 + i % 5);
        u.getChannelParam (i)->setSelected (true);
    }

    engine.control ("Amount").setValue (0.7f);
    engine.control ("Shape").setValue (0.3f);
    setItem (engine.control ("Type"), 4);  // "Saw Up" for all
    for (int i = 0; i < count; i += 2)
        u.getChannelParam (i)->setSelected (false);
    engine.control ("Amount").setValue (0.2f);

    for (int i = 0; i < count; ++i)
    {
        const WavetableLfo& lfo = u.getLfo (i).getCurrent();
        // The reference uses the channel's own sample rate and table length, so the two tables can
        // be compared exactly, entry by entry.
        WavetableLfo reference (1, 1.0f, lfo.getSampleRate(), 2.0f, 0.0f, lfo.getTableLength());
        reference.setTableSettings (lfoSawUp, i % 2 == 0 ? 0.7f : 0.2f, 0.3);
        ASSERT_EQ (lfo.getShape(), reference.getShape()) << i;
        ASSERT_EQ (lfo.getLevel(), reference.getLevel()) << i;
        for (int k = 0; k < lfo.getTableLength(); k += 7)
            ASSERT_EQ (lfo.getTableEntry (k), reference.getTableEntry (k)) << "channel " << i << " entry " << k;
    }
}

TEST_F (GlobalFadeTest, OffsetSpreadsTheChaseOverFourOscillatingChannels)
{
    DmxUniverse& u = *engine.universe;
    for (int i = 0; i < 4; ++i)
        u.setOscType (i, 1);
    engine.select ({ 0, 1, 2, 3 });

    // An offset of 1 spreads across four channels as (n − 1)/4: 0, 0.25, 0.5 and 0.75.
    engine.control ("Offset").setValue (1.0f);
    const float expected[] = { 0.0f, 0.25f, 0.5f, 0.75f };
    for (int n = 1; n <= 4; ++n)
        EXPECT_NEAR (u.getOscChase (n), expected[n - 1], 1e-6f) << n;
}

TEST_F (GlobalFadeTest, ModTimeOfZeroLeavesTheOscillatorFrequencies)
{
    DmxUniverse& u = *engine.universe;
    engine.root.setProductName ("VELTA-X");  // another product: cycle times, not the tempo
    u.setOscType (0, 1);
    engine.select ({ 0 });
    ADspParam& time = *engine.globalFade->getModTime();

    // A 5-second cycle gives 1/5 = 0.2 Hz.
    time.setValue (5.0f);
    EXPECT_NEAR (u.getLfo (0).getCurrent().getFrequency(), 0.2f, 1e-6f);

    // 0, and -3 clamped to 0, store a time of 0 but leave the frequency at 0.2 Hz rather than
    // dividing by zero.
    time.setValue (0.0f);
    time.setValue (-3.0f);  // clamped to 0
    EXPECT_FLOAT_EQ (u.getOscTime (1), 0.0f);
    EXPECT_NEAR (u.getLfo (0).getCurrent().getFrequency(), 0.2f, 1e-6f);

    // The tick goes on moving a finite oscillator.
    engine.run (44100);
    EXPECT_TRUE (std::isfinite (u.getChannelParam (0)->getModulationBuffer()[0]));
    EXPECT_NEAR (u.getLfo (0).getCurrent().getFrequency(), 0.2f, 1e-6f);
}

TEST_F (GlobalFadeTest, ShowMarksADifferingSelectionInactiveAndAppliesNothing)
{
    DmxUniverse& u = *engine.universe;
    GlobalDmx& g = *engine.globalFade;
    engine.select ({ 0 });
    engine.control ("Level").setValue (0.7f);
    ASSERT_FLOAT_EQ (u.getStlGain (1), 0.7f);

    // A negative value marks the selection as differing: the control turns inactive and keeps its
    // value. A shown value updates only the control, never the universe.
    g.showStlGain (-1.0f);
    EXPECT_FALSE (g.getStlGain()->isActive());
    EXPECT_FLOAT_EQ (g.getStlGain()->getValue(), 0.7f);

    g.showStlGain (0.5f);
    EXPECT_TRUE (g.getStlGain()->isActive());
    EXPECT_FLOAT_EQ (g.getStlGain()->getValue(), 0.5f);
    EXPECT_FLOAT_EQ (u.getStlGain (1), 0.7f);

    // Showing index 12 moves only the control. The universe keeps its default speed, and a later
    // -1 leaves the index at 12.
    g.showModSpeed (12);
    EXPECT_EQ (g.getModSpeed()->getIndex (true), 12);
    EXPECT_EQ (u.getOscSpeed (1), DmxUniverse::defaultOscSpeed);
    g.showModSpeed (-1);
    EXPECT_FALSE (g.getModSpeed()->isActive());
    EXPECT_EQ (g.getModSpeed()->getIndex (true), 12);

    // After showing, the user's changes apply again.
    engine.control ("Level").setValue (2.0f);
    EXPECT_FLOAT_EQ (u.getStlGain (1), 2.0f);
}

TEST_F (GlobalFadeTest, ModPhaseRangeStaysWithinItsBuiltBounds)
{
    GlobalDmx& g = *engine.globalFade;
    g.setModPhaseRange (0.0f, 4.0f);
    EXPECT_FLOAT_EQ (g.getModPhase()->getMax(), 4.0f);
    // Requests above the built maximum stop at 1000. A maximum of 0, as with no channel selected,
    // becomes 1.
    g.setModPhaseRange (0.0f, 5000.0f);
    EXPECT_FLOAT_EQ (g.getModPhase()->getMax(), 1000.0f);
    g.setModPhaseRange (0.0f, 0.0f);  // no channel selected
    EXPECT_FLOAT_EQ (g.getModPhase()->getMax(), 1.0f);
}

TEST_F (GlobalFadeTest, AutoplayBankChangesNothingHere)
{
    engine.select ({ 0, 1 });
    crossfadeSeconds.set (2.0f);
    // Choosing a bank item must leave the channels, the global time and the grand master as they
    // were.
    setItem (*engine.globalFade->getAutoplayBank(), 4);
    EXPECT_TRUE (engine.universe->isChannelDefault (0));
    EXPECT_TRUE (engine.universe->isChannelDefault (1));
    EXPECT_FLOAT_EQ (crossfadeSeconds.get(), 2.0f);
    EXPECT_FLOAT_EQ (DmxHandler::GetGrandMaster(), 1.0f);
}

TEST_F (GlobalFadeTest, ControlsReachEveryUniverseBesideThemAndNothingWithoutOne)
{
    // The extra description adds a second universe. One Type move reaches index 7 of the first
    // universe, channel number 8, and index 9 of the second, channel number 10.
    LightingEngine two ("<MODULE id=\"11006\" name=\"Second Univ\"/>");
    auto* second = dynamic_cast<DmxUniverse*> (two.root.getModules().at (4));
    ASSERT_NE (second, nullptr);
    two.universe->getChannelParam (7)->setSelected (true);
    second->getChannelParam (9)->setSelected (true);

    setItem (two.control ("Type"), 3);  // "Triangle"
    EXPECT_EQ (two.universe->getOscType (8), 3);
    EXPECT_EQ (second->getOscType (10), 3);

    // A root holding only the fade module: its controls still take values with no universe to
    // reach.
    CompoundModule lonely { CompoundModule::typeIdCompound, "VELTA", 44100, nullptr, nullptr, true };
    auto* alone = dynamic_cast<GlobalDmx*> (lonely.addModule (GlobalDmx::typeId));
    ASSERT_NE (alone, nullptr);
    setItem (*alone->getModType(), 1);
    alone->getModAmount()->setValue (0.9f);
    EXPECT_EQ (alone->getModType()->getIndex (true), 1);
}

TEST_F (GlobalFadeTest, ControlsMovedWhileTheAudioThreadTicksLeaveEveryChannelAsLastSet)
{
    DmxUniverse& u = *engine.universe;
    for (int i = 0; i < 64; ++i)
    {
        u.setOscType (i, 1 + i % 5);
        u.getChannelParam (i)->setSelected (true);
    }

    std::atomic<bool> done { false };
    std::atomic<int> blocks { 0 };
    // Audio blocks of 256 samples run on their own thread while the controls move 200 times. On
    // the last pass, k = 199, the values are Amount 199 % 2 = 1 → 0.6, Shape 199 % 3 = 1 → 0.9,
    // Speed 199 % 21 = 10, and Level 199 % 5 = 4.
    std::thread audio ([&] {
        std::vector<float> left (256), right (256);
        while (! done)
        {
            engine.root.processStereo (left.data(), right.data(), left.data(), right.data(), 256);
            ++blocks;
        }
    });

    for (int k = 0; k < 200; ++k)
    {
        engine.control ("Amount").setValue (k % 2 == 0 ? 0.3f : 0.6f);
        engine.control ("Shape").setValue (k % 3 == 0 ? 0.1f : 0.9f);
        setItem (engine.control ("Speed"), k % 21);
        engine.control ("Level").setValue (static_cast<float> (k % 5));
    }
    setItem (engine.control ("Type"), 2);

    // Let the audio thread tick over the final settings before stopping it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    // Waits for 20 blocks after the last change, or at most ten seconds, so ticks run over the
    // final settings.
    const int seen = blocks;
    while (blocks < seen + 20 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    done = true;
    audio.join();

    for (int n = 1; n <= 64; ++n)
    {
        EXPECT_EQ (u.getOscType (n), 2) << n;
        EXPECT_FLOAT_EQ (u.getOscAmount (n), 0.6f) << n;
        EXPECT_FLOAT_EQ (u.getOscShape (n), 0.9f) << n;
        EXPECT_EQ (u.getOscSpeed (n), 199 % 21) << n;
        EXPECT_FLOAT_EQ (u.getStlGain (n), 4.0f) << n;
        EXPECT_TRUE (std::isfinite (u.getChannelParam (n - 1)->getModulationBuffer()[0])) << n;
    }
}

TEST_F (GlobalFadeTest, MidiMappedControlAppliesFromTheMidiDispatch)
{
    engine.select ({ 4 });
    engine.control ("Level").setMidiCc (1, 21);
    // A control change on MIDI channel 1, controller 21, at full value 127. handleMidi applies it
    // to the selected channel number 5 as a Level of 5.0.
    const MidiEvent cc { 0xB0, 21, 127, 0 };
    engine.root.handleMidi (&cc, 1);
    EXPECT_FLOAT_EQ (engine.universe->getStlGain (5), 5.0f);
}

} // namespace velta::test
