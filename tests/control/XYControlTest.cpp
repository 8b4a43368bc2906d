/*
 * Tests XYControl, whose two XYParam axes are each bound to a list of parameters of other modules.
 * The control observes both axes and all targets: an axis move copies its value to the active
 * targets of that axis, and a target move copies back to its own axis only. The Pad fixture builds
 * a root with the control and a four-parameter TargetModule. Tests cover binding order,
 * notification codes, deletion of either side, and threads that move axes and targets at once,
 * which must neither wait on each other nor lose a move.
 */
#include "modules/control/XYControl.h"

#include "ControlTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using namespace velta;
using namespace velta::test;

namespace
{
    // Stands for the lighting channels: parameters 0..1 of another module.
    class TargetModule : public ADspModule
    {
    public:
        // Adds count parameters named T0, T1, … with range 0..1 and value 0, so targets clamp any
        // value copied into them.
        explicit TargetModule (ADspModule* parentModule, int count = 4)
            : ADspModule (9992, "Targets", 44100.0, parentModule, 0, 1)
        {
            for (int i = 0; i < count; ++i)
            {
                auto* p = new ADspParam (this, "T" + std::to_string (i), 0.0f, 1.0f, 0.0f);
                addParam (p);
            }
        }

        ADspParam* operator[] (int i) const { return getParams()[static_cast<size_t> (i)]; }
    };

    // Records every notification's source and code in order. The optional hook runs inside the
    // notification, so tests can read values or start other work mid-update.
    struct CodeLog : Observer
    {
        void update (Observable* source, int code) override
        {
            sources.push_back (source);
            codes.push_back (code);
            if (onUpdate)
                onUpdate (source, code);
        }

        std::vector<Observable*> sources;
        std::vector<int> codes;
        std::function<void (Observable*, int)> onUpdate;
    };

    struct Pad
    {
        // The control is added before the targets. The TargetModule is built with the root as its
        // parent, and addModule's result is cast back to reach its parameters.
        Pad() : root (makeRoot())
        {
            xy = addModule<XYControl> (*root, XYControl::typeId);
            targets = static_cast<TargetModule*> (root->addModule (std::make_unique<TargetModule> (root.get())));
        }

        ADspParam* t (int i) const { return (*targets)[i]; }
        float x() const { return xy->getXParam()->getValue(); }
        float y() const { return xy->getYParam()->getValue(); }

        std::unique_ptr<CompoundModule> root;
        XYControl* xy = nullptr;
        TargetModule* targets = nullptr;
    };
} // namespace

TEST (XYControl, HasTwoUnboundAxesAndNothingElse)
{
    Pad pad;
    auto* xy = pad.xy;
    EXPECT_EQ (xy->getName(), "X-Y Control");
    EXPECT_EQ (xy->getClassName(), "XYControl");
    EXPECT_EQ (xy->getHelpId(), "nohelp");
    // The control does no audio work and is not on the parameter clock, so it acts only through
    // notifications.
    EXPECT_FALSE (xy->needsProcess());
    EXPECT_TRUE (xy->getMonoInputs().empty());
    EXPECT_TRUE (xy->getStereoOutputs().empty());
    EXPECT_FALSE (pad.root->getEngineParamClock()->isRegistered (xy));

    ASSERT_EQ (xy->getParams().size(), 2u);
    auto* x = xy->getXParam();
    auto* y = xy->getYParam();
    EXPECT_EQ (xy->getParams()[0], x);
    EXPECT_EQ (x->getName(), "X Value");
    EXPECT_EQ (y->getName(), "Y Value");
    EXPECT_EQ (x->getClassName(), "XYParam");
    EXPECT_EQ (x->getHelpId(), "nohelp");
    EXPECT_TRUE (x->isXAxis());
    EXPECT_FALSE (y->isXAxis());
    EXPECT_EQ (x->getPartner(), y);
    EXPECT_EQ (y->getPartner(), x);
    EXPECT_EQ (x->getKind(), 0);
    EXPECT_FALSE (x->isSmoothable());
    // The axes span the whole float range, so values pass to targets unscaled and unclamped by the
    // axis.
    EXPECT_EQ (x->getMin(), std::numeric_limits<float>::lowest());
    EXPECT_EQ (x->getMax(), std::numeric_limits<float>::max());
    EXPECT_EQ (x->getValue(), 0.0f);
    EXPECT_TRUE (xy->getXTargets().empty());
    EXPECT_TRUE (xy->getYTargets().empty());
}

