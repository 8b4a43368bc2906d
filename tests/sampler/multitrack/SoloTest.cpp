// The solo bus in an engine built from an algorithm description: three channels of the
// host's input through "Solo" into a mixer, so what the host hears is the sum of the
// channels that pass.

#include "MultitrackTestSupport.h"
#include "engine/model/ParamKinds.h"
#include "sampler/multitrack/Solo.h"

#include <gtest/gtest.h>

namespace velta
{
namespace
{
    using namespace velta::test;

    constexpr int stereoMixer3 = 30;   // "Mixer 3x", stereo
    constexpr int monoMixer3 = 14;     // "Mixer 3x", mono

    // Audio In feeds Solo "In 1" .. "In 3"; "Out 1" .. "Out 3" feed the mixer's inputs.
    struct SoloBus : DescribedEngine
    {
        // Positions 0 and 1 are the host's input and output, as the links in body show, so the
        // first module in body is position 2 (Solo) and the next is position 3 (Mixer).
        explicit SoloBus (bool stereo)
            : DescribedEngine (stereo, body (stereo))
        {
            solo = module<Solo> (2);
            // Runs one 64-sample block of silence before any test looks at the engine.
            feedSilence (64);
        }

        static std::string body (bool stereo)
        {
            // body is evaluated as the base constructor's argument, so the families are registered
            // before the engine parses the description.
            registerMultitrackFamilies();
            std::string text = moduleXml (stereo ? Solo::typeIdStereo : Solo::typeIdMono, "Solo")
                             + moduleXml (stereo ? stereoMixer3 : monoMixer3, "Mixer");
            const std::string inPin = stereo ? "St Out" : "Mono Out";
            for (int i = 1; i <= 3; ++i)
            {
                const auto n = std::to_string (i);
                // Channel i gets the same host input and feeds mixer input i, so each channel that
                // passes adds one copy of the input to what the host hears.
                text += link (stereo, 0, inPin, 2, "In " + n) + link (stereo, 2, "Out " + n, 3, "In " + n);
            }
            // Position 1 takes the mixer's sum, which is what leftFrom reads back.
            return text + link (stereo, 3, "Out", 1, stereo ? "St In" : "Mono In");
        }

        // Runs past the next slow clock tick, then returns the gain the host hears.
        float heardGain()
        {
            // The 2048 silent samples carry the engine past a tick, because solo changes take
            // effect only there (see CutsTheOtherOutputsAtTheNextTick).
            feed (std::vector<float> (2048, 0.0f));
            const auto input = std::vector<float> (512, 0.5f);
            feed (input, input);
            // Every sample of the window must match the first, so a gain that is still ramping
            // fails here rather than giving a blend. With three channels passing, 0.5 in gives 1.5
            // out, and 1.5 / 0.5 gives 3.
            const auto heard = leftFrom (numFed() - 512, 256);
            for (float s : heard)
                EXPECT_EQ (s, heard.front());
            return heard.front() / 0.5f;
        }

        Solo* solo = nullptr;
    };

    TEST (Solo, PassesEveryChannelUntilOneIsSoloedThenOnlyTheSoloedOnes)
    {
        // Solo has 20 channels and 20 solo switches in both widths, while only channels 1 to 3 are
        // wired, so the heard gain counts passing channels among those three.
        for (bool stereo : { true, false })
        {
            SCOPED_TRACE (stereo ? "stereo" : "mono");
            SoloBus bus (stereo);
            ASSERT_NE (bus.solo, nullptr);
            EXPECT_EQ (bus.solo->getStereoInputs().size(), stereo ? 20u : 0u);
            EXPECT_EQ (bus.solo->getMonoOutputs().size(), stereo ? 0u : 20u);
            EXPECT_EQ (bus.solo->getParams().size(), 20u);
            EXPECT_EQ (bus.solo->getParams()[19]->getName(), "Solo 20");
            EXPECT_EQ (bus.heardGain(), 3.0f);

            // Soloing the second channel leaves only it audible (gain 1); adding the third gives
            // 2; clearing both restores all three.
            bus.solo->getSoloParam (1)->setValue (1.0f);
            EXPECT_EQ (bus.heardGain(), 1.0f);

            bus.solo->getSoloParam (2)->setValue (1.0f);
            EXPECT_EQ (bus.heardGain(), 2.0f);

            bus.solo->getSoloParam (1)->setValue (0.0f);
            bus.solo->getSoloParam (2)->setValue (0.0f);
            EXPECT_EQ (bus.heardGain(), 3.0f);
        }
    }

    TEST (Solo, CutsTheOtherOutputsAtTheNextTickAndMarksThemSilent)
    {
        SoloBus bus (true);
        bus.solo->getSoloParam (2)->setValue (1.0f);
        // The output's first downstream input is the mixer pin it feeds; right after the switch,
        // nothing has been marked yet.
        EXPECT_FALSE (bus.solo->getStereoOutputs()[0]->getInputs()[0]->isSilent()) << "not before the tick";

        bus.feedSilence (2048);
        // Every channel but index 2 is cut, including the unwired ones above 3.
        for (int i = 0; i < Solo::numChannels; ++i)
            EXPECT_EQ (bus.solo->isCut (i), i != 2) << i;
        EXPECT_TRUE (bus.solo->getStereoOutputs()[0]->getInputs()[0]->isSilent());
        EXPECT_TRUE (bus.solo->getStereoOutputs()[1]->getInputs()[0]->isSilent());
        EXPECT_FALSE (bus.solo->getStereoOutputs()[2]->getInputs()[0]->isSilent());
    }

    TEST (Solo, HalfwayIsNotSoloed)
    {
        SoloBus bus (false);
        // A switch at 0.5 does not count as soloed, so nothing is cut and all three channels are
        // still heard.
        bus.solo->getSoloParam (0)->setValue (0.5f);
        EXPECT_EQ (bus.heardGain(), 3.0f);
        EXPECT_FALSE (bus.solo->isCut (1));
    }

    TEST (Solo, SilentInputMarksItsOutputSilentAtOnce)
    {
        SoloBus bus (false);
        auto* in2 = bus.solo->getMonoInputs()[1];
        // Input silence passes to the matching output's destination without waiting for a tick,
        // and it leaves the other channels alone.
        in2->setSilent (true);
        EXPECT_TRUE (bus.solo->getMonoOutputs()[1]->getInputs()[0]->isSilent());
        EXPECT_FALSE (bus.solo->getMonoOutputs()[0]->getInputs()[0]->isSilent());
        in2->setSilent (false);
        EXPECT_FALSE (bus.solo->getMonoOutputs()[1]->getInputs()[0]->isSilent());
    }

    TEST (Solo, CutChannelAnswersTheProbeWithTheLatencyItReceived)
    {
        for (bool stereo : { true, false })
        {
            SoloBus bus (stereo);
            bus.solo->getSoloParam (0)->setValue (1.0f);
            bus.feedSilence (2048);
            if (stereo)
                EXPECT_EQ (bus.solo->getStereoInputs()[1]->getHandler() (nullptr, nullptr, 0, 17, false), 17);
            else
                EXPECT_EQ (bus.solo->getMonoInputs()[1]->getHandler() (nullptr, 0, 17, false), 17);
            EXPECT_EQ (bus.root->getLatency(), DescribedEngine::engineDelay);
        }
    }
} // namespace
} // namespace velta
