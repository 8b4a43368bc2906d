/*
 * Tests the dynamics modules (compressor, expander and their side-chained forms, each in a mono
 * and a stereo type id) as built by the factory and run inside a described engine. The fixture
 * registers the signal and control module families before every test. MonoDynamics wires a Split,
 * the module under test and a Join, so that a stereo engine feeds one mono module and returns its
 * "Out" and "Gain" on separate channels. The checks cover pins, parameters and help ids for each
 * type id, parameter ranges and defaults, the gain table that an idle builds, latency, side-chain
 * order within a block, hold and release timing, and what a sample-rate change resets.
 */
#include "engine/graph/DspModuleFactory.h"
#include "engine/model/ParamKinds.h"
#include "modules/control/CompressorModules.h"
#include "modules/control/ControlModules.h"
#include "modules/signal/SignalModules.h"

#include "support/DescribedEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace velta;
using namespace velta::test;

namespace
{
    struct CompressorModules : ::testing::Test
    {
        // Each test registers both families on the shared factory, so that the type ids used by
        // addModule and moduleXml below can be built.
        CompressorModules()
        {
            registerSignalModules (DspModuleFactory::instance());
            registerControlModules (DspModuleFactory::instance());
        }
    };

    // Each setting lists name, value, minimum and maximum, as ParametersHaveTheirRangesAndDefaults
    // confirms for the defaults (Thresh runs from -60 to 0).
    ParamSetting threshOf (float db) { return { "Thresh", db, -60.0f, 0.0f }; }
    // The compressor's ratio range runs downward, from 1 at its minimum to 0.01 at its maximum,
    // while the expander's runs from 0.01 up to 1.
    ParamSetting compressorRatioOf (float r) { return { "Ratio", r, 1.0f, 0.01f }; }
    ParamSetting expanderRatioOf (float r) { return { "Ratio", r, 0.01f, 1.0f }; }
    // The minimum is passed in because the variants differ: 0.1 ms for the compressor's attack, 0
    // for the side-chained compressor's attack, and 0.5 ms for the expander's release.
    ParamSetting attackOf (float ms, float min) { return { "Attack", ms, min, 50.0f }; }
    ParamSetting releaseOf (float ms, float min) { return { "Release", ms, min, 1000.0f }; }
    ParamSetting kneeOf (float db) { return { "Knee", db, 0.0f, 40.0f }; }
    ParamSetting autoGainOf (bool on) { return { "AutoGain", on ? 1.0f : 0.0f, 0.0f, 1.0f }; }
    ParamSetting holdOf (float ms) { return { "Hold", ms, 0.0f, 100.0f }; }

    // A mono dynamics module in the stereo engine: the input's left channel feeds
    // mainPin and its right channel sidePin (when given); the module's "Out" comes back
    // on the left, its "Gain" on the right.
    struct MonoDynamics : DescribedEngine
    {
        // Modules 0 and 1 are the engine's own ends: 0 sends "St Out" into the Split and 1 takes
        // the Join's "Out". That makes the Split module 2, the dynamics module 3 and the Join
        // module 4. The pins are linked in argument order, so leftTo is linked before rightTo. An
        // empty rightTo leaves the split's right channel unconnected.
        MonoDynamics (int typeId, const std::vector<ParamSetting>& params, const std::string& leftTo, const std::string& rightTo = {})
            : DescribedEngine (true, moduleXml (31, "Split") + moduleXml (typeId, "Dynamics", params) + moduleXml (32, "Join")
                                         + link (true, 0, "St Out", 2, "In") + link (false, 2, "Out L", 3, leftTo)
                                         + (rightTo.empty() ? "" : link (false, 2, "Out R", 3, rightTo))
                                         + link (false, 3, "Out", 4, "In L") + link (false, 3, "Gain", 4, "In R")
                                         + link (true, 4, "Out", 1, "St In"))
        {
            start();
        }

        // One block for the first clock tick, then the idle that builds the gain table.
        void start()
        {
            feedSilence (64);
            // Without this idle the table stays unbuilt and only the make-up gain applies, as
            // UntilTheFirstIdleOnlyTheMakeUpGainApplies shows.
            root->idle();
        }

