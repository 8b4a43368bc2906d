/*
 * Checks the MIDI controller and note modules: what the factory builds for type ids 151 and 152,
 * how note events are shared out between note modules over a first and a second dispatch pass,
 * channel filtering, the pitch-bend factor, the glide and smoothing of the outputs, the
 * controller's mapping, and a run through a started engine. Events go through the root's
 * handleMidi and set target values; clockTick turns the Smooth and Legato parameters into
 * coefficients, and process writes the resulting values to the outputs, where the recorders
 * collect them.
 */
#include "modules/control/MidiModules.h"
#include "modules/control/MusicalControls.h"

#include "engine/midi/MidiDispatch.h"
#include "support/ModuleShape.h"
#include "ControlTestSupport.h"

#include <gtest/gtest.h>

#include <typeindex>
#include <vector>

using namespace velta;
using velta::test::MonoRecorder;

namespace
{
    constexpr int blockSize = 64;

    // The status byte holds the message type in its high nibble and channel-1 in its low one, so
    // channels 1 to 16 map to 0 to 15; data bytes are 7-bit, and bend takes LSB then MSB, with 0,
    // 64 as the centre, as the bend cases show.
    MidiEvent noteOn (int channel, int note, int velocity) { return { static_cast<uint8_t> (0x90 | (channel - 1)), static_cast<uint8_t> (note), static_cast<uint8_t> (velocity), 0 }; }
    MidiEvent noteOff (int channel, int note) { return { static_cast<uint8_t> (0x80 | (channel - 1)), static_cast<uint8_t> (note), 64, 0 }; }
    MidiEvent bend (int channel, int lsb, int msb) { return { static_cast<uint8_t> (0xE0 | (channel - 1)), static_cast<uint8_t> (lsb), static_cast<uint8_t> (msb), 0 }; }
    MidiEvent cc (int channel, int controller, int value) { return { static_cast<uint8_t> (0xB0 | (channel - 1)), static_cast<uint8_t> (controller), static_cast<uint8_t> (value), 0 }; }

    // Notes of 261.626 Hz (60) and 329.628 Hz (64), as the note formula gives them in float.
    const float c4 = noteToFrequency (60);
    const float e4 = noteToFrequency (64);

    // Root, modules and a recorder on each output; MIDI goes through the root's dispatch.
    struct MidiRig
    {
        MidiRig() : root (velta::test::makeRoot()) {}

        // Wires a fresh recorder to each mono output in the order getMonoOutputs lists them; for
        // the note module that order is gate, freq, period, as recorders[0..2] are used below.
        template <typename Module>
        Module* add (int typeId)
        {
            auto* module = velta::test::addModule<Module> (*root, typeId);
            EXPECT_NE (module, nullptr);
            for (auto* out : module->getMonoOutputs())
            {
                recorders.push_back (velta::test::addRecorder<MonoRecorder> (*root));
                out->connect (recorders.back()->in);
            }
            return module;
        }

        void send (const std::vector<MidiEvent>& events) { root->handleMidi (events); }

        std::unique_ptr<CompoundModule> root;
        std::vector<MonoRecorder*> recorders;
    };

    // Counts what reaches it and takes nothing; first in the receiver list, it shows
    // whether an event came back in the second pass.
    class PassCounter : public ADspModule, public MidiReceiver
    {
    public:
        // Joins the root's MIDI dispatch only when the parent is a CompoundModule; added before
        // any note module, it sees each note event ahead of them in both passes.
        explicit PassCounter (ADspModule* parentModule) : ADspModule (9993, "Passes", 44100.0, parentModule, 0, 1)
        {
            if (auto* root = dynamic_cast<CompoundModule*> (parentModule))
                root->addMidiReceiver (this);
        }

        bool wantsNotes() override { return true; }
        bool wantsControllers() override { return false; }
        bool wantsProgramChanges() override { return false; }
        bool receiveMidi (const MidiMessage&, bool secondPass) override
        {
            // first counts first-pass calls and second counts second-pass ones, so a rise in
            // second means the dispatch ran a second pass for that event.
            ++(secondPass ? second : first);
            return false;
        }

        int first = 0, second = 0;
    };
} // namespace

