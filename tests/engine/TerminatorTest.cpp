/*
 * Tests DestBus, which copies mono or stereo blocks into the buffers given by setBuffers up to a
 * window length, and Terminator and TerminatorS, which pass blocks from their in pin to their out
 * pin. Input handlers take samples, a count, a latency and a flag, and the tests check both what
 * is written and what the handler returns. Blocks of counting samples show where each copied value
 * came from.
 */
#include "engine/graph/Terminator.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

using namespace velta;

namespace
{
    // Fills n samples counting up by one from first; for example, block (3, 1000) is 1000, 1001,
    // 1002.
    std::vector<float> block (int n, float first)
    {
        std::vector<float> samples (static_cast<size_t> (n));
        std::iota (samples.begin(), samples.end(), first);
        return samples;
    }
} // namespace

// A 100-sample window takes the first block whole at 0..63 and the second block's first 36 samples
// (1000..1035) at 64..99. The position then stays at 99, so the third block's first sample, 5000,
// lands on index 99 while index 98 keeps 1034.
TEST (DestBus, CopiesUpToTheEndOfItsWindowAndStaysOnTheLastIndex)
{
    DestBus bus ("", 0.0);
    std::vector<float> left (100, -1.0f);
    bus.setBuffers (left.data(), nullptr, 100);

    const auto first = block (64, 0.0f), second = block (64, 1000.0f), third = block (64, 5000.0f);
    EXPECT_EQ (bus.getLeftInput()->receive (first.data(), 64), 0);
    bus.getLeftInput()->receive (second.data(), 64);
    EXPECT_EQ (bus.getLeftPosition(), 99);
    EXPECT_EQ (left[63], 63.0f);
    EXPECT_EQ (left[64], 1000.0f);
    EXPECT_EQ (left[99], 1035.0f);

    bus.getLeftInput()->receive (third.data(), 64);
    EXPECT_EQ (left[99], 5000.0f);
    EXPECT_EQ (left[98], 1034.0f);
}

TEST (DestBus, DropsBlocksWithoutBuffersOrWindowAndReturnsTheLatency)
{
    DestBus bus ("", 0.0);
    const auto samples = block (64, 1.0f);

    // No buffers: dropped, the latency comes back.
    EXPECT_EQ (bus.getLeftInput()->getHandler() (samples.data(), 64, 17, false), 17);
    EXPECT_EQ (bus.getStereoInput()->getHandler() (samples.data(), samples.data(), 64, 9, false), 9);

    // A window of 0 writes nothing.
    std::vector<float> left (4, -1.0f);
    bus.setBuffers (left.data(), left.data(), 0);
    EXPECT_EQ (bus.getLeftInput()->getHandler() (samples.data(), 64, 3, false), 3);
    EXPECT_EQ (left, std::vector<float> (4, -1.0f));

    // The probe passes with its latency.
    bus.setBuffers (left.data(), nullptr, 4);
    EXPECT_EQ (bus.getLeftInput()->getHandler() (nullptr, 0, 23, false), 23);
    EXPECT_EQ (bus.getLeftPosition(), 0);
}

// Without a right buffer the stereo input writes only the left buffer. Once setBuffers adds a
// right buffer, the right block is copied too.
TEST (DestBus, StereoInputWithoutRightBufferWritesOnlyLeft)
{
    DestBus bus ("", 0.0);
    std::vector<float> left (64, 0.0f);
    const auto l = block (64, 1.0f), r = block (64, -100.0f);
    bus.setBuffers (left.data(), nullptr, 64);
    bus.getStereoInput()->receive (l.data(), r.data(), 64);
    EXPECT_EQ (left, l);

    std::vector<float> right (64, 0.0f);
    bus.setBuffers (left.data(), right.data(), 64);
    bus.getStereoInput()->receive (l.data(), r.data(), 64);
    EXPECT_EQ (right, r);
}

// The bus offers two mono inputs and one stereo input, with type id 0 and no parent.
TEST (DestBus, CarriesBothFormsInputs)
{
    DestBus bus ("", 0.0);
    ASSERT_EQ (bus.getMonoInputs().size(), 2u);
    EXPECT_EQ (bus.getMonoInputs()[0]->getName(), "In L");
    EXPECT_EQ (bus.getMonoInputs()[1]->getName(), "In R");
    ASSERT_EQ (bus.getStereoInputs().size(), 1u);
    EXPECT_EQ (bus.getStereoInputs()[0]->getName(), "In");
    EXPECT_EQ (bus.getTypeId(), 0);
    EXPECT_EQ (bus.getParent(), nullptr);
}

// The mono input terminator's out pin feeds the bus's left input, so its in-pin handler copies the
// block unchanged and returns the latency 5. The stereo output terminator's empty probe returns 0.
TEST (Terminator, PassesBlocksAndProbesUnchanged)
{
    Terminator input (25, "Audio In", 44100.0, true, nullptr);
    TerminatorS output (1, "Audio Out", 44100.0, false, nullptr);
    DestBus bus ("", 0.0);
    std::vector<float> left (64), right (64);
    bus.setBuffers (left.data(), right.data(), 64);
    input.getOutPin()->connect (bus.getLeftInput());
    output.getOutPin()->connect (bus.getStereoInput());

    const auto samples = block (64, 1.0f);
    EXPECT_EQ (input.getInPin()->getHandler() (samples.data(), 64, 5, false), 5);
    EXPECT_EQ (left, samples);
    EXPECT_EQ (output.getInPin()->receive (nullptr, nullptr, 0), 0);
}

// Both start as inputs when built with true. Setting the is-input parameter to 0.999 makes them
// outputs, so only exactly 1 counts as input.
TEST (Terminator, IsInputOnlyWhenTheParameterIsExactlyOne)
{
    Terminator mono (25, "Audio In", 44100.0, true, nullptr);
    TerminatorS stereo (0, "Audio In", 44100.0, true, nullptr);
    EXPECT_TRUE (mono.isInput());
    EXPECT_TRUE (stereo.isInput());

    mono.getIsInputParam()->setValue (0.999f);
    stereo.getIsInputParam()->setValue (0.999f);
    EXPECT_FALSE (mono.isInput());
    EXPECT_FALSE (stereo.isInput());
}
