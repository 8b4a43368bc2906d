// A frame shows a timer pass whole: two presets that differ in every channel, chosen in
// turn while another thread copies frames from the output table as the output thread
// does. Every frame holds one preset or the other, never channels of both: on the
// message thread's road (queued, applied by the idle drain, written by the 25 ms timer)
// and when another thread (a macro, the host link) applies them at once.

#include "dmx/LightingEngineSupport.h"

#include "engine/presets/CmPreset.h"
#include "support/DmxHandlerSupport.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <thread>

namespace velta::test
{

namespace
{
class WholeFrameTest : public LightingTest
{
protected:
    static constexpr std::array<int, 2> items { 40, 220 };

    void SetUp() override
    {
        LightingTest::SetUp();
        ASSERT_TRUE (engine.loaded);
        engine.control ("Crossfade").setValue (0.0f);
        for (const int item : items)
            addPresetWithEveryChannelAt (item);
        // Frames carry the channels as the universe writes them, from a dark table: no
        // value, patch or blackout left over from other tests.
        const std::lock_guard<std::recursive_mutex> guard (dmxLock);
        DmxHandler::GetInstance()->ClearPatches();
        DmxHandler::outputValues.fill (0);
        DmxHandler::blackoutValues.fill (-1);
        DmxHandler::SetGrandMaster (1.0f);
    }

    // Every channel at one item, no crossfade of its own.
    void addPresetWithEveryChannelAt (int item)
    {
        auto* preset = new CmPreset ("Item " + std::to_string (item));
        const float value = engine.universe->getChannelParam (0)->indexToValue (item);
        for (int n = 1; n <= DmxUniverse::numChannels; ++n)
            preset->addParam (std::to_string (n), value, 0, 255, -1);
        preset->addParam ("Crossfade", 0.0f, 0, 255, -1);
        preset->setXmlState ("<State><DmxUniverse/></State>");
        engine.root.addPreset (preset);
    }

    // Copies frames as the output thread does, as often as the lock allows, while
    // choosing holds; then checks that none mixed the two presets (unless they may) and
    // both were seen.
    void copyFramesWhile (const std::atomic<bool>& choosing, bool mayMix = false)
    {
        int numFrames = 0;
        int numMixed = 0;
        std::array<int, 2> numWhole {};
        DmxHandler::Frame frame {};
        DmxHandler::Frame firstMixed {};
        while (choosing)
        {
            {
                const std::lock_guard<std::recursive_mutex> guard (dmxLock);
                DmxHandler::GetInstance()->AssembleFrame (frame);
            }
            ++numFrames;
            std::this_thread::yield();
            const bool uniform = std::all_of (frame.begin() + 2, frame.end(), [&] (uint8_t b) { return b == frame[1]; });
            if (! uniform && numMixed++ == 0)
                firstMixed = frame;
            for (size_t p = 0; p < items.size(); ++p)
                if (uniform && frame[1] == items[p])
                    ++numWhole[p];
        }

        if (! mayMix)
        {
            EXPECT_EQ (numMixed, 0) << "of " << numFrames << " frames; the first: channel 1 " << (int) firstMixed[1]
                                    << ", channel 512 " << (int) firstMixed[512];
        }
        // Both presets were seen whole: the copies really ran beside the changes.
        EXPECT_GT (numWhole[0], 0);
        EXPECT_GT (numWhole[1], 0);
    }

#if defined(__SANITIZE_THREAD__)
    static constexpr int numChanges = 1000;  // the thread sanitizer runs each about fifty times slower
#else
    static constexpr int numChanges = 4000;
#endif

    // Built after the output thread was told to keep still.
    bool quiet = [] { keepOutputThreadQuiet(); return true; }();
    LightingEngine engine;
};
} // namespace

TEST_F (WholeFrameTest, NoFrameMixesTwoPresetsChosenInTurn)
{
    // The message thread: each change is a choice, the drain that applies it and the
    // timer that writes it.
    std::atomic<bool> choosing { true };
    std::thread messageThread ([&] {
        for (int k = 0; k < numChanges; ++k)
        {
            engine.root.selectPreset (k % 2, false);
            engine.root.idle();
            engine.universe->timerCallback();
        }
        choosing = false;
    });
    copyFramesWhile (choosing);
    messageThread.join();
    EXPECT_EQ (engine.root.getEnginePresets().getCurrentPreset(), engine.root.getPreset (1));
}

TEST_F (WholeFrameTest, NoFrameMixesTwoPresetsAppliedAtOnceOnAnotherThread)
{
    // The message thread's timer runs all along; a macro's thread applies the presets
    // in turn, each once the timer has passed twice since the last.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    // Under a sanitizer one application, beside this test's timer and copier running
    // without pause, outlasts the 100 ms the timer waits for it (about 300 ms under the
    // address sanitizer, 5 ms in release): the run shows the threads free of races and
    // memory errors, not whole frames.
    constexpr int numApplications = 20;
    constexpr bool mayMix = true;
#else
    constexpr int numApplications = 500;
    constexpr bool mayMix = false;
#endif
    std::atomic<bool> choosing { true };
    std::atomic<int> passes { 0 };
    std::thread messageThread ([&] {
        while (choosing)
        {
            engine.universe->timerCallback();
            ++passes;
        }
    });
    std::thread macroThread ([&] {
        for (int k = 0; k < numApplications; ++k)
        {
            engine.root.applyPreset (engine.root.getPreset (k % 2));
            const int after = passes.load();
            while (passes.load() < after + 2)
                std::this_thread::yield();
        }
        choosing = false;
    });
    copyFramesWhile (choosing, mayMix);
    macroThread.join();
    messageThread.join();
}

} // namespace velta::test
