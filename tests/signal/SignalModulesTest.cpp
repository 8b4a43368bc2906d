/*
 * Checks the signal module factory against a table of expected shapes. For each type id the table
 * gives the class, display name, help id, mono and stereo pin names, parameter names, and whether
 * the module observes the parameter clock. allRows builds fourteen hand-written rows and appends
 * one row per entry of mixerClasses, 42 in all. The tests walk those rows to check construction
 * through the factory, the help ids of single pins and parameters, initial parameter values, and
 * that an overlong pushed block reaches each output only as a 64-sample block. Each test builds
 * its own SignalGraph, whose constructor registers the signal modules with the shared factory.
 */
#include "modules/signal/ChannelConverters.h"
#include "modules/signal/Crossfaders.h"
#include "modules/signal/Mixers.h"
#include "modules/signal/Panners.h"
#include "modules/signal/VolumeModules.h"

#include "SignalTestGraph.h"
#include "support/ModuleShape.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace velta;
using velta::test::isClass;
using velta::test::pinNames;
using velta::test::SignalGraph;

namespace
{
    using velta::test::Names;

    // The expected shape of one type id, compared field by field against a freshly created module.
    struct Row
    {
        int typeId;
        std::string name;
        // Checks the concrete class, and for classes that serve two ids also the variant, so a
        // module of the right class but the wrong variant fails.
        std::function<bool (ADspModule*)> isClass;
        const char* helpId;
        // An empty list means the module must have no pins or parameters of that kind.
        Names monoIns, stereoIns, monoOuts, stereoOuts, params;
        // Whether the module must be a slow observer of the engine's parameter clock.
        bool clocked;
    };

    // InvertPhase serves both id 49 and id 50, so a class check alone cannot tell them apart; the
    // predicate also compares isStereo.
    std::function<bool (ADspModule*)> invertPhase (bool stereo)
    {
        return [stereo] (ADspModule* m) {
            auto* invert = dynamic_cast<InvertPhase*> (m);
            return invert != nullptr && invert->isStereo() == stereo;
        };
    }

    // numbered ("In ", 3) gives "In 1", "In 2", "In 3"; an n of zero or less gives an empty list.
    Names numbered (const std::string& prefix, int n)
    {
        Names names;
        for (int i = 1; i <= n; ++i)
            names.push_back (prefix + std::to_string (i));
        return names;
    }

