// The embedded description and preferences loaded into an engine root as the
// plug-in's start-up loads them, with every module family registered.

#include "ShippedTexts.h"

#include "dmx/universe/DmxUniverse.h"
#include "dmx/modules/GlobalDmx.h"
#include "engine/files/GuiPrefsText.h"
#include "engine/graph/CompoundModule.h"
#include "engine/graph/ParamTweaks.h"
#include "engine/graph/Terminator.h"
#include "engine/model/Pins.h"
#include "engine/presets/CmPreset.h"
#include "modules/control/XYControl.h"
#include "modules/signal/VolumeModules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using namespace velta;
using namespace velta::test;

namespace
{
    // Each TEST_F builds a fresh fixture, so every test runs on its own newly loaded root rather
    // than one changed by an earlier test.
    class ShippedEngine : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // Registers the module families before the load, so the factory knows every family the
            // description names by the time the text is read.
            registerShippedModules();
            root.setProductName ("VELTA");
            // The result lands in loaded and any complaint in diagnostics; every test asserts
            // loaded first and prints diagnostics if the load failed.
            loaded = root.loadAlgorithmText (shippedDescription(), shippedPreferences(), diagnostics);
        }

        // Returns null when the module at that position is of another type, so a non-null check
        // confirms both the position and the class.
        template <typename Module>
        Module* moduleAt (size_t position) const
        {
            return dynamic_cast<Module*> (root.getModules().at (position));
        }

        // Keeps the root's publishing order, so tests can compare whole ordered lists rather than
        // sets.
        std::vector<std::string> publishedNames (const CompoundModule& compound) const
        {
            std::vector<std::string> names;
            for (auto* p : *compound.getPublishedParams())
                names.push_back (p->getName());
            return names;
        }

        CompoundModule root { CompoundModule::typeIdCompound, "VELTA", 44100, nullptr, nullptr, true };
        bool loaded = false;
        std::string diagnostics;
    };
} // namespace

TEST_F (ShippedEngine, LoadsWithoutADiagnosticAndHoldsItsModulesInOrder)
{
    // ASSERT rather than EXPECT: nothing after this line means anything without a loaded root.
    ASSERT_TRUE (loaded) << diagnostics;
    EXPECT_EQ (diagnostics, "");
    EXPECT_EQ (root.getAlgorithmVersion(), 13);

    std::vector<std::string> names;
    std::vector<int> typeIds;
    for (auto* m : root.getModules())
    {
        names.push_back (m->getName());
        typeIds.push_back (m->getTypeId());
    }
    // The positions used by the other tests come from this order: 1 Audio Out, 4 DMX Univ, 5
    // Global Fade, 6 Vol Stereo, 7 the multiband compound.
    EXPECT_EQ (names, (std::vector<std::string> { "Audio In", "Audio Out", "X-Y Control", "Preset Controller", "DMX Univ", "Global Fade",
                                                  "Vol Stereo", "PLX Classic Multiband" }));
    EXPECT_EQ (typeIds, (std::vector<int> { 0, 1, 11005, 11001, 11006, 11002, 3, 20002 }));
    // Both the input and output ends of the graph are TerminatorS modules.
    EXPECT_NE (moduleAt<TerminatorS> (0), nullptr);
    EXPECT_NE (moduleAt<TerminatorS> (1), nullptr);
    EXPECT_NE (moduleAt<XYControl> (2), nullptr);
    EXPECT_NE (moduleAt<DmxUniverse> (4), nullptr);
    EXPECT_NE (moduleAt<GlobalDmx> (5), nullptr);
    EXPECT_NE (moduleAt<VolumeSt> (6), nullptr);
    EXPECT_NE (moduleAt<CompoundModule> (7), nullptr);

    // The processor hands the preferences to the load; the editor reads them back.
    EXPECT_EQ (getGuiPrefsText(), shippedPreferences());
}

