/*
 * Tests the wiring between pins of test modules. An output pin's push hands the block to every
 * connected input and parameter. It returns the smallest non-negative result from the inputs, or
 * -1 when none gives one. An input has a single source, and its owning module records connect,
 * disconnect and silent events in order. Further cases cover the latency probe, which passes each
 * input once, and the dropping of a block that re-enters an input whose handler is running. They
 * also cover how silence spreads down the graph and how a stereo output pushes to a stereo sink.
 */
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <array>

using namespace velta;
using velta::test::TestModule;
using velta::test::TestRoot;

namespace
{
// A ramp of 0.00, 0.01 … 0.63, so each sample differs; for example block[10] is 0.1, which the
// modulation buffer is checked against.
const std::array<float, 64> block = [] {
    std::array<float, 64> b {};
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = 0.01f * static_cast<float> (i);
    return b;
}();
} // namespace

TEST (OutputPinM, PushWithNothingConnectedReturnsMinusOne)
{
    TestRoot root;
    TestModule source (&root);
    EXPECT_EQ (source.output->push (block.data(), 64, 0, false), -1);
}

TEST (OutputPinM, PushReturnsTheSmallestResultAndSkipsMinusOne)
{
    struct Case { int first, second, expected; };
    // Traces: {5, -1} gives 5 because -1 is skipped; {7, 3} gives the smaller, 3; two -1 give -1;
    // {0, 9} gives 0, so zero counts as a real result.
    const Case cases[] = { { 5, -1, 5 }, { 7, 3, 3 }, { -1, -1, -1 }, { 0, 9, 0 } };

    for (const auto& c : cases)
    {
        // A fresh root and fresh modules for each case, so connections from the previous case do
        // not carry over.
        TestRoot root;
        TestModule source (&root), a (&root, "A"), b (&root, "B");
        a.fixedResult = c.first;
        b.fixedResult = c.second;
        source.output->connect (a.input);
        source.output->connect (b.input);

        EXPECT_EQ (source.output->push (block.data(), 64, 0, false), c.expected) << c.first << " " << c.second;
        // Both inputs receive the block whatever their results are; the minimum is taken only
        // after every input has been pushed to.
        EXPECT_EQ (a.blocksReceived, 1);
        EXPECT_EQ (b.blocksReceived, 1);
    }
}

TEST (OutputPinM, ParametersTakePartWithLatencyZeroAndAddNone)
{
    TestRoot root;
    TestModule source (&root), target (&root);
    auto* param = new ADspParam (&target, "Gain", 0, 1, 0.5f);
    target.addParam (param);

    source.output->connectParam (param);
    // With only a parameter connected the result stays -1, yet the parameter becomes modulated and
    // its buffer holds the pushed samples.
    EXPECT_EQ (source.output->push (block.data(), 64, 17, false), -1); // only a parameter: still -1
    EXPECT_TRUE (param->isModulated());
    EXPECT_FLOAT_EQ (param->getModulationBuffer()[10], block[10]);

    // Connected beside a plain input, the push result is the input's alone.
    source.output->connect (target.input);
    target.fixedResult = 4;
    EXPECT_EQ (source.output->push (block.data(), 64, 17, false), 4);
}

TEST (InputPinM, ConnectingElsewhereLeavesTheFirstSourceAndTellsTheOwnerInOrder)
{
    TestRoot root;
    TestModule first (&root), second (&root), target (&root);

    first.output->connect (target.input);
    second.output->connect (target.input);

    // Connecting the same input to the second output detaches it from the first, whose input list
    // is left empty.
    EXPECT_TRUE (first.output->getInputs().empty());
    ASSERT_EQ (second.output->getInputs().size(), 1u);
    EXPECT_EQ (target.input->getSource(), second.output);
    // The owner first hears of the new connection, then of the old one being dropped, and then of
    // the new one again.
    EXPECT_EQ (target.events, (std::vector<std::string> { "connected In", "disconnected In", "connected In" }));

    target.input->disconnect();
    // A second disconnect finds no source and records no fourth event; the count stays at 4 from
    // the three above plus one.
    target.input->disconnect(); // unconnected: nothing
    EXPECT_EQ (target.events.size(), 4u);
    EXPECT_TRUE (second.output->getInputs().empty());
}

TEST (InputPinM, ReconnectingToTheSameOutputKeepsOneEntryAtTheEnd)
{
    TestRoot root;
    TestModule source (&root), a (&root, "A"), b (&root, "B");
    source.output->connect (a.input);
    source.output->connect (b.input);

    // Reconnecting an input that is already connected does not add a duplicate entry; it moves the
    // input to the end of the list, so a ends up behind b.
    for (int i = 0; i < 5; ++i)
        source.output->connect (a.input);

    EXPECT_EQ (source.output->getInputs(), (std::vector<InputPinM*> { b.input, a.input }));
}

