/*
 * Tests of ADspParam owned by a TestModule under a TestRoot: clamping and notification on set,
 * forceValue, range changes, smoothing driven by the root clock's ticks, additive modulation from
 * a connected output, MIDI controller, NRPN and note input with the root's lists of mapped
 * parameters, flags, rounding and destruction. ParamFixture::make hands each new parameter to the
 * module, and a flags value of 1 gives a smoothable parameter counted by the root clock. The
 * second argument of setValue is the code sent to observers, which RecordingObserver collects in
 * order.
 */
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace velta;
using velta::test::RecordingObserver;
using velta::test::TestModule;
using velta::test::TestRoot;

namespace
{
// A root, a module under it and helpers to make parameters owned by that module.
struct ParamFixture : ::testing::Test
{
    TestRoot root;
    TestModule module { &root };

    ADspParam* make (float min, float max, float def, int flags = 0)
    {
        // Names come from the module's parameter count before the add, so parameters made one
        // after another are P0, P1 and so on.
        auto* p = new ADspParam (&module, "P" + std::to_string (module.getParams().size()), min, max, def, 0, flags);
        module.addParam (p);
        return p;
    }
};
} // namespace

TEST_F (ParamFixture, ClampsIntoTheRangeAlsoWithReversedBounds)
{
    struct Case { float min, max, in, stored; };
    // Reversed bounds clamp like ordered ones: with 10..0, 20 stores 10 and -3 stores 0; equal
    // bounds 2..2 store 2 whatever is set.
    const Case cases[] = {
        { 0, 10, 5, 5 }, { 0, 10, 20, 10 }, { 0, 10, -3, 0 },
        { 10, 0, 5, 5 }, { 10, 0, 20, 10 }, { 10, 0, -3, 0 },
        { 2, 2, 7, 2 }, { 2, 2, -7, 2 },
    };

    for (const auto& c : cases)
    {
        auto* p = make (c.min, c.max, c.min == 2 ? 0.0f : 1.0f);
        p->setValue (c.in, 1);
        EXPECT_FLOAT_EQ (p->getStoredValue(), c.stored) << c.min << ".." << c.max << " <- " << c.in;
        EXPECT_FLOAT_EQ (p->getValue (0), c.stored);
    }
}

TEST_F (ParamFixture, SameValueNeitherCountsNorNotifiesButForceValueDoes)
{
    auto* p = make (0, 1, 0.5f);
    RecordingObserver observer;
    p->addObserver (&observer);
    const int count = p->getChangeCount();

    p->setValue (0.5f, 1);
    EXPECT_EQ (p->getChangeCount(), count);
    EXPECT_TRUE (observer.codes.empty());

    p->forceValue (0.5f);
    EXPECT_EQ (observer.codes, (std::vector<int> { Notification::valueChanged }));
    EXPECT_FLOAT_EQ (p->getStoredValue(), 0.5f);

    // The code passed to setValue is the one observers receive, here generalChange instead of 1.
    p->setValue (0.7f, Notification::generalChange);
    EXPECT_EQ (observer.codes.back(), Notification::generalChange);
    p->removeObserver (&observer);
}

TEST_F (ParamFixture, ForceValueStoresTheClampedValueAndNotifiesOnceWhateverItsSize)
{
    struct Case { float max, start, forced, stored; };
    const Case cases[] = {
        { 10, 3, 11, 10 },              // clamped to one below the forced value
        { 1e9f, 0, 1e8f, 1e8f },        // x - 1 is x at this size
        { 1, 0.25f, 0.25f, 0.25f },
    };

    // In each case forceValue reports exactly once and raises the change count, even for 0.25
    // forced onto 0.25; for max 10, forcing 11 stores 10.
    for (const auto& c : cases)
    {
        auto* p = make (0, c.max, c.start);
        RecordingObserver observer;
        p->addObserver (&observer);
        const int count = p->getChangeCount();

        p->forceValue (c.forced);
        EXPECT_FLOAT_EQ (p->getStoredValue(), c.stored) << c.forced;
        EXPECT_EQ (observer.codes, (std::vector<int> { Notification::valueChanged })) << c.forced;
        EXPECT_GT (p->getChangeCount(), count);

        observer.codes.clear();
        // A NaN passed to forceValue leaves the value and sends nothing, as with setValue below.
        p->forceValue (std::numeric_limits<float>::quiet_NaN());
        EXPECT_FLOAT_EQ (p->getStoredValue(), c.stored);
        EXPECT_TRUE (observer.codes.empty());
        p->removeObserver (&observer);
    }
}

