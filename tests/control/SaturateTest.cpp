/*
 * Checks the saturation module that type ids 28 and 40 build: its name, pins and two parameters,
 * its curve A and curve B transfer at half amount, when a changed curve type reaches the drive,
 * and its latency. Each test registers the control modules, then builds a one-module engine from a
 * described chain. It feeds short blocks through that engine and compares the delayed output with
 * values worked out by hand. The drive is read straight from the module, since it changes only at
 * slow clock ticks.
 */
#include "engine/graph/DspModuleFactory.h"
#include "engine/model/ParamKinds.h"
#include "modules/control/ControlModules.h"
#include "modules/control/Saturate.h"

#include "support/DescribedEngine.h"

#include <gtest/gtest.h>

#include <vector>

using namespace velta;
using namespace velta::test;

namespace
{
    // Each test registers the control modules in the shared factory first, so type ids 28 and 40
    // can be built.
    struct Saturation : ::testing::Test
    {
        Saturation() { registerControlModules (DspModuleFactory::instance()); }
    };

    // Amount runs from 0 to 0.999; typeOf maps item 0 to 0 and any other item to 1.
    ParamSetting amountOf (float a) { return { "Amount", a, 0.0f, 0.999f }; }
    ParamSetting typeOf (int item) { return { "Type", item == 0 ? 0.0f : 1.0f, 0.0f, 1.0f }; }

    struct OneSaturate : DescribedEngine
    {
        // Type id 40 builds the stereo engine and chain, any other id the mono one; the chain
        // holds just the saturation module with the given parameters.
        OneSaturate (int typeId, const std::vector<ParamSetting>& params)
            : DescribedEngine (typeId == 40, chain (typeId == 40, { moduleXml (typeId, "Saturation", params) }))
        {
        }

        // The saturation module sits at index 2 of the engine built from the chain.
        Saturate* saturate() const { return module<Saturate> (2); }

        // What the module makes of each input value (fed on both channels).
        std::vector<float> transfer (const std::vector<float>& inputs)
        {
            // Inputs fill the start of a zeroed 64-frame block, so at most 64 fit. The silent
            // block after it flushes the engine's delay, and the outputs are read from the frame
            // count taken before feeding.
            std::vector<float> block (64, 0.0f);
            std::copy (inputs.begin(), inputs.end(), block.begin());
            const size_t start = numFed();
            feed (block, block);
            feedSilence (64);
            return leftFrom (start, inputs.size());
        }
    };
} // namespace

TEST_F (Saturation, FactoryBuildsMonoAndStereo)
{
    // Both ids are added to one engine; only stereo-ness should differ between them.
    DescribedEngine engine (true, "");
    for (int typeId : { 28, 40 })
    {
        SCOPED_TRACE (typeId);
        auto* s = dynamic_cast<Saturate*> (engine.root->addModule (typeId));
        ASSERT_NE (s, nullptr);
        EXPECT_EQ (s->getName(), "Saturation");
        EXPECT_EQ (s->isStereo(), typeId == 40);
        EXPECT_EQ (s->getHelpId(), "Saturate");
        EXPECT_EQ (s->getFlagA(), 1);
        ASSERT_EQ (s->getParams().size(), 2u);
        EXPECT_EQ (s->getAmountParam()->getName(), "Amount");
        EXPECT_EQ (s->getAmountParam()->getHelpId(), "SaturateA");
        EXPECT_EQ (s->getAmountParam()->getMax(), 0.999f);
        EXPECT_TRUE (s->getAmountParam()->isSmoothable());
        EXPECT_EQ (s->getTypeParam()->getName(), "Type");
        EXPECT_EQ (s->getTypeParam()->getHelpId(), "SaturateB");
        EXPECT_EQ (s->getTypeParam()->getItems(), (std::vector<std::string> { "A", "B" }));
        // Drive 0 means the identity curve, which holds until the first slow tick.
        EXPECT_EQ (s->getDrive(), 0.0f) << "the identity until the first tick";
        EXPECT_TRUE (engine.root->getEngineParamClock()->isSlowObserver (s));
    }
}

TEST_F (Saturation, AmountZeroPassesTheSignalForBothCurves)
{
    const std::vector<float> inputs { 0.1f, -0.7f, 1.0f, 3.0f, -12.0f };
    for (int type : { 0, 1 })
    {
        // At amount 0 both curves must return every input unchanged, including values beyond ±1.
        OneSaturate engine (40, { amountOf (0.0f), typeOf (type) });
        EXPECT_EQ (engine.transfer (inputs), inputs) << type;
    }
}

TEST_F (Saturation, CurveAAtHalfAmountHasDriveTen)
{
    OneSaturate engine (40, { amountOf (0.5f), typeOf (0) });
    const auto out = engine.transfer ({ 0.1f, 1.0f, -1.0f, -0.1f, 1000.0f });
    EXPECT_EQ (engine.saturate()->getDrive(), 10.0f);
    // The expected values fit (k + 1) x / (1 + k |x|) with k = 10. For example, 0.1 gives 1.1 / 2
    // = 0.55, ±1 stays ±1, and 1000 gives 11000 / 10001.
    EXPECT_FLOAT_EQ (out[0], 0.55f);
    EXPECT_FLOAT_EQ (out[1], 1.0f);
    EXPECT_FLOAT_EQ (out[2], -1.0f);
    EXPECT_FLOAT_EQ (out[3], -0.55f);
    EXPECT_NEAR (out[4], 11.0f / 10.0f, 1e-3f) << "large inputs approach (k + 1) / k";
}

TEST_F (Saturation, CurveBAtHalfAmountHasDriveForty)
{
    // Mono id 28 with curve B; at the same amount the drive is 40, not 10.
    OneSaturate engine (28, { amountOf (0.5f), typeOf (1) });
    const auto out = engine.transfer ({ 0.1f, 1.0f, -1.0f, 0.001f, 50.0f });
    EXPECT_EQ (engine.saturate()->getDrive(), 40.0f);
    EXPECT_FLOAT_EQ (out[0], 0.5f / 1.4f);
    EXPECT_FLOAT_EQ (out[1], 1.0f);
    EXPECT_FLOAT_EQ (out[2], -1.0f);
    EXPECT_NEAR (out[3], 0.001f, 1e-4f) << "small signals pass";
    EXPECT_NEAR (out[4], 1.0f, 1e-3f);
}

TEST_F (Saturation, TypeAloneRecomputesTheDriveAtTheNextSlowTick)
{
    OneSaturate engine (40, { amountOf (0.5f), typeOf (0) });
    engine.feedSilence (64);
    EXPECT_EQ (engine.saturate()->getDrive(), 10.0f);

    engine.saturate()->getTypeParam()->setIndex (1);
    // One more block keeps the old drive; sixteen more blocks reach the slow tick that applies the
    // new type.
    engine.feedSilence (64);
    EXPECT_EQ (engine.saturate()->getDrive(), 10.0f) << "blocks between slow ticks keep the drive";
    engine.feedSilence (64 * 16);
    EXPECT_EQ (engine.saturate()->getDrive(), 40.0f);
}

TEST_F (Saturation, ProbeReturnsTheLatencyItWasGiven)
{
    for (int typeId : { 28, 40 })
    {
        OneSaturate engine (typeId, {});
        // The engine's latency equals its own fixed delay, so the module adds none.
        EXPECT_EQ (engine.root->getLatency(), DescribedEngine::engineDelay) << typeId;
    }
}
