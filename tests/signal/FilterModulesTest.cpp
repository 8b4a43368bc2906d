/*
 * Builds each signal filter module inside a small described engine and checks it from the outside.
 * The checks cover the factory's shape for each type id, parameter ranges and defaults, and the
 * values each module hands to its filter design. They also compare measured sine gains with
 * designMagnitude, and cover the latency reported by the engine root, non-finite input, a change
 * of host rate, and the overflow flag. The anonymous-namespace helpers build parameter settings,
 * wrap one module between the engine's input and output, read a design parameter by its id, and
 * measure the settled gain of a sine. Every test uses the FilterModules fixture, whose constructor
 * registers the signal module families with the factory before the body adds any module by id.
 */
#include "engine/graph/DspModuleFactory.h"
#include "engine/model/ParamKinds.h"
#include "modules/signal/FilterModules.h"
#include "modules/signal/SignalModules.h"

#include "support/DescribedEngine.h"
#include "support/FilterResponse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace velta;
using namespace velta::test;

namespace
{
    // Matches the sample rate OneFilter uses by default, so the sine waves and designMagnitude
    // work at the rate the engine runs.
    constexpr double rate = 44100.0;
    constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

    // The parameter settings of the filter modules, by name; enumerations by item.
    ParamSetting freqOf (float hz) { return { "Freq", hz, 20.0f, 20000.0f }; }
    // Each setting carries the parameter name, the value, and the parameter's minimum and maximum,
    // so the value is given in the parameter's own units.
    ParamSetting widthOf (float hz) { return { "Width", hz, 20.0f, 10000.0f }; }
    ParamSetting qOf (float q) { return { "Q", q, 0.01f, 100.0f }; }
    // Item 0 maps to 0 and any other item maps to 1, which spreads the two Type items, 1-pole and
    // 2-pole, over 0..1.
    ParamSetting typeOf (int item) { return { "Type", item == 0 ? 0.0f : 1.0f, 0.0f, 1.0f }; }
    ParamSetting filterOf (int item)
    {
        // The item indexes this array, so only items 0 to 3 are meant. Item 2 selects the band
        // pass in the multimode test below.
        const float values[] = { 0.0f, 0.375f, 0.625f, 1.0f };  // item values of four items
        return { "Filter", values[item], 0.0f, 1.0f };
    }

    // One filter module between the engine's stereo input and output.
    struct OneFilter : DescribedEngine
    {
        // The stereo flag sets the engine's form and the chain's form together, so mono type ids
        // must be built with stereo false. The module is named "Filter" inside the chain.
        OneFilter (int typeId, const std::vector<ParamSetting>& params, bool stereo = true, int sampleRate = 44100)
            : DescribedEngine (stereo, chain (stereo, { moduleXml (typeId, "Filter", params) }), sampleRate)
        {
        }
    };

    // Looks up the design's slot for a parameter id and returns its current value, so tests can
    // see what the module passed to its design rather than what the user set.
    double designParam (const FiltBuilder& unit, int id)
    {
        return unit.getDesign()->getParam (unit.getDesign()->findParamIndex (id));
    }

    void registerFamilies()
    {
        // Adds the signal module families to the factory singleton, so that addModule and
        // moduleXml can resolve the type ids used below.
        registerSignalModules (DspModuleFactory::instance());
    }

    struct FilterModules : ::testing::Test
    {
        // Registration runs in the fixture's constructor, before each test body creates an engine.
        FilterModules() { registerFamilies(); }
    };

    // The gain the engine gives a sine of hz, measured after it settled.
    double measuredGain (DescribedEngine& engine, double hz, double sampleRate = rate)
    {
        const size_t n = 24000;
        // The count is taken before feeding, so leftFrom reads only this call's output, and
        // measuredGain can be called several times on one engine.
        const size_t start = engine.numFed();
        engine.feed (sineWave (n, hz, sampleRate), sineWave (n, hz, sampleRate));
        // Flushes the engine's own delay, so the last of the n sine samples has reached the output
        // before it is read back.
        engine.feedSilence (DescribedEngine::engineDelay);
        return amplitudeAt (engine.leftFrom (start, n), hz, sampleRate, 8000);
    }
} // namespace