TEST_F (ParamFixture, NotANumberChangesNothing)
{
    auto* p = make (0, 1, 0.5f);
    RecordingObserver observer;
    p->addObserver (&observer);
    p->setValue (std::numeric_limits<float>::quiet_NaN(), 1);
    EXPECT_FLOAT_EQ (p->getStoredValue(), 0.5f);
    EXPECT_TRUE (observer.codes.empty());
    p->removeObserver (&observer);
}

TEST_F (ParamFixture, SetMaxAndSetMinStayWithinTheConstructedBounds)
{
    auto* p = make (0, 10, 8);

    // setMax cannot widen the range past the constructed maximum of 10.
    p->setMax (20);
    EXPECT_FLOAT_EQ (p->getMax(), 10);

    // Narrowing to 5 re-clamps the stored 8 down to 5, and the smooth step follows the new range:
    // 0.005 for 0..5, as 0.001 for 0..1 in the smoothing tests.
    p->setMax (5);
    EXPECT_FLOAT_EQ (p->getMax(), 5);
    EXPECT_FLOAT_EQ (p->getStoredValue(), 5); // re-clamped
    EXPECT_FLOAT_EQ (p->getSmoothStep(), 0.005f);

    // setMin likewise cannot go below the constructed minimum of 0.
    p->setMin (-4);
    EXPECT_FLOAT_EQ (p->getMin(), 0);
    p->setMin (3);
    EXPECT_FLOAT_EQ (p->getMin(), 3);

    p->setMax (3); // equal bounds: max becomes min + 1
    EXPECT_FLOAT_EQ (p->getMax(), 4);
    EXPECT_FLOAT_EQ (p->getStoredValue(), 3);

    // Bounds 4..4 make the range zero, and every normalised read returns 0 instead of dividing by
    // it.
    p->setMin (4); // equal bounds are left alone by setMin
    EXPECT_FLOAT_EQ (p->getMin(), 4);
    EXPECT_FLOAT_EQ (p->getMax(), 4);
    EXPECT_FLOAT_EQ (p->getNormalisedValue (0), 0.0f); // no division by zero
    EXPECT_FLOAT_EQ (p->getNormalisedBaseValue(), 0.0f);
    EXPECT_FLOAT_EQ (p->normalise (9), 0.0f);
}

TEST_F (ParamFixture, SmoothedValueJumpsWhileTheEngineIsInactiveOrTheStepIsSmall)
{
    // Flags 1 makes the parameter smoothable and counts it among the clock's smoothables.
    auto* p = make (0, 1, 0, 1);
    EXPECT_TRUE (p->isSmoothable());
    EXPECT_EQ (root.clock.getNumSmoothables(), 1);
    p->setSmoothing (true);

    // The root starts inactive, so the value is stored at once and no ramp is left pending.
    p->setValue (0.8f, 1); // engine inactive: jump
    EXPECT_FLOAT_EQ (p->getStoredValue(), 0.8f);
    EXPECT_TRUE (p->isSmoothDone());

    root.setActive (true);
    // The change of 0.0005 is under one smooth step of 0.001, so it is stored at once even with
    // the engine active.
    p->setValue (0.8005f, 1); // below one step (0.001): jump
    EXPECT_FLOAT_EQ (p->getStoredValue(), 0.8005f);
    EXPECT_TRUE (p->isSmoothDone());
}