TEST (ADspParam, ConnectingDoesNotTellTheModuleButDisconnectingDoes)
{
    TestRoot root;
    TestModule source (&root), target (&root);
    auto* param = new ADspParam (&target, "Gain", 0, 1, 0.25f);
    target.addParam (param);

    // connectParam records no event on the owner. Before any push, the modulation buffer holds the
    // value the parameter was created with (0.25) all the way to index 63.
    source.output->connectParam (param);
    EXPECT_TRUE (target.events.empty());
    EXPECT_FLOAT_EQ (param->getModulationBuffer()[63], 0.25f);

    // Disconnecting from the parameter side records "disconnected Gain" and also removes the
    // parameter from the output's list. The buffer then reads 1.0.
    param->disconnect();
    EXPECT_EQ (target.events, (std::vector<std::string> { "disconnected Gain" }));
    EXPECT_TRUE (source.output->getParams().empty());
    EXPECT_FALSE (param->isModulated());
    EXPECT_FLOAT_EQ (param->getModulationBuffer()[0], 1.0f);
}

TEST (OutputPinM, LatencyProbeReturnsTheShortestPathDelayAndPassesEachInputOnce)
{
    // in -> a(2) -> out
    //    -> b(5) -> a     (a second arrival at a returns -1)
    TestRoot root;
    TestModule in (&root, "In"), a (&root, "A", 2), b (&root, "B", 5), out (&root, "Out");
    // A second input on a, so b's path reaches a again through a different pin.
    auto* aSecondInput = new InputPinM (&a, "In2", MonoInputHandler::bind<&TestModule::handleInput> (&a));
    a.addInputPinM (aSecondInput);

    in.output->connect (a.input);
    in.output->connect (b.input);
    b.output->connect (aSecondInput);
    a.output->connect (out.input);

    // Each module's probe state is reset before the probe push, so the probe starts fresh on all
    // four modules.
    for (auto* m : { &in, &a, &b, &out })
        m->resetLatencyProbe();

    // Traced result: in reaches a, a adds its latency of 2, and out records 2 and 0 samples. b's
    // path arrives at a second time and returns -1, so b yields -1. The smallest non-negative
    // result at in is therefore 2.
    EXPECT_EQ (in.output->push (nullptr, 0, 0, false), 2);
    EXPECT_EQ (out.lastLatency, 2);
    EXPECT_EQ (out.lastNumSamples, 0);
}

TEST (OutputPinM, BlockArrivingAtAnInputWhoseHandlerRunsIsDropped)
{
    // a -> b -> a: a wiring cycle must not recurse until the stack overflows.
    TestRoot root;
    TestModule a (&root, "A"), b (&root, "B");
    a.output->connect (b.input);
    b.output->connect (a.input);

    // a's handler pushes to b, and b pushes back into a's input while a's handler is still
    // running. That block is dropped with -1, so each module counts exactly one block and -1 comes
    // back up the chain.
    EXPECT_EQ (a.input->receive (block.data(), 64), -1);
    EXPECT_EQ (a.blocksReceived, 1);
    EXPECT_EQ (b.blocksReceived, 1);
}

TEST (OutputPinM, SilencePropagatesThroughModulesToParameters)
{
    TestRoot root;
    TestModule source (&root), middle (&root, "M"), end (&root, "E");
    auto* param = new ADspParam (&end, "Gain", 0, 1, 0);
    end.addParam (param);
    source.output->connect (middle.input);
    middle.output->connect (end.input);
    middle.output->connectParam (param);

    // Silence set on the source reaches middle's input, then end's input and the parameter through
    // middle's output. end records "silent In" and "silent Gain" after its earlier connection
    // event; connectParam added no event.
    source.output->setSilent (true);
    EXPECT_TRUE (middle.input->isSilent());
    EXPECT_TRUE (end.input->isSilent());
    EXPECT_TRUE (param->isSilent());
    EXPECT_EQ (end.events, (std::vector<std::string> { "connected In", "silent In", "silent Gain" }));
}

TEST (OutputPinS, PushesStereoBlocksAndReturnsMinusOneWhenEmpty)
{
    struct StereoSink : ADspModule
    {
        explicit StereoSink (ADspModule* p) : ADspModule (1, "S", 44100, p, 1, 1)
        {
            addInputPinS (new InputPinS (this, "In", StereoInputHandler::bind<&StereoSink::handle> (this)));
        }
        // Returns latency plus sample count, so one sample pushed with latency 3 gives 4. It
        // stores the sum of the first left and right samples (1 + 2 = 3), and a null channel
        // counts as 0.
        int handle (const float* l, const float* r, int n, int latency, bool)
        {
            sum = (l != nullptr ? l[0] : 0.0f) + (r != nullptr ? r[0] : 0.0f);
            return latency + n;
        }
        float sum = 0;
    };

    TestRoot root;
    StereoSink sink (&root);
    OutputPinS output (&root, "Out");
    const float left[1] = { 1.0f }, right[1] = { 2.0f };

    // No input is connected yet, so the stereo push also yields -1.
    EXPECT_EQ (output.push (left, right, 1, 3, false), -1);
    output.connect (sink.getFirstInputPinS());
    EXPECT_EQ (output.push (left, right, 1, 3, false), 4);
    EXPECT_FLOAT_EQ (sink.sum, 3.0f);

    // Disconnecting from the input side also leaves the output with no connection.
    sink.getFirstInputPinS()->disconnect();
    EXPECT_FALSE (output.isConnected());
}