    // Fourteen literal rows plus the 28 mixer entries make the 42 that the first test counts.
    std::vector<Row> allRows()
    {
        // Only the modules that carry a parameter are marked clocked; the converters and the mono
        // phase inverter (id 49) have none and are not.
        std::vector<Row> rows = {
            { 2, "Vol Mono", isClass<Volume>(), "Volume", { "In" }, {}, { "Out" }, {}, { "Vol" }, true },
            { 3, "Vol Stereo", isClass<VolumeSt>(), "Volume", {}, { "In" }, {}, { "Out" }, { "Vol" }, true },
            { 6, "Crossfader", isClass<CrossfaderM>(), "CrossfaderM", { "In 1", "In 2" }, {}, { "Out" }, {}, { "Balance" }, true },
            { 21, "Crossfader", isClass<CrossfaderS>(), "CrossfaderS", {}, { "In 1", "In 2" }, {}, { "Out" }, { "Balance" }, true },
            { 11, "Panner", isClass<Panner>(), "Panner", { "In" }, {}, {}, { "Out" }, { "Position" }, true },
            { 139, "Panner", isClass<PannerS>(), "PannerS", {}, { "In" }, {}, { "Out" }, { "Position" }, true },
            { 47, "Converter", isClass<StereoMono>(), "StereoMono", {}, { "In" }, { "Out" }, {}, {}, false },
            { 48, "Converter", isClass<MonoStereo>(), "MonoStereo", { "In" }, {}, {}, { "Out" }, {}, false },
            { 31, "Converter", isClass<StereoSplitter>(), "StereoSplitter", {}, { "In" }, { "Out L", "Out R" }, {}, {}, false },
            { 32, "Converter", isClass<MonoCombiner>(), "MonoCombiner", { "In L", "In R" }, {}, {}, { "Out" }, {}, false },
            { 98, "M-S Encoder", isClass<MSEncoder>(), "MSEncoder", {}, { "In" }, { "Mid", "Side" }, {}, {}, false },
            { 99, "M-S Decoder", isClass<MSDecoder>(), "MSDecoder", { "Mid", "Side" }, {}, {}, { "Out" }, {}, false },
            { 49, "Phase Invert", invertPhase (false), "InvertPhaseB", { "In" }, {}, { "Out" }, {}, {}, false },
            { 50, "Phase Invert", invertPhase (true), "InvertPhase", {}, { "In" }, {}, { "Out" }, { "Invert" }, true },
        };

        for (const auto& m : velta::test::mixerClasses)
        {
            // Ids 165 and 167 keep the two-input name.
            const std::string name = m.typeId == 165 || m.typeId == 167 ? "Mixer 2x" : "Mixer " + std::to_string (m.numInputs) + "x";
            // Copied into locals so that each lambda captures its own count and gains flag by
            // value.
            const int n = m.numInputs;
            const bool gains = m.gains;
            // Mono and stereo mixers are different classes, so each needs its own cast. Both
            // lambdas also compare the input count and gains, so that, for example, id 4 (two
            // inputs, no gains) and id 71 (two inputs, gains) are told apart.
            auto isMixer = m.stereo ? std::function<bool (ADspModule*)> ([n, gains] (ADspModule* x) {
                auto* mixer = dynamic_cast<AMixerS*> (x);
                return mixer != nullptr && mixer->getNumInputs() == n && mixer->hasGains() == gains;
            })
                                    : std::function<bool (ADspModule*)> ([n, gains] (ADspModule* x) {
                                          auto* mixer = dynamic_cast<AMixer*> (x);
                                          return mixer != nullptr && mixer->getNumInputs() == n && mixer->hasGains() == gains;
                                      });
            const Names ins = numbered ("In ", n);
            // m.stereo decides which list gets the inputs and which gets "Out". Gain mixers get
            // "Vol 1".."Vol n" and are the only mixers expected on the clock. For example, id 72
            // gives mono "In 1".."In 3", mono "Out", params "Vol 1".."Vol 3", clocked.
            rows.push_back ({ m.typeId, name, isMixer, m.stereo ? "AMixerS" : "AMixer",
                              m.stereo ? Names {} : ins, m.stereo ? ins : Names {},
                              m.stereo ? Names {} : Names { "Out" }, m.stereo ? Names { "Out" } : Names {},
                              gains ? numbered ("Vol ", n) : Names {}, gains });
        }
        return rows;
    }
} // namespace

// Every type id is created through the factory at 48000 Hz, and every field of its row is compared
// with the module.
TEST (SignalModules, FactoryBuildsEveryIdWithItsNameVariantPinsAndHelpId)
{
    SignalGraph graph;
    auto& factory = DspModuleFactory::instance();
    registerSignalModules (factory); // a second registration changes nothing
    // The root's parameter clock, used below to see which modules observe it and that they leave
    // it on destruction.
    auto* clock = graph.root->getEngineParamClock();

    const auto rows = allRows();
    // Guards the table itself, so that a lost or duplicated row does not go unnoticed.
    EXPECT_EQ (rows.size(), 42u);

    for (const auto& row : rows)
    {
        // Tags every failure in this iteration with the type id.
        SCOPED_TRACE (row.typeId);
        EXPECT_TRUE (factory.isRegistered (row.typeId));

        // Created through the factory rather than added to the graph, so the test holds the module
        // and can destroy it below.
        auto module = factory.create (graph.root.get(), row.typeId, 48000);
        ASSERT_NE (module, nullptr);
        EXPECT_TRUE (row.isClass (module.get()));
        EXPECT_EQ (module->getName(), row.name);
        EXPECT_EQ (module->getTypeId(), row.typeId);
        EXPECT_EQ (module->getParent(), graph.root.get());
        // The integer rate of 48000 passed to create is read back as a float.
        EXPECT_EQ (module->getSampleRate(), 48000.0f);
        EXPECT_EQ (module->getHelpId(), row.helpId);
        EXPECT_EQ (module->getFlagA(), 0);
        EXPECT_EQ (module->getFlagB(), 1);
        EXPECT_EQ (pinNames (module->getMonoInputs()), row.monoIns);
        EXPECT_EQ (pinNames (module->getStereoInputs()), row.stereoIns);
        EXPECT_EQ (pinNames (module->getMonoOutputs()), row.monoOuts);
        EXPECT_EQ (pinNames (module->getStereoOutputs()), row.stereoOuts);
        EXPECT_EQ (pinNames (module->getParams()), row.params);
        // A newly built module does not ask to be processed.
        EXPECT_FALSE (module->needsProcess());

        // Every module that polls its parameters leaves the clock when it goes.
        EXPECT_EQ (clock->isSlowObserver (module.get()), row.clocked);
        // Kept only to compare identities after the module is gone; it is not dereferenced after
        // the reset.
        auto* raw = module.get();
        module.reset();
        EXPECT_FALSE (clock->isRegistered (raw));
    }
}