        DynamicsModule* dynamics() const { return module<DynamicsModule> (3); }
    };
} // namespace

// There are eight type ids in mono/stereo pairs, and each pair must agree in everything except the
// stereo flag.
TEST_F (CompressorModules, FactoryBuildsEachVariantWithItsPinsParametersAndHelpIds)
{
    struct Row
    {
        int typeId;
        const char* name;
        bool stereo;
        std::vector<std::string> inputs, outputs, params, paramHelp;
        // A pin's position here matches the order in which pins are collected below.
        std::vector<std::string> pinHelp;   // inputs then outputs, "" for the class's own
        const char* helpId;
    };
    const std::vector<std::string> comp { "Thresh", "Ratio", "Attack", "Release", "Knee", "AutoGain" };
    const std::vector<std::string> gate { "Thresh", "Ratio", "Attack", "Release", "Hold" };
    // Appends letters from 'A' onward, e.g. numbered ("GateModule", 3) gives GateModuleA,
    // GateModuleB and GateModuleC.
    auto numbered = [] (const std::string& word, int n) {
        std::vector<std::string> ids;
        for (int i = 0; i < n; ++i)
            ids.push_back (word + char ('A' + i));
        return ids;
    };
    // Takes v by value, so the list passed in is left unchanged.
    auto with = [] (std::vector<std::string> v, const std::string& extra) {
        v.push_back (extra);
        return v;
    };

    // This gives seven ids for the seven compressor parameters: A to F, then H for "RMS Time". The
    // S/C expander's "Floor" gets "VolParam" in the same way.
    const std::vector<std::string> compHelp = with (numbered ("CompressorModule", 6), "CompressorModuleH");
    const std::vector<std::string> scHelp = numbered ("CompressorScModule", 6);
    const std::vector<std::string> gateHelp = numbered ("GateModule", 5);
    const std::vector<std::string> gateScHelp = with (numbered ("GateScModule", 5), "VolParam");

    // The S/C Expander's "Gain" output expects CompressorScModuleJ, the same help id as the S/C
    // Compressor's.
    const Row rows[] = {
        { 27, "Compressor", false, { "In" }, { "Out", "Gain" }, with (comp, "RMS Time"), compHelp, { "", "", "CompressorModuleG" }, "CompressorModule" },
        { 37, "Compressor", true, { "In" }, { "Out", "Gain" }, with (comp, "RMS Time"), compHelp, { "", "", "CompressorModuleG" }, "CompressorModule" },
        { 92, "S/C Compressor", false, { "In", "Sidechain" }, { "Out", "Gain" }, comp, scHelp,
          { "CompressorScModuleG", "CompressorScModuleH", "CompressorScModuleI", "CompressorScModuleJ" }, "CompressorScModule" },
        { 93, "S/C Compressor", true, { "In", "Sidechain" }, { "Out", "Gain" }, comp, scHelp,
          { "CompressorScModuleG", "CompressorScModuleH", "CompressorScModuleI", "CompressorScModuleJ" }, "CompressorScModule" },
        { 51, "Expander", false, { "In" }, { "Out" }, gate, gateHelp, { "", "" }, "GateModule" },
        { 52, "Expander", true, { "In" }, { "Out" }, gate, gateHelp, { "", "" }, "GateModule" },
        { 156, "S/C Expander", false, { "In", "Sidechain" }, { "Out", "Gain" }, with (gate, "Floor"), gateScHelp,
          { "GateScModuleF", "GateScModuleG", "GateScModuleH", "CompressorScModuleJ" }, "GateScModule" },
        { 157, "S/C Expander", true, { "In", "Sidechain" }, { "Out", "Gain" }, with (gate, "Floor"), gateScHelp,
          { "GateScModuleF", "GateScModuleG", "GateScModuleH", "CompressorScModuleJ" }, "GateScModule" },
    };

    // The empty description gives an engine with no modules of its own, and each row adds a fresh
    // module to its root.
    DescribedEngine engine (true, "");
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.typeId);
        // The cast to DynamicsModule must succeed for every type id, because one class serves all
        // eight variants.
        auto* module = dynamic_cast<DynamicsModule*> (engine.root->addModule (row.typeId));
        ASSERT_NE (module, nullptr);
        EXPECT_EQ (module->getName(), row.name);
        EXPECT_EQ (module->isStereo(), row.stereo);
        EXPECT_EQ (module->getHelpId(), row.helpId);
        EXPECT_EQ (module->getFlagA(), 1);
        EXPECT_EQ (module->getFlagB(), 1);
        // Each variant registers itself as a slow observer of the engine's parameter clock.
        EXPECT_TRUE (engine.root->getEngineParamClock()->isSlowObserver (module));

        // Pins are gathered as inputs first (stereo or mono ones, by the row's flag), then stereo
        // outputs, then mono outputs. That order must reproduce both the row's output names and
        // its pinHelp positions.
        std::vector<ADspConnectable*> pins;
        std::vector<std::string> inputs, outputs;
        if (row.stereo)
            for (auto* p : module->getStereoInputs())
                pins.push_back (p), inputs.push_back (p->getName());
        else
            for (auto* p : module->getMonoInputs())
                pins.push_back (p), inputs.push_back (p->getName());
        for (auto* p : module->getStereoOutputs())
            pins.push_back (p), outputs.push_back (p->getName());
        for (auto* p : module->getMonoOutputs())
            pins.push_back (p), outputs.push_back (p->getName());
        EXPECT_EQ (inputs, row.inputs);
        EXPECT_EQ (outputs, row.outputs);
        // The sizes are asserted first so that pinHelp[i] below stays in range.
        ASSERT_EQ (pins.size(), row.pinHelp.size());
        for (size_t i = 0; i < pins.size(); ++i)
        {
            if (! row.pinHelp[i].empty())
            {
                EXPECT_EQ (pins[i]->getHelpId(), row.pinHelp[i]) << i;
            }
        }

        // None of these parameters may be smoothable.
        ASSERT_EQ (module->getParams().size(), row.params.size());
        for (size_t i = 0; i < row.params.size(); ++i)
        {
            EXPECT_EQ (module->getParams()[i]->getName(), row.params[i]);
            EXPECT_EQ (module->getParams()[i]->getHelpId(), row.paramHelp[i]) << row.params[i];
            EXPECT_FALSE (module->getParams()[i]->isSmoothable()) << row.params[i];
        }
    }
}