TEST_F (ShippedEngine, PublishesTheDeskControlsInOrderWithoutAMidiAssignment)
{
    ASSERT_TRUE (loaded) << diagnostics;
    // The expected list is X Value, 15 preset-controller names, the numbered controls 1 to 512,
    // then 19 DMX and fade names, so 547 names in all.
    EXPECT_EQ (publishedNames (root), deskParameterNames());

    for (auto* p : *root.getPublishedParams())
    {
        // Per the test's name, 255 as controller and -1 as NRPN number mean no MIDI assignment;
        // the parameter name is streamed so a failure names the control.
        EXPECT_EQ (p->getMidiController(), 255) << p->getName();
        EXPECT_EQ (p->getMidiNrpnNumber(), -1) << p->getName();
    }
    // Besides each parameter's own fields, the root's CC and NRPN lookup lists must both be empty.
    EXPECT_TRUE (root.getCcMappedParams().empty());
    EXPECT_TRUE (root.getNrpnMappedParams().empty());
}

TEST_F (ShippedEngine, GlobalFadeControlsCarryTheDeskNamesByPosition)
{
    ASSERT_TRUE (loaded) << diagnostics;
    auto* fade = moduleAt<GlobalDmx> (5);
    ASSERT_NE (fade, nullptr);

    // Pairs each getter with the name the desk shows for it, so a getter that returns the wrong
    // parameter fails on the name check.
    const std::pair<ADspParam*, const char*> controls[] = {
        { fade->getGrandMaster(), "Grand Master" }, { fade->getFadeUp(), "Fade In" },     { fade->getFadeDown(), "Crossfade" },
        { fade->getModType(), "Type" },             { fade->getModAmount(), "Amount" },   { fade->getModPhase(), "Offset" },
        { fade->getModSpeed(), "Speed" },           { fade->getModShape(), "Shape" },     { fade->getStlFreq(), "Band" },
        { fade->getStlGain(), "Level" },            { fade->getStlAttack(), "Attack" },   { fade->getStlRelease(), "Release" },
        { fade->getStlDir(), "Dir" },               { fade->getInvert(), "Invert" },      { fade->getAutoplayBank(), "Autoplay Bank" },
        { fade->getModTime(), "ModTime" },          { fade->getEnabled(), "Enabled" },
    };
    for (const auto& [param, name] : controls)
    {
        ASSERT_NE (param, nullptr) << name;
        EXPECT_EQ (param->getName(), name);
        // Only these three of the seventeen fade controls should be hidden on the desk; all the
        // others should be visible.
        const bool hidden = std::string (name) == "Fade In" || std::string (name) == "Autoplay Bank" || std::string (name) == "ModTime";
        // getTweaks is dereferenced directly, so every fade control must have tweaks on the root.
        EXPECT_EQ (root.getTweaks (param)->isVisible(), ! hidden) << name;
    }

    // The names that preset application and the grand master look up.
    EXPECT_EQ (std::string (GlobalDmx::presetFadeInName), "Fade In");
    EXPECT_EQ (std::string (GlobalDmx::presetCrossfadeName), "Crossfade");
    // A lookup by name on the root reaches into module 5 and returns the same object as the
    // module's getter.
    EXPECT_EQ (root.findParam ("Grand Master"), fade->getGrandMaster());
}

TEST_F (ShippedEngine, TheHostsVolumeIsTheStereoVolumeStageOverThirtyDecibelsEachWay)
{
    ASSERT_TRUE (loaded) << diagnostics;
    // The host's volume is found by name on the root, and it must be the Vol Stereo module's own
    // volume parameter.
    auto* volume = root.findParam ("Volume");
    ASSERT_NE (volume, nullptr);
    EXPECT_EQ (volume, moduleAt<VolumeSt> (6)->getVolParam());
    EXPECT_EQ (volume->getMin(), -30.0f);
    EXPECT_EQ (volume->getMax(), 30.0f);
    EXPECT_EQ (volume->getBaseValue(), 0.0f);
    // With smoothing off, a change of the host's volume is not ramped.
    EXPECT_FALSE (volume->isSmoothing());
}

