// The pad sampler as a module: its pins, parameters and pads, the parameter kinds'
// texts, the pad records, the editing selection and the per-pad handlers, and the
// module's reactions to its parameters and pad states.

#include "SamplerTestSupport.h"
#include "sampler/pads/SxParams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velta
{
namespace
{
    using namespace velta::test;

    // Records every notification an observed object sends, as its source and code, so a test can
    // count how often one code fired.
    struct CodeLog : Observer
    {
        void update (Observable* source, int code) override { entries.emplace_back (source, code); }
        int count (int code) const
        {
            int n = 0;
            for (const auto& e : entries)
                n += e.second == code ? 1 : 0;
            return n;
        }
        std::vector<std::pair<Observable*, int>> entries;
    };

    class SxSamplerModuleTest : public SamplerTest
    {
    protected:
        SxSamplerModuleTest() : rig() {}

        ADspParam* param (const std::string& name) { return rig.sampler->findParam (name); }
        EnumParam* enumParam (const std::string& name) { return dynamic_cast<EnumParam*> (param (name)); }
        // setValue takes the parameter's value, not an item index, so the item is first turned
        // into a value with indexToValue. setState does the same for a pad's on, off, mute and
        // solo states.
        void setItem (const std::string& name, int item) { enumParam (name)->setValue (enumParam (name)->indexToValue (item)); }
        void setState (int pad, int state) { rig.pad (pad).setValue (rig.pad (pad).indexToValue (state)); }

        SamplerRig rig;
    };

    TEST_F (SxSamplerModuleTest, HasSixteenOutputsFortyFourParametersAndAHundredAndTwentyEightPads)
    {
        auto& s = *rig.sampler;
        EXPECT_EQ (s.getTypeId(), 184);
        EXPECT_EQ (s.getName(), "SxSampler");
        EXPECT_TRUE (s.needsProcess());
        EXPECT_TRUE (s.wantsNotes());
        EXPECT_FALSE (s.wantsControllers());
        EXPECT_FALSE (s.wantsProgramChanges());

        ASSERT_EQ (s.getStereoOutputs().size(), 16u);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ (s.getStereoOutputs()[size_t (i)]->getName(), "Out " + std::to_string (i + 1));
        EXPECT_TRUE (s.getStereoInputs().empty());

        // The names are compared by position, so moving, adding or removing a parameter breaks
        // this check even when the set of names stays the same.
        const std::vector<std::string> names { "Pitch", "Decay", "Velocity", "Master", "MidiFollow", "Group ID 1", "Group ID 2",
                                               "Group ID 3", "Group ID 4", "Group ID 5", "Group ID 6", "Group ID 7",
                                               "Group ID 8", "Kitname", "Pads", "Samples", "Size", "Polyphony", "Freq",
                                               "Filter Mode", "Filter Q", "Filter Vel", "Direction", "Coarse", "Fine",
                                               "Mute Group", "Trigger", "Output", "Volume", "Pan", "Attack", "Release",
                                               "Amp Mod", "Attack Mod", "Layer Vol", "Layer Coarse", "Layer Fine",
                                               "Full Level", "Contrast", "Reset", "MIDI Export", "Solo Attack",
                                               "Solo Decay", "Tuning" };
        ASSERT_EQ (s.getParams().size(), names.size());
        for (size_t i = 0; i < names.size(); ++i)
            EXPECT_EQ (s.getParams()[i]->getName(), names[i]) << i;

        // Volume and Layer Vol share one kind and Pan has its own. Output's sixteenth item is
        // "ST16", Mute Group has nine items, and Size reads "0.0 MB" with nothing loaded.
        EXPECT_EQ (param ("Volume")->getClassName(), "SxVolParam");
        EXPECT_EQ (param ("Layer Vol")->getClassName(), "SxVolParam");
        EXPECT_EQ (param ("Pan")->getClassName(), "SxPanParam");
        EXPECT_EQ (param ("Filter Q")->getClassName(), "SxADspParam");
        EXPECT_EQ (param ("Coarse")->getClassName(), "IntegerParam");
        EXPECT_EQ (param ("Kitname")->getClassName(), "StringParam");
        EXPECT_EQ (enumParam ("Output")->getItemText (15), "ST16");
        EXPECT_EQ (enumParam ("Mute Group")->getNumItems(), 9);
        EXPECT_EQ (dynamic_cast<StringParam*> (param ("Size"))->getText(), "0.0 MB");
        EXPECT_FLOAT_EQ (param ("Solo Attack")->getValue(), 4.0f);

        // A pad has two names: getName gives its sample name, which starts empty, while the
        // connectable name is "Pad" plus its 1-based number. Pads fall into groups of 16 by index,
        // so pad 20 is in group 1 and pad 127 in group 7.
        for (int i = 0; i < 128; ++i)
        {
            auto& pad = rig.pad (i);
            EXPECT_EQ (pad.getName(), "") << i;
            EXPECT_EQ (pad.ADspConnectable::getName(), "Pad " + std::to_string (i + 1));
            EXPECT_EQ (pad.getGroup(), i / 16);
            EXPECT_EQ (pad.getPadIndex(), i);
            EXPECT_EQ (pad.getNumItems(), 7);
            EXPECT_EQ (pad.getItemText (6), "MUTE_OFF");
        }

        // Without the kit installed the sampler says so once, not once per pad.
        ASSERT_EQ (notices.size(), 1u);
        EXPECT_EQ (notices[0].first, "Sample not found");
        EXPECT_NE (notices[0].second.find ("Samples/M tune Folder"), std::string::npos);
        EXPECT_TRUE (s.isEqualLoaded());
    }

    TEST_F (SxSamplerModuleTest, VolumeAndPanKindsReadAndWriteTheirTexts)
    {
        auto* volume = param ("Volume");
        // The expected texts follow 20·log10 of the value: 0.5 gives -6.0 dB and 2 gives 6.0 dB,
        // 0.1 shows "-20 dB" with no decimal, and 0 shows "MUTE". Reading "-6" back gives
        // 10^(-6/20) = 0.501187.
        EXPECT_EQ (volume->valueToText (0.0f), "MUTE");
        EXPECT_EQ (volume->valueToText (0.5f), "-6.0 dB");
        EXPECT_EQ (volume->valueToText (1.0f), "0.0 dB");
        EXPECT_EQ (volume->valueToText (2.0f), "6.0 dB");
        EXPECT_EQ (volume->valueToText (0.1f), "-20 dB");
        EXPECT_NEAR (volume->textToValue ("-6"), 0.501187f, 1.0e-5f);

        auto* pan = param ("Pan");
        // The expected pans fit 200 steps per unit around the centre 0.5. "L 30" is 0.5 - 30/200 =
        // 0.35, "r150" is held at 1, and an unreadable "X" falls back to the centre. Shown texts
        // round, so 0.498 (0.4 of a step) still reads "CR" while 0.497 (0.6 of a step) reads "L
        // 1".
        EXPECT_FLOAT_EQ (pan->textToValue ("L 30"), 0.35f);
        EXPECT_FLOAT_EQ (pan->textToValue ("r150"), 1.0f);
        EXPECT_FLOAT_EQ (pan->textToValue ("X"), 0.5f);
        EXPECT_FLOAT_EQ (pan->textToValue ("CR"), 0.5f);
        EXPECT_EQ (pan->valueToText (0.5f), "CR");
        EXPECT_EQ (pan->valueToText (0.498f), "CR");
        EXPECT_EQ (pan->valueToText (0.497f), "L 1");
        EXPECT_EQ (pan->valueToText (0.49f), "L 2");
        EXPECT_EQ (pan->valueToText (0.0f), "L 100");
        EXPECT_EQ (pan->valueToText (0.75f), "R 50");
    }

    TEST_F (SxSamplerModuleTest, PadRecordsStartAtTheirDefaultsAndRefuseWhatIsOutOfRange)
    {
        // A record made on its own starts at unity volume and amp mod, centre pan, release 1, and
        // a filter at 1500 Hz with Q 1; every other setting is zero.
        SxPadParam pad;
        EXPECT_FLOAT_EQ (pad.getVolume(), 1.0f);
        EXPECT_FLOAT_EQ (pad.getPan(), 0.5f);
        EXPECT_FLOAT_EQ (pad.getRelease(), 1.0f);
        EXPECT_FLOAT_EQ (pad.getAmpMod(), 1.0f);
        EXPECT_FLOAT_EQ (pad.getFilterFreq(), 1500.0f);
        EXPECT_FLOAT_EQ (pad.getFilterQ(), 1.0f);
        EXPECT_EQ (pad.getAttack() + pad.getFilterVel() + pad.getAttackMod() + pad.getCoarse() + pad.getFine(), 0.0f);
        EXPECT_EQ (pad.getOutput() + pad.getMuteGroup() + pad.getTrigger() + pad.getFilterType() + pad.getNote(), 0);

        // Each of these setters refuses NaN by returning false. A Q of 0.4 and a coarse of 13 are
        // refused too, and the refused Q leaves the old value of 1 in place.
        const float nan = std::numeric_limits<float>::quiet_NaN();
        EXPECT_FALSE (pad.setFilterVel (nan));
        EXPECT_FALSE (pad.setFilterQ (nan));
        EXPECT_FALSE (pad.setFilterFreq (nan));
        EXPECT_FALSE (pad.setAttackMod (nan));
        EXPECT_FALSE (pad.setAmpMod (nan));
        EXPECT_FALSE (pad.setFine (nan));
        EXPECT_FALSE (pad.setVolume (nan));
        EXPECT_FALSE (pad.setFilterQ (0.4f));
        EXPECT_FALSE (pad.setCoarse (13, 13.0f));
        EXPECT_FLOAT_EQ (pad.getFilterQ(), 1.0f);

        // Values above range are accepted but held at the top: output 20 becomes 15, the previous
        // output follows it, and volume 5 becomes 2.
        EXPECT_TRUE (pad.setOutput (20));
        EXPECT_EQ (pad.getOutput(), 15);
        EXPECT_EQ (pad.getPreviousOutput(), 15);
        EXPECT_TRUE (pad.setVolume (5.0f));
        EXPECT_FLOAT_EQ (pad.getVolume(), 2.0f);

        // A copy takes the settings but not the state; a copy into itself changes nothing.
        auto& source = rig.pad (3);
        source.setValue (source.indexToValue (SxPadParam::stateOn));
        source.setFilterQ (3.0f);
        // A copy takes the settings and the pad index but not the on state, so it starts off.
        // Copying a record onto itself keeps its settings.
        SxPadParam copy (source);
        EXPECT_FLOAT_EQ (copy.getFilterQ(), 3.0f);
        EXPECT_EQ (copy.getPadIndex(), 3);
        EXPECT_EQ (copy.EnumParam::getIndex(), SxPadParam::stateOff);
        copy.copySettings (copy);
        EXPECT_FLOAT_EQ (copy.getFilterQ(), 3.0f);

        // The expected names fit octave = note / 12 - 2. Note 60 is C3 and note 0 is C-2. Note 127
        // lies 127 % 12 = 7 semitones above C in octave 10 - 2 = 8, which gives G8.
        EXPECT_EQ (SxPadParam::noteName (60), "[C3]");
        EXPECT_EQ (SxPadParam::noteName (0), "[C-2]");
        EXPECT_EQ (SxPadParam::noteName (127), "[G8]");
    }

    TEST_F (SxSamplerModuleTest, SelectingPadsAndLayersKeepsTheEditingState)
    {
        auto& s = *rig.sampler;
        CodeLog log;
        param ("Volume")->addObserver (&log);

        rig.pad (4).setVolume (0.5f);
        // Selecting a pad loads its settings into the editing parameters, so Volume now reads pad
        // 4's 0.5. Selecting the same pad again sends the log nothing.
        s.selectPad (4);
        EXPECT_EQ (s.getCurrentPad(), 4);
        EXPECT_FLOAT_EQ (param ("Volume")->getValue(), 0.5f);
        const auto seen = log.entries.size();
        s.selectPad (4);
        EXPECT_EQ (log.entries.size(), seen);

        EXPECT_FALSE (s.selectLayer (0));    // the pad has no layers
        EXPECT_EQ (s.getCurrentLayer(), -1);

        // Adding the same pad twice leaves one entry. While a selection exists, the editing Volume
        // is in group-edit mode, and removing the last pad ends that mode.
        s.addToSelection (&rig.pad (7));
        s.addToSelection (&rig.pad (7));
        EXPECT_EQ (s.getSelection().size(), 1u);
        EXPECT_TRUE (param ("Volume")->isGroupEdit());
        s.removeFromSelection (&rig.pad (7));
        EXPECT_FALSE (s.hasSelection());
        EXPECT_FALSE (param ("Volume")->isGroupEdit());

        CodeLog padLog;
        rig.pad (0).addObserver (&padLog);
        // Ending an empty selection sends nothing. Ending a real one sends codeSelectionEnded,
        // seen here on pad 0 even though only pad 7 was selected, and empties the selection.
        s.endSelection();
        EXPECT_EQ (padLog.count (SxSampler::codeSelectionEnded), 0);
        s.addToSelection (&rig.pad (7));
        s.endSelection();
        EXPECT_EQ (padLog.count (SxSampler::codeSelectionEnded), 1);
        EXPECT_FALSE (s.hasSelection());
        rig.pad (0).removeObserver (&padLog);
        param ("Volume")->removeObserver (&log);

        // Indexes past either end of the eight groups answer false.
        EXPECT_FALSE (s.groupHasSamples (8));
        EXPECT_FALSE (s.groupHasSamples (-1));
    }

    TEST_F (SxSamplerModuleTest, VolumeEditsKeepTheSelectedPadsRatio)
    {
        auto& s = *rig.sampler;
        s.selectPad (0);
        rig.pad (1).setVolume (0.5f);
        s.addToSelection (&rig.pad (1));

        // The edit keeps the ratio between the current pad and the others. Pad 0 goes from 1 to 2,
        // a factor of 2, so pad 1 goes from 0.5 to 1. The info text lists each pad by name and
        // note, and the names are empty here. Setting 0 silences both pads.
        param ("Volume")->setValue (2.0f);
        EXPECT_FLOAT_EQ (rig.pad (0).getVolume(), 2.0f);
        EXPECT_FLOAT_EQ (rig.pad (1).getVolume(), 1.0f);
        EXPECT_EQ (param ("Volume")->getInfoText(), " [C-2] 6.0 dB\n [C-2] 0.0 dB");
        param ("Volume")->setValue (0.0f);
        EXPECT_FLOAT_EQ (rig.pad (0).getVolume(), 0.0f);
        EXPECT_FLOAT_EQ (rig.pad (1).getVolume(), 0.0f);
        s.clearSelection();

        // From a silent reference the ratio counts from a thousandth.
        rig.pad (2).setVolume (0.0f);
        rig.pad (3).setVolume (0.5f);
        s.selectPad (2);
        s.addToSelection (&rig.pad (3));
        param ("Volume")->setValue (0.01f);
        EXPECT_FLOAT_EQ (rig.pad (2).getVolume(), 0.01f);
        EXPECT_FLOAT_EQ (rig.pad (3).getVolume(), 2.0f);
    }

    TEST_F (SxSamplerModuleTest, OffsetsThatLeaveARangeKeepTheSelectedPadsValue)
    {
        auto& s = *rig.sampler;
        rig.pad (6).setCoarse (8, 8.0f);
        rig.pad (6).setName ("Hat");
        rig.pad (6).setOutput (14);
        s.selectPad (5);
        s.addToSelection (&rig.pad (6));

        // Pad 5 goes from coarse 0 to 7, an offset of 7 that would put pad 6 at 15, past the range
        // that refused 13. Pad 6 therefore keeps 8, and the info text names it with that value.
        param ("Coarse")->setValue (7.0f);
        EXPECT_FLOAT_EQ (rig.pad (5).getCoarse(), 7.0f);
        EXPECT_FLOAT_EQ (rig.pad (6).getCoarse(), 8.0f);
        EXPECT_NE (param ("Coarse")->getInfoText().find ("Hat [C-2] 8"), std::string::npos) << param ("Coarse")->getInfoText();

        // Pad 5's output moves from 0 to 3. Pad 6, at 14, would go past the last output, so it
        // ends at 15, which the info text shows as "ST16".
        setItem ("Output", 3);
        EXPECT_EQ (rig.pad (5).getOutput(), 3);
        EXPECT_EQ (rig.pad (6).getOutput(), 15);
        EXPECT_EQ (rig.pad (6).getPreviousOutput(), 15);
        EXPECT_NE (param ("Output")->getInfoText().find ("ST16"), std::string::npos);

        // Filter Mode is not applied as an offset: both pads take item 2.
        setItem ("Filter Mode", 2);
        EXPECT_EQ (rig.pad (5).getFilterType(), 2);
        EXPECT_EQ (rig.pad (6).getFilterType(), 2);

        // A change with another code reaches the current pad only.
        const std::string before = param ("Attack")->getInfoText();
        param ("Attack")->setValue (0.3f, 0);
        EXPECT_FLOAT_EQ (rig.pad (5).getAttack(), 0.3f);
        EXPECT_FLOAT_EQ (rig.pad (6).getAttack(), 0.0f);
        EXPECT_EQ (param ("Attack")->getInfoText(), before);
    }

    TEST_F (SxSamplerModuleTest, PerPadParametersWithoutACurrentPadChangeOnlyThemselves)
    {
        // No pad is current in a fresh rig, so the value stays on the parameter alone and all 128
        // pads keep unity volume.
        param ("Volume")->setValue (0.25f);
        for (int i = 0; i < 128; ++i)
            ASSERT_FLOAT_EQ (rig.pad (i).getVolume(), 1.0f);
        EXPECT_FLOAT_EQ (param ("Volume")->getValue(), 0.25f);
    }

    TEST_F (SxSamplerModuleTest, GlobalParametersReachEveryPad)
    {
        // Solo Attack and Solo Decay land in every pad's attack and release, and Full Level item 1
        // turns full level on for all pads.
        param ("Solo Attack")->setValue (10.0f);
        param ("Solo Decay")->setValue (20.0f);
        setItem ("Full Level", 1);
        for (int i = 0; i < 128; ++i)
        {
            ASSERT_FLOAT_EQ (rig.pad (i).getAttack(), 10.0f);
            ASSERT_FLOAT_EQ (rig.pad (i).getRelease(), 20.0f);
            ASSERT_TRUE (rig.pad (i).isFullLevel());
        }

        rig.sampler->setSampleRate (48000);
        EXPECT_FLOAT_EQ (rig.sampler->getSampleRate(), 44100.0f);
    }

    TEST_F (SxSamplerModuleTest, LayerParametersEditTheSelectedLayer)
    {
        const auto path = sineFile ("layer.wav", 0.05, 441);
        rig.pad (20).addSampleFile (path);
        ASSERT_EQ (rig.pad (20).getNumLayers(), 1);
        rig.sampler->selectPad (20);
        // The pad has one layer, so index 1 is refused, and layer 0 is selected again before
        // editing.
        ASSERT_TRUE (rig.sampler->selectLayer (0));
        EXPECT_FALSE (rig.sampler->selectLayer (1));
        ASSERT_TRUE (rig.sampler->selectLayer (0));

        // A Layer Vol of 1.5 leaves a gain of 1.0, and 0.25 gives 0.5. The coarse and fine values
        // land on the layer record as whole numbers.
        param ("Layer Vol")->setValue (1.5f);
        EXPECT_FLOAT_EQ (rig.pad (20).getLayer (0)->gain, 1.0f);
        param ("Layer Vol")->setValue (0.25f);
        EXPECT_FLOAT_EQ (rig.pad (20).getLayer (0)->gain, 0.5f);
        param ("Layer Coarse")->setValue (-5.0f);
        param ("Layer Fine")->setValue (40.0f);
        EXPECT_EQ (rig.pad (20).getLayer (0)->coarse, -5);
        EXPECT_EQ (rig.pad (20).getLayer (0)->fine, 40);
    }

    TEST_F (SxSamplerModuleTest, MidiFollowOffTurnsEveryPadOff)
    {
        setItem ("MidiFollow", 1);
        EXPECT_TRUE (rig.sampler->isMidiFollowOn());
        for (int i : { 3, 50, 127 })
            setState (i, SxPadParam::stateOn);

        CodeLog log;
        for (int i = 0; i < 128; ++i)
            rig.pad (i).addObserver (&log);
        // Turning MidiFollow off sets every pad off. Only the three pads that were on send
        // valueChanged, so pads that were already off stay silent.
        setItem ("MidiFollow", 0);
        EXPECT_FALSE (rig.sampler->isMidiFollowOn());
        EXPECT_EQ (log.count (Notification::valueChanged), 3);
        for (int i = 0; i < 128; ++i)
        {
            EXPECT_EQ (rig.pad (i).EnumParam::getIndex(), SxPadParam::stateOff);
            rig.pad (i).removeObserver (&log);
        }
    }

    TEST_F (SxSamplerModuleTest, GroupDisplaysFollowTheSamplesOfTheirPads)
    {
        // "Group ID 2" shows group 1, which holds pads 16 to 31. Loading a sample into pad 20 sets
        // its index to 1, and clearing that pad, the group's only one with samples, sets it back
        // to 0.
        const auto path = sineFile ("group.wav", 0.05, 441);
        auto* display = enumParam ("Group ID 2");
        EXPECT_EQ (display->getIndex(), 0);
        rig.pad (20).addSampleFile (path);
        EXPECT_EQ (display->getIndex(), 1);
        EXPECT_TRUE (rig.sampler->groupHasSamples (1));
        rig.pad (20).clear();
        EXPECT_EQ (display->getIndex(), 0);
    }

    TEST_F (SxSamplerModuleTest, MuteAndSoloSetThePadsFlagsOnce)
    {
        // Going through off and back to mute leaves the pad muted. MUTE_OFF clears the flag, and
        // on a pad that was never muted it leaves the pad unmuted.
        setState (1, SxPadParam::stateMute);
        EXPECT_TRUE (rig.pad (1).isMuted());
        setState (1, SxPadParam::stateOff);
        setState (1, SxPadParam::stateMute);
        EXPECT_TRUE (rig.pad (1).isMuted());
        setState (1, SxPadParam::stateMuteOff);
        EXPECT_FALSE (rig.pad (1).isMuted());
        setState (2, SxPadParam::stateMuteOff);
        EXPECT_FALSE (rig.pad (2).isMuted());

        // Soloing two pads mutes every other pad, while the two soloed pads stay unmuted.
        setState (10, SxPadParam::stateSoloOn);
        setState (11, SxPadParam::stateSoloOn);
        EXPECT_TRUE (rig.pad (10).isSoloed() && rig.pad (11).isSoloed());
        EXPECT_FALSE (rig.pad (10).isMuted() || rig.pad (11).isMuted());
        EXPECT_TRUE (rig.pad (0).isMuted() && rig.pad (127).isMuted());
        EXPECT_TRUE (rig.sampler->anySoloed());

        // Pad 0 stays muted while pad 11 is still soloed. Once the last solo is off, no pad is
        // soloed and all 128 are unmuted.
        setState (10, SxPadParam::stateSoloOff);
        EXPECT_FALSE (rig.pad (10).isSoloed());
        EXPECT_TRUE (rig.pad (0).isMuted());
        setState (11, SxPadParam::stateSoloOff);
        EXPECT_FALSE (rig.sampler->anySoloed());
        for (int i = 0; i < 128; ++i)
            ASSERT_FALSE (rig.pad (i).isMuted()) << i;
    }

    TEST_F (SxSamplerModuleTest, ResetOnClearsTheKitAndReturnsToOff)
    {
        const auto path = sineFile ("reset.wav", 0.05, 441);
        rig.pad (5).addSampleFile (path);
        rig.sampler->setKitName ("Mine");

        // Item 1 changes nothing. Item 2 clears pad 5's layer and the kit name, puts Reset back to
        // item 0 and puts Layer Vol back to 1.
        setItem ("Reset", 1);
        EXPECT_EQ (rig.pad (5).getNumLayers(), 1);
        setItem ("Reset", 2);
        EXPECT_EQ (rig.pad (5).getNumLayers(), 0);
        EXPECT_EQ (dynamic_cast<StringParam*> (param ("Kitname"))->getText(), "");
        EXPECT_EQ (enumParam ("Reset")->getIndex(), 0);
        EXPECT_FLOAT_EQ (param ("Layer Vol")->getValue(), 1.0f);
    }
} // namespace
} // namespace velta