// The defaults are read through getValue (0) on a freshly added module.
TEST_F (CompressorModules, ParametersHaveTheirRangesAndDefaults)
{
    struct Expect
    {
        int typeId;
        const char* name;
        float min, max, value;
    };
    // Ratio shows min 1 and max 0.01 for both compressor variants: the range runs downward.
    const Expect expects[] = {
        { 37, "Thresh", -60.0f, 0.0f, -6.0f },   { 37, "Ratio", 1.0f, 0.01f, 0.5f },
        { 37, "Attack", 0.1f, 50.0f, 0.1f },     { 37, "Release", 0.1f, 1000.0f, 100.0f },
        { 37, "Knee", 0.0f, 40.0f, 0.0f },       { 37, "AutoGain", 0.0f, 1.0f, 0.0f },
        { 37, "RMS Time", 0.0f, 50.0f, 1.0f },
        { 93, "Attack", 0.0f, 50.0f, 0.1f },     { 93, "Ratio", 1.0f, 0.01f, 0.5f },
        { 52, "Ratio", 0.01f, 1.0f, 0.5f },      { 52, "Attack", 0.1f, 50.0f, 0.1f },
        { 52, "Release", 0.5f, 1000.0f, 0.5f },  { 52, "Hold", 0.0f, 100.0f, 0.0f },
        { 157, "Floor", -144.0f, 0.0f, -144.0f },
    };

    DescribedEngine engine (true, "");
    for (const auto& e : expects)
    {
        SCOPED_TRACE (std::to_string (e.typeId) + " " + e.name);
        auto* param = engine.root->addModule (e.typeId)->findParam (e.name);
        ASSERT_NE (param, nullptr);
        EXPECT_EQ (param->getMin(), e.min);
        EXPECT_EQ (param->getMax(), e.max);
        EXPECT_EQ (param->getValue (0), e.value);
    }

    // The constructed maximum can exceed the maximum that getMax reports. The compressor's Attack
    // shows 50 but was constructed with 1000, and its Release shows 1000 but was constructed with
    // 60000.
    auto* compressor = engine.root->addModule (37);
    EXPECT_NE (dynamic_cast<RatioParam*> (compressor->findParam ("Ratio")), nullptr);
    EXPECT_EQ (compressor->findParam ("Attack")->getConstructedMax(), 1000.0f);
    EXPECT_EQ (compressor->findParam ("Release")->getConstructedMax(), 60000.0f);
    EXPECT_EQ (dynamic_cast<EnumParam*> (compressor->findParam ("AutoGain"))->getItems(), (std::vector<std::string> { "OFF", "ON" }));
    EXPECT_EQ (engine.root->addModule (52)->findParam ("Attack")->getConstructedMax(), 600000.0f);
}