TEST_F (ShippedEngine, LimiterOutputFeedsTheHostAndTheUniverse)
{
    ASSERT_TRUE (loaded) << diagnostics;
    auto* multiband = moduleAt<CompoundModule> (7);
    auto* universe = moduleAt<DmxUniverse> (4);
    auto* output = moduleAt<TerminatorS> (1);
    ASSERT_EQ (multiband->getStereoOutputs().size(), 1u);

    // That one output feeds two inputs in this order: the universe's first stereo input and Audio
    // Out's. The signal path is therefore volume, then multiband, then both.
    const auto& fed = multiband->getStereoOutputs()[0]->getInputs();
    EXPECT_EQ (fed, (std::vector<InputPinS*> { universe->getStereoInputs().at (0), output->getStereoInputs().at (0) }));
    EXPECT_EQ (moduleAt<VolumeSt> (6)->getOutPin()->getInputs(), (std::vector<InputPinS*> { multiband->getStereoInputs().at (0) }));
}

TEST_F (ShippedEngine, PassesQuietHostAudioUnchangedThroughTheLimiter)
{
    ASSERT_TRUE (loaded) << diagnostics;

    // As the host's prepare call does.
    root.setActive (true);
    // Buffers are prepared for 512 frames, the same block size the loop below hands to
    // processStereo.
    root.prepareBlockBuffers (512);

    // A tone that swells and fades, so that no shorter delay fits it as well.
    constexpr int total = 44100;
    std::vector<float> left (total), right (total), outLeft (total), outRight (total);
    // A 3.1 Hz swell shapes a 440 Hz tone at peak 0.25 on the left and a 3000 Hz tone at peak 0.2
    // on the right, so both stay well below full scale.
    for (int i = 0; i < total; ++i)
    {
        const double swell = std::sin (2.0 * M_PI * 3.1 * i / 44100.0);
        left[(size_t) i] = (float) (0.25 * swell * std::sin (2.0 * M_PI * 440.0 * i / 44100.0));
        right[(size_t) i] = (float) (0.2 * swell * std::sin (2.0 * M_PI * 3000.0 * i / 44100.0));
    }
    // 44100 samples are 86 blocks of 512 plus a last block of 68, because n takes the remainder.
    for (int start = 0; start < total; start += 512)
    {
        const int n = std::min (512, total - start);
        root.processStereo (left.data() + start, right.data() + start, outLeft.data() + start, outRight.data() + start, n);
        // idle runs once, right after the block starting at 4096 has been processed; the
        // comparison below starts at 8192, after both.
        if (start == 4096)
            root.idle();
    }

    // Once the limiters have taken their settings, the host hears its audio after the
    // engine's sub-block and two look-aheads of 3 ms in a row; at 0 dB the limiters and
    // the crossover's bands leave it as it was.
    constexpr int delay = 64 + 2 * 198;
    float worst = 0.0f;
    // Starting at 8192 skips the settling blocks and keeps i - delay at 7732 or more, so the index
    // never goes below zero.
    for (int i = 8192; i < total; ++i)
    {
        worst = std::max (worst, std::abs (outLeft[(size_t) i] - left[(size_t) (i - delay)]));
        worst = std::max (worst, std::abs (outRight[(size_t) i] - right[(size_t) (i - delay)]));
    }
    // A bound of 1e-5 allows rounding but no audible change from the limiter or the band split.
    EXPECT_LT (worst, 1.0e-5f);
}