//==============================================================================
TEST_F (FilterModules, FactoryBuildsEachIdWithItsFormParametersAndHelpIds)
{
    // One expected factory result per type id.
    struct Row
    {
        int typeId;
        const char* name;
        bool stereo;
        std::vector<std::string> params;
        // For a DC filter or a Moog the list holds only the module's id, so no parameter help ids
        // are compared for those rows.
        std::vector<std::string> helpIds;   // module, then each parameter
        // Whether the module is registered as a slow observer of the engine's parameter clock.
        bool clocked;
    };
    const std::vector<std::string> lp { "Freq", "Q", "Type" }, band { "Freq", "Width", "Q", "Type" };
    const std::vector<std::string> lpHelp { "LpModule", "LpModuleA", "LpHpModuleB", "LpHpModuleC" };
    const std::vector<std::string> hpHelp { "HpModule", "HpModuleA", "LpHpModuleB", "LpHpModuleC" };
    const std::vector<std::string> bpHelp { "BpModule", "BpModuleA", "BpModuleB", "BpModuleC", "LpHpModuleC" };
    const std::vector<std::string> bsHelp { "BsModule", "BsModuleA", "BsModuleB", "BsModuleC", "BsModuleD" };
    const std::vector<std::string> mmHelp { "MultimodeModule", "MultimodeModuleA", "MultimodeModuleB", "MultimodeModuleC",
                                            "MultimodeModuleD", "MultimodeModuleE" };
    const std::vector<std::string> mm { "Filter", "Freq", "Width", "Q", "Type" };

    // Ids come in mono/stereo pairs that share a name, parameters and help ids. Only the DC filter
    // has no parameters and no clock registration.
    const Row rows[] = {
        { 7, "Low Pass", false, lp, lpHelp, true },          { 33, "Low Pass", true, lp, lpHelp, true },
        { 8, "High Pass", false, lp, hpHelp, true },         { 34, "High Pass", true, lp, hpHelp, true },
        { 23, "Band Pass", false, band, bpHelp, true },      { 35, "Band Pass", true, band, bpHelp, true },
        { 24, "Notch", false, band, bsHelp, true },          { 36, "Notch", true, band, bsHelp, true },
        { 118, "Multimode Filt", false, mm, mmHelp, true },  { 119, "Multimode Filt", true, mm, mmHelp, true },
        { 100, "DC filter", false, {}, { "DcFilter" }, false }, { 101, "DC filter", true, {}, { "DcFilter" }, false },
        { 175, "Moog LP", false, { "Freq", "Q" }, { "nohelp" }, true },
        { 176, "Moog LP", true, { "Freq", "Q" }, { "nohelp" }, true },
    };

    // An engine with an empty description gives a root to add modules to without wiring any of
    // them.
    DescribedEngine engine (true, "");
    auto* clock = engine.root->getEngineParamClock();
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.typeId);
        // Every id in the table must build a FilterStage subclass. A null result stops the test at
        // the assert instead of dereferencing it.
        auto* module = dynamic_cast<signal::FilterStage*> (engine.root->addModule (row.typeId));
        ASSERT_NE (module, nullptr);
        EXPECT_EQ (module->getName(), row.name);
        EXPECT_EQ (module->isStereo(), row.stereo);
        EXPECT_EQ (module->getHelpId(), row.helpIds[0]);
        EXPECT_EQ (clock->isSlowObserver (module), row.clocked);

        if (row.stereo)
        {
            ASSERT_EQ (module->getStereoInputs().size(), 1u);
            ASSERT_EQ (module->getStereoOutputs().size(), 1u);
            EXPECT_EQ (module->getStereoInputs()[0]->getName(), "In");
            EXPECT_EQ (module->getStereoOutputs()[0]->getName(), "Out");
            EXPECT_TRUE (module->getMonoInputs().empty());
        }
        else
        {
            ASSERT_EQ (module->getMonoInputs().size(), 1u);
            ASSERT_EQ (module->getMonoOutputs().size(), 1u);
            EXPECT_EQ (module->getMonoInputs()[0]->getName(), "In");
            EXPECT_EQ (module->getMonoOutputs()[0]->getName(), "Out");
            EXPECT_TRUE (module->getStereoInputs().empty());
        }

        ASSERT_EQ (module->getParams().size(), row.params.size());
        for (size_t i = 0; i < row.params.size(); ++i)
        {
            EXPECT_EQ (module->getParams()[i]->getName(), row.params[i]);
            // Compares help ids only when the row lists more than the module's own. Moog
            // parameters are therefore checked by name only.
            if (row.helpIds.size() > 1)
            {
                EXPECT_EQ (module->getParams()[i]->getHelpId(), row.helpIds[i + 1]) << row.params[i];
            }
        }
    }
}

