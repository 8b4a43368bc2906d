// The arithmetic of the strip controls: curves, frame centres, drags, item steps.

#include "editor/ControlMaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace velta::controlmaths;

// Checks the plain arithmetic behind the strip controls with tables: each case array lists the
// inputs and the expected result, and a loop compares them within a tolerance, printing the inputs
// on failure. Curve 1 maps a value to a position by cube root and curve 2 by cube, with
// invertCurve going back. frameCentre snaps a value to the middle of its frame, dragStep moves a
// value by pixels through a curve and clamps it, and stepItem wraps an index.
TEST (ControlMaths, CurvesMapValueAndPositionBothWaysAndNeverTakeALogOfZero)
{
    const struct
    {
        float value;
        int curve;
        float position;
    } cases[] = {
        { 0.125f, 1, 0.5f },   // cube root
        { 0.5f, 2, 0.125f },   // cube
        { 0.3f, 0, 0.3f },     // linear
        { 0.3f, 7, 0.3f },     // any other number is linear
        { 0.0f, 1, 0.0f },
        { -0.5f, 1, 0.0f },    // nothing below 0 under the cube root
        { 1.0f, 1, 1.0f },
        { 1.0f, 2, 1.0f },
    };
    for (const auto& c : cases)
    {
        EXPECT_NEAR (applyCurve (c.value, c.curve), c.position, 1e-6f) << c.value << " curve " << c.curve;
        // Negative values clamp to position 0, which inverts to 0 rather than the original value,
        // so only values from 0 up are round-tripped.
        if (c.value >= 0.0f)
        {
            EXPECT_NEAR (invertCurve (c.position, c.curve), c.value, 1e-6f) << c.position << " curve " << c.curve;
        }
    }
    // Position 0 under the cube must come back as a number rather than NaN, and a negative
    // position is clamped to exactly 0.
    EXPECT_FALSE (std::isnan (invertCurve (0.0f, 2)));
    EXPECT_EQ (invertCurve (-1.0f, 2), 0.0f);
}

TEST (ControlMaths, FrameCentreMovesAValueToTheMiddleOfItsFrame)
{
    const struct
    {
        float v;
        int frames;
        float centre;
    } cases[] = {
        { 0.0f, 2, 0.25f },
        { 0.4f, 2, 0.25f },
        { 0.5f, 2, 0.75f },
        { 1.0f, 2, 0.75f },      // 1.25 exceeds 1: one frame less
        { 0.0f, 1, 0.5f },
        { 1.0f, 1, 0.5f },
        { 0.5f, 91, 45.5f / 91.0f },
        { 0.7f, 0, 0.7f },       // no frames: unchanged
    };
    // For example, 0.5 of 91 frames falls in frame 45, whose centre is 45.5 / 91. A value of 1.0
    // of 2 frames would centre at 1.25, so the last frame's 0.75 is used instead.
    for (const auto& c : cases)
        EXPECT_NEAR (frameCentre (c.v, c.frames), c.centre, 1e-5f) << c.v << " of " << c.frames;
}

TEST (ControlMaths, ADragOf150PixelsMovesHalfTheRangeAndAFifthWithShift)
{
    // Sensitivity is the reciprocal of dragSpan, and the table expects 150 pixels to move half the
    // range, and 0.1, a fifth of that, with Shift.
    constexpr float sensitivity = 1.0f / dragSpan;
    const struct
    {
        float from;
        float pixels;
        bool shift;
        int curve;
        float to;
    } cases[] = {
        { 0.0f, 150.0f, false, 0, 0.5f },
        { 0.0f, 150.0f, true, 0, 0.1f },
        { 0.5f, 300.0f, false, 0, 1.0f },      // stops at the top
        { 0.5f, -400.0f, false, 0, 0.0f },     // and at the bottom
        { 0.125f, 30.0f, false, 1, 0.216f },   // shown at 0.5, moved to 0.6, stored as its cube
        { 0.0f, 0.0f, false, 1, 0.0f },
        { 0.0f, 0.0f, false, 2, 0.0f },
    };
    // Bounds 0 and 1 are passed on every call, which is why the 300 and -400 pixel drags end at
    // exactly 1 and 0.
    for (const auto& c : cases)
        EXPECT_NEAR (dragStep (c.from, c.pixels, sensitivity, c.shift, c.curve, 0.0f, 1.0f), c.to, 1e-5f)
            << c.from << " + " << c.pixels << (c.shift ? " shift" : "") << " curve " << c.curve;
}

TEST (ControlMaths, ItemStepsWrapAtBothEnds)
{
    const struct
    {
        int index, items;
        bool backwards;
        int next;
    } cases[] = {
        { 0, 3, false, 1 }, { 2, 3, false, 0 }, { 2, 3, true, 1 }, { 0, 3, true, 2 }, { 0, 1, false, 0 }, { 0, 0, false, 0 },
    };
    // Forward from the last item goes to 0 and backwards from 0 goes to the last. A single item
    // stays at 0, and an empty list gives 0.
    for (const auto& c : cases)
        EXPECT_EQ (stepItem (c.index, c.items, c.backwards), c.next) << c.index << " of " << c.items;
}