TEST_F (ShippedEngine, MultibandPublishesCeilingAndCornersAndHoldsItsFactoryPresets)
{
    ASSERT_TRUE (loaded) << diagnostics;
    auto* multiband = moduleAt<CompoundModule> (7);
    ASSERT_NE (multiband, nullptr);

    // Only three of the multiband's controls are published, and they are exactly what each preset
    // stores.
    EXPECT_EQ (publishedNames (*multiband), (std::vector<std::string> { "Ceiling", "F1", "F2" }));
    EXPECT_FALSE (multiband->getDescription().empty());
    EXPECT_EQ (multiband->getBackgroundWidth(), 272);
    EXPECT_EQ (multiband->getBackgroundHeight(), 357);
    EXPECT_FALSE (multiband->getTextViewTweak().isVisible());

    // A preset stores the published values, so of the eight settings each names, those
    // three are what it holds.
    const std::map<std::string, std::vector<float>> expected {
        { "Transparent", { 0.0f, 500.0f, 2000.0f } }, { "Gentle", { -0.5f, 250.0f, 2500.0f } }, { "Punchy", { -1.0f, 150.0f, 3000.0f } },
        { "Loud", { -0.3f, 200.0f, 4000.0f } },       { "Broadcast", { -2.0f, 300.0f, 3500.0f } },
    };
    const auto presets = multiband->getEnginePresets().getPresets();
    std::vector<std::string> names;
    for (auto* preset : presets)
    {
        names.push_back (preset->getName());
        std::vector<std::string> held;
        std::vector<float> values;
        for (const auto& value : preset->getParamsRef())
        {
            held.push_back (value.getName());
            values.push_back (value.getValue());
        }
        EXPECT_EQ (held, (std::vector<std::string> { "Ceiling", "F1", "F2" })) << preset->getName();
        // expected.at throws for a preset name missing from the map, and gtest reports that as a
        // failure of the test. For example, Punchy must hold -1, 150 and 3000 for Ceiling, F1 and
        // F2.
        EXPECT_EQ (values, expected.at (preset->getName())) << preset->getName();
    }
    EXPECT_EQ (names, (std::vector<std::string> { "Transparent", "Gentle", "Punchy", "Loud", "Broadcast" }));

    // The engine root itself brings none.
    EXPECT_TRUE (root.getPresets().empty());
}

TEST_F (ShippedEngine, EveryPublishedControlHasItsPlaceOnItsPage)
{
    ASSERT_TRUE (loaded) << diagnostics;
    EXPECT_EQ (root.getBackgroundWidth(), 765);
    EXPECT_EQ (root.getBackgroundHeight(), 596);
    EXPECT_EQ (root.getMainPageImage(), "VELTA\\bg.jpg");
    EXPECT_EQ (root.getPresetPageImage(), "VELTA\\bg2.jpg");

    auto& textView = root.getTextViewTweak();
    EXPECT_TRUE (textView.isVisible());
    EXPECT_EQ (textView.getX(), 357);
    EXPECT_EQ (textView.getY(), 22);
    // The text view is flagged for both of the two pages.
    EXPECT_EQ (textView.getPageFlags(), (std::vector<bool> { true, true }));
    EXPECT_EQ (textView.getGraphicFile(), "VELTA\\remote.png");

    const auto published = root.getPublishedParams();
    // The text view lists the same parameters as the root publishes, in the same order.
    EXPECT_EQ (textView.getParams(), *published);

    for (auto* p : *published)
    {
        const auto* tweaks = root.getTweaks (p);
        ASSERT_NE (tweaks, nullptr) << p->getName();
        // Each published control must lie strictly inside the 765 × 596 background, so zero or the
        // full edge fails.
        EXPECT_GT (tweaks->getX(), 0) << p->getName();
        EXPECT_GT (tweaks->getY(), 0) << p->getName();
        EXPECT_LT (tweaks->getX(), 765) << p->getName();
        EXPECT_LT (tweaks->getY(), 596) << p->getName();
        const auto pages = tweaks->getPageFlags();
        // Each control must be flagged for at least one of the two pages.
        EXPECT_TRUE (pages.at (0) || pages.at (1)) << p->getName();
    }

    // findParam looks up the published control named 1, the first of the 512 numbered controls.
    const auto* first = root.getTweaks (root.findParam ("1"));
    EXPECT_EQ (first->getX(), 22);
    EXPECT_EQ (first->getY(), 92);
    EXPECT_EQ (first->getGraphicFile(), "VELTA\\slider-091.png");
    EXPECT_TRUE (first->getShowName());
    EXPECT_TRUE (first->getShowValue());
    EXPECT_EQ (first->getPageFlags(), (std::vector<bool> { true, false }));

    // These two controls appear on both pages; Bank and Preset appear only on the second.
    for (const char* name : { "ShowPresetPage", "Macros" })
        EXPECT_EQ (root.getTweaks (root.findParam (name))->getPageFlags(), (std::vector<bool> { true, true })) << name;
    for (const char* name : { "Bank", "Preset" })
        EXPECT_EQ (root.getTweaks (root.findParam (name))->getPageFlags(), (std::vector<bool> { false, true })) << name;
}
