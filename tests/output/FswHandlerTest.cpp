/*
 * Tests FswHandler on its own: the event queue the output thread fills, each switch's invert
 * setting, the sub-block timing that decides gestures at different sample rates, and the pause
 * while offline or while dmxLock is held elsewhere. It also checks the FIFO of waiting actions
 * that timerCallback empties to observers or to an attached host application. Events and pending
 * actions are written under dmxLock, sub-blocks run through SubBlockRunner and deliveries through
 * timerCallback. LockHolder keeps dmxLock busy from another thread, and MessageThread gives the
 * last test a JUCE message loop to deliver on.
 */
#include "support/FootswitchTestSupport.h"
#include "OutputTestSupport.h"

#include "output/FswHandler.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <array>
#include <future>
#include <thread>
#include <utility>

using namespace velta;
using namespace velta::test;

namespace
{
// Reads the queue by index through a const handler, so nothing is taken and the queue stays as it
// was.
std::vector<FswHandler::Event> queued (const FswHandler& handler)
{
    std::vector<FswHandler::Event> events;
    for (int i = 0; i < handler.getNumQueuedEvents(); ++i)
        events.push_back (handler.getQueuedEvent (i));
    return events;
}
} // namespace

TEST (FswHandler, QueuesEventsInOrderWithEachSwitchsInvertSetting)
{
    FswHandler handler;
    // setInvert on switch 2 is out of range and ignored. Switch 1's invert turns its press into a
    // release and its release into a press.
    handler.setInvert (1, 1);
    handler.setInvert (2, 1);  // no switch 2

    handler.pushEvent (100, 0, true);
    handler.pushEvent (101, 1, true);
    handler.pushEvent (102, 1, false);
    handler.pushEvent (103, 2, true);   // ignored
    handler.pushEvent (104, -1, true);  // ignored

    // Of the five pushes, the ones for switch 2 and for -1 are dropped, leaving three in push
    // order.
    const auto events = queued (handler);
    ASSERT_EQ (events.size(), 3u);
    EXPECT_EQ (events[0].timeStamp, 100);
    EXPECT_EQ (events[0].switchIndex, 0);
    EXPECT_TRUE (events[0].pressed);
    EXPECT_EQ (events[1].switchIndex, 1);
    EXPECT_FALSE (events[1].pressed);  // inverted
    EXPECT_TRUE (events[2].pressed);
    EXPECT_EQ (handler.getInvert (0), 0);
    EXPECT_EQ (handler.getInvert (1), 1);
    EXPECT_EQ (handler.getInvert (2), 0);
}

TEST (FswHandler, AFullQueueDropsTheOldestAndTakingEmptiesItFromTheFront)
{
    FswHandler handler;
    // Ten more than fit: the oldest ten, stamps 0 to 9, are dropped and counted, so the queue
    // starts at stamp 10.
    const int total = FswHandler::maxQueuedEvents + 10;
    for (int stamp = 0; stamp < total; ++stamp)
        handler.pushEvent (stamp, stamp % 2, true);

    EXPECT_EQ (handler.getNumQueuedEvents(), FswHandler::maxQueuedEvents);
    EXPECT_EQ (handler.getNumDroppedEvents(), 10);

    std::array<FswHandler::Event, 5> firstFive {};
    // takeEvents removes from the front, here stamps 10 to 14, and returns how many it copied.
    ASSERT_EQ (handler.takeEvents (firstFive.data(), (int) firstFive.size()), 5);
    EXPECT_EQ (firstFive[0].timeStamp, 10);
    EXPECT_EQ (firstFive[4].timeStamp, 14);

    handler.pushEvent (total, 0, true);  // wraps around the fixed buffer
    std::array<FswHandler::Event, FswHandler::maxQueuedEvents + 1> rest {};
    // After five are taken, maxQueuedEvents - 5 remain. The one pushed makes maxQueuedEvents - 4,
    // fewer than the buffer offers, running from stamp 15 to total.
    ASSERT_EQ (handler.takeEvents (rest.data(), (int) rest.size()), FswHandler::maxQueuedEvents - 4);
    EXPECT_EQ (rest[0].timeStamp, 15);
    EXPECT_EQ (rest[(size_t) FswHandler::maxQueuedEvents - 5].timeStamp, total);
    EXPECT_EQ (handler.getNumQueuedEvents(), 0);
    // A negative count copies nothing and returns 0.
    EXPECT_EQ (handler.takeEvents (rest.data(), -1), 0);

    handler.pushEvent (1, 0, true);
    handler.clearEvents();
    EXPECT_EQ (handler.getNumQueuedEvents(), 0);
}