TEST_F (ParamFixture, SmoothedValueRampsThroughTheNextSubBlockAndArrives)
{
    auto* p = make (0, 1, 0, 1);
    p->setSmoothing (true);
    root.setActive (true);
    RecordingObserver observer;
    p->addObserver (&observer);

    // With the engine active the target goes to the base value and the stored value waits for the
    // clock; any sample read before the tick gives the old value.
    p->setValue (0.64f, 1);
    EXPECT_FALSE (p->isSmoothDone());
    EXPECT_FLOAT_EQ (p->getStoredValue(), 0.0f);
    EXPECT_FLOAT_EQ (p->getBaseValue(), 0.64f);
    EXPECT_FLOAT_EQ (p->getValue (40), 0.0f); // no stale ramp before the clock's tick

    // One tick of 64 samples ramps linearly from 0 to 0.64, 0.01 per sample: sample 0 reads 0.01,
    // sample 31 reads 0.32 and sample 63 reads 0.64; the set and the tick each notify once.
    root.clock.tick (64);
    EXPECT_NEAR (p->getValue (0), 0.01f, 1e-6f);
    EXPECT_NEAR (p->getValue (31), 0.32f, 1e-5f);
    EXPECT_NEAR (p->getValue (63), 0.64f, 1e-5f);
    EXPECT_EQ (observer.codes, (std::vector<int> { 1, 1 }));

    root.clock.tick (64); // within one step of the target: arrives, no notification
    EXPECT_TRUE (p->isSmoothDone());
    EXPECT_FLOAT_EQ (p->getStoredValue(), 0.64f);
    EXPECT_EQ (observer.codes.size(), 2u);

    // Inactive engine reads the stored value instead of the ramp.
    p->setValue (0.0f, 1);
    // The set starts a ramp towards 0, but once the engine is inactive getValue returns the stored
    // 0.64 rather than a ramp sample.
    root.setActive (false);
    EXPECT_FLOAT_EQ (p->getValue (5), 0.64f);
    p->removeObserver (&observer);
}

TEST_F (ParamFixture, RampThatCannotMoveAnyCloserEndsAtItsTarget)
{
    auto* p = make (0, 1, 0, 1);
    p->setMax (0); // equal bounds: the range becomes 0..1 but the step stays 0
    ASSERT_FLOAT_EQ (p->getSmoothStep(), 0.0f);
    p->setSmoothing (true);
    root.setActive (true);
    RecordingObserver observer;
    p->addObserver (&observer);

    p->setValue (0.5f, 1);
    // With a zero step the ramp cannot close in, so it is ended at its target; the observer sees
    // the set and one moving tick, not one code per tick.
    for (int i = 0; i < 4; ++i)
        root.clock.tick (64);

    EXPECT_TRUE (p->isSmoothDone());
    EXPECT_FLOAT_EQ (p->getStoredValue(), 0.5f);
    EXPECT_EQ (observer.codes, (std::vector<int> { 1, 1 })); // the set and the one moving tick
    p->removeObserver (&observer);
}

TEST_F (ParamFixture, SmoothFactorCoversItsShareOfTheDistancePerTick)
{
    struct Case { float factor, stored; };
    // One smooth(64) covers factor times the distance from 0 to 1: 0.5 and 0.25 land there, 5
    // stops at the target 1, and 0 still moves one step of 0.001.
    const Case cases[] = { { 0.5f, 0.5f }, { 0.25f, 0.25f }, { 5.0f, 1.0f }, { 0.0f, 0.001f } };

    for (const auto& c : cases)
    {
        auto* p = make (0, 1, 0, 1);
        p->setSmoothing (true);
        p->setSmoothFactor (c.factor);
        root.setActive (true);
        p->setValue (1.0f, 1);
        // smooth is called directly here, without a clock tick.
        p->smooth (64);
        EXPECT_NEAR (p->getStoredValue(), c.stored, 1e-5f) << c.factor;
    }
}

TEST_F (ParamFixture, AdditiveModulationAddsToTheValueUnlessDragging)
{
    auto* p = make (0, 1, 0.2f);
    EXPECT_TRUE (p->isAdditive()); // the root's creation flag

    TestModule source (&root);
    source.output->connectParam (p);
    float block[64];
    std::fill (block, block + 64, 0.1f);
    block[3] = 0.9f;
    // The pushed block becomes the parameter's modulation: sample 0 reads the base 0.2 plus 0.1,
    // and sample 3 reads 0.2 plus 0.9, clamped to the maximum 1.
    source.output->push (block, 64, 0, false);

    EXPECT_FLOAT_EQ (p->getValue (0), 0.3f);
    EXPECT_FLOAT_EQ (p->getValue (3), 1.0f); // clamped
    // While dragging, modulation is ignored and the base value is read.
    p->setDragging (true);
    EXPECT_FLOAT_EQ (p->getValue (0), 0.2f);
    p->setDragging (false);

    // Without additive mode the modulation replaces the value, so sample 0 reads 0.1.
    p->setAdditive (false);
    EXPECT_FLOAT_EQ (p->getValue (0), 0.1f);
}