TEST (MidiModules, FactoryBuildsBothModulesWithTheirPinsParametersAndHelpIds)
{
    using velta::test::isClass;
    const velta::test::ModuleShape rows[] = {
        { 151, "MIDI Controller", isClass<MidiController>(), "MidiController", {}, { "Out" }, {}, {},
          { "Channel", "Controller", "Min", "Max", "Smooth" }, true, true },
        { 152, "MIDI Notes", isClass<MidiNote>(), "MidiNote", {}, { "Gate", "Freq", "Period" }, {}, {},
          { "Channel", "Legato", "Pitchbend", "Smooth" }, true, true },
    };
    auto root = velta::test::makeRoot();
    for (const auto& row : rows)
        velta::test::expectModuleShape (*root, row);

    const std::type_index plain (typeid (ADspParam)), choice (typeid (EnumParam)), integer (typeid (IntegerParam));
    const velta::test::ParamShape params[] = {
        { 151, "Channel", choice, 0, 1, 0, false, "MidiControllerA" },
        { 151, "Controller", integer, 0, 127, 0, false, "MidiControllerB" },
        { 151, "Min", plain, 0, 20000, 0, true, "MidiControllerD" },
        { 151, "Max", plain, 0, 20000, 1, true, "MidiControllerD" },
        { 151, "Smooth", plain, 0, 100, 30, true, "MidiControllerC" },
        { 152, "Channel", choice, 0, 1, 0, false, "MidiNoteA" },
        { 152, "Legato", plain, 0, 1000, 0, true, "MidiNoteF" },
        { 152, "Pitchbend", integer, 0, 12, 2, false, "MidiNoteD" },
        { 152, "Smooth", plain, 0, 100, 30, true, "MidiNoteE" },
    };
    for (const auto& p : params)
        velta::test::expectParamShape (*root, p);

    MidiRig rig;
    auto* controller = rig.add<MidiController> (151);
    auto* note = rig.add<MidiNote> (152);
    // 17 items: index 0 is the any-channel choice and indices 1 to 16 name channels 1 to 16, so
    // setIndex(3) below means channel 3.
    EXPECT_EQ (controller->getChannelParam()->getNumItems(), 17);
    EXPECT_EQ (controller->getChannelParam()->getItems().back(), "16");
    // Only the note's gate and freq pins have their own help ids; the controller's out and the
    // note's period both use OutputPinM.
    EXPECT_EQ (controller->getOutPin()->getHelpId(), "OutputPinM");
    EXPECT_EQ (note->getGatePin()->getHelpId(), "MidiNoteB");
    EXPECT_EQ (note->getFreqPin()->getHelpId(), "MidiNoteC");
    EXPECT_EQ (note->getPeriodPin()->getHelpId(), "OutputPinM");
    EXPECT_TRUE (note->wantsNotes() && ! note->wantsControllers() && ! note->wantsProgramChanges());
    EXPECT_TRUE (controller->wantsControllers() && ! controller->wantsNotes() && ! controller->wantsProgramChanges());
}

TEST (MidiModules, OneNoteModuleTakesAHeldNotesSuccessorInTheSecondPass)
{
    MidiRig rig;
    auto* passes = static_cast<PassCounter*> (rig.root->addModule (std::make_unique<PassCounter> (rig.root.get())));
    auto* note = rig.add<MidiNote> (152);

    // Free: taken in the first pass.
    rig.send ({ noteOn (1, 60, 127) });
    // A free module takes the note in the first pass, so no second pass runs; velocity 127 gives
    // gate 127/127 = 1.
    EXPECT_EQ (passes->second, 0);
    EXPECT_EQ (note->getGate(), 1.0f);
    EXPECT_EQ (note->getTargetFrequency(), c4);
    EXPECT_NEAR (c4, 261.626f, 0.001f);

    // Busy: refused in the first pass, taken in the second, counted in both.
    rig.send ({ noteOn (1, 64, 100) });
    EXPECT_EQ (passes->second, 1);
    // The busy module counts the note in both passes: 1 held + 2 = 3, and the gate takes the new
    // velocity, 100/127.
    EXPECT_EQ (note->getHeldNotes(), 3);
    EXPECT_EQ (note->getGate(), 100.0f / 127.0f);
    EXPECT_EQ (note->getTargetFrequency(), e4);
    EXPECT_NEAR (e4, 329.628f, 0.001f);

    // Another note still held: refused in both passes; gate and pitch stay.
    rig.send ({ noteOff (1, 64) });
    EXPECT_EQ (passes->second, 2);
    // This note-off is counted in both passes too, 3 - 2 = 1, and its second pass lifts the
    // counter from 1 to 2.
    EXPECT_EQ (note->getHeldNotes(), 1);
    EXPECT_EQ (note->getGate(), 100.0f / 127.0f);
    EXPECT_EQ (note->getTargetFrequency(), e4);

    // The last note-off, whichever note it names, closes the gate.
    rig.send ({ noteOff (1, 72) });
    // Counted once, 1 to 0, and taken in the first pass, so second stays at 2; the gate closes
    // while the pitch stays at e4.
    EXPECT_EQ (passes->second, 2);
    EXPECT_EQ (note->getHeldNotes(), 0);
    EXPECT_EQ (note->getGate(), 0.0f);
    EXPECT_EQ (note->getTargetFrequency(), e4);

    // More note-offs than note-ons leave the count at 0.
    rig.send ({ noteOff (1, 60), noteOn (1, 67, 127) });
    // The note-off leaves the count at 0 instead of going below, so the following note-on makes it
    // 1.
    EXPECT_EQ (note->getHeldNotes(), 1);
    EXPECT_EQ (note->getGate(), 1.0f);
}