TEST_F (FilterModules, ParametersHaveTheirRangesDefaultsAndItems)
{
    DescribedEngine engine (true, "");
    // Id 119 is the stereo Multimode Filt in the factory table above.
    auto* mm = dynamic_cast<MultimodeModule*> (engine.root->addModule (119));
    ASSERT_NE (mm, nullptr);

    struct Expect
    {
        ADspParam* param;
        float min, max, value;
        bool smoothing;
    };
    // Type defaults to value 1.0, which is index 1 (2-pole). Filter defaults to 0 (LP). Only the
    // three continuous parameters are smoothable.
    for (const auto& e : { Expect { mm->getFreqParam(), 20.0f, 20000.0f, 1000.0f, true },
                           Expect { mm->getWidthParam(), 20.0f, 10000.0f, 1000.0f, true },
                           Expect { mm->getQParam(), 0.01f, 100.0f, 0.5f, true },
                           Expect { mm->getTypeParam(), 0.0f, 1.0f, 1.0f, false },
                           Expect { mm->getFilterParam(), 0.0f, 1.0f, 0.0f, false } })
    {
        SCOPED_TRACE (e.param->getName());
        EXPECT_EQ (e.param->getMin(), e.min);
        EXPECT_EQ (e.param->getMax(), e.max);
        EXPECT_EQ (e.param->getValue (0), e.value);
        EXPECT_EQ (e.param->isSmoothable(), e.smoothing);
    }
    // Freq must be a FreqParam subclass, not a plain parameter.
    EXPECT_NE (dynamic_cast<FreqParam*> (mm->getFreqParam()), nullptr);
    EXPECT_EQ (mm->getTypeParam()->getItems(), (std::vector<std::string> { "1-pole", "2-pole" }));
    EXPECT_EQ (mm->getTypeParam()->getIndex(), 1);
    EXPECT_EQ (mm->getFilterParam()->getItems(), (std::vector<std::string> { "LP", "HP", "BP", "BS" }));

    // Id 176 is the stereo Moog LP. Its Q shares the multimode range and its Freq shares the
    // default of 1000.
    auto* moog = dynamic_cast<MoogModule*> (engine.root->addModule (176));
    ASSERT_NE (moog, nullptr);
    EXPECT_EQ (moog->getQParam()->getMin(), 0.01f);
    EXPECT_EQ (moog->getQParam()->getMax(), 100.0f);
    EXPECT_EQ (moog->getFreqParam()->getValue (0), 1000.0f);
}