// Help ids of single pins and parameters, picked out of each module by index.
TEST (SignalModules, PinAndParameterHelpIds)
{
    SignalGraph graph;
    // item picks one pin or parameter out of a module; helpId is what that item must report.
    struct Case { int typeId; std::function<const ADspConnectable* (ADspModule*)> item; const char* helpId; };
    // Mixer ids 71 and 76 pick parameter 1, the second gain. The StereoSplitter (id 31) output
    // reports the generic "OutputPinM" id rather than one of its own.
    const Case cases[] = {
        { 2, [] (ADspModule* m) { return m->getParam (0); }, "VolumeA" },
        { 3, [] (ADspModule* m) { return m->getParam (0); }, "VolumeA" },
        { 6, [] (ADspModule* m) { return m->getParam (0); }, "CrossfaderMA" },
        { 21, [] (ADspModule* m) { return m->getParam (0); }, "CrossfaderSA" },
        { 11, [] (ADspModule* m) { return m->getParam (0); }, "PannerA" },
        { 139, [] (ADspModule* m) { return m->getParam (0); }, "PannerSA" },
        { 47, [] (ADspModule* m) { return m->getMonoOutputs()[0]; }, "StereoMonoA" },
        { 48, [] (ADspModule* m) { return m->getStereoOutputs()[0]; }, "MonoStereoA" },
        { 98, [] (ADspModule* m) { return m->getStereoInputs()[0]; }, "MSEncoderA" },
        { 98, [] (ADspModule* m) { return m->getMonoOutputs()[0]; }, "MSEncoderB" },
        { 98, [] (ADspModule* m) { return m->getMonoOutputs()[1]; }, "MSEncoderC" },
        { 99, [] (ADspModule* m) { return m->getStereoOutputs()[0]; }, "MSDecoderA" },
        { 99, [] (ADspModule* m) { return m->getMonoInputs()[0]; }, "MSDecoderB" },
        { 99, [] (ADspModule* m) { return m->getMonoInputs()[1]; }, "MSDecoderC" },
        { 50, [] (ADspModule* m) { return m->getParam (0); }, "InvertPhaseA" },
        { 71, [] (ADspModule* m) { return m->getParam (1); }, "AMixerA" },
        { 76, [] (ADspModule* m) { return m->getParam (1); }, "AMixerSA" },
        { 31, [] (ADspModule* m) { return m->getMonoOutputs()[0]; }, "OutputPinM" },
    };

    for (const auto& c : cases)
    {
        // No SCOPED_TRACE here, so the type id is streamed into each failure message instead.
        auto module = DspModuleFactory::instance().create (graph.root.get(), c.typeId, 44100);
        ASSERT_NE (module, nullptr) << c.typeId;
        // Relies on the ASSERT above, which ends the whole test on a null module before item
        // dereferences it.
        EXPECT_EQ (c.item (module.get())->getHelpId(), c.helpId) << c.typeId;
    }
}