// Auto gain at -20 dB, 4:1, hard knee: a full-scale input comes out at full scale
// (table gain 0.17784 times make-up 5.6234) and "Gain" carries the table gain alone.
TEST_F (CompressorModules, CompressorWithAutoGainBringsFullScaleBackToFullScale)
{
    // At -20 dB and 4:1, full scale comes out at -20 + 20 × 0.25 = -15 dB, which is a table gain
    // of 0.17784. Auto gain adds back +15 dB (5.6234), and 0.17784 × 5.6234 ≈ 1.0. Entry 5000 is
    // the table level closest to 1.0.
    MonoDynamics engine (27, { threshOf (-20.0f), compressorRatioOf (0.25f), attackOf (0.1f, 0.1f), releaseOf (100.0f, 0.1f),
                               kneeOf (0.0f), autoGainOf (true), { "RMS Time", 1.0f, 0.0f, 50.0f } },
                         "In");
    const Compressor& c = engine.dynamics()->getCompressor();
    EXPECT_NEAR (c.getMakeUpGain(), 5.6234f, 1e-4f);
    EXPECT_NEAR (c.getTableEntry (5000), 0.17784f, 1e-5f);

    const size_t start = engine.numFed();
    // 8820 samples are 200 ms at 44.1 kHz, and the last of them is checked once the gain has
    // settled.
    engine.feed (std::vector<float> (8820, 1.0f), std::vector<float> (8820, 1.0f));
    engine.feedSilence (64);
    EXPECT_NEAR (engine.left (start + 8819), 1.0f, 1e-3f);
    // The right channel carries the module's "Gain" pin, which excludes the make-up gain.
    EXPECT_NEAR (engine.right (start + 8819), 0.178f, 1e-3f);
}

TEST_F (CompressorModules, UntilTheFirstIdleOnlyTheMakeUpGainApplies)
{
    // There is no idle after construction, so the table is still unbuilt when audio flows. The
    // module sits at index 2, right after the engine's two end modules.
    DescribedEngine engine (true, chain (true, { moduleXml (37, "Comp", { threshOf (-20.0f), compressorRatioOf (0.25f),
                                                                        attackOf (0.1f, 0.1f), releaseOf (100.0f, 0.1f),
                                                                        kneeOf (0.0f), autoGainOf (true) }) }));
    const size_t start = engine.numFed();
    engine.feed (std::vector<float> (4410, 0.5f), std::vector<float> (4410, 0.5f));
    engine.feedSilence (64);
    // The table gain is still 1, so 0.5 comes out as 0.5 × 5.6234 ≈ 2.81 from the make-up gain
    // alone.
    EXPECT_NEAR (engine.left (start + 4409), 0.5f * 5.6234f, 1e-3f);
    // The table stays marked dirty because no idle has run to build it.
    EXPECT_TRUE (engine.module<DynamicsModule> (2)->getCompressor().isDirty());
}

