/*
 * Tests the user control modules, which send the value of their parameter as a constant signal
 * block on the clock's slow ticks. ControlRig builds an engine with one control whose output feeds
 * a RecordingSink, and sent runs the engine and collects the first sample of each block the sink
 * has received. The tests cover each control's factory shape and parameter, the number each type
 * sends (clamping, whole numbers, decibels as linear gain), saturation of modulated integers, and
 * one control driving another control's parameter.
 */
#include "modules/signal/UserControls.h"

#include "engine/model/ParamKinds.h"
#include "support/ModuleShape.h"
#include "SignalTestGraph.h"

#include <gtest/gtest.h>

#include <limits>
#include <typeindex>
#include <vector>

using namespace velta;
using velta::test::RecordingSink;
using velta::test::SignalGraph;

namespace
{
    // Samples per engine sub-block, also used as the host block size in feed.
    constexpr int blockSize = 64;
    // Slow observers run on sub-block 0 and then on every 16th sub-block.
    constexpr int blocksPerSlowTick = 16;

    // An engine with one user control whose "Out" feeds a recording sink.
    struct ControlRig : SignalGraph
    {
        explicit ControlRig (int typeId)
        {
            // Null when the id is not a ControlSource; EXPECT_NE records that as a failure.
            control = dynamic_cast<signal::ControlSource*> (root->addModule (typeId));
            EXPECT_NE (control, nullptr);
            sink = make<RecordingSink>();
            control->getOutPin()->connect (sink->mono);
        }

        // The first sample of every block sent so far.
        std::vector<float> sent (int numBlocks)
        {
            // feed runs the engine on from where it stopped, and sink->blocks accumulates across
            // calls, so the result covers every block since the rig was built.
            feed (numBlocks * blockSize);
            std::vector<float> firsts;
            for (const auto& block : sink->blocks)
                firsts.push_back (block.left.front());
            return firsts;
        }

        // The control's value parameter, which tests set and which a connection can modulate.
        ADspParam* param() const { return control->getValueParam(); }

        signal::ControlSource* control = nullptr;
        RecordingSink* sink = nullptr;
    };
} // namespace

TEST (UserControls, FactoryBuildsEachControlWithItsParameterAndOut)
{
    using velta::test::isClass;
    // Each control has no inputs, a single mono "Out" and a single value parameter.
    const velta::test::ModuleShape rows[] = {
        { 10002, "Control", isClass<UserControl>(), "nohelp", {}, { "Out" }, {}, {}, { "Val" }, true, true },
        { 10004, "Real Number", isClass<UserControlFloat>(), "UserControlFloat", {}, { "Out" }, {}, {}, { "Value" }, true, true },
        { 10005, "Integer Number", isClass<UserControlInt>(), "UserControlInt", {}, { "Out" }, {}, {}, { "Value" }, true, true },
        { 10006, "Decibel Number", isClass<UserControlDb>(), "nohelp", {}, { "Out" }, {}, {}, { "Value" }, true, true },
        { 9002, "Frequency Number", isClass<UserControlFrequency>(), "UserControlFrequency", {}, { "Out" }, {}, {}, { "Value" }, true, true },
    };

    SignalGraph graph;
    for (const auto& row : rows)
        velta::test::expectModuleShape (*graph.root, row);

    // Type identities used to check each parameter's concrete kind.
    const std::type_index plain (typeid (ADspParam)), integer (typeid (IntegerParam)), vol (typeid (VolParam)),
        freq (typeid (FreqParam));
    // Columns after the kind are the working minimum, maximum and default. For example, the plain
    // Control's default is 2, which the next test sees sent.
    const velta::test::ParamShape params[] = {
        { 10002, "Val", plain, -1000, 1000, 2, true, nullptr },
        { 10004, "Value", plain, 0, 20000, 0, true, "UserControlFloatA" },
        { 10005, "Value", integer, -2147483648.0f, 2147483648.0f, 0, true, "UserControlIntA" },
        { 10006, "Value", vol, -30, 30, 1, true, nullptr },
        { 9002, "Value", freq, 20, 20000, 200, true, "UserControlFrequency" },
    };
    for (const auto& p : params)
        velta::test::expectParamShape (*graph.root, p);

    // Built over the whole float range, then narrowed.
    auto control = DspModuleFactory::instance().create (graph.root.get(), 10002, 44100);
    // Control 10002 builds its parameter over the whole float range and then narrows it to the
    // ±1000 working range checked above.
    EXPECT_EQ (control->getParams().front()->getConstructedMax(), std::numeric_limits<float>::max());
    EXPECT_EQ (control->getParams().front()->getConstructedMin(), -std::numeric_limits<float>::max());
}

