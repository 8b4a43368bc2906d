// Notes through the engine's MIDI dispatch into the sampler's outputs, with sample
// files made by sox: exact samples for a plain hit and a filtered one, pitch steps,
// velocity layers and layer gains, mute groups, Key Hold and One Shot, resets, the
// voice pool's limit, MIDI follow and the displays.

#include "SamplerTestSupport.h"
#include "engine/dsp/FiltBuilder.h"
#include "engine/model/ParamKinds.h"
#include "sampler/pads/SxPlayingNote.h"
#include "sampler/samples/LayeredSample.h"
#include "sampler/samples/SampleLibrary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace velta
{
namespace
{
    using namespace velta::test;

    // The velocity curve of a layer over low..high at the step every voice plays.
    float curveAt96 (int low, int high)
    {
        // The probe has no pool and is only a carrier for the curve: makeCurve fills its
        // velocityCurve for the layer's range low..high.
        Sample probe (nullptr, "", 0.0, low, high, Sample::loadFromDisk, -1, -1);
        LayeredSample::makeCurve (probe, low, high);
        // Tests multiply file frames by this value, so they follow whatever shape makeCurve gives
        // without hard-coding it.
        return probe.velocityCurve[SxPlayingNote::velocityIndex];
    }

    class SxSamplerPlayTest : public SamplerTest
    {
    protected:
        // A pad that plays path on bus at note, with no envelope.
        SxPadParam& loadPad (SamplerRig& rig, int index, const std::string& path, int note, int bus = 0)
        {
            // Adds one file to the pad at index and sets it up; the returned reference lets a test
            // go on configuring the same pad.
            auto& pad = rig.pad (index);
            pad.addSampleFile (path);
            // Exactly one layer after one file shows the file was read; every later expectation
            // depends on it.
            EXPECT_EQ (pad.getNumLayers(), 1);
            pad.setNote (note);
            // A release of zero ends a voice as soon as it stops, so tests that count voices after
            // a note off or a choke see the drop within a block.
            pad.setRelease (0.0f);
            // The bus picks which rig tap records the pad, so tests can tell pads apart by tap.
            pad.setOutput (bus);
            return pad;
        }

        // Demands a peak of exactly zero, not merely a small one, between from and to; the
        // defaults cover the whole recording.
        static void expectSilent (const BusTap& tap, size_t from = 0, size_t to = SIZE_MAX) { EXPECT_EQ (tap.peak (from, to), 0.0f); }
    };

    TEST_F (SxSamplerPlayTest, ANoteOnPlaysThePadsSampleFromItsPosition)
    {
        SamplerRig rig;
        // 0.2 s at 44100 Hz gives 8820 frames, which the size check below confirms before any
        // sample comparison relies on it.
        const auto path = sineFile ("hit.wav", 0.2, 441);
        loadPad (rig, 0, path, 36);
        const auto [left, right] = decode (path);
        ASSERT_EQ (left.size(), 8820u);

        // One block is run first so that start marks the beginning of the block the note lands in.
        rig.run (64);
        const size_t start = rig.recorded();
        // Offset 10 places the voice's first frame at start + 10 inside the next block.
        rig.noteOn (36, 100, 10);
        // Four blocks give 256 output frames, of which 246 follow the offset and are compared
        // below.
        rig.run (64 * 4);

        // The pad volume is left at 1, so the only gain is the layer's curve value.
        const float g0 = curveAt96 (0, 127) * 1.0f;
        auto& tap = rig.tap (0);
        // Nothing may sound before the offset, including the warm-up block.
        expectSilent (tap, 0, start + 10);
        for (size_t i = 0; i < 64 * 4 - 10; ++i)
        {
            // Exact equality holds because the pad has no envelope and no filter: each output
            // frame is the file frame times the gain.
            ASSERT_EQ (tap.left[start + 10 + i], g0 * left[i]) << i;
            ASSERT_EQ (tap.right[start + 10 + i], g0 * right[i]) << i;
        }
        // The pad was routed to bus 0, so each of the other fifteen buses must stay fully silent.
        for (int bus = 1; bus < 16; ++bus)
            expectSilent (rig.tap (bus));

        // Every output is pushed every block, silent or not.
        for (int bus = 0; bus < 16; ++bus)
            EXPECT_EQ (rig.tap (bus).left.size(), rig.recorded());

        // The Polyphony and pad state displays are updated only in idle, so they are read after
        // it.
        rig.root->idle();
        EXPECT_EQ (dynamic_cast<StringParam*> (rig.sampler->findParam ("Polyphony"))->getText(), "1");
        EXPECT_EQ (rig.pad (0).EnumParam::getIndex(), SxPadParam::stateOn);

        // A short hit ends with its last frames, and the display follows.
        rig.run (9000);
        EXPECT_EQ (rig.sampler->getNumActiveVoices(), 0);
        // A second idle is needed for the display to show the count dropping to zero.
        rig.root->idle();
        EXPECT_EQ (dynamic_cast<StringParam*> (rig.sampler->findParam ("Polyphony"))->getText(), "0");
    }

    TEST_F (SxSamplerPlayTest, NotesAreTakenWhateverPadHasThemAndControllersReset)
    {
        SamplerRig rig;
        auto& s = *rig.sampler;
        // The bool from receiveMidi tells whether the sampler took the message.
        const auto receive = [&s] (uint8_t status, uint8_t data1, uint8_t data2) {
            return s.receiveMidi (MidiMessage::decode (status, data1, data2), false);
        };
        // Note on, note off, and a note on with velocity 0 on channel 16 are taken even though no
        // pad is set to note 99 or note 1.
        EXPECT_TRUE (receive (0x90, 99, 100));
        EXPECT_TRUE (receive (0x80, 99, 0));
        EXPECT_TRUE (receive (0x9F, 1, 0));
        // Program change and pitch bend are not taken.
        EXPECT_FALSE (receive (0xC0, 3, 0));
        EXPECT_FALSE (receive (0xE0, 0, 64));

        loadPad (rig, 0, sineFile ("long.wav", 3.0, 220), 40);
        rig.run (64);
        rig.noteOn (40, 100);
        rig.run (64);
        EXPECT_EQ (s.getNumActiveVoices(), 1);
        // A control change is reported as not taken, yet by the next block the playing voice is
        // gone.
        EXPECT_FALSE (receive (0xB0, 7, 100));
        rig.run (64);
        EXPECT_EQ (s.getNumActiveVoices(), 0);
    }

    TEST_F (SxSamplerPlayTest, TwoPadsOfOneNoteBothSoundOnTheirOwnBuses)
    {
        SamplerRig rig;
        // Both pads use note 50 but different files and buses, so one note-on has to start a voice
        // on each pad.
        loadPad (rig, 0, sineFile ("a.wav", 0.2, 441), 50, 2);
        loadPad (rig, 1, sineFile ("b.wav", 0.2, 882), 50, 5);
        rig.run (64);
        rig.noteOn (50, 90);
        rig.run (256);
        EXPECT_GT (rig.tap (2).peak(), 0.1f);
        EXPECT_GT (rig.tap (5).peak(), 0.1f);
        EXPECT_EQ (rig.sampler->getNumActiveVoices(), 2);
    }

    TEST_F (SxSamplerPlayTest, AFilteredPadSoundsThroughItsFilter)
    {
        SamplerRig rig;
        const auto path = sineFile ("filtered.wav", 0.2, 3000);
        auto& pad = loadPad (rig, 0, path, 36);
        pad.setFilterType (1, 0.25f);
        pad.setFilterFreq (1000.0f);
        pad.setFilterQ (1.0f);
        const auto [left, right] = decode (path);

        rig.run (64);
        const size_t start = rig.recorded();
        rig.noteOn (36, 100, 10);
        rig.run (64 * 4);

        // The same low-pass, fresh, over the unfiltered voice in the blocks the voice ran.
        const float g0 = curveAt96 (0, 127);
        // A fresh filter, so its state starts at zero exactly as the pad's does when the voice
        // begins.
        auto expected = FiltBuilder::create (FiltBuilder::familyChebyshevI, FiltBuilder::kindLowPass, 2, 44100.0f, 2);
        expected->setSampleRate (44100.0f);
        expected->setBand (1000.0f, 1000.0f);
        expected->setRipple (-1.0f);
        std::vector<float> l (64 * 4 - 10), r (l.size());
        for (size_t i = 0; i < l.size(); ++i)
        {
            l[i] = g0 * left[i];
            r[i] = g0 * right[i];
        }
        for (size_t done = 0; done < l.size();)
        {
            // The reference must split the audio as the engine's blocks did: 54 frames (64 minus
            // the offset of 10), then blocks of 64, since 54 + 3 × 64 = 246. Any other split could
            // change the float result and break the exact comparison.
            const size_t n = done == 0 ? 54 : 64;
            expected->processStereo (l.data() + done, r.data() + done, int (n));
            done += n;
        }

        auto& tap = rig.tap (0);
        expectSilent (tap, 0, start + 10);
        for (size_t i = 0; i < l.size(); ++i)
        {
            ASSERT_EQ (tap.left[start + 10 + i], l[i]) << i;
            ASSERT_EQ (tap.right[start + 10 + i], r[i]) << i;
        }

        // 3 kHz through a 1 kHz low-pass of order two: far quieter than the hit itself.
        EXPECT_LT (tap.peak (start + 128), 0.25f * g0 * 0.7f);
    }

    TEST_F (SxSamplerPlayTest, HighAndBandPassPadsShapeTheirSound)
    {
        SamplerRig rig;
        const auto path = sineFile ("low.wav", 0.3, 200);
        // All three pads read the same file at note 36; pad 2 is left unfiltered on bus 2 as the
        // reference level.
        auto& high = loadPad (rig, 0, path, 36, 0);
        high.setFilterType (2, 0.5f);
        high.setFilterFreq (5000.0f);
        auto& band = loadPad (rig, 1, path, 36, 1);
        band.setFilterType (3, 0.75f);
        band.setFilterFreq (200.0f);
        loadPad (rig, 2, path, 36, 2);

        rig.run (64);
        rig.noteOn (36, 100);
        rig.run (4096);
        const float plain = rig.tap (2).peak();
        EXPECT_GT (plain, 0.3f);
        // From frame 2048 on the start-up transient is over: a 200 Hz tone through a 5 kHz
        // high-pass keeps under 5 % of the plain level.
        EXPECT_LT (rig.tap (0).peak (2048), 0.05f * plain);
        // A band-pass centred on the tone keeps more than 30 % of it.
        EXPECT_GT (rig.tap (1).peak (2048), 0.3f * plain);
    }

    TEST_F (SxSamplerPlayTest, AnEngineAtHalfTheFilesRateReadsEverySecondFrame)
    {
        SamplerRig rig (22050);
        const auto path = sineFile ("octave.wav", 0.2, 441);
        loadPad (rig, 0, path, 36);
        const auto [left, right] = decode (path);

        rig.run (64);
        const size_t start = rig.recorded();
        rig.noteOn (36, 100);
        rig.run (64 * 3);
        ASSERT_EQ (rig.sampler->getActiveVoices().size(), 1u);
        // A 44100 Hz file in a 22050 Hz engine advances by 44100 / 22050 = 2 frames for each
        // output frame.
        EXPECT_EQ (rig.sampler->getActiveVoices()[0]->getStep(), 2.0f);

        const float g0 = curveAt96 (0, 127);
        for (size_t i = 0; i < 64 * 3; ++i)
            ASSERT_EQ (rig.tap (0).left[start + i], left[2 * i] * g0) << i;
    }

    TEST_F (SxSamplerPlayTest, PitchStepsInterpolateBetweenFrames)
    {
        struct Case
        {
            int fileRate;
            float cents;
        };
        for (const auto& c : { Case { 48000, 0.0f }, Case { 44100, 100.0f }, Case { 44100, -100.0f } })
        {
            SCOPED_TRACE (testing::Message() << c.fileRate << " Hz, " << c.cents << " cents");
            SamplerRig rig;
            const auto path = sineFile ("step" + std::to_string (c.fileRate) + std::to_string (int (c.cents)) + ".wav", 0.2, 441, c.fileRate);
            loadPad (rig, 0, path, 36);
            // Pitch is given in cents and applies to every pad of the sampler.
            rig.sampler->findParam ("Pitch")->setValue (c.cents);
            const auto [left, right] = decode (path);

            rig.run (64);
            const size_t start = rig.recorded();
            rig.noteOn (36, 100);
            rig.run (64 * 8);
            ASSERT_EQ (rig.sampler->getActiveVoices().size(), 1u);
            const double step = rig.sampler->getActiveVoices()[0]->getStep();
            // For +100 cents the ratio is exp(0.0577...) ≈ 1.0595 and for −100 about 0.9439. At 0
            // cents a 48000 Hz file steps by 48000 / 44100 ≈ 1.0884.
            const double ratio = std::exp (c.cents * 0.057762267136 / 100.0);
            EXPECT_NEAR (step, c.fileRate / 44100.0 * ratio, 1.0e-6);

            const float g0 = curveAt96 (0, 127);
            // The voice starts at frame 0, because a sample loaded through a pad starts there.
            double position = 0.0;
            for (size_t i = 0; i < 64 * 8; ++i, position += step)
            {
                const size_t k = size_t (position);
                const double t = position - double (k);
                // Linear interpolation between frames k and k + 1, weighted by the fraction t; the
                // tolerance covers float rounding in the voice's running position.
                const double want = (left[k] * (1.0 - t) + left[k + 1] * t) * g0;
                ASSERT_NEAR (rig.tap (0).left[start + i], want, 2.0e-5) << i;
            }
        }
    }

    TEST_F (SxSamplerPlayTest, EveryVoicePlaysTheFirstLayerAudibleAtStep96)
    {
        SamplerRig rig;
        const auto soft = sineFile ("soft.wav", 0.2, 441);
        const auto hard = sineFile ("hard.wav", 0.2, 882);
        {
            // Both layers are added while the Batch object is in scope, and it ends before the pad
            // is played.
            const SxSampler::Batch batch (*rig.sampler);
            ASSERT_TRUE (rig.sampler->addSampleToLibrary (soft, 0, 1.0f, 0.5f, 0, 63, -1, -1));
            ASSERT_TRUE (rig.sampler->addSampleToLibrary (hard, 0, 1.0f, 0.5f, 64, 127, -1, -1));
        }
        rig.pad (0).setNote (36);
        rig.pad (0).setRelease (0.0f);
        const auto hardFrames = decode (hard).first;

        for (int velocity : { 20, 120 })
        {
            SCOPED_TRACE (velocity);

            // Filed without a pad's loop set-up, the sample has no crossfade to keep clear
            // of, so the voice starts at a random frame within the first half.
            std::srand (unsigned (velocity));
            // This reproduces the sampler's random start: rand() % 50 taken as a percentage of the
            // frames minus one. For example, 25 with 8820 frames gives floor(0.25 × 8819) = 2204.
            const size_t offset = size_t (std::floor (double (std::rand() % 50) / 100.0 * double (hardFrames.size() - 1)));
            // Reseeding makes the sampler's own draw give the same number the test just used.
            std::srand (unsigned (velocity));

            rig.run (64);
            const size_t start = rig.recorded();
            rig.noteOn (36, velocity);
            rig.run (128);
            // Both velocities, 20 and 120, expect the hard layer's gain, because the voice plays
            // at step 96 whatever velocity the note brings.
            const float g0 = curveAt96 (64, 127);
            for (size_t i = 0; i < 128; ++i)
                ASSERT_EQ (rig.tap (0).left[start + i], g0 * hardFrames[offset + i]) << i;
            // 10000 frames outlast the 8820-frame hit, so the next round starts with no voice
            // still playing.
            rig.run (10000);
        }
    }

    TEST_F (SxSamplerPlayTest, TheLayerVolumeScalesTheNotesOfItsPad)
    {
        SamplerRig rig;
        const auto path = sineFile ("layer.wav", 0.2, 441);
        loadPad (rig, 0, path, 36);
        // Pad and layer are selected first so that the Layer Vol parameter acts on layer 0 of pad
        // 0.
        rig.sampler->selectPad (0);
        ASSERT_TRUE (rig.sampler->selectLayer (0));
        rig.sampler->findParam ("Layer Vol")->setValue (0.25f);
        const auto frames = decode (path).first;

        rig.run (64);
        const size_t start = rig.recorded();
        rig.noteOn (36, 100);
        rig.run (128);
        // A Layer Vol of 0.25 shows up as a factor of 0.5 on the output.
        const float g0 = curveAt96 (0, 127) * 0.5f;
        for (size_t i = 0; i < 128; ++i)
            ASSERT_EQ (rig.tap (0).left[start + i], g0 * frames[i]) << i;
    }

    TEST_F (SxSamplerPlayTest, AMuteGroupChokesEveryVoiceOfItsPads)
    {
        SamplerRig rig;
        const auto path = sineFile ("choke.wav", 3.0, 220);
        loadPad (rig, 0, path, 36, 0).setMuteGroup (1);
        loadPad (rig, 1, path, 38, 1).setMuteGroup (1);
        loadPad (rig, 2, path, 40, 2);

        rig.run (64);
        rig.noteOn (36, 100);
        rig.noteOn (40, 100);
        rig.run (512);
        EXPECT_GT (rig.tap (0).peak(), 0.1f);

        // Pad 1 shares group 1 with pad 0, so its note chokes pad 0's voice.
        rig.noteOn (38, 100);
        // One block lets the choke take effect before the silent span is measured from after.
        rig.run (64);
        const size_t after = rig.recorded();
        rig.run (1024);
        expectSilent (rig.tap (0), after);
        EXPECT_GT (rig.tap (1).peak (after), 0.1f);
        EXPECT_GT (rig.tap (2).peak (after), 0.1f);  // no group: untouched
        // The two voices left are pad 1's and pad 2's.
        EXPECT_EQ (rig.sampler->getNumActiveVoices(), 2);

        // The pad's own earlier voice goes too.
        rig.noteOn (38, 100);
        rig.run (128);
        // The count stays at 2: the new voice of pad 1 replaced its earlier one.
        EXPECT_EQ (rig.sampler->getNumActiveVoices(), 2);
    }

    TEST_F (SxSamplerPlayTest, MuteGroupThreeStartsHalfASecondLate)
    {
        SamplerRig rig;
        loadPad (rig, 0, sineFile ("late.wav", 0.2, 441), 36).setMuteGroup (3);
        rig.run (64);
        const size_t start = rig.recorded();
        rig.noteOn (36, 100);
        // 22050 frames are half a second at 44100 Hz; 1024 more frames let the late start be
        // heard.
        rig.run (22050 + 1024);
        expectSilent (rig.tap (0), start, start + 22050);
        EXPECT_GT (rig.tap (0).peak (start + 22050, start + 22050 + 1024), 0.1f);
    }

    TEST_F (SxSamplerPlayTest, KeyHoldReleasesOnNoteOffAndOneShotPlaysOn)
    {
        SamplerRig rig;
        const auto path = sineFile ("hold.wav", 3.0, 220);
        // Trigger 1 makes pad 0 Key Hold, while pad 1 keeps the default and plays as One Shot.
        loadPad (rig, 0, path, 36, 0).setTrigger (1);
        loadPad (rig, 1, path, 38, 1);

        rig.run (64);
        rig.noteOn (36, 100);
        rig.noteOn (38, 100);
        rig.run (256);
        rig.noteOff (36);
        rig.noteOff (38);
        rig.run (64);
        const size_t after = rig.recorded();
        rig.run (1024);
        expectSilent (rig.tap (0), after);
        EXPECT_GT (rig.tap (1).peak (after), 0.1f);
        // Only pad 1's voice is left, because note offs do not stop a One Shot voice.
        EXPECT_EQ (rig.sampler->getNumActiveVoices(), 1);
    }

    TEST_F (SxSamplerPlayTest, AReleaseTimeFadesTheVoiceOut)
    {
        SamplerRig rig;
        auto& pad = loadPad (rig, 0, sineFile ("fade.wav", 3.0, 220), 36);
        pad.setTrigger (1);
        pad.setRelease (200.0f);
        pad.setAttack (100.0f);

        rig.run (64);
        rig.noteOn (36, 100);
        // 4400 frames cover the attack and 1000 frames add margin, so the voice has reached
        // sustaining.
        rig.run (4400 + 1000);
        ASSERT_EQ (rig.sampler->getNumActiveVoices(), 1);
        EXPECT_EQ (rig.sampler->getActiveVoices()[0]->getState(), SxPlayingNote::sustaining);
        rig.noteOff (36);
        // 200 frames short of 8800 after the note off the voice is still fading, and 400 frames
        // later it has ended, so the release ends within 200 frames of 8800.
        rig.run (8800 - 200);
        EXPECT_EQ (rig.sampler->getNumActiveVoices(), 1);
        rig.run (400);
        EXPECT_EQ (rig.sampler->getNumActiveVoices(), 0);
    }

    TEST_F (SxSamplerPlayTest, MutingAPadSilencesItsVoicesUntilUnmuted)
    {
        SamplerRig rig;
        loadPad (rig, 0, sineFile ("mute.wav", 3.0, 220), 36);
        rig.run (64);
        rig.noteOn (36, 100);
        rig.run (256);

        auto& pad = rig.pad (0);
        pad.setValue (pad.indexToValue (SxPadParam::stateMute));
        rig.run (64);
        const size_t muted = rig.recorded();
        rig.run (512);
        expectSilent (rig.tap (0), muted);
        rig.noteOn (36, 100);                   // a muted pad takes no notes
        rig.run (64);
        // Still one voice: the old voice is kept silent while muted and the new note added none.
        EXPECT_EQ (rig.sampler->getNumActiveVoices(), 1);

        // Muting off lets the kept voice be heard again.
        pad.setValue (pad.indexToValue (SxPadParam::stateMuteOff));
        rig.run (64);
        const size_t back = rig.recorded();
        rig.run (512);
        EXPECT_GT (rig.tap (0).peak (back), 0.1f);
        rig.root->idle();
        ASSERT_FALSE (rig.sampler->getNoteEvents().getGroups().empty());
    }

    TEST_F (SxSamplerPlayTest, ASustainedVoiceGoesBackAtItsLoopPointAndSoundsOn)
    {
        SamplerRig rig;
        const auto path = sineFile ("sustained.wav", 3.0, 441);
        loadPad (rig, 0, path, 36);
        const auto frames = decode (path).first;

        rig.run (64);
        const size_t start = rig.recorded();
        // A fixed seed makes the voice's random start frame the same on every run.
        std::srand (1);
        rig.noteOn (36, 100);
        rig.run (64);
        ASSERT_EQ (rig.sampler->getActiveVoices().size(), 1u);
        const SxPlayingNote& voice = *rig.sampler->getActiveVoices().front();
        const Sample& sample = *voice.getSample();
        ASSERT_TRUE (sample.data->looped);
        ASSERT_EQ (sample.playStart, 0);
        // The voice jumps back here, before the loop end, by the crossfade's length.
        const double loopPoint = double (sample.data->loopEnd - sample.crossfadeLength);
        const double loopTo = double (sample.data->loopStart);
        // One block at step 1 has advanced the voice 64 frames, so this is the frame it started
        // from.
        const double offset = voice.getPosition() - 64.0;
        // The start must lie before the loop point less one block, or the first block would
        // already wrap.
        ASSERT_LT (offset + 64.0, loopPoint);

        // Up to the loop point the voice reads the file; the block that crosses it goes
        // on with the frames after it, the crossfade's first step, and the position
        // starts again at the loop start exactly where it reached the loop point.
        double before = voice.getPosition();
        // Runs blocks until the position goes backwards; before then holds the position at the
        // start of the block that wrapped.
        while (voice.getPosition() >= before)
        {
            before = voice.getPosition();
            rig.run (64);
            ASSERT_EQ (rig.sampler->getNumActiveVoices(), 1);
        }
        // The overshoot carries over. If before was loopPoint − 10, the block's 64 frames pass the
        // point by 54, and the position becomes loopTo + 54.
        EXPECT_EQ (voice.getPosition(), loopTo + (before + 64.0 - loopPoint));
        const float g0 = curveAt96 (0, 127);
        const size_t played = rig.recorded() - start;
        for (size_t i = 0; i < played; ++i)
            ASSERT_EQ (rig.tap (0).left[start + i], g0 * frames[size_t (offset) + i]) << i;

        // It loops on for three more seconds, every position inside the loop.
        for (int block = 0; block < 3 * 44100 / 64; ++block)
        {
            rig.run (64);
            ASSERT_EQ (rig.sampler->getNumActiveVoices(), 1);
            ASSERT_GE (voice.getPosition(), loopTo);
            ASSERT_LT (voice.getPosition(), loopPoint);
        }
        const auto& tap = rig.tap (0);
        for (size_t i = start; i < tap.left.size(); ++i)
            ASSERT_TRUE (std::isfinite (tap.left[i]) && std::abs (tap.left[i]) < 1.0f) << i;
        // The last 4410 frames, a tenth of a second, still carry a strong signal after three
        // seconds of looping.
        EXPECT_GT (tap.peak (tap.left.size() - 4410), 0.3f);
    }

    TEST_F (SxSamplerPlayTest, AVoiceWithoutAnAudibleLayerEndsAtOnce)
    {
        SamplerRig rig;
        {
            const SxSampler::Batch batch (*rig.sampler);
            // The only layer covers velocities 0 to 63, and voices play at step 96, so no layer is
            // audible.
            ASSERT_TRUE (rig.sampler->addSampleToLibrary (sineFile ("quiet.wav", 0.2, 441), 0, 1.0f, 0.5f, 0, 63, -1, -1));
        }
        rig.pad (0).setNote (36);
        rig.run (64);
        rig.noteOn (36, 100);
        rig.run (64);
        EXPECT_EQ (rig.sampler->getNumActiveVoices(), 0);
        expectSilent (rig.tap (0));
    }

    TEST_F (SxSamplerPlayTest, ThePoolGivesAtMostItsVoices)
    {
        SamplerRig rig;
        loadPad (rig, 0, sineFile ("many.wav", 3.0, 220), 36);
        rig.run (64);
        // Each note-on gets its own offset i within the block, so all of them land in the same
        // block.
        for (int i = 0; i < SxSampler::maxVoices + 10; ++i)
            rig.noteOn (36, 100, i);
        rig.run (64);
        EXPECT_EQ (rig.sampler->getNumActiveVoices(), SxSampler::maxVoices);
        // reset ends every voice, and the note below shows the pool gives voices again afterwards.
        rig.sampler->reset();
        rig.run (64);
        EXPECT_EQ (rig.sampler->getNumActiveVoices(), 0);
        rig.noteOn (36, 100);
        rig.run (64);
        EXPECT_EQ (rig.sampler->getNumActiveVoices(), 1);
    }

    TEST_F (SxSamplerPlayTest, MidiFollowSelectsThePlayedPadAndLayer)
    {
        SamplerRig rig;
        loadPad (rig, 7, sineFile ("follow.wav", 0.2, 441), 36);
        rig.pad (8).setVolume (0.5f);
        rig.sampler->selectPad (3);
        rig.sampler->addToSelection (&rig.pad (8));
        // The info text is set so the test can show that following a note leaves it unchanged.
        rig.sampler->findParam ("Volume")->setInfoText ("before");

        rig.run (64);
        rig.noteOn (36, 100);
        rig.run (64);
        // The audio thread only records the played pad; the selection changes in idle.
        EXPECT_EQ (rig.sampler->getCurrentPad(), 3);    // the message thread follows at idle
        rig.root->idle();
        EXPECT_EQ (rig.sampler->getCurrentPad(), 7);
        EXPECT_EQ (rig.sampler->getCurrentLayer(), 0);
        // Following the note clears the earlier selection of pads 3 and 8 without changing pad 8's
        // volume.
        EXPECT_FALSE (rig.sampler->hasSelection());
        EXPECT_FLOAT_EQ (rig.pad (8).getVolume(), 0.5f);
        EXPECT_EQ (rig.sampler->findParam ("Volume")->getInfoText(), "before");
        EXPECT_EQ (rig.pad (7).EnumParam::getIndex(), SxPadParam::stateOn);

        rig.noteOff (36);
        // The pad's state returns to Off once idle sees the note off.
        rig.root->idle();
        EXPECT_EQ (rig.pad (7).EnumParam::getIndex(), SxPadParam::stateOff);
    }

    TEST_F (SxSamplerPlayTest, TheDisplaysCountWhatIsLoaded)
    {
        SamplerRig rig;
        loadPad (rig, 0, sineFile ("count.wav", 0.2, 441), 36);
        loadPad (rig, 1, sineFile ("count2.wav", 0.2, 441), 37);
        rig.run (64);
        rig.root->idle();
        // The displays are read after idle has run on either side of more than a second of audio.
        rig.run (44100 + 64);
        rig.root->idle();
        EXPECT_EQ (dynamic_cast<StringParam*> (rig.sampler->findParam ("Pads"))->getText(), "2");
        EXPECT_EQ (dynamic_cast<StringParam*> (rig.sampler->findParam ("Samples"))->getText(), "2");
        // Two files of 0.2 s, 44100 Hz stereo, total what the Size display shows as 0.1 MB.
        EXPECT_EQ (dynamic_cast<StringParam*> (rig.sampler->findParam ("Size"))->getText(), "0.1 MB");
    }
} // namespace
} // namespace velta
