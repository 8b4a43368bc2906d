// The shipped three-band limiter built by hand: a nested compound "PLX Classic
// Multiband" holding Input, the stereo crossover, a limiter per band, a three-input
// stereo mixer and the final "Ceiling" limiter before Output, inside an engine root.

#include "modules/control/Crossover3Module.h"
#include "modules/control/LimiterModule.h"
#include "modules/signal/Mixers.h"
#include "modules/signal/SignalModules.h"
#include "engine/model/ParamKinds.h"

#include "ControlTestSupport.h"
#include "support/MusicSignal.h"
#include "support/ReferenceFilters.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

using namespace velta;
using namespace velta::test;

namespace
{
    constexpr int mixerTypeId = 30;   // "Mixer 3x", the shipped algorithm's band mixer

    struct Multiband : StereoEngine
    {
        explicit Multiband (int rate = 44100) : StereoEngine (rate)
        {
            nested = addModule<CompoundModule> (*root, CompoundModule::typeIdCompound);
            nested->setName ("PLX Classic Multiband");

            auto* input = static_cast<TerminatorS*> (nested->addModule (0));
            auto* output = static_cast<TerminatorS*> (nested->addModule (1));
            const char* names[] = { "Thresh-M", "Thresh-H", "Thresh-L", "Ceiling" };
            const float releases[] = { 150.0f, 100.0f, 200.0f, 150.0f };
            for (size_t i = 0; i < limiters.size(); ++i)
            {
                limiters[i] = addModule<LimiterModule> (*nested, LimiterModule::typeIdStereo);
                auto* thresh = limiters[i]->getThreshParam();
                thresh->setName (names[i]);
                thresh->setMin (i == 3 ? -12.0f : -30.0f);
                limiters[i]->getReleaseParam()->setValue (releases[i]);
                limiters[i]->getLookaheadParam()->setMin (0.5f);
                limiters[i]->getLookaheadParam()->setValue (3.0f);
                limiters[i]->getAutoGainParam()->setIndex (0);
            }
            crossover = addModule<Crossover3Module> (*nested, Crossover3Module::typeIdStereo);
            registerSignalModules (DspModuleFactory::instance());
            mixer = addModule<Mixer3S> (*nested, mixerTypeId);

            auto* mid = limiters[0];
            auto* high = limiters[1];
            auto* low = limiters[2];
            ceiling = limiters[3];

            input->getOutPin()->connect (crossover->getStereoInputs()[0]);
            crossover->getStereoOutputs()[0]->connect (low->getStereoInputs()[0]);
            crossover->getStereoOutputs()[1]->connect (mid->getStereoInputs()[0]);
            crossover->getStereoOutputs()[2]->connect (high->getStereoInputs()[0]);
            low->getFirstOutputPinS()->connect (mixer->getInputPin (0));
            mid->getFirstOutputPinS()->connect (mixer->getInputPin (1));
            high->getFirstOutputPinS()->connect (mixer->getInputPin (2));
            mixer->getOutPin()->connect (ceiling->getStereoInputs()[0]);
            ceiling->getFirstOutputPinS()->connect (output->getInPin());

            for (ADspParam* param : std::initializer_list<ADspParam*> { ceiling->getThreshParam(), crossover->getF1Param(), crossover->getF2Param() })
                nested->publishParam (param);
            nested->rebuildPorts();

            in->getOutPin()->connect (nested->getStereoInputs()[0]);
            nested->getStereoOutputs()[0]->connect (out->getInPin());
            root->connectionsChanged();
            start();

            // The first slow tick and the next idle bring the corners to the units.
            const std::vector<float> quiet (64, 0.0f);
            run (quiet, quiet);
            root->idle();
        }

        void setThresholds (float low, float mid, float high, float ceilingDb)
        {
            limiters[2]->getThreshParam()->setValue (low);
            limiters[0]->getThreshParam()->setValue (mid);
            limiters[1]->getThreshParam()->setValue (high);
            ceiling->getThreshParam()->setValue (ceilingDb);

            // Parameters reach the limiters on the clock's slow tick, after 1024 samples.
            const std::vector<float> quiet (2048, 0.0f);
            run (quiet, quiet);
        }

        CompoundModule* nested = nullptr;
        std::array<LimiterModule*, 4> limiters {};
        LimiterModule* ceiling = nullptr;
        Crossover3Module* crossover = nullptr;
        Mixer3S* mixer = nullptr;
    };
} // namespace

TEST (MultibandGraph, PublishesCeilingAndCornersAndDelaysByTwoLookaheads)
{
    Multiband graph;
    std::vector<std::string> names;
    for (auto* p : graph.nested->getParams())
        names.push_back (p->getName());
    EXPECT_EQ (names, (std::vector<std::string> { "Ceiling", "F1", "F2" }));
    EXPECT_EQ (graph.crossover->getAppliedF1(), 500.0f);

    // Two limiters in a row, 198 frames each at 3 ms, plus the engine's sub-block.
    EXPECT_EQ (graph.root->getLatency(), 64 + 198 + 198);
}