TEST (MidiModules, TwoNoteModulesShareTheNotesPlayedTogether)
{
    MidiRig rig;
    auto* first = rig.add<MidiNote> (152);
    auto* second = rig.add<MidiNote> (152);

    rig.send ({ noteOn (1, 60, 127), noteOn (1, 64, 127) });
    // Note 60 goes to the first module; note 64 finds it busy and ends up with the second.
    EXPECT_EQ (first->getTargetFrequency(), c4);
    EXPECT_EQ (second->getTargetFrequency(), e4);
    EXPECT_EQ (first->getGate(), 1.0f);
    EXPECT_EQ (second->getGate(), 1.0f);

    // A note-on of velocity 0 is a note-off. Note-offs are counted, not matched: the
    // first module counted both note-ons and still holds one, so the second, with its
    // count at 0, closes its gate although it plays note 64.
    rig.send ({ noteOn (1, 60, 0) });
    EXPECT_EQ (first->getHeldNotes(), 1);
    EXPECT_EQ (first->getGate(), 1.0f);
    EXPECT_EQ (second->getHeldNotes(), 0);
    EXPECT_EQ (second->getGate(), 0.0f);

    rig.send ({ noteOff (1, 64) });
    // The first module's count falls from 1 to 0 and its gate closes, though 60 was already
    // released and 64 belonged to the second module.
    EXPECT_EQ (first->getGate(), 0.0f);
}

TEST (MidiModules, ChannelChoiceFiltersEveryEvent)
{
    MidiRig rig;
    auto* note = rig.add<MidiNote> (152);
    auto* controller = rig.add<MidiController> (151);
    note->getChannelParam()->setIndex (3);        // "3"
    controller->getChannelParam()->setIndex (3);
    controller->getMaxParam()->setValue (100.0f);

    rig.send ({ noteOn (1, 60, 127), bend (1, 127, 127), cc (1, 0, 127) });
    // Channel 1 events miss channel 3: no gate and no count, the bend stays at 1 although 127, 127
    // is full up, and the controller target stays 0.
    EXPECT_EQ (note->getGate(), 0.0f);
    EXPECT_EQ (note->getHeldNotes(), 0);
    EXPECT_EQ (note->getTargetBend(), 1.0f);
    EXPECT_EQ (controller->getTarget(), 0.0f);

    rig.send ({ noteOn (3, 60, 127), cc (3, 0, 127) });
    EXPECT_EQ (note->getGate(), 1.0f);
    // Controller number 0 is the default, so cc 0 value 127 on channel 3 maps to Max, 100.
    EXPECT_EQ (controller->getTarget(), 100.0f);

    // "Any" takes every channel (the busy module counts the note in both passes).
    note->getChannelParam()->setIndex (0);
    rig.send ({ noteOn (16, 64, 127) });
    // Note 60 from channel 3 is still held, so the busy module counts note 64 twice, 1 + 2 = 3,
    // and still takes its pitch.
    EXPECT_EQ (note->getHeldNotes(), 3);
    EXPECT_EQ (note->getTargetFrequency(), e4);
}