TEST_F (ParamFixture, ModulationBlocksNotifyOnlyWhenTheyChange)
{
    auto* p = make (0, 1, 0);
    RecordingObserver observer;
    p->addObserver (&observer);
    float block[100];
    std::fill (block, block + 100, 0.5f);

    // receive returns 0 each time; only the first block notifies, while the identical repeat and
    // the zero-length block do not.
    EXPECT_EQ (p->receive (block, 64), 0);
    EXPECT_EQ (p->receive (block, 64), 0);
    EXPECT_EQ (p->receive (block, 0), 0);
    EXPECT_EQ (observer.codes.size(), 1u);

    block[70] = 0.25f;
    p->receive (block, 100); // cut to 64: sample 70 is beyond the block
    EXPECT_EQ (observer.codes.size(), 1u);
    p->removeObserver (&observer);
}

TEST_F (ParamFixture, ModulationActiveOffClearsTheBufferAndIndexIsClamped)
{
    auto* p = make (-1, 1, 0);
    p->setModulationActive (true);
    p->getModulationBuffer()[0] = 0.5f;
    p->getModulationBuffer()[63] = -0.5f;
    // Sample indices are clamped into the 64-sample buffer: -7 reads sample 0 and 1000 reads
    // sample 63.
    EXPECT_FLOAT_EQ (p->getValue (-7), 0.5f);
    EXPECT_FLOAT_EQ (p->getValue (1000), -0.5f);

    p->setModulationActive (false);
    EXPECT_FLOAT_EQ (p->getModulationBuffer()[0], 0.0f);
    EXPECT_FLOAT_EQ (p->getValue (0), 0.0f);
}

TEST_F (ParamFixture, ControllerValuesFollowTheThreeCurves)
{
    struct Case { int curve, value; float expected; };
    // Curve 0 is linear in value over 127, curve 1 cubes that ratio and curve 2 takes its cube
    // root; 254 keeps only its low seven bits, 126, which gives 10 * 126 / 127.
    const Case cases[] = {
        { 0, 127, 10.0f }, { 0, 0, 0.0f }, { 0, 254, 10.0f * 126.0f / 127.0f }, // value & 127
        { 1, 64, 10.0f * std::pow (64.0f / 127.0f, 3.0f) },
        { 2, 64, 10.0f * std::cbrt (64.0f / 127.0f) }, { 2, 0, 0.0f },
    };

    for (const auto& c : cases)
    {
        auto* p = make (0, 10, 5);
        p->setCurve (c.curve);
        // setMidiCc takes the channel and then the controller, in the same order as receiveCc.
        p->setMidiCc (3, 7);
        EXPECT_TRUE (p->receiveCc (3, 7, c.value));
        EXPECT_NEAR (p->getStoredValue(), c.expected, 1e-4f) << c.curve << " " << c.value;
    }
}

TEST_F (ParamFixture, ControllerMatchesItsChannelOrAnyChannel)
{
    auto* p = make (0, 1, 0);
    EXPECT_FALSE (p->receiveCc (1, 7, 127)); // not assigned

    p->setMidiCc (3, 7);
    EXPECT_FALSE (p->receiveCc (4, 7, 127));
    EXPECT_FALSE (p->receiveCc (3, 8, 127));
    EXPECT_TRUE (p->receiveCc (3, 7, 127));

    // Channel 128 matches the controller on any channel, here channel 16.
    p->setMidiCc (128, 7);
    EXPECT_TRUE (p->receiveCc (16, 7, 0));
    EXPECT_FLOAT_EQ (p->getStoredValue(), 0.0f);
}

TEST_F (ParamFixture, NrpnValuesScaleBy16384)
{
    auto* p = make (0, 1, 0);
    EXPECT_FALSE (p->receiveNrpn (1, 0, 8192));
    p->setMidiNrpn (1, 300);
    // NRPN values divide by 16384, so 8192 gives 0.5, and the largest value, 16383, stays just
    // below the maximum.
    EXPECT_TRUE (p->receiveNrpn (1, 300, 8192));
    EXPECT_FLOAT_EQ (p->getStoredValue(), 0.5f);
    EXPECT_TRUE (p->receiveNrpn (1, 300, 16383));
    EXPECT_LT (p->getStoredValue(), 1.0f);
    EXPECT_FALSE (p->receiveNrpn (1, 301, 0));
}