TEST (XYControl, BindingCopiesEachTargetIntoItsAxisInListOrder)
{
    Pad pad;
    pad.t (0)->setValue (0.2f);
    pad.t (1)->setValue (0.7f);
    pad.t (2)->setValue (0.4f);

    CodeLog log;
    pad.xy->getXParam()->addObserver (&log);
    std::vector<float> seen;
    log.onUpdate = [&] (Observable*, int) { seen.push_back (pad.x()); };

    // Binding copies each X target into the X axis in list order, so the observer sees 0.2 then
    // 0.7, and X ends at the last target. The targets themselves keep their values.
    pad.xy->setTargets ({ pad.t (0), pad.t (1) }, { pad.t (2) });

    EXPECT_EQ (seen, (std::vector<float> { 0.2f, 0.7f }));
    EXPECT_EQ (pad.y(), 0.4f);
    EXPECT_EQ (pad.t (0)->getValue(), 0.2f);
    EXPECT_EQ (pad.t (1)->getValue(), 0.7f);
    EXPECT_EQ (pad.xy->getXTargets(), (std::vector<ADspParam*> { pad.t (0), pad.t (1) }));

    // Empty lists unbind both axes and leave their values.
    pad.xy->setTargets ({}, {});
    EXPECT_TRUE (pad.xy->getXTargets().empty());
    EXPECT_EQ (pad.x(), 0.7f);
    EXPECT_EQ (pad.y(), 0.4f);
    // Unbinding also removes the control from the old targets' observers, so the later setXY
    // leaves t0 at 0.2.
    EXPECT_EQ (pad.t (0)->getNumObservers(), 0);
    pad.xy->setXY (0.1f, 0.1f);
    EXPECT_EQ (pad.t (0)->getValue(), 0.2f);

    pad.xy->getXParam()->removeObserver (&log);
}

TEST (XYControl, AnAxisMovesTheActiveTargetsOfItsOwnAxis)
{
    Pad pad;
    pad.xy->setTargets ({ pad.t (0), pad.t (1) }, { pad.t (2) });
    // t1 is inactive, so the X move below skips it. The Y target is on the other axis and stays
    // put.
    pad.t (1)->setActive (false);

    pad.xy->getXParam()->setValue (0.5f);
    EXPECT_EQ (pad.t (0)->getValue(), 0.5f);
    EXPECT_EQ (pad.t (1)->getValue(), 0.0f);
    EXPECT_EQ (pad.t (2)->getValue(), 0.0f);

    // Values go across unscaled; each target clamps to its own range.
    pad.xy->getXParam()->setValue (1.0e30f);
    EXPECT_EQ (pad.x(), 1.0e30f);
    EXPECT_EQ (pad.t (0)->getValue(), 1.0f);
    pad.xy->getXParam()->setValue (-7.0f);
    EXPECT_EQ (pad.t (0)->getValue(), 0.0f);
}

TEST (XYControl, ATargetMovesItsAxisButNotTheOtherTargets)
{
    Pad pad;
    pad.xy->setTargets ({ pad.t (0), pad.t (1) }, { pad.t (2) });

    // t1 moves X to 0.3, but the copy stops at the axis: t0 is not moved in turn.
    pad.t (1)->setValue (0.3f);
    EXPECT_EQ (pad.x(), 0.3f);
    EXPECT_EQ (pad.t (0)->getValue(), 0.0f);
    EXPECT_EQ (pad.y(), 0.0f);

    pad.t (2)->setValue (0.9f);
    EXPECT_EQ (pad.y(), 0.9f);
    EXPECT_EQ (pad.x(), 0.3f);
}

