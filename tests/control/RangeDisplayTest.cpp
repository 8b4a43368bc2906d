/*
 * Checks the range display module with type id 162: its factory shape, how its Value parameter
 * turns values into text for each unit and display range, and how typed text is read back. It also
 * checks when a change is sent on the "out" pin. DisplayRig wires that pin to a ThreadRecorder and
 * calls process() itself to act as the next audio block. A change made on the test thread is
 * queued as one block for that call, a change made during audio work is sent at once, and under a
 * running engine every block arrives on the audio thread. The recorder's mutex lets these threads
 * share the block list.
 */
#include "modules/control/RangeDisplay.h"

#include "engine/graph/AudioContext.h"
#include "support/ModuleShape.h"
#include "ControlTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <mutex>
#include <thread>
#include <typeindex>
#include <vector>

using namespace velta;

namespace
{
    // nextBlock() processes 64 samples, and every send the tests accept, including those under the
    // running engine, is 64 equal samples.
    constexpr int blockSize = 64;
    // Every range parameter and Value spans ±FLT_MAX.
    constexpr float largest = std::numeric_limits<float>::max();

    // Records every block reaching its "In" and the thread each arrived on.
    class ThreadRecorder : public ADspModule
    {
    public:
        // "In" is bound to handle, so each block pushed into the pin runs handle on the thread
        // that pushed it.
        explicit ThreadRecorder (ADspModule* parentModule) : ADspModule (9992, "Recorder", 44100.0, parentModule, 0, 1)
        {
            in = new InputPinM (this, "In", MonoInputHandler::bind<&ThreadRecorder::handle> (this));
            addInputPinM (in);
        }

        // The thread id is stored with each block, so the last test can check that every block
        // came from the audio thread.
        struct Block
        {
            std::vector<float> samples;
            std::thread::id thread;
        };

        // Returns a copy taken under the lock, so the test thread can read while the audio thread
        // is still appending.
        std::vector<Block> taken()
        {
            const std::lock_guard<std::mutex> guard (lock);
            return blocks;
        }

        InputPinM* in = nullptr;

    private:
        // Copies the n samples and returns the latency unchanged.
        int handle (const float* s, int n, int latency, bool)
        {
            const std::lock_guard<std::mutex> guard (lock);
            blocks.push_back ({ std::vector<float> (s, s + n), std::this_thread::get_id() });
            return latency;
        }

        // Guards blocks between handle, which may run on any thread, and taken.
        std::mutex lock;
        std::vector<Block> blocks;
    };

    struct DisplayRig
    {
        DisplayRig() : root (velta::test::makeRoot())
        {
            display = velta::test::addModule<RangeDisplay> (*root, 162);
            recorder = static_cast<ThreadRecorder*> (root->addModule (std::make_unique<ThreadRecorder> (root.get())));
            display->getOutPin()->connect (recorder->in);
        }

        // Sets the parameters as the editor would (no smoothing ramps: the engine is idle).
        void set (int units, float displayMin, float displayMax, float outMin, float outMax)
        {
            display->getUnitsParam()->setIndex (units);
            display->getDisplayMinParam()->setValue (displayMin);
            display->getDisplayMaxParam()->setValue (displayMax);
            display->getOutMinParam()->setValue (outMin);
            display->getOutMaxParam()->setValue (outMax);
            // The refresh is what applies the new settings to Value. Until it runs, Value keeps
            // its old maximum and display range, as the send test shows.
            display->connectionsChanged();
        }

        std::string text (float x) const { return display->getValueParam()->valueToText (x); }

        // The sends left for the audio thread, as its next block makes them.
        std::vector<float> nextBlock()
        {
            // Counts the blocks before processing. If process() sends nothing, the result is
            // empty; otherwise exactly one new block is expected.
            const size_t before = recorder->taken().size();
            display->process (blockSize);
            const auto blocks = recorder->taken();
            if (blocks.size() == before)
                return {};
            EXPECT_EQ (blocks.size(), before + 1);
            return blocks.back().samples;
        }