TEST (MidiModules, PitchBendMovesByTheRangeAndStaysWithinAnOctave)
{
    // bendFactor is the expected target multiplier for a Pitchbend range in semitones and a 14-bit
    // bend of msb*128 + lsb centred on 8192; 127, 127 is 16383, one step short of the top, so
    // range 2 gives just under 2^(2/12).
    struct Case { float range; int lsb, msb; float bendFactor; };
    const Case cases[] = {
        { 2, 0, 64, 1.0f },           // the centre
        { 2, 127, 127, 1.12245f },    // two semitones up, less one step
        { 12, 0, 0, 0.5f },           // 0.49999999 raised to 0.5
        { 12, 127, 127, 1.99983f },
        { 0, 0, 0, 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.range);
        MidiRig rig;
        auto* note = rig.add<MidiNote> (152);
        note->getPitchbendParam()->setValue (c.range);
        rig.send ({ bend (1, c.lsb, c.msb) });
        EXPECT_NEAR (note->getTargetBend(), c.bendFactor, 1e-5f);
        // Each case also checks that the factor stays at or above 0.5.
        EXPECT_GE (note->getTargetBend(), 0.5f);
    }
}

TEST (MidiModules, NoteOutputsFollowTheNoteAtTheNextBlockWithoutLegato)
{
    MidiRig rig;
    auto* note = rig.add<MidiNote> (152);
    auto* gate = rig.recorders[0];
    auto* freq = rig.recorders[1];
    auto* period = rig.recorders[2];

    // Until the first tick the coefficients hold the values: 440 Hz, bend 1.
    note->process (blockSize);
    EXPECT_EQ (gate->samples, std::vector<float> (blockSize, 0.0f));
    EXPECT_EQ (freq->samples, std::vector<float> (blockSize, 440.0f));
    rig.send ({ noteOn (1, 60, 127) });
    note->process (blockSize);
    // A note-on before any tick still leaves freq at 440 at the end of the block.
    EXPECT_EQ (freq->samples.back(), 440.0f);

    // "Legato" 0 and "Smooth" 0: no glide, no smoothing.
    note->getSmoothParam()->setValue (0.0f);
    // With Legato and Smooth both 0, the tick sets both coefficients to 0, so the next block sits
    // on c4 from its first sample.
    note->clockTick (blockSize);
    EXPECT_EQ (note->getGlideCoefficient(), 0.0f);
    EXPECT_EQ (note->getBendCoefficient(), 0.0f);
    freq->samples.clear();
    note->process (blockSize);
    EXPECT_EQ (freq->samples, std::vector<float> (blockSize, c4));
    EXPECT_EQ (gate->samples.back(), 1.0f);

    // Note 64 arrives while 60 is held and is taken in the second pass; msb 96, lsb 0 is 12288,
    // half way up, about one semitone at the default range 2.
    rig.send ({ noteOn (1, 64, 127), bend (1, 0, 96) });
    note->process (1);
    const float bent = e4 * note->getTargetBend();
    EXPECT_EQ (freq->samples.back(), bent);
    // Period is 1000/freq, the cycle length in milliseconds for a frequency in Hz.
    EXPECT_EQ (period->samples.back(), 1000.0f / bent);

    // A glide starts from where the pitch is and closes in on the new note.
    note->getLegatoParam()->setValue (10.0f);
    note->clockTick (blockSize);
    // Legato 10 at 44100 Hz gives exp(-1/441), about 0.99773.
    EXPECT_FLOAT_EQ (note->getGlideCoefficient(), static_cast<float> (std::exp (-1000.0 / (10.0 * 44100.0))));
    rig.send ({ bend (1, 0, 64), noteOn (1, 72, 127) });
    freq->samples.clear();
    period->samples.clear();
    // Bend back to centre and note 72, about 523.25 Hz; after 20 blocks, 1280 samples, freq has
    // risen past e4 but stays below the target, within 10% of it.
    for (int i = 0; i < 20; ++i)
        note->process (blockSize);
    const float target = noteToFrequency (72);
    EXPECT_GT (freq->samples.back(), e4);
    EXPECT_NEAR (freq->samples.back(), target, target * 0.1f);
    EXPECT_LT (freq->samples.back(), target);
    ASSERT_EQ (period->samples.size(), freq->samples.size());
    // Every period sample matches 1000/freq for the same sample, glide included.
    for (size_t i = 0; i < freq->samples.size(); ++i)
        ASSERT_EQ (period->samples[i], 1000.0f / freq->samples[i]) << i;

    // A reset forgets the held notes and the bend reached, not the note.
    note->reset();
    EXPECT_EQ (note->getHeldNotes(), 0);
    EXPECT_EQ (note->getTargetFrequency(), target);
}