// Initial parameter values, read the way the processing code reads them.
TEST (SignalModules, ParametersAsTheAlgorithmsFindThem)
{
    SignalGraph graph;
    auto* volume = graph.add<VolumeSt> (3);
    // The cast also checks that "Vol" is a VolParam. Its constructed range is ±100 dB even though
    // its working range is narrower.
    auto* vol = dynamic_cast<VolParam*> (volume->findParam ("Vol"));
    ASSERT_NE (vol, nullptr);
    EXPECT_EQ (vol->getConstructedMin(), -100.0f);
    EXPECT_EQ (vol->getConstructedMax(), 100.0f);
    EXPECT_EQ (vol->getDefaultValue(), 0.0f);
    EXPECT_TRUE (vol->isSmoothable());

    auto* panner = graph.add<Panner> (11);
    auto* position = panner->findParam ("Position");
    ASSERT_NE (position, nullptr);
    EXPECT_EQ (position->getDefaultValue(), 0.5f);
    EXPECT_TRUE (position->isSmoothable());
    // Before any clock tick the panner already holds the gain and position of the 0.5 default.
    EXPECT_EQ (panner->getLeftGain(), 0.5f);
    EXPECT_EQ (panner->getLastPosition(), 0.5f);

    auto* invert = graph.add<InvertPhase> (50);
    // "Invert" is an EnumParam starting at index 0, and unlike the gains it is not smoothed.
    auto* choice = dynamic_cast<EnumParam*> (invert->findParam ("Invert"));
    ASSERT_NE (choice, nullptr);
    EXPECT_EQ (choice->getIndex(), 0);
    EXPECT_FALSE (choice->isSmoothable());
}

TEST (SignalModules, AnOverlongBlockIsCutToOneSubBlockAtEveryInput)
{
    // The engine never sends more than 64 samples; a caller that does must not make a
    // module write past its buffers.
    const std::vector<float> block (200, 0.25f);

    // A fresh graph for each row, so that no pins or connections carry over from the previous
    // module.
    for (const auto& row : allRows())
    {
        SCOPED_TRACE (row.typeId);
        SignalGraph graph;
        auto* module = graph.root->addModule (row.typeId);
        ASSERT_NE (module, nullptr);

        // One sink per output; mono outputs feed the sink's mono input and stereo outputs its
        // stereo input.
        std::vector<velta::test::RecordingSink*> sinks;
        for (auto* out : module->getMonoOutputs())
        {
            sinks.push_back (graph.make<velta::test::RecordingSink>());
            out->connect (sinks.back()->mono);
        }
        for (auto* out : module->getStereoOutputs())
        {
            sinks.push_back (graph.make<velta::test::RecordingSink>());
            out->connect (sinks.back()->stereo);
        }

        // Every input connected, so the combining modules push once all have arrived.
        OutputPinM monoSource (nullptr, "Source");
        // Free-standing source pins with no parent module, so the test pushes straight into the
        // module's inputs.
        OutputPinS stereoSource (nullptr, "Source");
        for (auto* in : module->getMonoInputs())
            monoSource.connect (in);
        for (auto* in : module->getStereoInputs())
            stereoSource.connect (in);
        // Lets the module see its newly connected inputs before anything is pushed.
        module->connectionsChanged();

        // Two rounds of 200-sample pushes. Each block that reaches a sink must hold exactly 64
        // samples, whatever the module does with the rest of the push.
        for (int round = 0; round < 2; ++round)
        {
            monoSource.push (block.data(), static_cast<int> (block.size()), 0, false);
            stereoSource.push (block.data(), block.data(), static_cast<int> (block.size()), 0, false);
        }

        size_t received = 0;
        for (auto* sink : sinks)
        {
            for (const auto& b : sink->blocks)
            {
                // Only the left channel is checked; a mono sink records the same samples in both.
                EXPECT_EQ (b.left.size(), 64u);
                ++received;
            }
        }
        // At least one block must arrive, or the size check above would pass vacuously.
        EXPECT_GT (received, 0u);

        // The inputs are cut loose before the local source pins are destroyed at the end of the
        // iteration.
        for (auto* in : module->getMonoInputs())
            in->disconnect();
        for (auto* in : module->getStereoInputs())
            in->disconnect();
    }
}
