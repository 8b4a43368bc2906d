// The sampler's two threads at work together: the kit reloads, pads load, reverse and
// mute on the message thread while the audio thread plays notes of the kit block after
// block. Under the thread sanitizer this shows the handover races nothing; anywhere, it
// shows the audio thread keeps playing what it holds and takes the new kit.

#include "SamplerTestSupport.h"
#include "sampler/pads/SxKitTable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace velta
{
namespace
{
    using namespace velta::test;
    namespace kit = SxKit;

    class SxSamplerThreadTest : public SamplerTest
    {
    };

    TEST_F (SxSamplerThreadTest, TheKitReloadsOnTheMessageThreadWhileTheAudioThreadPlays)
    {
        ASSERT_TRUE (runProgram (VELTA_KIT_GENERATOR, { install }));
        const auto extra = sineFile ("extra.wav", 3.0, 330);
        SamplerRig rig;
        ASSERT_EQ (rig.pad (kit::padOf (0, 1)).getNumLayers(), 1);
        rig.pad (0).setNote (kit::positions[3].note);

        std::atomic<bool> stop { false };
        std::atomic<int> blocks { 0 };
        std::thread audio ([&] {
            std::vector<float> in (SamplerRig::hostBlock, 0.0f), outL (in.size()), outR (in.size());
            for (int n = 0; ! stop.load(); ++n)
            {
                rig.root->processStereo (in.data(), in.data(), outL.data(), outR.data(), SamplerRig::hostBlock);
                const auto on = static_cast<uint8_t> (kit::positions[n % kit::numPositions].note);
                const auto off = static_cast<uint8_t> (kit::positions[(n + 5) % kit::numPositions].note);
                rig.midi ({ { 0x90, on, 100, n % 64 }, { 0x80, off, 0, 0 } });
                blocks.fetch_add (1);
            }
        });

        // Waits, with a deadline, until the audio thread has run count more blocks.
        const auto waitForBlocks = [&blocks] (int count) {
            const int target = blocks.load() + count;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
            while (blocks.load() < target && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            return blocks.load() >= target;
        };

        auto* tuning = dynamic_cast<EnumParam*> (rig.sampler->findParam ("Tuning"));
        auto& pad = rig.pad (0);
        for (int round = 0; round < 4; ++round)
        {
            ASSERT_TRUE (waitForBlocks (20));
            tuning->setValue (tuning->indexToValue (round % 2 == 0 ? 0 : 1));
            rig.root->idle();

            pad.addSampleFile (extra);
            pad.setNote (kit::positions[3].note);
            pad.setRelease (0.0f);
            ASSERT_TRUE (waitForBlocks (10));
            pad.setReverse (round % 2 == 0);
            pad.setValue (pad.indexToValue (round % 2 == 0 ? SxPadParam::stateMute : SxPadParam::stateMuteOff));
            rig.sampler->findParam ("Pitch")->setValue (float (round * 10));
            rig.root->idle();
        }
        ASSERT_TRUE (waitForBlocks (20));
        stop.store (true);
        audio.join();
        rig.root->idle();

        EXPECT_TRUE (rig.sampler->isEqualLoaded());
        for (int set = 0; set < kit::numSets; ++set)
            EXPECT_EQ (rig.pad (kit::padOf (set, 1)).getLayer (0)->fileName,
                       install + "/" + kit::pathOf (kit::tuningEqual, set, 1));
        for (int bus = 0; bus < 8; ++bus)
            EXPECT_GT (rig.tap (bus).peak(), 0.01f) << bus;
        EXPECT_EQ (notices.size(), 0u);
    }
} // namespace
} // namespace velta