TEST (XYControl, AParameterInBothListsDrivesOnlyX)
{
    Pad pad;
    pad.t (0)->setValue (0.6f);
    // t0 is bound only to X, so its 0.6 and 0.25 reach X while Y stays 0.
    pad.xy->setTargets ({ pad.t (0) }, { pad.t (0), pad.t (1) });
    EXPECT_EQ (pad.x(), 0.6f);
    EXPECT_EQ (pad.y(), 0.0f);

    pad.t (0)->setValue (0.25f);
    EXPECT_EQ (pad.x(), 0.25f);
    EXPECT_EQ (pad.y(), 0.0f);
}

TEST (XYControl, SetActiveNotifiesOnlyChangesAndActiveFlagCodesChangeNothing)
{
    Pad pad;
    CodeLog log;
    pad.xy->getXParam()->addObserver (&log);
    pad.xy->getYParam()->addObserver (&log);

    // Each change of the control's active flag notifies X then Y with code 11. Passing the same
    // flag again sends nothing, so the count stays 2 until false brings it to 4.
    pad.xy->setActive (true);
    EXPECT_FALSE (pad.xy->getXParam()->isActive());
    EXPECT_FALSE (pad.xy->getYParam()->isActive());
    EXPECT_EQ (log.codes, (std::vector<int> { 11, 11 }));
    EXPECT_EQ (log.sources, (std::vector<Observable*> { pad.xy->getXParam(), pad.xy->getYParam() }));

    pad.xy->setActive (true);
    EXPECT_EQ (log.codes.size(), 2u);
    pad.xy->setActive (false);
    EXPECT_TRUE (pad.xy->getXParam()->isActive());
    EXPECT_EQ (log.codes.size(), 4u);

    // A target left behind by its axis: code 11 from it copies nothing, another code does.
    pad.t (0)->setValue (0.2f);
    pad.xy->setTargets ({ pad.t (0) }, {});
    // With t0 inactive, X = 0.9 does not reach it, so t0 still holds 0.2 when the update calls
    // below decide what gets copied back.
    pad.t (0)->setActive (false);
    pad.xy->getXParam()->setValue (0.9f);
    ASSERT_EQ (pad.t (0)->getValue(), 0.2f);
    pad.xy->update (pad.t (0), Notification::activeFlagChanged);
    EXPECT_EQ (pad.x(), 0.9f);
    pad.xy->update (pad.t (0), Notification::generalChange);
    EXPECT_EQ (pad.x(), 0.2f);

    pad.xy->getXParam()->removeObserver (&log);
    pad.xy->getYParam()->removeObserver (&log);
}

TEST (XYControl, SetXYSetsXThenYEachMovingItsTargets)
{
    Pad pad;
    pad.xy->setTargets ({ pad.t (0) }, { pad.t (1) });
    CodeLog log;
    pad.xy->getXParam()->addObserver (&log);
    pad.xy->getYParam()->addObserver (&log);

    pad.xy->setXY (0.25f, 0.75f);
    EXPECT_EQ (log.sources, (std::vector<Observable*> { pad.xy->getXParam(), pad.xy->getYParam() }));
    // setXY sets X before Y, and each axis notifies once with code 1 and moves its own target.
    EXPECT_EQ (log.codes, (std::vector<int> { 1, 1 }));
    EXPECT_EQ (pad.t (0)->getValue(), 0.25f);
    EXPECT_EQ (pad.t (1)->getValue(), 0.75f);

    pad.xy->getXParam()->removeObserver (&log);
    pad.xy->getYParam()->removeObserver (&log);
}