//==============================================================================
TEST_F (FilterModules, FreshLowPassIsASecondOrderChebyshevWithHalfADecibelRippleMadeUp)
{
    // No parameter settings, so every value is a default: 2-pole Type, Freq 1000 and Q 0.5.
    OneFilter engine (33, {});
    auto* lp = engine.module<LpModule> (2);
    const FiltBuilder& unit = lp->getUnit();

    EXPECT_EQ (unit.getNumChannels(), 2);
    // The 2-pole default Type gives design order 2.
    EXPECT_EQ (designParam (unit, Dsp::idOrder), 2.0);
    EXPECT_EQ (designParam (unit, Dsp::idFrequency), 1000.0);
    EXPECT_FLOAT_EQ ((float) designParam (unit, Dsp::idRippleDb), 0.5f);
    // The make-up gain is 10^(0.5/20), about 1.0593, which matches the 0.5 dB ripple taken from
    // the design.
    EXPECT_FLOAT_EQ (lp->getOutputGain(), std::pow (10.0f, 0.5f / 20.0f));

    // The response a listener measures: the textbook magnitude times the make-up.
    for (double hz : { 200.0, 1000.0, 3000.0 })
    {
        const double expected = designMagnitude (Prototype::chebyshevI, Shape::lowPass, 2, 0.5, rate, 1000.0, 0.0, hz)
                              * std::pow (10.0, 0.5 / 20.0);
        // The tolerance is 1% of the expected value, plus 1e-4 so that small gains far into the
        // stop band still pass.
        EXPECT_NEAR (measuredGain (engine, hz), expected, 0.01 * expected + 1e-4) << hz;
    }
}

TEST_F (FilterModules, OnePoleTypeSetsOrderOneAndDropsTheGain)
{
    // typeOf (0) selects 1-pole.
    OneFilter engine (33, { freqOf (1000.0f), qOf (0.5f), typeOf (0) });
    auto* lp = engine.module<LpModule> (2);
    // One block of silence lets a clock tick carry the new settings into the design before
    // anything is read.
    engine.feedSilence (64);

    EXPECT_EQ (lp->getTypeIndex(), 0);
    EXPECT_EQ (designParam (lp->getUnit(), Dsp::idOrder), 1.0);

    // A first-order Chebyshev low-pass is a plain one-pole one: unity at DC, no gain after it.
    const double expected = designMagnitude (Prototype::chebyshevI, Shape::lowPass, 1, 0.5, rate, 1000.0, 0.0, 100.0);
    // No make-up factor is applied to the expected value: at order 1 the module's measured gain at
    // 100 Hz is the bare design magnitude.
    EXPECT_NEAR (measuredGain (engine, 100.0), expected, 0.01);
}

TEST_F (FilterModules, ProbeAddsEachDesignsDelay)
{
    struct Case
    {
        int typeId;
        std::vector<ParamSetting> params;
        int delay;
    };
    // The delay column is the latency each setting adds beyond the engine's own. High pass adds 1
    // at order 1 and 2 at order 2. Band pass and notch add 2 at order 1 and 4 at their 2-pole
    // default. Low pass, DC filter and Moog add 2 in each row.
    const Case cases[] = {
        { 33, { freqOf (1000.0f), qOf (0.5f), typeOf (0) }, 2 },
        { 33, {}, 2 },
        { 34, { freqOf (1000.0f), qOf (0.5f), typeOf (0) }, 1 },
        { 34, {}, 2 },
        { 35, { freqOf (1000.0f), widthOf (1000.0f), qOf (0.5f), typeOf (0) }, 2 },
        { 35, {}, 4 },
        { 36, { freqOf (1000.0f), widthOf (1000.0f), qOf (0.5f), typeOf (0) }, 2 },
        { 36, {}, 4 },
        { 119, {}, 2 },
        { 119, { filterOf (1), freqOf (1000.0f), widthOf (1000.0f), qOf (0.5f), typeOf (0) }, 1 },
        { 119, { filterOf (2) }, 4 },
        { 119, { filterOf (3), freqOf (1000.0f), widthOf (1000.0f), qOf (0.5f), typeOf (0) }, 2 },
        { 101, {}, 2 },
        { 176, {}, 2 },
        { 7, { freqOf (1000.0f), qOf (0.5f), typeOf (0) }, 2 },
        { 118, { filterOf (3) }, 4 },
        { 100, {}, 2 },
        { 175, {}, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typeId);
        // Ids 7, 118, 100 and 175 are the mono forms in the factory table, so they must be built
        // with a mono engine.
        const bool stereo = c.typeId != 7 && c.typeId != 118 && c.typeId != 100 && c.typeId != 175;
        OneFilter engine (c.typeId, c.params, stereo);
        // The root reports the engine's fixed delay plus the filter's latency, so a wrong design
        // order shows up here.
        EXPECT_EQ (engine.root->getLatency(), DescribedEngine::engineDelay + c.delay);
    }
}