TEST_F (CompressorModules, ProbePassesTheLatencyOnAndTheSideChainAnswersMinusOne)
{
    for (int typeId : { 27, 37, 92, 93, 51, 52, 156, 157 })
    {
        SCOPED_TRACE (typeId);
        // Type ids 37, 93, 52 and 157 are the stereo variants in the factory table above.
        const bool stereo = typeId == 37 || typeId == 93 || typeId == 52 || typeId == 157;
        DescribedEngine engine (stereo, chain (stereo, { moduleXml (typeId, "Dynamics") }));
        // The engine's latency equals its own delay, so none of the variants adds latency of its
        // own.
        EXPECT_EQ (engine.root->getLatency(), DescribedEngine::engineDelay);

        auto* module = engine.module<DynamicsModule> (2);
        if (module->hasSidechain())
        {
            // The side-chain input answers -1 even when it is given null buffers and zero samples.
            EXPECT_EQ (stereo ? module->getStereoSidechain()->receive (nullptr, nullptr, 0) : module->getMonoSidechain()->receive (nullptr, 0), -1);
        }
    }
}

// With the side chain pushed before the main input, the gain moves on the very sample the
// side chain gets loud: an attack of 0 falls at once and a window of one sample follows
// peaks.
TEST_F (CompressorModules, SideChainBeforeTheMainBlockActsOnTheSameSample)
{
    // "Sidechain" is linked first here, so the left channel reaches the side chain before the
    // right channel reaches the main input.
    MonoDynamics engine (92, { threshOf (-20.0f), compressorRatioOf (0.25f), attackOf (0.0f, 0.0f), releaseOf (100.0f, 0.1f) },
                         "Sidechain", "In");
    const Compressor& c = engine.dynamics()->getCompressor();
    EXPECT_EQ (c.getDetector().getWindow(), 1);
    EXPECT_EQ (c.getFallCoefficient(), 1.0f);
    // 882 samples are 20 ms at 44.1 kHz.
    EXPECT_EQ (c.getFallHoldLength(), 882) << "min (20, max (0, 100)) ms at 44.1 kHz";

    // Left: the side chain, silent, then full scale from sample 100. Right: the main input.
    std::vector<float> side (512, 0.0f), main (512, 0.5f);
    std::fill (side.begin() + 100, side.end(), 1.0f);
    const size_t start = engine.numFed();
    engine.feed (side, main);
    engine.feedSilence (64);

    // Sample 99 still has a silent side chain, so the gain is exactly 1. From sample 100 the side
    // chain is at full scale, and the gain falls straight to entry 5000.
    EXPECT_EQ (engine.right (start + 99), 1.0f);
    EXPECT_FLOAT_EQ (engine.right (start + 100), c.getTableEntry (5000));
    EXPECT_FLOAT_EQ (engine.left (start + 100), 0.5f * c.getTableEntry (5000));
}

TEST_F (CompressorModules, SideChainAfterTheMainBlockActsOneBlockLate)
{
    // With the main input linked first, the module processes each sub-block before that block's
    // side-chain samples arrive.
    MonoDynamics engine (92, { threshOf (-20.0f), compressorRatioOf (0.25f), attackOf (0.0f, 0.0f), releaseOf (100.0f, 0.1f) },
                         "In", "Sidechain");

    // Left: the main input. Right: the side chain, loud from the start of a sub-block.
    std::vector<float> main (512, 0.5f), side (512, 0.0f);
    std::fill (side.begin() + 128, side.end(), 1.0f);
    const size_t start = engine.numFed();
    engine.feed (main, side);
    engine.feedSilence (64);

    // The side chain gets loud at sample 128, but the gain stays at 1 through sample 191 and drops
    // only at 192. That is one 64-sample sub-block late.
    EXPECT_EQ (engine.right (start + 128), 1.0f);
    EXPECT_EQ (engine.right (start + 191), 1.0f);
    EXPECT_LT (engine.right (start + 192), 0.5f);
}

