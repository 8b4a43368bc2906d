/*
 * Tests the tempo, frequency and note control modules (ids 94–96): their factory shape, parameter
 * ranges and help ids, and the values they send. ControlRig builds a root, adds one module and
 * connects a MonoRecorder to each of its mono outputs in order. tick() then runs a single
 * clockTick and reads the last sample of each recorder, so index 0 is "msec" and index 1 is "Hz"
 * where that output exists. Tempo values come from the root's HostInfo. One test also runs a
 * StereoEngine to show that a host tempo change reaches "msec" at the next slow tick.
 */
#include "modules/control/MusicalControls.h"

#include "engine/model/HostInfo.h"
#include "support/ModuleShape.h"
#include "ControlTestSupport.h"

#include <gtest/gtest.h>

#include <typeindex>
#include <vector>

using namespace velta;
using velta::test::MonoRecorder;

namespace
{
    // Each clockTick sends this many samples on every output; two ticks therefore give 128.
    constexpr int blockSize = 64;

    template <typename Module>
    struct ControlRig
    {
        explicit ControlRig (int typeId) : root (velta::test::makeRoot())
        {
            module = velta::test::addModule<Module> (*root, typeId);
            EXPECT_NE (module, nullptr);
            for (auto* out : module->getMonoOutputs())
            {
                recorders.push_back (velta::test::addRecorder<MonoRecorder> (*root));
                out->connect (recorders.back()->in);
            }
        }

        // One clock tick; the last sample each output sent.
        std::vector<float> tick()
        {
            module->clockTick (blockSize);
            std::vector<float> last;
            for (auto* r : recorders)
                last.push_back (r->samples.empty() ? -1.0f : r->samples.back());
            return last;
        }

        // Tempo changes made through this reference are read by the module on its next tick.
        HostInfo& host() { return *root->getHostInfo(); }

        std::unique_ptr<CompoundModule> root;
        Module* module = nullptr;
        std::vector<MonoRecorder*> recorders;
    };
} // namespace

TEST (MusicalControls, FactoryBuildsEachControlWithItsOutputsParametersAndHelpIds)
{
    using velta::test::isClass;
    const velta::test::ModuleShape rows[] = {
        { 94, "Tempo Control", isClass<TempoControl>(), "TempoControl", {}, { "msec" }, {}, {}, { "Tempo", "Unit", "Length" }, true, true },
        { 95, "Freq Control", isClass<FreqControl>(), "FreqControl", {}, { "msec" }, {}, {}, { "Freq" }, true, true },
        { 96, "Note Control", isClass<NoteControl>(), "NoteControl", {}, { "msec", "Hz" }, {}, {}, { "Note", "Octave" }, true, true },
    };
    auto root = velta::test::makeRoot();
    for (const auto& row : rows)
        velta::test::expectModuleShape (*root, row);

    const std::type_index plain (typeid (ADspParam)), choice (typeid (EnumParam)), integer (typeid (IntegerParam));
    const velta::test::ParamShape params[] = {
        { 94, "Tempo", plain, 30, 250, 120, true, "TempoControlA" },
        { 94, "Unit", choice, 0, 1, 0, false, "TempoControlB" },
        { 94, "Length", integer, 1, 512, 1, false, "TempoControlC" },
        { 95, "Freq", plain, 0.01f, 20000, 10, true, "FreqControlA" },
        { 96, "Note", choice, 0, 1, 0, false, "NoteControlA" },
        { 96, "Octave", integer, 0, 9, 3, false, "NoteControlB" },
    };
    for (const auto& p : params)
        velta::test::expectParamShape (*root, p);

    ControlRig<TempoControl> tempo (94);
    // The tempo control's "msec" pin keeps the generic pin help id, while the frequency and note
    // controls give theirs module-specific ids.
    EXPECT_EQ (tempo.module->getMsecPin()->getHelpId(), "OutputPinM");   // its own
    EXPECT_EQ (tempo.module->getUnitParam()->getItems(), (velta::test::Names { "1/16", "1/8", "1/6", "1/4", "1/3", "1/2" }));
    ControlRig<FreqControl> freq (95);
    EXPECT_EQ (freq.module->getMsecPin()->getHelpId(), "FreqControlB");
    ControlRig<NoteControl> note (96);
    EXPECT_EQ (note.module->getMsecPin()->getHelpId(), "NoteControlC");
    EXPECT_EQ (note.module->getHzPin()->getHelpId(), "NoteControlD");
    EXPECT_EQ (note.module->getNoteParam()->getNumItems(), 12);
}

TEST (MusicalControls, TempoControlGivesTheLengthOfItsUnitsAtTheTempo)
{
    struct Case { int unit; float length; float ms; };
    // The value is 60000 / tempo × unit fraction × length; at 120 bpm, 1/16 × 1 gives 500 / 16 =
    // 31.25, 1/8 × 3 gives 187.5, and 1/3 × 512 gives 85333.34.
    const Case cases[] = {
        { 0, 1, 31.25f }, { 3, 1, 125.0f }, { 5, 4, 1000.0f }, { 1, 3, 187.5f }, { 2, 1, 83.333336f }, { 4, 512, 85333.336f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.unit);
        ControlRig<TempoControl> rig (94);   // the engine's host tempo: 120 bpm
        rig.module->getUnitParam()->setIndex (c.unit);
        rig.module->getLengthParam()->setValue (c.length);
        EXPECT_FLOAT_EQ (rig.tick()[0], c.ms);

        // A block of equal samples on every tick, the same when nothing changed.
        rig.tick();
        // Two ticks give exactly two full blocks, and every sample equals the module's current
        // milliseconds.
        ASSERT_EQ (rig.recorders[0]->samples.size(), 2u * blockSize);
        for (float x : rig.recorders[0]->samples)
            ASSERT_EQ (x, rig.module->getMilliseconds());
    }
}