TEST (UserControls, EachControlSendsItsNumberAtTheClockTicks)
{
    struct Case { int typeId; float set; float sent; };
    // Decibel values are sent as linear gain, 10^(dB/20): 1 dB gives about 1.122, −30 dB about
    // 0.0316, and 0 dB gives 1. Frequency values below 20 are held at 20.
    const Case cases[] = {
        { 10002, 2.0f, 2.0f },          // a new Control sends its default
        { 10002, 5000.0f, 1000.0f },    // clamped to its working range
        { 10004, 123.5f, 123.5f },
        { 10005, 2.7f, 2.0f },          // whole numbers only
        { 10005, -2.7f, -2.0f },
        { 10006, 1.0f, 1.1220185f },    // the default, 1 dB
        { 10006, -30.0f, 0.0316228f },
        { 10006, 0.0f, 1.0f },
        { 9002, 5.0f, 20.0f },          // the constructed minimum holds
        { 9002, 440.0f, 440.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.typeId) + " " + std::to_string (c.set));
        // A fresh rig for each case, so every case starts at sub-block 0.
        ControlRig rig (c.typeId);
        // Set before the engine starts, so the first tick already sends the new value.
        rig.param()->setValue (c.set);

        // Nothing before the first tick; then a block on it and on every 16th sub-block.
        const auto firsts = rig.sent (2 * blocksPerSlowTick + 1);
        // The 33 sub-blocks fed are 0 to 32, and the slow ticks among them are 0, 16 and 32.
        ASSERT_EQ (firsts.size(), 3u);
        for (float x : firsts)
            EXPECT_NEAR (x, c.sent, 1e-6f * std::max (1.0f, std::abs (c.sent)));
        for (const auto& block : rig.sink->blocks)
        {
            EXPECT_EQ (block.left.size(), static_cast<size_t> (blockSize));
            // Every sample of the block equals its first.
            EXPECT_EQ (block.left, std::vector<float> (blockSize, block.left.front()));
            EXPECT_EQ (block.latency, 0);
            EXPECT_FALSE (block.silent);
        }
    }
}

// Calls the conversion directly: truncation toward zero, saturation to the 32-bit integer range,
// and NaN sent as 0.
TEST (UserControls, ModulatedIntegerIsSentWholeAndSaturated)
{
    ControlRig rig (10005);
    auto* control = static_cast<UserControlInt*> (rig.control);
    EXPECT_EQ (control->toSignal (-2.7f), -2.0f);
    EXPECT_EQ (control->toSignal (2.9999f), 2.0f);
    EXPECT_EQ (control->toSignal (3.0e9f), 2147483647.0f);
    EXPECT_EQ (control->toSignal (-3.0e9f), -2147483648.0f);
    EXPECT_EQ (control->toSignal (std::numeric_limits<float>::quiet_NaN()), 0.0f);
}

TEST (UserControls, AParameterDrivenByAControlGetsEachBlockAndKeepsItBetweenTicks)
{
    SignalGraph graph;
    auto* source = graph.add<UserControl> (10002);
    auto* driven = graph.add<UserControlFloat> (10004);
    auto* sink = graph.make<RecordingSink>();
    // The control's output drives the other control's value parameter, so that parameter becomes
    // modulated.
    source->getOutPin()->connect (driven->getValueParam());
    driven->getOutPin()->connect (sink->mono);
    source->getValueParam()->setValue (7.0f);

    // Five sub-blocks, of which only sub-block 0 is a slow tick of the source.
    graph.feed (5 * blockSize);

    // A modulated parameter moves its module to the every-block list of the clock, and
    // the control's block arrives before that module's tick in the same sub-block.
    EXPECT_EQ (driven->getValueParam()->getValue (0), 7.0f);
    // Sample 63 is the last of a sub-block, so the value holds across the whole block.
    EXPECT_EQ (driven->getValueParam()->getValue (63), 7.0f);
    // One block per sub-block, because the driven control now ticks on every block.
    ASSERT_EQ (sink->blocks.size(), 5u);
    for (const auto& block : sink->blocks)
        EXPECT_EQ (block.left, std::vector<float> (blockSize, 7.0f));

    // Smoothing is turned off so that 9 lands at once when the source next sends.
    source->getValueParam()->setSmoothing (false);
    source->getValueParam()->setValue (9.0f);
    // Sub-block 5 is no slow tick, so the source sends nothing new and the driven control repeats
    // 7.
    graph.feed (blockSize);
    EXPECT_EQ (sink->blocks.back().left.front(), 7.0f);   // until the control's next tick
    // Sixteen more blocks run from sub-block 6 to 21 and pass the tick at 16, which sends 9; the
    // last block, 21, carries it.
    graph.feed (blocksPerSlowTick * blockSize);
    EXPECT_EQ (sink->blocks.back().left.front(), 9.0f);
}
