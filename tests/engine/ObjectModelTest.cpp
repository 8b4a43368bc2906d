/*
 * Exercises the engine's object model. It covers reference counting on PlxObject, the class word
 * each engine type reports, the process-wide object watcher, and the Observable notification
 * rules. Those rules include duplicate registrations, held notifications that collapse to the last
 * code, self-removal during an update, removal blocking while another thread notifies, and
 * non-blocking `tryNotify`. Several tests run a notifier on a second thread and use `waitFor` to
 * reach a known point before acting.
 */
#include "EngineTestSupport.h"

#include "engine/model/PlxObject.h"
#include "support/ListHolder.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

using namespace velta;
using velta::test::RecordingObserver;
using velta::test::waitFor;

namespace
{
// Counts destructor runs through a reference to a caller-owned int, so deletion stays visible
// after the object is gone.
struct CountedObject : PlxObject
{
    explicit CountedObject (int& d) : destroyed (d) {}
    ~CountedObject() override { ++destroyed; }
    int& destroyed;
};
} // namespace

TEST (PlxObject, StartsWithOneReferenceAndDiesOnTheLastRelease)
{
    int destroyed = 0;
    // A new object starts with a count of 1, so the second release below is the one that deletes
    // it.
    auto* object = new CountedObject (destroyed);
    EXPECT_EQ (object->getName(), "An object");
    EXPECT_EQ (object->getClassName(), "PlxObject");
    EXPECT_EQ (object->getRefCount(), 1);

    object->addRef();
    // `addRef` raised the count to 2. A release that leaves references returns the object itself,
    // and only the last release returns nullptr. After that the pointer must not be used.
    EXPECT_EQ (object->release(), object);
    EXPECT_EQ (object->getRefCount(), 1);
    EXPECT_EQ (destroyed, 0);

    EXPECT_EQ (object->release(), nullptr);
    EXPECT_EQ (destroyed, 1);
}

TEST (PlxObject, DerivedEngineClassesCarryTheirClassWord)
{
    test::TestRoot root;
    test::TestModule module (&root);
    ADspParam param (&module, "P", 0, 1, 0);

    // The test root reports "ADspModule" and the module's pins report "InputPinM" and
    // "OutputPinM", whatever the concrete test types are.
    EXPECT_EQ (root.getClassName(), "ADspModule");
    EXPECT_EQ (module.input->getClassName(), "InputPinM");
    EXPECT_EQ (module.output->getClassName(), "OutputPinM");
    EXPECT_EQ (param.getClassName(), "ADspParam");
    EXPECT_EQ (root.hostInfo->getClassName(), "HostInfo");
}

TEST (PlxObjectWatcher, ReportsNothingLeftInAFreshProcess)
{
    EXPECT_EQ (PlxObjectWatcher::instance().getReport(), "0 objects are not deleted\n");
}

TEST (PlxObjectWatcher, ExistsFromLoadBeforeAnythingAsksForIt)
{
    // The threadsafe style runs the statement in a fresh process of this test program, in
    // which no test has asked for the watcher yet.
    const std::string style = ::testing::GTEST_FLAG (death_test_style);
    ::testing::GTEST_FLAG (death_test_style) = "threadsafe";
    // The child's exit code carries the answer back. The previous style is restored afterwards so
    // later death tests keep their configured style.
    EXPECT_EXIT (std::exit (PlxObjectWatcher::exists() ? 0 : 1), ::testing::ExitedWithCode (0), "");
    ::testing::GTEST_FLAG (death_test_style) = style;
}

TEST (Observable, ObserverRegisteredTwiceHearsTwiceAndLeavesOnce)
{
    Observable observable;
    RecordingObserver observer;
    // Registrations are not deduplicated. Each notify calls every entry, and each `removeObserver`
    // takes out one entry, so after two adds it takes two removals to stop hearing.
    observable.addObserver (&observer);
    observable.addObserver (&observer);

    observable.notify (Notification::valueChanged);
    EXPECT_EQ (observer.codes.size(), 2u);
    EXPECT_EQ (observer.lastSource, &observable);

    observable.removeObserver (&observer);
    observable.notify (Notification::valueChanged);
    EXPECT_EQ (observer.codes.size(), 3u);

    observable.removeObserver (&observer);
    observable.removeObserver (&observer); // absent: nothing
    observable.notify (Notification::valueChanged);
    EXPECT_EQ (observer.codes.size(), 3u);
}

TEST (Observable, HeldNotificationsFlushAsTheLastCodeOnly)
{
    Observable observable;
    RecordingObserver observer;
    observable.addObserver (&observer);

    // While holding, each notify replaces the pending code instead of delivering it. After three
    // notifies, only `generalChange` is pending.
    observable.setHolding (true);
    observable.notify (Notification::panelVisibilityChanged);
    observable.notify (Notification::valueChanged);
    observable.notify (Notification::generalChange);
    EXPECT_TRUE (observer.codes.empty());
    EXPECT_TRUE (observable.isPending());

    observable.setHolding (false);
    observable.flushPending();
    EXPECT_EQ (observer.codes, (std::vector<int> { Notification::generalChange }));
    EXPECT_FALSE (observable.isPending());

    observable.flushPending(); // nothing pending any more
    EXPECT_EQ (observer.codes.size(), 1u);

    {
        // Leaving the scope both ends the hold and delivers the held code, without an explicit
        // `flushPending`.
        ScopedNotificationHold hold (observable);
        observable.notify (Notification::labelChanged);
    }
    EXPECT_EQ (observer.codes.back(), Notification::labelChanged);
}