//==============================================================================
// The timing and the delivery, with events pushed as the output thread pushes them.

namespace
{
class FswTiming : public ::testing::Test
{
protected:
    // The recorder observes from construction on, so every delivery in a test is recorded.
    FswTiming() { handler.addObserver (&recorder); }

    void push (int switchIndex, bool pressed, int stamp)
    {
        const std::lock_guard<std::recursive_mutex> guard (dmxLock);
        handler.pushEvent (stamp, switchIndex, pressed);
    }

    // Puts an action straight into the waiting FIFO under dmxLock, skipping the gesture timing.
    void decide (int switchIndex, int action)
    {
        const std::lock_guard<std::recursive_mutex> guard (dmxLock);
        handler.setPendingAction (switchIndex, action);
    }

    FswHandler handler;
    DecisionRecorder recorder;
    // Declared after handler and recorder, so both exist when the runner is built from them.
    SubBlockRunner runner { handler, recorder };
};

// Holds dmxLock on a thread of its own until released.
class LockHolder
{
public:
    // The promise lives on the constructor's stack and the thread refers to it. The constructor
    // therefore waits until the lock is taken before it returns and the promise goes away.
    LockHolder()
    {
        std::promise<void> locked;
        auto isLocked = locked.get_future();
        thread = std::thread ([this, &locked] {
            const std::lock_guard<std::recursive_mutex> guard (dmxLock);
            locked.set_value();
            releaseSignal.get_future().wait();
        });
        isLocked.wait();
    }

    // Releasing in the destructor keeps the thread from being left joinable, which would make the
    // std::thread destructor end the program.
    ~LockHolder() { release(); }

    void release()
    {
        // A second release, such as the destructor after an explicit one, returns at once.
        if (! thread.joinable())
            return;
        releaseSignal.set_value();
        thread.join();
    }

private:
    std::promise<void> releaseSignal;
    std::thread thread;
};

// A message loop on a thread of its own, as a host gives the plug-in; gone again
// afterwards, so that no other test meets it.
class MessageThread
{
public:
    // Waits until the new thread has made itself the message thread, so callAsync posts made after
    // construction have a message thread to go to.
    MessageThread()
    {
        std::promise<void> running;
        auto isRunning = running.get_future();
        thread = std::thread ([&running] {
            auto* messageManager = juce::MessageManager::getInstance();
            messageManager->setCurrentThreadAsMessageThread();
            running.set_value();
            messageManager->runDispatchLoop();
        });
        isRunning.wait();
    }

    ~MessageThread()
    {
        // The loop must stop and its thread end before any framework object is deleted underneath
        // it.
        juce::MessageManager::getInstance()->stopDispatchLoop();
        thread.join();
        // As the framework shuts down: its timer thread ends before its statics go.
        juce::DeletedAtShutdown::deleteAll();
        juce::MessageManager::deleteInstance();
    }

    // Runs the function on the message thread and waits for it.
    void call (std::function<void()> function)
    {
        std::promise<void> done;
        // The lambda captures function and done by reference. Waiting on the future before
        // returning keeps both alive until the lambda has run.
        juce::MessageManager::callAsync ([&] {
            function();
            done.set_value();
        });
        done.get_future().wait();
    }

private:
    std::thread thread;
};
} // namespace