// A Type change made after the last tick still shows in the next latency probe, without any block
// being fed.
TEST_F (FilterModules, ProbeTakesUpATypeChangedSinceTheLastTick)
{
    OneFilter engine (34, {});
    auto* hp = engine.module<HpModule> (2);
    engine.feedSilence (64);
    EXPECT_EQ (engine.root->getLatency(), DescribedEngine::engineDelay + 2);

    // Switching the 2-pole default to 1-pole drops the added latency from 2 to 1.
    hp->getTypeParam()->setIndex (0);
    EXPECT_EQ (engine.root->getLatency(), DescribedEngine::engineDelay + 1);
    EXPECT_EQ (hp->getTypeIndex(), 0);
    EXPECT_FLOAT_EQ (hp->getOutputGain(), std::pow (10.0f, 0.5f / 20.0f)) << "the gain stays computed, only not applied";
}

// The module is described on its own, not in a chain, so its output reaches nothing.
TEST_F (FilterModules, UnconnectedOutputMakesTheHandlerAnswerMinusOne)
{
    DescribedEngine engine (true, moduleXml (33, "Loose"));
    auto* lp = engine.module<LpModule> (2);
    std::vector<float> block (64, 0.25f);
    // With no output connection, receive answers -1 for a full block and also for a null,
    // zero-length one.
    EXPECT_EQ (lp->getStereoIn()->receive (block.data(), block.data(), 64), -1);
    EXPECT_EQ (lp->getStereoIn()->receive (nullptr, nullptr, 0), -1);
}

//==============================================================================
TEST_F (FilterModules, BandPassAtOneThousandByOneThousandRunsTheBandFrom500To2000)
{
    // Freq 1000 with Width 1000 spans 500 to 2000 Hz. The design gets the centre 1250 and the
    // bandwidth 1500.
    OneFilter engine (35, { freqOf (1000.0f), widthOf (1000.0f), qOf (0.5f) });
    engine.feedSilence (64);
    const FiltBuilder& unit = engine.module<BpModule> (2)->getUnit();
    EXPECT_EQ (designParam (unit, Dsp::idFrequency), 1250.0);
    EXPECT_EQ (designParam (unit, Dsp::idBandwidthHz), 1500.0);

    const double gain = std::pow (10.0, 0.5 / 20.0);
    // Probes below, inside and above the band, each with the make-up gain applied.
    for (double hz : { 200.0, 1000.0, 5000.0 })
    {
        const double expected = designMagnitude (Prototype::chebyshevI, Shape::bandPass, 2, 0.5, rate, 1250.0, 1500.0, hz) * gain;
        EXPECT_NEAR (measuredGain (engine, hz), expected, 0.01 * expected + 1e-3) << hz;
    }
}

TEST_F (FilterModules, NotchAtOneThousandByOneThousandRunsTheBandFrom1000To2000)
{
    // For the notch the same settings span 1000 to 2000 Hz, so the design gets centre 1500 and
    // bandwidth 1000, unlike the band pass above.
    OneFilter engine (36, { freqOf (1000.0f), widthOf (1000.0f), qOf (0.5f) });
    engine.feedSilence (64);
    const FiltBuilder& unit = engine.module<BsModule> (2)->getUnit();
    EXPECT_EQ (designParam (unit, Dsp::idFrequency), 1500.0);
    EXPECT_EQ (designParam (unit, Dsp::idBandwidthHz), 1000.0);
}