TEST (MidiModules, ControllerMapsItsValueOntoTheRangeAndSmoothsIt)
{
    MidiRig rig;
    auto* controller = rig.add<MidiController> (151);
    auto* out = rig.recorders[0];
    controller->getControllerParam()->setValue (7.0f);
    controller->getMaxParam()->setValue (100.0f);

    rig.send ({ cc (1, 7, 127) });
    EXPECT_EQ (controller->getTarget(), 100.0f);
    // Controller 8 is not the chosen 7, so its value 0 leaves the target at 100.
    rig.send ({ cc (1, 8, 0) });
    EXPECT_EQ (controller->getTarget(), 100.0f);
    rig.send ({ cc (1, 7, 0) });
    EXPECT_EQ (controller->getTarget(), 0.0f);

    // "Min" above "Max" inverts the mapping.
    controller->getMinParam()->setValue (100.0f);
    controller->getMaxParam()->setValue (0.0f);
    rig.send ({ cc (1, 7, 127) });
    EXPECT_EQ (controller->getTarget(), 0.0f);
    rig.send ({ cc (1, 7, 32) });
    EXPECT_FLOAT_EQ (controller->getTarget(), 100.0f - 100.0f * (32.0f / 127.0f));

    // Until the first tick the value holds at 0 (but for the guard against denormals);
    // "Smooth" 30 at 44.1 kHz then glides.
    controller->process (blockSize);
    ASSERT_EQ (out->samples.size(), static_cast<size_t> (blockSize));
    EXPECT_LT (out->samples.back(), 1e-15f);
    controller->clockTick (blockSize);
    // 0.999244 matches exp(-1000/(30*44100)) = exp(-1/1323), the same form as the note module's
    // glide coefficient.
    EXPECT_NEAR (controller->getCoefficient(), 0.999244f, 1e-6f);
    out->samples.clear();
    controller->process (blockSize);
    // The first sample has moved off 0 toward the target of about 74.8, but the block's last one
    // is still under 10.
    EXPECT_GT (out->samples.front(), 0.0f);
    EXPECT_LT (out->samples.back(), 10.0f);

    // "Smooth" 0 jumps to the target in the next block.
    controller->getSmoothParam()->setValue (0.0f);
    controller->clockTick (blockSize);
    EXPECT_EQ (controller->getCoefficient(), 0.0f);
    out->samples.clear();
    controller->process (blockSize);
    // With coefficient 0 every sample of the block equals the target.
    EXPECT_EQ (out->samples, std::vector<float> (blockSize, controller->getTarget()));

    // Blocks of any length, 0 too.
    out->samples.clear();
    controller->process (0);
    controller->process (1);
    // A 0-length block adds no sample and a 1-length block exactly one.
    EXPECT_EQ (out->samples.size(), 1u);
}

TEST (MidiModules, NotesReachTheOutputsThroughARunningEngine)
{
    velta::test::StereoEngine engine;
    auto* note = velta::test::addModule<MidiNote> (*engine.root, 152);
    auto* gate = velta::test::addRecorder<MonoRecorder> (*engine.root);
    auto* freq = velta::test::addRecorder<MonoRecorder> (*engine.root);
    note->getGatePin()->connect (gate->in);
    note->getFreqPin()->connect (freq->in);
    note->getSmoothParam()->setValue (0.0f);
    engine.start();

    const std::vector<float> silence (1024, 0.0f);
    engine.run (silence, silence);
    engine.root->handleMidi (std::vector<MidiEvent> { noteOn (1, 69, 127) });
    // Note 69 arrives between two runs of silence; with Smooth 0 the second run ends on gate 1 and
    // exactly 440 Hz.
    engine.run (silence, silence);
    EXPECT_EQ (gate->samples.back(), 1.0f);
    EXPECT_EQ (freq->samples.back(), 440.0f);

    // A module removed from the graph leaves the dispatch.
    freq->samples.clear();
    ASSERT_TRUE (engine.root->removeModule (note));
    engine.root->handleMidi (std::vector<MidiEvent> { noteOn (1, 60, 127) });
    engine.run (silence, silence);
    // No samples at all reach freq in this run: the removed module neither takes the note nor
    // writes to its output.
    EXPECT_TRUE (freq->samples.empty());
}