TEST (Observable, ObserverMayLeaveFromInsideItsUpdate)
{
    struct Leaver : Observer
    {
        Observable* from = nullptr;
        int calls = 0;
        void update (Observable*, int) override
        {
            ++calls;
            from->removeObserver (this);
        }
    };

    Observable observable;
    Leaver first;
    RecordingObserver second;
    first.from = &observable;
    observable.addObserver (&first);
    observable.addObserver (&second);

    // On the first notify, the leaver removes itself and the second observer is skipped. On the
    // next notify, only the second observer is called, so the leaver stays at one call.
    observable.notify (1);
    observable.notify (1);
    EXPECT_EQ (first.calls, 1);
    // The list shrank under the running notification: the second observer moved into
    // the slot just visited and hears only the next notification.
    EXPECT_EQ (second.codes.size(), 1u);
}

TEST (Observable, RemovalWaitsForANotificationRunningOnAnotherThread)
{
    struct SlowObserver : Observer
    {
        std::atomic<bool> inside { false };
        std::atomic<bool> release { false };
        std::atomic<int> calls { 0 };
        void update (Observable*, int) override
        {
            ++calls;
            inside = true;
            while (! release)
                std::this_thread::yield();
            inside = false;
        }
    };

    Observable observable;
    SlowObserver observer;
    observable.addObserver (&observer);

    std::thread audio ([&] { observable.notify (Notification::valueChanged); });
    // Removal starts only once the other thread is inside the update, so it must meet the running
    // notification.
    ASSERT_TRUE (waitFor ([&] { return observer.inside.load(); }));

    std::atomic<bool> removed { false };
    std::thread message ([&] {
        observable.removeObserver (&observer);
        removed = true;
    });

    // The removal cannot finish while the update runs.
    EXPECT_FALSE (removed.load());
    observer.release = true;
    ASSERT_TRUE (waitFor ([&] { return removed.load(); }));
    audio.join();
    message.join();

    EXPECT_FALSE (observer.inside.load());
    // After removal, a new notification no longer reaches the observer, and its call count stays
    // at 1.
    observable.notify (Notification::valueChanged);
    EXPECT_EQ (observer.calls.load(), 1);
}

TEST (Observable, TryNotifyDeliversUnlessAnotherThreadHoldsTheList)
{
    Observable observable;
    test::ListHolder holder;
    observable.addObserver (&holder);
    RecordingObserver observer;
    observable.addObserver (&observer);

    // With no other thread notifying, `tryNotify` delivers at once and returns true.
    EXPECT_TRUE (observable.tryNotify (Notification::valueChanged));
    EXPECT_EQ (observer.codes.size(), 1u);

    std::thread other ([&] { observable.notify (Notification::generalChange); });
    ASSERT_TRUE (waitFor ([&] { return holder.inside.load(); }));
    // While the other thread's notify is inside the holder, as its inside flag shows, `tryNotify`
    // returns false without delivering. Only the first call's code and the other thread's code
    // reach the observer.
    EXPECT_FALSE (observable.tryNotify (Notification::valueChanged));
    holder.release = true;
    other.join();
    EXPECT_EQ (observer.codes, (std::vector<int> { Notification::valueChanged, Notification::generalChange }));

    // While holding, the code is remembered as notify does.
    observable.setHolding (true);
    EXPECT_TRUE (observable.tryNotify (Notification::labelChanged));
    // The held code can be read back before any flush.
    EXPECT_EQ (observable.getPendingCode(), Notification::labelChanged);
    observable.setHolding (false);
    observable.flushPending();
    EXPECT_EQ (observer.codes.back(), Notification::labelChanged);
}

TEST (Observable, ObserversComeAndGoWhileAnotherThreadNotifies)
{
    Observable observable;
    std::atomic<bool> stop { false };
    std::atomic<int> notifications { 0 };

    std::thread audio ([&] {
        while (! stop)
        {
            observable.notify (Notification::valueChanged);
            ++notifications;
        }
    });

    // Each observer lives on the stack for a single iteration, so every removal has to finish
    // before that observer is destroyed while the other thread keeps notifying.
    for (int i = 0; i < 2000; ++i)
    {
        RecordingObserver observer;
        observable.addObserver (&observer);
        observable.removeObserver (&observer);
    }

    // This ensures the notifier ran at least once, so the loop had a running notifier to overlap
    // with.
    ASSERT_TRUE (waitFor ([&] { return notifications.load() > 0; }));
    stop = true;
    audio.join();
    EXPECT_EQ (observable.getNumObservers(), 0);
}

TEST (Changeable, CountsEveryRaise)
{
    // The count starts at 0 and goes up by one per raise.
    Changeable changeable;
    EXPECT_EQ (changeable.getChangeCount(), 0);
    changeable.raiseChangeCount();
    changeable.raiseChangeCount();
    EXPECT_EQ (changeable.getChangeCount(), 2);
}