TEST_F (FilterModules, MultimodeTakesTheBandsCentreAsCutoffAndSwitchesToAPreparedUnit)
{
    // LP mode with the same band settings: the low-pass cutoff becomes the band's centre, 1500.
    OneFilter engine (119, { filterOf (0), freqOf (1000.0f), widthOf (1000.0f) });
    auto* mm = engine.module<MultimodeModule> (2);
    engine.feedSilence (64);

    const FiltBuilder* lowPass = &mm->getUnit();
    EXPECT_EQ (mm->getFilterIndex(), 0);
    EXPECT_EQ (designParam (*lowPass, Dsp::idFrequency), 1500.0);
    // In multimode the low-pass output gain is 1, even though Type is left at its 2-pole default.
    EXPECT_EQ (mm->getOutputGain(), 1.0f);

    // Some signal leaves state in the low-pass unit.
    engine.feed (sineWave (2048, 300.0, rate), sineWave (2048, 300.0, rate));

    // Item 2 is BP. Sixteen blocks of silence give the clock time to switch units.
    mm->getFilterParam()->setIndex (2);
    engine.feedSilence (64 * 16);
    const FiltBuilder* bandPass = &mm->getUnit();
    // The band pass runs on a separate unit object, not the low-pass one redesigned.
    EXPECT_NE (bandPass, lowPass);
    EXPECT_EQ (mm->getFilterIndex(), 2);
    EXPECT_EQ (designParam (*bandPass, Dsp::idFrequency), 1500.0);
    EXPECT_EQ (designParam (*bandPass, Dsp::idBandwidthHz), 1000.0);
    // The 2-pole band pass adds 4 to the engine's delay, the same as the standalone band pass.
    EXPECT_EQ (engine.root->getLatency(), DescribedEngine::engineDelay + 4);

    // Back to the low-pass: the same unit as before, started from a clear state, so
    // silence in gives silence out at once.
    mm->getFilterParam()->setIndex (0);
    // Reads from this point on, so the sine fed earlier into the low-pass unit would show up here
    // as ringing if its state had been kept.
    const size_t start = engine.numFed();
    engine.feedSilence (64 * 17);
    EXPECT_EQ (&mm->getUnit(), lowPass);
    // The first 16 blocks must be effectively zero, which holds only if the reused low-pass unit
    // was cleared when it was selected again.
    for (float sample : engine.leftFrom (start, 64 * 16))
        ASSERT_LT (std::abs (sample), 1e-12f);
}

TEST_F (FilterModules, DcFilterRemovesAnOffset)
{
    OneFilter engine (101, {});
    const FiltBuilder& unit = engine.module<DcFilter> (2)->getUnit();
    // The DC filter's design is fixed at 20 Hz with a 0.01 dB ripple, and it has no parameters to
    // change it.
    EXPECT_EQ (designParam (unit, Dsp::idFrequency), 20.0);
    EXPECT_FLOAT_EQ ((float) designParam (unit, Dsp::idRippleDb), 0.01f);

    // One second of +0.5 on the left and -0.5 on the right. By sample 44099 the output must have
    // decayed below 1e-3 on both channels.
    engine.feed (std::vector<float> (44100, 0.5f), std::vector<float> (44100, -0.5f));
    engine.feedSilence (64);
    EXPECT_LT (std::abs (engine.left (44099)), 1e-3f);
    EXPECT_LT (std::abs (engine.right (44099)), 1e-3f);
}