        std::unique_ptr<CompoundModule> root;
        RangeDisplay* display = nullptr;
        ThreadRecorder* recorder = nullptr;
    };

    std::vector<float> block (float value) { return std::vector<float> (blockSize, value); }
} // namespace

TEST (RangeDisplay, FactoryBuildsTheModuleWithOutAndItsSixParameters)
{
    auto root = velta::test::makeRoot();
    // Type 162 has a help key of "nohelp", a single output "out", and six parameters in this
    // order.
    const velta::test::ModuleShape row { 162, "Range Display", velta::test::isClass<RangeDisplay>(), "nohelp", {}, { "out" }, {}, {},
                                         { "Units", "Disp Min", "Disp Max", "Out Min", "Out Max", "Value" }, true, true };
    velta::test::expectModuleShape (*root, row);

    // The three type indexes check each parameter's actual class: only Units is a choice and only
    // Value is a RangeDisplayParam.
    const std::type_index plain (typeid (ADspParam)), choice (typeid (EnumParam)), value (typeid (RangeDisplayParam));
    // Disp Max starts at 1 and Out Max at 100, so before any change Value maps 0..100 onto a
    // display of 0..1.
    const velta::test::ParamShape params[] = {
        { 162, "Units", choice, 0, 1, 0, false, nullptr },
        { 162, "Disp Min", plain, -largest, largest, 0, true, nullptr },
        { 162, "Disp Max", plain, -largest, largest, 1, true, nullptr },
        { 162, "Out Min", plain, -largest, largest, 0, true, nullptr },
        { 162, "Out Max", plain, -largest, largest, 100, true, nullptr },
        { 162, "Value", value, -largest, largest, 0, true, nullptr },
    };
    for (const auto& p : params)
        velta::test::expectParamShape (*root, p);

    DisplayRig rig;
    auto* valueParam = rig.display->getValueParam();
    // Before any refresh, Value shows percent over a display of 0..1.
    EXPECT_EQ (valueParam->getUnits(), RangeDisplayParam::percentUnits);
    EXPECT_EQ (valueParam->getDisplayMin(), 0.0f);
    EXPECT_EQ (valueParam->getDisplayMax(), 1.0f);
    // Case.units and set() use these item indexes: 0 is Float and 5 is Hertz.
    EXPECT_EQ (rig.display->getUnitsParam()->getItems(), (velta::test::Names { "Float", "Int", "Time", "Decibels", "Percent", "Hertz" }));
}