TEST_F (ParamFixture, NotePushesTowardsTheMaximumAndReleaseReturns)
{
    auto* p = make (0, 1, 0);
    // Notes are assigned through the controller number, offset by noteBase.
    p->setMidiCc (1, ADspParam::noteBase + 60);

    EXPECT_TRUE (p->receiveNote (1, 128 + 60, 127));
    EXPECT_FLOAT_EQ (p->getStoredValue(), 1.0f);
    // Velocity 127 pushed the value to the maximum, and velocity 0 returns it to the value it held
    // when the note came.
    EXPECT_TRUE (p->receiveNote (1, 128 + 60, 0));
    EXPECT_FLOAT_EQ (p->getStoredValue(), 0.0f);

    RecordingObserver observer;
    p->addObserver (&observer);
    EXPECT_TRUE (p->receiveNote (1, 128 + 60, 0)); // a second note-off changes nothing further
    EXPECT_FLOAT_EQ (p->getStoredValue(), 0.0f);
    EXPECT_TRUE (observer.codes.empty());

    // That note-off left a rest value of 0, which the next note-off returns to.
    p->setValue (0.5f, 1);
    p->receiveNote (1, 128 + 60, 0);
    EXPECT_FLOAT_EQ (p->getStoredValue(), 0.0f);

    // Half velocity from 0.5 covers half the remaining range.
    p->setValue (0.5f, 1);
    p->receiveNote (1, 128 + 60, 127 / 2);
    // 127 / 2 is 63 in integer division, so from 0.5 the value moves 63/127 of the remaining 0.5
    // towards the maximum.
    EXPECT_NEAR (p->getStoredValue(), 0.5f + 0.5f * 63.0f / 127.0f, 1e-6f);
    p->removeObserver (&observer);
}

TEST_F (ParamFixture, UnassignedParametersIgnoreNote127AndController255)
{
    auto* unassigned = make (0, 1, 0);
    // 128 + 127 is 255, the controller number an unassigned parameter holds after clearMidiCc, so
    // neither message may match it.
    EXPECT_FALSE (unassigned->receiveNote (1, 128 + 127, 127));
    EXPECT_FALSE (unassigned->receiveCc (1, 255, 127));
    EXPECT_FLOAT_EQ (unassigned->getStoredValue(), 0.0f);

    auto* learned = make (0, 1, 0);
    learned->setMidiCc (1, 128 + 127); // a note 127 cannot be learned
    EXPECT_FALSE (learned->receiveNote (1, 128 + 127, 127));
}

TEST_F (ParamFixture, AssignmentsMoveToTheEndOfTheRootListsAndLeaveThemWhenCleared)
{
    auto* a = make (0, 1, 0);
    auto* b = make (0, 1, 0);
    a->setMidiCc (1, 7);
    b->setMidiCc (1, 8);
    a->setMidiCc (1, 9);
    // Reassigning a moves it behind b in the root's controller list.
    EXPECT_EQ (root.ccMapped(), (std::vector<ADspParam*> { b, a }));

    b->setMidiCc (1, 8);
    EXPECT_EQ (root.ccMapped(), (std::vector<ADspParam*> { b, a })) << "an unchanged assignment stays in place";
    b->setMidiCc (1, ADspParam::noController);
    EXPECT_EQ (root.ccMapped(), (std::vector<ADspParam*> { a })) << "no controller is no entry";
    b->setMidiCc (1, 8);

    a->clearMidiCc();
    EXPECT_EQ (root.ccMapped(), (std::vector<ADspParam*> { b }));
    EXPECT_EQ (a->getMidiController(), 255);
    EXPECT_EQ (a->getMidiChannel(), 255);

    a->setMidiNrpn (2, 1000);
    int channel = 0, nrpn = 0;
    a->getMidiNrpn (channel, nrpn);
    EXPECT_EQ (channel, 2);
    EXPECT_EQ (nrpn, 1000);
    EXPECT_EQ (root.nrpnMapped(), (std::vector<ADspParam*> { a }));
    // An NRPN number of -1 removes the parameter from the root's NRPN list, as clearMidiNrpn does.
    a->setMidiNrpn (2, -1);
    EXPECT_TRUE (root.nrpnMapped().empty());
    a->setMidiNrpn (2, 1000);
    a->clearMidiNrpn();
    EXPECT_TRUE (root.nrpnMapped().empty());
    EXPECT_EQ (a->getMidiNrpnNumber(), -1);
}