TEST (MultibandGraph, FullScaleSineNeverLeavesAboveTheCeiling)
{
    for (float ceilingDb : { 0.0f, -3.0f, -12.0f })
    {
        for (double hz : { 40.0, 500.0, 1200.0, 2000.0, 6000.0, 15000.0 })
        {
            Multiband graph;
            graph.setThresholds (-6.0f, -3.0f, -3.0f, ceilingDb);

            const auto left = sine (44100, hz, 44100.0, 1.0f);
            auto right = left;
            for (auto& s : right)
                s = -s;
            const auto [outL, outR] = graph.run (left, right);

            const float ceilingLevel = std::pow (10.0f, ceilingDb / 20.0f);
            EXPECT_LE (peakOf (outL), std::min (1.0f, ceilingLevel * 1.001f)) << hz << " Hz, ceiling " << ceilingDb;
            EXPECT_LE (peakOf (outR), std::min (1.0f, ceilingLevel * 1.001f)) << hz << " Hz, ceiling " << ceilingDb;

            // Limited, not silenced.
            EXPECT_GT (peakOf (outL, 22050), 0.3f * ceilingLevel) << hz << " Hz, ceiling " << ceilingDb;
        }
    }
}

TEST (MultibandGraph, LoudNoiseAndChordsStayUnderTheCeiling)
{
    Multiband graph;
    graph.setThresholds (0.0f, 0.0f, 0.0f, 0.0f);

    // Each band at full scale: their sum reaches well past 1 before the final limiter.
    std::vector<float> signal (88200);
    const auto low = sine (signal.size(), 80.0, 44100.0, 1.0f);
    const auto mid = sine (signal.size(), 1000.0, 44100.0, 1.0f);
    const auto high = sine (signal.size(), 7000.0, 44100.0, 1.0f);
    const auto hiss = noise (signal.size(), 1.0f, 17);
    for (size_t i = 0; i < signal.size(); ++i)
        signal[i] = i < 44100 ? low[i] + mid[i] + high[i] : hiss[i] * 4.0f;

    const auto [outL, outR] = graph.run (signal, signal);
    EXPECT_LE (peakOf (outL), 1.0f);
    EXPECT_LE (peakOf (outR), 1.0f);
    EXPECT_GT (peakOf (outL, 22050), 0.5f);
}

TEST (MultibandGraph, QuietMaterialLeavesUnchangedAfterTheDelay)
{
    // Below every threshold the limiters pass their band untouched and the "6dB" bands
    // add up to the input again.
    Multiband graph;
    graph.setThresholds (-6.0f, -6.0f, -6.0f, -3.0f);
    const auto left = noise (20000, 0.1f, 31);
    const auto right = noise (20000, 0.1f, 32);
    const auto [outL, outR] = graph.run (left, right);

    const size_t delay = 64 + 198 + 198;
    for (size_t i = 0; i + delay < left.size(); ++i)
    {
        ASSERT_NEAR (outL[i + delay], left[i], 1e-6f) << i;
        ASSERT_NEAR (outR[i + delay], right[i], 1e-6f) << i;
    }
}

TEST (MultibandGraph, TheBandMixerAddsTheLimitersBlocksReadInPlaceBitForBit)
{
    // The band limiters keep their blocks, so the mixer holds the low and mid blocks and
    // adds them with the high one in one pass: the sum must be the one adding them one at
    // a time in that order.
    for (int rate : { 44100, 96000 })
    {
        Multiband graph (rate);
        graph.setThresholds (-9.0f, -6.0f, -6.0f, -3.0f);

        std::array<StereoRecorder*, 3> bands {};
        const std::array<LimiterModule*, 3> bandLimiters { graph.limiters[2], graph.limiters[0], graph.limiters[1] };
        for (size_t b = 0; b < bands.size(); ++b)
        {
            auto* out = bandLimiters[b]->getFirstOutputPinS();
            EXPECT_TRUE (out->getKeepsBlocks());
            bands[b] = addRecorder<StereoRecorder> (*graph.nested);
            out->connect (bands[b]->in);
        }
        auto* mix = addRecorder<StereoRecorder> (*graph.nested);
        graph.mixer->getOutPin()->connect (mix->in);

        const MusicSignal music ((double) rate, 2.0, 1.5f);
        graph.run (music.left, music.right);

        ASSERT_GE (mix->left.size(), music.left.size()) << rate;
        for (const auto* band : bands)
            ASSERT_EQ (band->left.size(), mix->left.size()) << rate;
        for (size_t i = 0; i < mix->left.size(); ++i)
        {
            ASSERT_TRUE (sameBits (mix->left[i], (bands[0]->left[i] + bands[1]->left[i]) + bands[2]->left[i])) << rate << ", sample " << i;
            ASSERT_TRUE (sameBits (mix->right[i], (bands[0]->right[i] + bands[1]->right[i]) + bands[2]->right[i])) << rate << ", sample " << i;
        }
    }
}