TEST (RangeDisplay, TextsShowTheValueInTheDisplayRangeAndUnit)
{
    struct Case
    {
        int units;
        float displayMin, displayMax, outMin, outMax;
        float value;
        const char* text;
    };
    // The value is mapped from the out range onto the display range, then formatted. For example,
    // Time with display 0..20000 gives 0.02 → 400 ms and 0.5 → 10000 ms, which shows as "10.0s".
    // Decibels with display -60..0 gives 0.5 → -30. Hertz at 9998.5 is below 9999, so it keeps two
    // decimals and rounds to "10.00 kHz".
    const Case cases[] = {
        // Float: three decimals below 1, two below 10, then one.
        { 0, 0, 1, 0, 100, 0.0f, "0.000" },
        { 0, 0, 1, 0, 100, 50.0f, "0.500" },
        { 0, 0, 1, 0, 100, 100.0f, "1.00" },
        { 0, 0, 100, 0, 1, 0.5f, "50.0" },
        // Int: truncated toward zero.
        { 1, 0, 1, 0, 1, -2.7f, "-2" },
        { 1, 0, 1, 0, 1, 2.7f, "2" },
        // Time: milliseconds, then seconds with two decimals below 10 s, then one.
        { 2, 0, 20000, 0, 1, 0.02f, "400ms" },
        { 2, 0, 20000, 0, 1, 0.5f, "10.0s" },
        { 2, 0, 20000, 0, 1, 0.25f, "5.00s" },
        { 2, 0, 1, 0, 1, 999.9f, "999ms" },
        // Decibels.
        { 3, -60, 0, 0, 1, 0.5f, "-30.0 dB" },
        // Percent ignores the display range.
        { 4, 7, 9, 0, 100, 25.0f, "25%" },
        // Hertz: whole hertz, then kilohertz with two decimals below 9999 Hz, then one.
        { 5, 20, 20000, 0, 1, 0.0f, "20 Hz" },
        { 5, 0, 1, 0, 1, 9998.5f, "10.00 kHz" },
        { 5, 0, 1, 0, 1, 9999.0f, "10.0 kHz" },
        { 5, 0, 1, 0, 1, 1500.0f, "1.50 kHz" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        // A fresh rig for each case keeps earlier settings from carrying over.
        DisplayRig rig;
        rig.set (c.units, c.displayMin, c.displayMax, c.outMin, c.outMax);
        EXPECT_EQ (rig.text (c.value), c.text);
    }

    DisplayRig rig;
    // Units 9 is none of the six items, so the text is "---".
    rig.display->getValueParam()->setUnits (9);
    EXPECT_EQ (rig.text (0.5f), "---");
}

TEST (RangeDisplay, TypedTextsAreReadInTheUnitsBase)
{
    DisplayRig rig;
    auto* value = rig.display->getValueParam();

    // With Time over 0..20000, the number is read in milliseconds whatever its suffix: 400 / 20000
    // = 0.02. Text that does not parse gives 0.
    rig.set (2, 0, 20000, 0, 1);
    EXPECT_FLOAT_EQ (value->textToValue ("1.5s"), 1.5f / 20000.0f);   // the value that shows 1.5 ms
    EXPECT_FLOAT_EQ (value->textToValue ("400ms"), 0.02f);
    EXPECT_EQ (value->textToValue ("abc"), 0.0f);

    // 25% of the 0..200 out range gives 50.
    rig.set (4, 0, 1, 0, 200);
    EXPECT_FLOAT_EQ (value->textToValue ("25%"), 50.0f);

    // 7 on a display of 0..10 is 0.7 of the out range 0..100, giving 70.
    rig.set (1, 0, 10, 0, 100);
    EXPECT_FLOAT_EQ (value->textToValue ("7.9"), 70.0f);   // "%d" reads 7

    // (10020 - 20) / (20020 - 20) = 0.5.
    rig.set (5, 20, 20020, 0, 1);
    EXPECT_FLOAT_EQ (value->textToValue ("10020 Hz"), 0.5f);

    // Equal display bounds: no number names a value, and the value stays.
    rig.set (0, 5, 5, 0, 100);
    // With both display bounds at 5, parsing returns the current value, 30, and setting text
    // leaves it unchanged.
    value->setValue (30.0f);
    EXPECT_EQ (value->textToValue ("5"), 30.0f);
    value->setValueText ("7");
    EXPECT_EQ (value->getValue(), 30.0f);
    // Every value displays as the bound 5, shown with Float's two decimals because 5 is below 10.
    EXPECT_EQ (rig.text (30.0f), "5.00");

    value->setUnits (9);
    // Unknown units read any text as 0.
    EXPECT_EQ (value->textToValue ("12"), 0.0f);
}

TEST (RangeDisplay, EachChangeSendsOneBlockOfTheValueOnTheNextAudioBlock)
{
    DisplayRig rig;

    // Before any refresh and any change of "Value", a send carries -1.
    rig.display->getDisplayMinParam()->setValue (0.5f);
    // A change on the test thread queues a send instead of sending it.
    EXPECT_TRUE (rig.recorder->taken().empty());   // nothing from this thread
    // No refresh has run yet, so the queued block carries -1.
    EXPECT_EQ (rig.nextBlock(), block (-1.0f));
    // A second process() with no change in between sends nothing.
    EXPECT_TRUE (rig.nextBlock().empty());         // one block per change

    // The first refresh applies everything and sends the value.
    rig.display->connectionsChanged();
    // After the refresh, Value's maximum follows Out Max (100) and its display minimum picks up
    // the earlier 0.5.
    EXPECT_EQ (rig.display->getValueParam()->getMax(), 100.0f);
    EXPECT_EQ (rig.display->getValueParam()->getDisplayMin(), 0.5f);
    EXPECT_EQ (rig.nextBlock(), block (0.0f));

    rig.display->getValueParam()->setValue (42.0f);
    EXPECT_EQ (rig.nextBlock(), block (42.0f));

    // Another parameter sends the last value again, unchanged.
    rig.display->getDisplayMaxParam()->setValue (3.0f);
    EXPECT_EQ (rig.nextBlock(), block (42.0f));

    // A narrower range moves the value, and the module sends the new one.
    rig.display->getOutMaxParam()->setValue (10.0f);
    // Out Max 10 pulls the value down from 42 to 10.
    EXPECT_EQ (rig.display->getValueParam()->getValue(), 10.0f);
    EXPECT_EQ (rig.nextBlock(), block (10.0f));
}

TEST (RangeDisplay, ChangesInsideTheAudioWorkAreSentAtOnce)
{
    // Declared before the rig, so it is destroyed after the module it feeds.
    OutputPinM source (nullptr, "Source");   // outlives the module it feeds
    DisplayRig rig;
    rig.display->connectionsChanged();
    rig.nextBlock();

    // A modulation signal on "Value" notifies on the audio thread, during the push.
    source.connectParam (rig.display->getValueParam());
    // Within this scope, the push counts as audio work, so the change it causes is sent during the
    // push instead of being queued.
    const AudioContext::Scope audio;
    const auto modulation = block (37.0f);
    source.push (modulation.data(), blockSize, 0, false);

    const auto blocks = rig.recorder->taken();
    // One block comes from the nextBlock() call above, and the second is the one sent during the
    // push.
    ASSERT_EQ (blocks.size(), 2u);
    EXPECT_EQ (blocks.back().samples, block (37.0f));
    // Nothing was left queued for the next block.
    EXPECT_TRUE (rig.nextBlock().empty());
}

TEST (RangeDisplay, OnlyTheAudioThreadPushesWhileTheEditorChangesTheValue)
{
    velta::test::StereoEngine engine;
    auto* display = velta::test::addModule<RangeDisplay> (*engine.root, 162);
    auto* recorder = static_cast<ThreadRecorder*> (engine.root->addModule (std::make_unique<ThreadRecorder> (engine.root.get())));
    display->getOutPin()->connect (recorder->in);
    // With smoothing off, each setValue lands at once, so the final block carries exactly the last
    // value.
    display->getValueParam()->setSmoothing (false);
    engine.start();

    std::atomic<bool> done { false };
    // Runs the engine until done is set, then makes one more run so the last change gets sent.
    std::thread audio ([&] {
        const std::vector<float> silence (512, 0.0f);
        while (! done.load())
            engine.run (silence, silence);
        engine.run (silence, silence);
    });
    const auto audioThread = audio.get_id();

    // Two hundred changes to Value and Disp Min, all made from the test thread while the engine
    // runs.
    for (int i = 1; i <= 200; ++i)
    {
        display->getValueParam()->setValue (static_cast<float> (i % 100));
        display->getDisplayMinParam()->setValue (static_cast<float> (i));
        std::this_thread::yield();
    }
    done = true;
    audio.join();

    const auto blocks = recorder->taken();
    ASSERT_FALSE (blocks.empty());
    for (const auto& b : blocks)
    {
        EXPECT_EQ (b.thread, audioThread);
        ASSERT_EQ (b.samples.size(), static_cast<size_t> (blockSize));
        // Each block is one value repeated, with no mix of old and new values.
        EXPECT_EQ (b.samples, block (b.samples.front()));
    }
    // The last value set is 200 % 100 = 0.
    EXPECT_EQ (blocks.back().samples.front(), 0.0f);   // 200 % 100, sent after the last change
}