TEST (ADspParam, WithoutARootSkipsClockAndListRegistration)
{
    TestModule orphan (nullptr);
    // Without a root the parameter is still smoothable, but it is not additive, and its module has
    // no clock.
    auto* p = new ADspParam (&orphan, "P", 0, 1, 0, 0, 1);
    orphan.addParam (p);

    EXPECT_EQ (p->getEngineRoot(), nullptr);
    EXPECT_TRUE (p->isSmoothable());
    EXPECT_FALSE (p->isAdditive());
    p->setMidiCc (1, 7); // nothing to register with
    EXPECT_TRUE (p->receiveCc (1, 7, 127));
    EXPECT_EQ (orphan.getParamClock(), nullptr);
    orphan.useFastParamClock();
}

TEST (ADspParam, DestructionLeavesTheClockNotifiesAndTellsTheRoot)
{
    TestRoot root;
    auto module = std::make_unique<TestModule> (&root);
    auto* p = new ADspParam (module.get(), "P", 0, 1, 0, 0, 1);
    module->addParam (p);
    p->setMidiCc (1, 7);
    RecordingObserver observer;
    p->addObserver (&observer);

    // Destroying the module destroys the parameter: it leaves the clock's smoothables, notifies
    // its observer, is reported to the root and drops out of the controller list.
    module.reset();
    EXPECT_EQ (root.clock.getNumSmoothables(), 0);
    EXPECT_EQ (observer.codes, (std::vector<int> { Notification::paramAboutToBeDestroyed }));
    EXPECT_EQ (root.destroyed, (std::vector<ADspParam*> { p }));
    EXPECT_TRUE (root.ccMapped().empty());
}

TEST_F (ParamFixture, FlagsNotifyOnlyOnChange)
{
    auto* p = make (0, 1, 0);
    RecordingObserver observer;
    p->addObserver (&observer);

    // Of the four flag calls only the two that change a flag notify; notifyGeneralChange adds the
    // third code.
    p->setActive (true);
    p->setActive (false);
    p->setSelected (false);
    p->setSelected (true);
    p->notifyGeneralChange();
    EXPECT_EQ (observer.codes, (std::vector<int> { 11, 18, 17 }));

    // Label and group-edit changes send no notification.
    p->setLabel ("Pan");
    p->setGroupEdit (true);
    EXPECT_EQ (p->getLabel(), "Pan");
    EXPECT_TRUE (p->isGroupEdit());
    EXPECT_EQ (observer.codes.size(), 3u);
    p->removeObserver (&observer);
}

TEST_F (ParamFixture, RoundedValueRoundsHalfAwayFromZero)
{
    auto* p = make (-10, 10, 0);
    // Halves round away from zero in both directions: 2.5 gives 3 and -2.5 gives -3.
    const std::pair<float, int> cases[] = { { 2.5f, 3 }, { -2.5f, -3 }, { 2.4f, 2 }, { -0.4f, 0 } };

    for (const auto& [in, out] : cases)
    {
        p->setValue (in, 1);
        EXPECT_EQ (p->getRoundedValue(), out) << in;
    }
}

TEST_F (ParamFixture, JumpDuringARampEndsTheRamp)
{
    auto* p = make (0, 1, 0, 1);
    p->setSmoothing (true);
    root.setActive (true);
    // After one smoothing pass towards 1 the ramp is still running.
    p->setValue (1.0f, 1);
    p->smooth (64);
    EXPECT_FALSE (p->isSmoothDone());

    root.setActive (false);
    p->setValue (0.25f, 1); // inactive engine: jump
    EXPECT_TRUE (p->isSmoothDone());
    root.setActive (true);
    EXPECT_FLOAT_EQ (p->getValue (10), 0.25f); // not the earlier ramp
}