//==============================================================================
TEST_F (FilterModules, MoogCoefficientsAt20kHzAreOneOneAndQ)
{
    // At Freq 20000 the coefficient inputs are f = 1 and t = 0, so p = k = 1 and r equals Q.
    // Raising the rate to 96 kHz does not change that.
    OneFilter engine (176, { freqOf (20000.0f), qOf (0.5f) });
    engine.root->setSampleRate (96000);
    engine.feedSilence (64);
    auto* moog = engine.module<MoogModule> (2);
    EXPECT_EQ (moog->getP(), 1.0f);
    EXPECT_EQ (moog->getK(), 1.0f);
    EXPECT_EQ (moog->getR(), 0.5f);

    // An impulse through the ladder, worked by hand from p = k = 1, r = 0.5:
    // y4 = 1 - 1/6; then x = -r y4, each stage (x + x0) - y1 ... and the clip.
    std::vector<float> impulse (64, 0.0f);
    // A unit impulse on the left channel only.
    impulse[0] = 1.0f;
    const size_t start = engine.numFed();
    engine.feed (impulse, std::vector<float> (64));
    engine.feedSilence (64);
    // Through four stages at p = k = 1 the first output is 1 before the clip y - y^3/6, which
    // gives 1 - 1/6.
    EXPECT_NEAR (engine.left (start), 1.0f - 0.166667f, 1e-6f);
    const float y4 = (-0.5f * (1.0f - 0.166667f) + 1.0f) - (1.0f - 0.166667f);
    EXPECT_NEAR (engine.left (start + 1), y4 - y4 * y4 * y4 * 0.166667f, 1e-6f);
    // The right input stays zero, so the right output is exactly zero.
    EXPECT_EQ (engine.right (start), 0.0f);
}

TEST_F (FilterModules, MoogCoefficientsFollowFreqNotTheSampleRate)
{
    OneFilter engine (176, { freqOf (1000.0f), qOf (2.0f) });
    engine.feedSilence (64);
    auto* moog = engine.module<MoogModule> (2);

    // Worked at 1000 Hz: f = 0.05 and t = 0.95. This gives p = 0.05 + 0.8 x 0.05 x 0.95 = 0.088, k
    // = 2p - 1 = -0.824, and r = 2 x (1 + 0.475 x 5.104), about 6.849.
    const float f = 1000.0f / 20000.0f;
    const float t = 1.0f - f;
    const float p = f + 0.8f * f * t;
    EXPECT_FLOAT_EQ (moog->getP(), p);
    EXPECT_FLOAT_EQ (moog->getK(), 2.0f * p - 1.0f);
    EXPECT_FLOAT_EQ (moog->getR(), 2.0f * (1.0f + 0.5f * t * (1.0f - t + 5.6f * t * t)));

    engine.root->setSampleRate (96000);
    // After the rate change, 17 blocks of ticks still leave p as it was, because only Freq enters
    // f.
    engine.feedSilence (64 * 17);
    EXPECT_FLOAT_EQ (moog->getP(), p);
}

TEST_F (FilterModules, MoogChannelsRunApart)
{
    // A strongly resonant setting driven on the left only. Any state shared between channels would
    // leak into the silent right side.
    OneFilter engine (176, { freqOf (5000.0f), qOf (100.0f) });
    engine.feed (sineWave (4096, 440.0, rate), std::vector<float> (4096));
    engine.feedSilence (64);
    for (float sample : engine.rightFrom (0, 4096))
        ASSERT_EQ (sample, 0.0f);
}

//==============================================================================
// A NaN or an infinity in one block: that block comes out silent, and the next blocks
// are what a module that had heard silence would give.
TEST_F (FilterModules, ANonFiniteBlockNeverSilencesAFilterForGood)
{
    struct Case
    {
        int typeId;
        std::vector<ParamSetting> params;
    };
    // Covers each stereo type id, plus the mono low pass (7) and the mono Moog (175). The
    // multimode case runs as a band pass.
    const Case cases[] = {
        { 33, {} }, { 34, {} }, { 35, {} }, { 36, {} }, { 119, { filterOf (2) } }, { 101, {} },
        { 176, { freqOf (3000.0f), qOf (1.0f) } }, { 7, {} }, { 175, {} },
    };

    for (const float bad : { notANumber, std::numeric_limits<float>::infinity() })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::to_string (c.typeId) + (std::isnan (bad) ? " NaN" : " inf"));
            const bool stereo = c.typeId != 7 && c.typeId != 175;
            // The two engines are identical. quiet hears only silence in the first block, so it
            // serves as the reference for hit.
            OneFilter hit (c.typeId, c.params, stereo), quiet (c.typeId, c.params, stereo);

            std::vector<float> block (64, 0.0f);
            // A single bad sample at index 20 of the first block.
            block[20] = bad;
            hit.feed (block, block);
            quiet.feedSilence (64);

            // Both engines then get the same 4096-sample sine of amplitude 0.5, then one block of
            // silence to flush it.
            const auto signal = sineWave (4096, 440.0, rate, 0.5f);
            for (auto* e : { &hit, &quiet })
            {
                e->feed (signal, signal);
                e->feedSilence (64);
            }

            // The whole first block of hit's output must be exactly zero.
            for (size_t t = 0; t < 64; ++t)
                ASSERT_EQ (hit.left (t), 0.0f) << t;
            // Every later sample must be finite and within 1e-5 of the engine that never saw the
            // bad value.
            for (size_t t = 64; t < 64 + signal.size(); ++t)
            {
                ASSERT_TRUE (std::isfinite (hit.left (t))) << t;
                ASSERT_NEAR (hit.left (t), quiet.left (t), 1e-5f) << t;
            }
        }
    }
}