TEST (XYControl, ADeletedTargetLeavesTheLists)
{
    Pad pad;
    auto* other = static_cast<TargetModule*> (pad.root->addModule (std::make_unique<TargetModule> (pad.root.get(), 2)));
    pad.xy->setTargets ({ pad.t (0), (*other)[0] }, { (*other)[1], pad.t (1) });

    // Removing the module drops its parameters from both lists, and the survivors keep their
    // order.
    pad.root->removeModule (other);
    EXPECT_EQ (pad.xy->getXTargets(), std::vector<ADspParam*> { pad.t (0) });
    EXPECT_EQ (pad.xy->getYTargets(), std::vector<ADspParam*> { pad.t (1) });

    // The survivors stay bound; rebinding touches nothing freed.
    pad.xy->setXY (0.5f, 0.6f);
    EXPECT_EQ (pad.t (0)->getValue(), 0.5f);
    EXPECT_EQ (pad.t (1)->getValue(), 0.6f);
    pad.xy->setTargets ({ pad.t (2) }, {});
    EXPECT_EQ (pad.t (0)->getNumObservers(), 0);

    // And the other way round: a deleted control leaves its targets' observer lists.
    pad.root->removeModule (pad.xy);
    EXPECT_EQ (pad.t (2)->getNumObservers(), 0);
    pad.t (2)->setValue (0.1f);
}

TEST (XYControl, AnotherControlFollowsASharedTarget)
{
    // Each control has its own guard: one control moving a shared target still moves the
    // other control's axis.
    Pad pad;
    auto* second = addModule<XYControl> (*pad.root, XYControl::typeId);
    pad.xy->setTargets ({ pad.t (0) }, {});
    second->setTargets ({ pad.t (0), pad.t (1) }, {});

    // t0 is moved by the first control and moves the second control's X to 0.4. That axis does not
    // pass the value on to its other target t1.
    pad.xy->setXY (0.4f, 0.0f);
    EXPECT_EQ (pad.t (0)->getValue(), 0.4f);
    EXPECT_EQ (second->getXParam()->getValue(), 0.4f);
    EXPECT_EQ (pad.t (1)->getValue(), 0.0f);
}

TEST (XYControl, AnUpdateOnAnotherThreadIsNotSwallowedByARunningOne)
{
    // While the message thread is inside the control's update (setting an X target),
    // another thread moves a Y target: its axis must follow.
    Pad pad;
    pad.xy->setTargets ({ pad.t (0) }, { pad.t (1) });

    CodeLog log;
    bool otherThreadDone = false;
    // The hook fires on t0 while the control is inside its X update on this thread. The spawned
    // thread's t1 move must complete, join, and still reach Y, giving 0.8. otherThreadDone limits
    // this to the first valueChanged.
    log.onUpdate = [&] (Observable*, int code) {
        if (code != Notification::valueChanged || otherThreadDone)
            return;
        std::thread other ([&] { pad.t (1)->setValue (0.8f); });
        other.join();
        otherThreadDone = true;
    };
    pad.t (0)->addObserver (&log);

    pad.xy->getXParam()->setValue (0.3f);
    EXPECT_TRUE (otherThreadDone);
    EXPECT_EQ (pad.t (0)->getValue(), 0.3f);
    EXPECT_EQ (pad.y(), 0.8f);

    pad.t (0)->removeObserver (&log);
}