TEST (MusicalControls, TempoControlFollowsTheHostsTempo)
{
    ControlRig<TempoControl> rig (94);
    rig.module->getUnitParam()->setIndex (3);

    rig.host().setTempo (90.0);
    // At 90 bpm a quarter is 60000 / 90 / 4 ≈ 166.67 ms, and the Tempo parameter follows the host.
    EXPECT_FLOAT_EQ (rig.tick()[0], 60000.0f / 90.0f / 4.0f);
    EXPECT_EQ (rig.module->getTempoParam()->getValue(), 90.0f);

    // Beyond the parameter's range the host's tempo is used as it is; "Tempo" shows it
    // within its range.
    rig.host().setTempo (300.0);
    // 300 bpm is used as given: 200 × 1/4 = 50 ms, while Tempo is held at its maximum of 250.
    EXPECT_FLOAT_EQ (rig.tick()[0], 50.0f);
    EXPECT_EQ (rig.module->getTempoParam()->getValue(), 250.0f);

    // A tempo of 0 from the host is not taken: the last one stays in use.
    rig.host().setTempo (0.0);
    EXPECT_FLOAT_EQ (rig.tick()[0], 50.0f);

    // Through a running engine: a new host tempo reaches "msec" at the next slow tick.
    velta::test::StereoEngine engine;
    auto* tempo = velta::test::addModule<TempoControl> (*engine.root, 94);
    auto* recorder = velta::test::addRecorder<MonoRecorder> (*engine.root);
    tempo->getMsecPin()->connect (recorder->in);
    engine.start();
    engine.run (std::vector<float> (1024, 0.0f), std::vector<float> (1024, 0.0f));
    // After 1024 samples at the default 120 bpm and unit 1/16, "msec" is 31.25.
    EXPECT_FLOAT_EQ (recorder->samples.back(), 31.25f);
    engine.root->getHostInfo()->setTempo (150.0);
    engine.run (std::vector<float> (1024, 0.0f), std::vector<float> (1024, 0.0f));
    // At 150 bpm, 400 × 1/16 = 25 ms arrives within the next 1024 samples.
    EXPECT_FLOAT_EQ (recorder->samples.back(), 25.0f);
    EXPECT_EQ (tempo->getTempoParam()->getValue(), 150.0f);
}

TEST (MusicalControls, AModulatedLengthCountsItsWholeUnits)
{
    OutputPinM source (nullptr, "Source");   // outlives the module it feeds
    ControlRig<TempoControl> rig (94);
    source.connectParam (rig.module->getLengthParam());
    // The plug-in's engine adds a modulation to the value (1): 2.9 in all.
    const std::vector<float> block (blockSize, 1.9f);
    // Connecting the pin to Length and pushing a constant 1.9 modulates Length on top of its value
    // 1.
    source.push (block.data(), blockSize, 0, false);
    ASSERT_FLOAT_EQ (rig.module->getLengthParam()->getValue (0), 2.9f);

    // Only the whole part of 2.9 counts, so two sixteenths are sent.
    EXPECT_FLOAT_EQ (rig.tick()[0], 62.5f);   // 2 x 31.25
}

TEST (MusicalControls, FreqControlGivesThePeriodInMilliseconds)
{
    struct Case { float hz; float ms; };
    // The period is 1000 / Hz; for example, 3 Hz gives 333.33 ms and 20000 Hz gives 0.05 ms.
    for (const auto& c : { Case { 10.0f, 100.0f }, Case { 20000.0f, 0.05f }, Case { 0.01f, 100000.0f }, Case { 3.0f, 333.33334f } })
    {
        ControlRig<FreqControl> rig (95);
        rig.module->getFreqParam()->setValue (c.hz);
        EXPECT_FLOAT_EQ (rig.tick()[0], c.ms) << c.hz;
    }
}

TEST (MusicalControls, NoteControlGivesFrequencyAndPeriodOfTheNoteInItsOctave)
{
    struct Case { int note; float octave; float hz; float ms; };
    // The note number is octave × 12 + note in equal temperament with number 69 at 440 Hz: A5 = 9
    // + 60 = 69, C0 = 0 gives 8.1758 Hz, and ms = 1000 / Hz.
    const Case cases[] = {
        { 0, 3, 65.4064f, 15.2890f },    // C3, the default
        { 9, 5, 440.0f, 2.27273f },      // A5
        { 0, 0, 8.17580f, 122.312f },    // C0
        { 11, 9, 7902.13f, 0.126548f },  // B9
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.note);
        ControlRig<NoteControl> rig (96);
        rig.module->getNoteParam()->setIndex (c.note);
        rig.module->getOctaveParam()->setValue (c.octave);
        const auto sent = rig.tick();
        // The tolerance is relative (2e-6 of the expected value), so high and low notes are held
        // to the same precision.
        EXPECT_NEAR (sent[1], c.hz, c.hz * 2e-6f);
        EXPECT_NEAR (sent[0], c.ms, c.ms * 2e-6f);
    }

    EXPECT_EQ (noteToFrequency (69), 440.0f);
}