// The designs keep a band inside (0, Nyquist) at the host's rate: at 96 kHz a band
// edge above 22 kHz is used as it stands, at 44.1 kHz the same band stops at Nyquist and
// the filter stays sound.
TEST_F (FilterModules, BandEdgesFollowTheHostRate)
{
    // Freq 20000 with Width 10000 puts the notch band at 20000 to 30000 Hz, so the centre is
    // 25000, which is above 22050 at 44.1 kHz.
    const std::vector<ParamSetting> band { freqOf (20000.0f), widthOf (10000.0f), qOf (0.5f) };
    const double gain = std::pow (10.0, 0.5 / 20.0);

    // At 96 kHz the Nyquist frequency is 48000, so the band fits and the design must match the
    // textbook notch at centre 25000 and width 10000.
    OneFilter fast (36, band);
    fast.root->setSampleRate (96000);
    fast.feedSilence (64);
    for (double hz : { 25000.0, 10000.0 })
    {
        const double expected = designMagnitude (Prototype::chebyshevI, Shape::bandStop, 2, 0.5, 96000.0, 25000.0, 10000.0, hz) * gain;
        EXPECT_NEAR (measuredGain (fast, hz, 96000.0), expected, 0.01 * expected + 2e-3) << hz;
    }
    // At the notch centre the measured gain must be below 0.05.
    EXPECT_LT (measuredGain (fast, 25000.0, 96000.0), 0.05);

    // At 44.1 kHz the same band crosses Nyquist. Here the test asks only that noise through band
    // pass, notch and multimode low pass stays below 10.
    for (int typeId : { 35, 36, 119 })
    {
        SCOPED_TRACE (typeId);
        OneFilter slow (typeId, typeId == 119 ? std::vector<ParamSetting> { filterOf (0), freqOf (20000.0f), widthOf (10000.0f) } : band);
        // 44100 samples of test noise, one second at the engine rate.
        const auto noise = velta::test::noise (44100, 7);
        slow.feed (noise, noise);
        slow.feedSilence (64);
        for (float sample : slow.leftFrom (0, noise.size()))
            ASSERT_LT (std::abs (sample), 10.0f);
    }
}

TEST_F (FilterModules, ResetClearsTheOverflowFlagAndSendsTheRate)
{
    OneFilter engine (33, {});
    auto* lp = engine.module<LpModule> (2);

    // A first output sample far out of range raises the unit's flag.
    std::vector<float> loud (128, 1.0e6f);
    // Inputs of 1e6 drive the low pass's output out of range, which raises the unit's overflow
    // flag.
    engine.feed (loud, loud);
    engine.feedSilence (64);
    EXPECT_TRUE (lp->getUnit().getOverflowFlag());

    // The rate change resets the unit: the flag clears and the design takes 48000 as its sample
    // rate.
    engine.root->setSampleRate (48000);
    EXPECT_FALSE (lp->getUnit().getOverflowFlag());
    EXPECT_EQ (designParam (lp->getUnit(), Dsp::idSampleRate), 48000.0);
}