TEST (FswHandlerRate, AHoldFiresOnceTheSubBlocksCountMoreThanTheHoldTimeAtEachRate)
{
    // 64000 / rate whole milliseconds per sub-block up to 64 kHz; the real time above.
    const struct
    {
        int rate;
        int tick;  // of the decision; the press came in sub-block 0
    } cases[] = {
        { 8000, 19 },    // 8 ms a sub-block: 152 > 150
        { 22050, 76 },   // 2 ms (2.9 truncated)
        { 32000, 76 },   // 2 ms
        { 44100, 151 },  // 1 ms (1.45 truncated): about 219 ms of audio
        { 48000, 151 },
        { 64000, 151 },
        // 0.73 ms: the 151st whole millisecond of audio, counting the press's own
        // sub-block, whose fraction the clock keeps
        { 88200, 208 },
        { 96000, 226 },
        { 192000, 452 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        FswHandler rateHandler;
        DecisionRecorder rateRecorder;
        rateHandler.addObserver (&rateRecorder);
        SubBlockRunner rateRunner { rateHandler, rateRecorder };
        // Only a hold is set for switch A, so the hold is the only thing that can decide the
        // press.
        changeSettings (rateHandler, [] (FootswitchSettings& s) { s.holdActionA = FswAction::nextBank; });

        {
            const std::lock_guard<std::recursive_mutex> guard (dmxLock);
            rateHandler.pushEvent (100, switchA, true);
        }
        // 600 sub-blocks leave room for the slowest case, 452 at 192 kHz.
        rateRunner.run (600, c.rate);

        EXPECT_EQ (rateRecorder.get(), (std::vector<Decision> { { c.tick, switchA, FswAction::nextBank } }));
    }
}

TEST_F (FswTiming, ARateOfZeroOrLessCountsNoTimeButClicksAreStillDecided)
{
    changeSettings (handler, [] (FootswitchSettings& s) {
        s.holdActionA = FswAction::nextBank;
        s.singleClickActionB = FswAction::randomPreset;
    });

    push (switchA, true, 100);
    push (switchB, true, 100);
    // Zero and negative rates: 2000 sub-blocks in all, counting no time.
    runner.run (1000, 0);
    runner.run (1000, -44100);
    // The click on B needs no time, so it is decided in sub-block 0 even at rate 0.
    EXPECT_EQ (recorder.get(), (std::vector<Decision> { { 0, switchB, FswAction::randomPreset } }));

    // The hold still waits, and runs out once time counts again.
    runner.run (151);
    // The 151 sub-blocks at the default rate, 2000 to 2150, are the first time counted, so the
    // hold fires in the last of them, 2150.
    EXPECT_EQ (recorder.get().back(), (Decision { 2150, switchA, FswAction::nextBank }));
}

TEST_F (FswTiming, WhileOfflineEventsWaitAndNoTimeRuns)
{
    // The flag is handed to this handler at construction; the fixture's handler is built without
    // one.
    std::atomic<bool> offline { false };
    FswHandler output (&offline);
    output.addObserver (&recorder);
    SubBlockRunner outputRunner { output, recorder };
    changeSettings (output, [] (FootswitchSettings& s) {
        s.doubleClickActionA = FswAction::previousBank;
        s.singleClickActionA = FswAction::nextPreset;
    });

    {
        const std::lock_guard<std::recursive_mutex> guard (dmxLock);
        output.pushEvent (100, switchA, true);
    }
    outputRunner.run (100);  // ticks 0..99: the first click waits 100 of its 150 ms
    offline = true;
    {
        const std::lock_guard<std::recursive_mutex> guard (dmxLock);
        output.pushEvent (110, switchA, false);
        output.pushEvent (112, switchA, true);
    }
    // Sub-blocks 100 to 599 run while offline. Nothing is delivered, the two new events stay
    // queued, and the first click's wait does not go on, though it had only 50 ms left.
    outputRunner.run (500);
    EXPECT_TRUE (recorder.get().empty());
    {
        const std::lock_guard<std::recursive_mutex> guard (dmxLock);
        EXPECT_EQ (output.getNumQueuedEvents(), 2);
    }

    offline = false;
    // Back online, sub-block 600 reads both events. The second press comes 120 ms after the first,
    // within the double-click time, so the double click is delivered.
    outputRunner.run (1);
    EXPECT_EQ (recorder.get(), (std::vector<Decision> { { 600, switchA, FswAction::previousBank } }));
}

TEST_F (FswTiming, SubBlocksRunWhileAnotherThreadHoldsTheLockCountOnceItIsFree)
{
    // The press is read in sub-block 0; the release is then pushed while another thread holds
    // dmxLock.
    changeSettings (handler, [] (FootswitchSettings& s) { s.holdActionB = FswAction::lastPresetOn; });
    push (switchB, true, 7);
    runner.run (1);

    push (switchB, false, 100);
    LockHolder holder;
    // Sub-blocks 1 to 200 cannot take the lock, so none of them decides anything.
    runner.run (200);
    EXPECT_TRUE (recorder.get().empty());

    holder.release();
    runner.run (1);
    // 201 ms counted at once: the hold fires before the release is read.
    EXPECT_EQ (recorder.get(), (std::vector<Decision> { { 201, switchB, FswAction::lastPresetOn },
                                                        { 201, switchB, FswAction::lastPresetOff } }));
}

TEST_F (FswTiming, TheSecondPressOfADoubleClickIsMeasuredAcrossTheWrapOfTheInterfaceClock)
{
    changeSettings (handler, [] (FootswitchSettings& s) {
        s.doubleClickActionA = FswAction::randomBank;
        s.singleClickActionA = FswAction::nextPreset;
    });

    // 40950 ms, then 50 ms on the wrapped clock: 60 ms apart.
    push (switchA, true, 4095);
    // Stamps wrap after 4096 units: (5 - 4095) modulo 4096 is 6, the 60 ms above, so this second
    // press makes the double click in sub-block 1.
    runner.run (1);
    push (switchA, true, 5);
    runner.run (1);
    // 40000 ms, then 100 ms on the wrapped clock: 1060 ms apart, read in one batch.
    push (switchA, true, 4000);
    push (switchA, true, 10);
    // The two presses read in sub-block 2 are 1060 ms apart, past the double-click time. They give
    // one single click 151 sub-blocks later, at 153.
    runner.run (300);

    EXPECT_EQ (recorder.get(), (std::vector<Decision> { { 1, switchA, FswAction::randomBank },
                                                        { 153, switchA, FswAction::nextPreset } }));
}

TEST_F (FswTiming, WaitingActionsAreDeliveredOnceInOrderAndAFullFifoDropsTheNewest)
{
    // Actions 0, 1, 2 and so on alternate between the two switches. The three past the FIFO's size
    // are the newest and are the ones dropped.
    for (int i = 0; i < FswHandler::maxWaitingActions + 3; ++i)
        decide (i % 2, i);
    EXPECT_EQ (handler.getNumWaitingActions(), FswHandler::maxWaitingActions);
    EXPECT_EQ (handler.getNumDroppedActions(), 3);

    // After both calls every kept action has been delivered exactly once, in the order it was
    // decided.
    handler.timerCallback();
    handler.timerCallback();
    const auto delivered = recorder.get();
    ASSERT_EQ (delivered.size(), (size_t) FswHandler::maxWaitingActions);
    for (int i = 0; i < FswHandler::maxWaitingActions; ++i)
    {
        EXPECT_EQ (delivered[(size_t) i].action, i);
        EXPECT_EQ (delivered[(size_t) i].switchIndex, i % 2);
    }
    EXPECT_EQ (handler.getNumWaitingActions(), 0);

    // The FIFO keeps working past the wrap of its counters' slots.
    decide (switchB, FswAction::tapTempo);
    handler.timerCallback();
    EXPECT_EQ (recorder.get().back().action, FswAction::tapTempo);
}

TEST_F (FswTiming, AnAttachedHostApplicationTakesNextAndPreviousPresetInsteadOfTheObservers)
{
    {
        FakeHostApplication application;
        EXPECT_TRUE (HostLink::isClientAttached());
        // Actions 0 to 9 go on switch A, then previous preset on B. The application takes next
        // preset once and previous preset twice, in decision order, and the observers get every
        // other action.
        for (int action = 0; action <= 9; ++action)
            decide (switchA, action);
        decide (switchB, FswAction::previousPreset);
        handler.timerCallback();

        ASSERT_EQ (application.calls.size(), 3u);
        EXPECT_EQ (application.calls[0].function, 1);
        EXPECT_EQ (application.calls[0].action, FswAction::nextPreset);
        EXPECT_EQ (application.calls[0].record, application.recordAddress());
        EXPECT_EQ (application.calls[1].function, 2);
        EXPECT_EQ (application.calls[1].action, FswAction::previousPreset);
        EXPECT_EQ (application.calls[2].function, 2);

        std::vector<int> observed;
        for (const auto& d : recorder.get())
            observed.push_back (d.action);
        EXPECT_EQ (observed, (std::vector<int> { 0, 3, 4, 5, 6, 7, 8, 9 }));

        // A record without the function still takes the action.
        application.record.client.previousPreset = nullptr;
        decide (switchA, FswAction::previousPreset);
        handler.timerCallback();
        // Neither the application nor the observers saw it: the call count stays 3 and the
        // recorder gained nothing.
        EXPECT_EQ (application.calls.size(), 3u);
        EXPECT_EQ (recorder.get().size(), observed.size());
    }

    // The application has left its scope and detached, so next preset goes to the observers again.
    EXPECT_FALSE (HostLink::isClientAttached());
    decide (switchA, FswAction::nextPreset);
    handler.timerCallback();
    EXPECT_EQ (recorder.get().back().action, FswAction::nextPreset);
}

TEST_F (FswTiming, ObserversAreCalledInOrderOverACopyOfTheList)
{
    struct Remover : public FswObserver
    {
        void onFootswitch (int, int action) override
        {
            order->push_back (-action);
            if (victim != nullptr)
                handler->removeObserver (std::exchange (victim, nullptr));
        }
        FswHandler* handler = nullptr;
        FswObserver* victim = nullptr;
        std::vector<int>* order = nullptr;
    };
    struct Noter : public FswObserver
    {
        void onFootswitch (int, int action) override { order->push_back (action); }
        std::vector<int>* order = nullptr;
    };

    // The recorder is taken off so that only the two test observers write to order; the remover is
    // added first, so it runs before the noter.
    handler.removeObserver (&recorder);
    std::vector<int> order;
    Noter noter;
    noter.order = &order;
    Remover remover;
    remover.handler = &handler;
    remover.victim = &noter;
    remover.order = &order;
    handler.addObserver (&remover);
    handler.addObserver (&noter);
    handler.addObserver (&noter);  // twice: called twice, and removed one at a time

    decide (switchA, 1);
    decide (switchA, 2);
    // For action 1 the remover notes -1 and removes one noter entry, yet both entries still run,
    // because the list was copied before delivery. Action 2 finds one noter entry left.
    handler.timerCallback();
    // The removal during the first action shows from the next action on.
    EXPECT_EQ (order, (std::vector<int> { -1, 1, 1, -2, 2 }));
    EXPECT_EQ (handler.getNumObservers(), 2);

    order.clear();
    decide (switchA, 3);
    handler.timerCallback();
    EXPECT_EQ (order, (std::vector<int> { -3, 3 }));
    handler.removeObserver (&remover);
    handler.removeObserver (&noter);
    handler.removeObserver (&noter);  // not there any more: nothing
    EXPECT_EQ (handler.getNumObservers(), 0);
}

TEST (FswHandlerTimer, DeliversOnTheMessageThreadEveryTenMilliseconds)
{
    // The handler is created and destroyed on the message thread.
    MessageThread messageThread;
    std::unique_ptr<FswHandler> handler;
    messageThread.call ([&] { handler = std::make_unique<FswHandler>(); });

    struct ThreadNoter : public FswObserver
    {
        void onFootswitch (int, int action) override
        {
            const std::lock_guard<std::mutex> guard (lock);
            actions.push_back (action);
            // Stays true only if every call came on the message thread.
            onMessageThread = onMessageThread && juce::MessageManager::existsAndIsCurrentThread();
        }
        std::mutex lock;
        std::vector<int> actions;
        bool onMessageThread = true;
    } noter;
    handler->addObserver (&noter);

    changeSettings (*handler, [] (FootswitchSettings& s) { s.singleClickActionB = FswAction::nextPreset; });
    {
        const std::lock_guard<std::recursive_mutex> guard (dmxLock);
        handler->pushEvent (1, switchB, true);
    }
    // One sub-block at 44.1 kHz reads the press. With only a single click set for switch B, the
    // action is decided at once, and delivery is left to the handler's timer.
    handler->tick (44100);

    EXPECT_TRUE (waitUntil ([&] {
        const std::lock_guard<std::mutex> guard (noter.lock);
        return ! noter.actions.empty();
    }));
    // The handler is destroyed on the message thread, where it was made, before the noter's
    // results are read.
    messageThread.call ([&] { handler.reset(); });
    EXPECT_EQ (noter.actions, (std::vector<int> { FswAction::nextPreset }));
    EXPECT_TRUE (noter.onMessageThread);
}