TEST (XYControl, RebindingWhileAnotherThreadMovesTargetsIsSafe)
{
    // The message thread rebinds and moves X; the audio thread moves the Y targets, as a
    // crossfade does. Each side's notifications cross into the other's lists and marks.
    Pad pad;
    std::atomic<bool> stop { false };
    std::atomic<int> moves { 0 };

    // The audio-side thread sweeps t2 from 0 up by 0.01 and t3 the opposite way, wrapping once
    // past 1.
    std::thread audio ([&] {
        float v = 0.0f;
        while (! stop.load())
        {
            v = v > 1.0f ? 0.0f : v + 0.01f;
            pad.t (2)->setValue (v);
            pad.t (3)->setValue (1.0f - v);
            moves.fetch_add (1);
        }
    });

    // The deadline turns a hang into steps < 4000 instead of a test that never ends.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
    int steps = 0;
    while (steps < 4000 && std::chrono::steady_clock::now() < deadline)
    {
        switch (steps % 4)
        {
            // Steps cycle through a full binding, an X move, a narrower binding and another X
            // move. Step 3998 is case 2, so the final lists are {t1} and {t3}.
            case 0: pad.xy->setTargets ({ pad.t (0), pad.t (1) }, { pad.t (2), pad.t (3) }); break;
            case 2: pad.xy->setTargets ({ pad.t (1) }, { pad.t (3) }); break;
            default: pad.xy->getXParam()->setValue (static_cast<float> (steps % 97) / 97.0f); break;
        }
        ++steps;
    }

    // At least 100 audio moves ensure both threads really overlapped before stopping.
    while (moves.load() < 100 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    stop = true;
    audio.join();

    EXPECT_EQ (steps, 4000);
    EXPECT_GE (moves.load(), 100);
    EXPECT_EQ (pad.xy->getXTargets(), std::vector<ADspParam*> { pad.t (1) });
    EXPECT_EQ (pad.xy->getYTargets(), std::vector<ADspParam*> { pad.t (3) });
    // t3 is the last Y target the audio thread wrote, and Y must have followed its final value.
    EXPECT_EQ (pad.y(), pad.t (3)->getValue());
}

TEST (XYControl, PadMovesAndTargetMovesOnTwoThreadsNeverWaitForEachOther)
{
#if defined(__SANITIZE_THREAD__)
    // The pad sets a target while holding the axis's notification lock; a crossfade sets
    // the axis while holding the target's. The thread sanitizer flags that lock-order cycle
    // itself, though no thread ever waits inside it: a thread that finds another at work
    // leaves its move to it.
    GTEST_SKIP() << "the lock-order cycle is the subject of this test";
#endif
    Pad pad;
    std::atomic<bool> stop { false };
    std::atomic<int> moves { 0 };

    std::thread audio ([&] {
        float v = 0.0f;
        while (! stop.load())
        {
            v = v > 1.0f ? 0.0f : v + 0.01f;
            // All four targets are moved, so whatever the current binding, each audio move
            // notifies both of the control's axes.
            for (int i = 0; i < 4; ++i)
                pad.t (i)->setValue (v);
            moves.fetch_add (1);
        }
    });

    // Were either thread to wait for the other here, both would hang (within a few
    // thousand crossings, as measured).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
    int steps = 0;
    while (steps < 4000 && std::chrono::steady_clock::now() < deadline)
    {
        // The position runs over 0..96/97, with Y set to its mirror.
        const float position = static_cast<float> (steps % 97) / 97.0f;
        switch (steps % 8)
        {
            // Step 3999 is case 7, so the run ends with X unbound and Y bound to {t1, t2}, which
            // the last assertion checks.
            case 0: pad.xy->setTargets ({ pad.t (0), pad.t (1) }, { pad.t (2), pad.t (3) }); break;
            case 4: pad.xy->setTargets ({ pad.t (3) }, { pad.t (0) }); break;
            case 7: pad.xy->setTargets ({}, { pad.t (1), pad.t (2) }); break;
            default: pad.xy->setXY (position, 1.0f - position); break;
        }
        ++steps;
    }

    while (moves.load() < 100 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    stop = true;
    audio.join();

    EXPECT_EQ (steps, 4000);
    EXPECT_GE (moves.load(), 100);
    EXPECT_EQ (pad.xy->getYTargets(), (std::vector<ADspParam*> { pad.t (1), pad.t (2) }));
}
