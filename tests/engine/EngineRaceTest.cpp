// Two threads meeting in the engine: the message thread changes what the audio thread
// works on at the same moment. Run under the thread sanitizer as well.

#include "AlgorithmTestModules.h"
#include "EngineTestSupport.h"
#include "PresetMidiTestSupport.h"

#include "engine/graph/CompoundModule.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>

using namespace velta;
using velta::test::TestModule;
using velta::test::TestRoot;

namespace
{
using Clock = std::chrono::steady_clock;

// Plays the audio thread: ticks the root's parameter clock until stopped and counts ticks.
class ClockThread
{
public:
    explicit ClockThread (ParamClock& clockToTick)
        : clock (clockToTick), thread ([this] {
              while (! stop.load())
              {
                  clock.tick (64);
                  ticks.fetch_add (1);
              }
          })
    {
    }

    ~ClockThread()
    {
        stop = true;
        thread.join();
    }

    // Waits until the clock has ticked count more times; false after the deadline.
    bool waitForTicks (int count)
    {
        const auto target = ticks.load() + count;
        const auto deadline = Clock::now() + std::chrono::seconds (10);
        while (ticks.load() < target)
        {
            if (Clock::now() > deadline)
                return false;
            std::this_thread::yield();
        }
        return true;
    }

private:
    ParamClock& clock;
    std::atomic<bool> stop { false };
    std::atomic<long> ticks { 0 };
    std::thread thread;
};
} // namespace

TEST (SmoothingRace, AJumpDuringTheClocksStepAlwaysEndsAtItsTarget)
{
    // Slow ramps keep the clock stepping every parameter; each jump lands while a step
    // may be between reading the value and writing the next one. The step must not
    // write over the jump, or the parameter stays at a ramp value for good.
    TestRoot root;
    TestModule module (&root);
    constexpr int numParams = 32;
    std::vector<ADspParam*> params;
    for (int i = 0; i < numParams; ++i)
    {
        auto* p = new ADspParam (&module, "P" + std::to_string (i), 0.0f, 1000.0f, 0.0f, 0, 1);
        module.addParam (p);
        p->setSmoothing (true);
        p->setSmoothFactor (0.001f);
        params.push_back (p);
    }
    root.setActive (true);

    int stuck = 0;
    {
        ClockThread audio (root.clock);
        for (int round = 0; round < 200; ++round)
        {
            for (auto* p : params)
                p->setValue (round % 2 == 0 ? 1000.0f : 0.0f); // a long ramp starts

            ASSERT_TRUE (audio.waitForTicks (2));

            // Where the ramp stands: a jump (a tick moves the value by less than one
            // step at this factor; when the clock got further, the jump is a new ramp).
            for (auto* p : params)
                p->setValue (p->getStoredValue());

            ASSERT_TRUE (audio.waitForTicks (2));
            for (auto* p : params)
                if (p->isSmoothDone() && p->getStoredValue() != p->getTarget())
                    ++stuck;
        }
    }

    EXPECT_EQ (stuck, 0) << "jumps overwritten by a smoothing step";
}

TEST (PublishedListRace, ReadersSeeTheWholeListOrNoneWhileALoadRuns)
{
    // Two modules of 150 parameters, all published: a load empties the list, then
    // publishes all 300 at once; a reader on another thread never sees a part.
    const velta::test::ScopedAlgorithmTestModules testModules ({ { 3, velta::test::AlgorithmTestShape { 150, false, 0, 0, 0, 0 } } });
    std::string xml = "V|13\n<PLX4><ALGO name=\"VELTA\">";
    for (int m = 0; m < 2; ++m)
    {
        xml += "<MODULE id=\"3\" name=\"M" + std::to_string (m) + "\">";
        for (int i = 0; i < 150; ++i)
            xml += "<PARAM val=\"1\" min=\"0\" max=\"10\" visible=\"1\" name=\"M" + std::to_string (m) + " P" + std::to_string (i) + "\"/>";
        xml += "</MODULE>";
    }
    xml += "</ALGO></PLX4>";

    CompoundModule root (CompoundModule::typeIdCompound, "VELTA", 44100, nullptr, nullptr, true);
    std::atomic<bool> stop { false };
    std::set<size_t> sizesSeen;
    std::thread reader ([&] {
        while (! stop.load())
        {
            const auto published = root.getPublishedParams();
            sizesSeen.insert (published->size());
        }
    });

    std::string error;
    for (int load = 0; load < 20; ++load)
        ASSERT_TRUE (root.loadAlgorithmText (xml, "", error)) << error;

    stop = true;
    reader.join();
    EXPECT_EQ (root.getParams().size(), 300u);
    for (auto size : sizesSeen)
        EXPECT_TRUE (size == 0 || size == 300) << size << " parameters published half-way";
}

TEST (MidiListRace, PresetsChangingAssignmentsWhileTheAudioThreadDispatches)
{
    // The message thread applies presets that move every assignment back and forth while
    // the audio thread dispatches controllers to whatever is assigned at that moment.
    velta::test::TestEngine engine;
    std::vector<std::string> names;
    for (int i = 0; i < 64; ++i)
        names.push_back ("P" + std::to_string (i));
    auto& probe = engine.addProbe (names);

    CmPreset* assigned = engine.addPreset ("Assigned");
    CmPreset* none = engine.addPreset ("None");
    for (int i = 0; i < 64; ++i)
    {
        assigned->addParam (names[(size_t) i], 0.5f, 1, uint8_t (i), -1);
        none->addParam (names[(size_t) i], 0.5f, 255, 255, -1);
    }

    // The audio thread runs at most a few blocks ahead of the applications, as a host's
    // blocks leave the message thread time in between.
    std::atomic<bool> stop { false };
    std::atomic<int> applied { 0 };
    std::thread audio ([&] {
        std::vector<MidiEvent> block;
        for (int c = 0; c < 64; ++c)
            block.push_back (velta::test::cc (1, c, 127));
        for (int blocks = 0; ! stop.load();)
        {
            if (blocks >= 4 * (applied.load() + 1))
            {
                std::this_thread::yield();
                continue;
            }
            engine.root.handleMidi (block);
            ++blocks;
        }
    });

    for (int i = 0; i < 300; ++i)
    {
        engine.root.applyPreset (i % 2 == 0 ? assigned : none);
        ++applied;
    }

    stop = true;
    audio.join();
    EXPECT_TRUE (engine.root.getCcMappedParams().empty());
    engine.root.applyPreset (assigned);
    EXPECT_EQ (engine.root.getCcMappedParams().size(), 64u);
    engine.root.handleMidi ({ velta::test::cc (1, 5, 127) });
    EXPECT_FLOAT_EQ (probe.param (5)->getValue(), 1.0f);
}