TEST_F (CompressorModules, SideChainedExpanderWithNothingOnItsSideChainSettlesAtItsFloor)
{
    // Nothing is linked to the side chain, so the expander hears silence and closes down to its
    // floor.
    DescribedEngine engine (true, chain (true, { moduleXml (157, "Gate") }));
    engine.feedSilence (64);
    engine.root->idle();
    // A floor of -144 dB is 10^(-144/20) ≈ 6.3096e-8.
    EXPECT_NEAR (engine.module<DynamicsModule> (2)->getFloorGain(), 6.3096e-8f, 1e-11f);

    const size_t start = engine.numFed();
    engine.feed (std::vector<float> (4410, 0.5f), std::vector<float> (4410, -0.5f));
    engine.feedSilence (64);
    // Dividing by the input recovers the gain. Both channels, including the negative right one,
    // are scaled by the floor.
    EXPECT_NEAR (engine.left (start + 4409) / 0.5f, 6.3096e-8f, 1e-11f);
    EXPECT_NEAR (engine.right (start + 4409) / -0.5f, 6.3096e-8f, 1e-11f);
}

// "Hold" 50 ms at 44.1 kHz: the gain stays open for 2205 samples after the last sample
// the 1 ms detector heard above the threshold, then closes with the release.
TEST_F (CompressorModules, ExpanderHoldsItsGainFor2205SamplesAfterTheLastRisingStep)
{
    DescribedEngine engine (false, chain (false, { moduleXml (51, "Gate", { threshOf (-20.0f), expanderRatioOf (0.5f), attackOf (0.1f, 0.1f),
                                                                           releaseOf (0.5f, 0.5f), holdOf (50.0f) }) }));
    engine.feedSilence (64);
    engine.root->idle();
    const Compressor& c = engine.module<DynamicsModule> (2)->getCompressor();
    // 50 ms × 44.1 samples/ms = 2205 samples.
    EXPECT_EQ (c.getRiseHoldLength(), 2205);
    // The detector window of 1 ms at 44.1 kHz is 44.1 samples, kept as 44.
    EXPECT_EQ (c.getDetector().getWindow(), 44);

    // Loud up to sample q, then quiet (table entry 5). The 44-sample window holds two
    // loud samples (RMS 0.5 sqrt (2 / 44), above 0.1) at q + 41 and one (below) at q + 42.
    const size_t q = 1024;
    // 0.0011 reads table entry 5, whose level is about 0.001, i.e. 20 dB below the -40 dB side of
    // this expander's curve (see the direct Compressor tests).
    const float quiet = 0.0011f;
    std::vector<float> input (q + 4000, quiet);
    std::fill (input.begin(), input.begin() + (long) q, 0.5f);
    const size_t start = engine.numFed();
    engine.feed (input);
    engine.feedSilence (64);

    const size_t lastRise = q + 41;
    // While the hold lasts the gain stays exactly 1, so each output sample equals the quiet input.
    for (size_t t = lastRise + 1; t < lastRise + 2205; ++t)
        ASSERT_FLOAT_EQ (engine.left (start + t), quiet) << t - lastRise;
    EXPECT_LT (engine.left (start + lastRise + 2205), quiet * 0.99f);

    // Then the release: 1/22 of the way per sample towards the table gain.
    const float target = c.getTableEntry (5);
    // A release of 0.5 ms is 22.05 samples at 44.1 kHz, so the coefficient is 1/22. The first
    // closing step therefore moves from 1 a twenty-second of the way toward the target.
    const float first = 1.0f + (target - 1.0f) / 22.0f;
    EXPECT_NEAR (engine.left (start + lastRise + 2205), quiet * first, 1e-8f);
}

TEST_F (CompressorModules, ResetClearsTheDetectorAndTheSideChainButKeepsTheGain)
{
    // The long 1000 ms release keeps the lowered gain from recovering before it is read.
    MonoDynamics engine (92, { threshOf (-20.0f), compressorRatioOf (0.25f), attackOf (0.0f, 0.0f), releaseOf (1000.0f, 0.1f) },
                         "Sidechain", "In");
    engine.feed (std::vector<float> (256, 1.0f), std::vector<float> (256, 0.5f));
    engine.feedSilence (64);
    const float lowered = engine.dynamics()->getCompressor().getGain();
    EXPECT_LT (lowered, 0.5f);

    // Setting the same sample rate is enough to reset the module. The detector's running sum is
    // cleared, but the gain it had reached stays.
    engine.root->setSampleRate (44100);
    EXPECT_EQ (engine.dynamics()->getCompressor().getDetector().getSum(), 0.0f);
    EXPECT_EQ (engine.dynamics()->getCompressor().getGain(), lowered);
}
