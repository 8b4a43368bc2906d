/*
 * Checks the DmxHandler singleton: its per-slot tables, grand master and suspend state, patches,
 * the status text it passes to an attached parameter, and its use count, which Initialise raises
 * and Kill lowers until the last Kill deletes the handler. The tables and the grand master are
 * reached through the class, not through one handler, so SetUp zeroes the output values and
 * TearDown puts the class-wide settings back after the handler is deleted. Two tests race creation
 * and deletion across threads, and one checks that the last Kill waits for a foot-switch delivery
 * already running.
 */
#include "output/DmxHandler.h"
#include "output/UserSettings.h"
#include "support/DmxHandlerSupport.h"
#include "support/TempHome.h"

#include "engine/model/ParamKinds.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <thread>

using namespace velta;

namespace
{
// Each test starts from a fresh handler and fresh tables, and leaves none behind. The
// handler's thread keeps the status text the handler starts with and waits out a
// start-up longer than any test, so only the test changes the handler; it would find no
// interface (an empty port list) and no settings file.
class DmxHandlerTest : public test::TempHomeTest
{
protected:
    void SetUp() override
    {
        home.setEnv ("VELTA_DMX_PORTS", "");
        UserSettings::recreate();
        test::keepOutputThreadQuiet();

        // The output table is zeroed before the handler is obtained, because the first test
        // expects every slot to read 0.
        DmxHandler::outputValues.fill (0);
        handler = DmxHandler::GetInstance();
    }

    void TearDown() override
    {
        // Kill lowers the use count. The loop brings it down to one, so the single Kill after it
        // deletes the handler, however many Initialise calls a test left behind.
        while (DmxHandler::GetInstance()->GetUseCount() > 1)
            DmxHandler::Kill();
        DmxHandler::Kill();
        // These setters are called on the class and their values outlive the deleted handler, so
        // each is reset for the next test.
        DmxHandler::SetGrandMaster (1.0f);
        DmxHandler::SetSuspended (false);
        DmxHandler::setTimings ({});
    }

    DmxHandler* handler = nullptr;
};
} // namespace

TEST_F (DmxHandlerTest, NewHandlerHasInitialValues)
{
    // Entries 0 to numSlots - 1 are checked: output values (zeroed in SetUp) and invert flags at
    // 0, dimmer flags at 1, blackout values at -1.
    for (int slot = 0; slot < DmxHandler::numSlots; ++slot)
    {
        ASSERT_EQ (DmxHandler::outputValues[(size_t) slot], 0);
        ASSERT_EQ (DmxHandler::invertFlags[(size_t) slot], 0);
        ASSERT_EQ (DmxHandler::dimmerFlags[(size_t) slot], 1);
        ASSERT_EQ (DmxHandler::blackoutValues[(size_t) slot], -1);
    }
    EXPECT_FLOAT_EQ (DmxHandler::GetGrandMaster(), 1.0f);
    // A fresh handler already reports 512, the top of the slot range, which is why the later test
    // finds no way to raise it.
    EXPECT_EQ (handler->GetHighestSlot(), 512);
    EXPECT_TRUE (handler->IsOffline());  // nothing connected yet
    EXPECT_FALSE (handler->IsSuspended());
    EXPECT_FALSE (handler->IsFramePending());
    EXPECT_EQ (handler->GetConnectionStatus(), 0);
    EXPECT_EQ (handler->GetStatusText(), DmxHandler::lookingForHardwareText);  // it searches at once
    EXPECT_TRUE (handler->GetPatches().empty());
    EXPECT_EQ (DmxHandler::GetInstance(), handler);
}

TEST_F (DmxHandlerTest, SetChannelStoresInvertedWhereFlaggedAndIgnoresOtherSlots)
{
    // Held for the whole test; the mutex is recursive, so a call below that takes it again on this
    // thread cannot block itself.
    const std::lock_guard<std::recursive_mutex> guard (dmxLock);
    handler->SetInvert (9, true);  // channel index 9 is slot 10

    struct Case { int slot; int value; int slotRead; int expected; };
    // The cases run in order and depend on it: the two ignored writes read back slots that earlier
    // cases set, 512 holding 255 and 1 holding 200, to show nothing changed there.
    const Case cases[] = {
        { 1, 200, 1, 200 },
        { 10, 200, 10, 55 },     // inverted: 255 - 200
        { 10, 0, 10, 255 },
        { 512, 255, 512, 255 },
        { 3, 0x1FF, 3, 0xFF },   // low 8 bits
        { 513, 7, 512, 255 },    // ignored
        { -1, 7, 1, 200 },       // ignored (compared unsigned)
    };
    for (const auto& c : cases)
    {
        handler->SetChannel (c.slot, c.value);
        EXPECT_EQ (DmxHandler::outputValues[(size_t) c.slotRead], c.expected) << c.slot;
    }
    // The accepted writes above have marked a frame as pending.
    EXPECT_TRUE (handler->IsFramePending());
    // Invert flags are indexed by slot, one above the channel index that SetInvert takes, so
    // channel 9 shows in entry 10.
    EXPECT_EQ (DmxHandler::invertFlags[10], 1);

    handler->SetInvert (9, false);
    // Channel indices run from 0 to 511. Both out-of-range calls must leave the table alone, and
    // -1 in particular must not reach entry 0.
    handler->SetInvert (512, true);  // no channel index 512
    handler->SetInvert (-1, true);
    EXPECT_EQ (DmxHandler::invertFlags[10], 0);
    EXPECT_EQ (DmxHandler::invertFlags[0], 0);
}

TEST_F (DmxHandlerTest, FlagsAndBlackoutValuesAreBoundedAndMarkAFrame)
{
    // Unlike SetInvert, SetDimmerFlag takes the slot itself: slot 5 lands in entry 5, and slot 600
    // is out of range and dropped.
    handler->SetDimmerFlag (5, false);
    handler->SetDimmerFlag (600, false);
    EXPECT_EQ (DmxHandler::dimmerFlags[5], 0);
    EXPECT_TRUE (handler->IsFramePending());

    struct Case { int value; int stored; };
    // Blackout values are clamped above at 255. Any negative input is stored as -1, the value a
    // fresh table holds, while 0 is stored as given.
    for (const auto& c : { Case { 100, 100 }, Case { 300, 255 }, Case { -7, -1 }, Case { 0, 0 } })
    {
        handler->SetBlackoutValue (6, c.value);
        EXPECT_EQ (DmxHandler::blackoutValues[6], c.stored) << c.value;
    }
    // A negative slot is ignored, so entry 0 keeps its initial -1.
    handler->SetBlackoutValue (-2, 5);
    EXPECT_EQ (DmxHandler::blackoutValues[0], -1);
}

TEST_F (DmxHandlerTest, HighestSlotIsOnlyRaisedWithinBounds)
{
    const std::lock_guard<std::recursive_mutex> guard (dmxLock);
    // Neither the in-range note, the out-of-range one nor a write to slot 300 moves the highest
    // slot from its starting 512.
    handler->NoteChannelUsed (300);
    handler->NoteChannelUsed (9000);
    handler->SetChannel (300, 1);
    EXPECT_EQ (handler->GetHighestSlot(), 512);
}

TEST_F (DmxHandlerTest, PatchesKeepOrderAndRefuseSlotsOutsideTheChannels)
{
    const std::lock_guard<std::recursive_mutex> guard (dmxLock);
    // Both ends of a patch must lie in 1 to 512, so the patches with source 0 and with destination
    // 513 are refused. The other three stay in the order they were added, so the third entry is
    // the one from slot 2.
    handler->AddPatch (10, 20);
    handler->AddPatch (1, 2);
    handler->AddPatch (2, 1);
    handler->AddPatch (0, 5);
    handler->AddPatch (5, 513);
    ASSERT_EQ (handler->GetPatches().size(), 3u);
    EXPECT_EQ (handler->GetPatches()[0].source, 10);
    EXPECT_EQ (handler->GetPatches()[0].destination, 20);
    EXPECT_EQ (handler->GetPatches()[2].source, 2);
    handler->ClearPatches();
    EXPECT_TRUE (handler->GetPatches().empty());
}

TEST_F (DmxHandlerTest, InitialiseMarksOfflineAndFramesWaitForOnline)
{
    // Initialise counts one user but leaves the handler offline, since no port is configured, and
    // a frame request made then is not kept as pending.
    handler->Initialise();
    EXPECT_TRUE (handler->IsOffline());
    EXPECT_EQ (handler->GetUseCount(), 1);
    handler->RequestFrame();
    EXPECT_FALSE (handler->IsFramePending());

    handler->SetSuspended (true);
    EXPECT_TRUE (handler->IsSuspended());
}

TEST_F (DmxHandlerTest, LastUserDeletesTheHandlerAndANewOneResetsTheTables)
{
    // Two users: the first Kill only lowers the count to 1 and keeps the same handler, and the
    // second deletes it.
    handler->Initialise();
    handler->Initialise();
    handler->SetDimmerFlag (7, false);
    handler->SetStatusText ("Timeout:Connected!");
    EXPECT_EQ (handler->GetStatusText(), "Timeout:Connected!");

    DmxHandler::Kill();
    EXPECT_EQ (DmxHandler::GetInstance(), handler);
    EXPECT_EQ (handler->GetUseCount(), 1);
    DmxHandler::Kill();

    // GetInstance after the deletion builds a new handler with no users, and its tables are back
    // to their initial values, so the dimmer flag cleared above reads 1 again.
    auto* fresh = DmxHandler::GetInstance();
    EXPECT_EQ (fresh->GetUseCount(), 0);
    EXPECT_EQ (fresh->GetStatusText(), DmxHandler::lookingForHardwareText);  // a new handler starts its own search
    EXPECT_EQ (DmxHandler::dimmerFlags[7], 1);
}

TEST_F (DmxHandlerTest, ConcurrentFirstCallsShareOneHandler)
{
    // This Kill deletes the fixture's handler, so the four threads race to create one, and every
    // thread must get the same pointer.
    DmxHandler::Kill();
    std::atomic<DmxHandler*> seen[4] {};
    std::thread threads[4];
    for (int i = 0; i < 4; ++i)
        threads[i] = std::thread ([&seen, i] { seen[i] = DmxHandler::GetInstance(); });
    for (auto& t : threads)
        t.join();
    for (auto& s : seen)
        EXPECT_EQ (s.load(), seen[0].load());
}

TEST_F (DmxHandlerTest, StatusTextReachesTheAttachedParameter)
{
    // Counts only the valueChanged notifications from the parameter.
    struct Counter : Observer
    {
        int updates = 0;
        void update (Observable*, int code) override { updates += code == Notification::valueChanged ? 1 : 0; }
    } counter;
    StringParam status (nullptr, "Error", "");
    status.addObserver (&counter);

    // Text set while no parameter is attached stays with the handler and is written nowhere until
    // a parameter is attached.
    handler->SetStatusText ("Flash:Looking for hardware...");
    EXPECT_EQ (status.getText(), "");  // nothing attached yet

    handler->SetStatusParam (&status);
    EXPECT_EQ (status.getText(), "Flash:Looking for hardware...");
    EXPECT_EQ (counter.updates, 1);
    handler->SetStatusParam (&status);  // attaching again shows it again, even unchanged
    EXPECT_EQ (counter.updates, 2);

    handler->SetStatusText ("Timeout:Connected!");
    EXPECT_EQ (status.getText(), "Timeout:Connected!");
    // Count so far: two attachments and one change; the repeated equal text adds none.
    handler->SetStatusText ("Timeout:Connected!");  // equal text: no notification
    EXPECT_EQ (counter.updates, 3);

    // After detaching, new text no longer reaches the parameter, which keeps the last text it was
    // given.
    handler->SetStatusParam (nullptr);
    handler->SetStatusText ("Flash:Connection lost!");
    EXPECT_EQ (status.getText(), "Timeout:Connected!");
    status.removeObserver (&counter);
}

TEST_F (DmxHandlerTest, GrandMasterIgnoresNonFiniteLevelsAndClampsOthersToZeroToOne)
{
    // Starting from 0.4 shows that each non-finite value leaves the level untouched rather than
    // clamping it.
    DmxHandler::SetGrandMaster (0.4f);
    for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity() })
    {
        DmxHandler::SetGrandMaster (bad);
        EXPECT_FLOAT_EQ (DmxHandler::GetGrandMaster(), 0.4f) << bad;
    }
    DmxHandler::SetGrandMaster (-0.5f);
    EXPECT_FLOAT_EQ (DmxHandler::GetGrandMaster(), 0.0f);
    DmxHandler::SetGrandMaster (0.75f);
    EXPECT_FLOAT_EQ (DmxHandler::GetGrandMaster(), 0.75f);
    DmxHandler::SetGrandMaster (1.5f);
    EXPECT_FLOAT_EQ (DmxHandler::GetGrandMaster(), 1.0f);
}

TEST_F (DmxHandlerTest, TheLastKillWaitsForAFootSwitchDeliveryUnderWay)
{
    // A slow observer: the delivery runs on its own thread (the message thread in a host)
    // while the host's loading thread deletes the last instance.
    struct SlowObserver : FswObserver
    {
        std::atomic<bool> entered { false };
        std::atomic<bool> left { false };
        void onFootswitch (int, int) override
        {
            entered = true;
            // The 200 ms sleep keeps the delivery under way long enough for the main thread to
            // call Kill while it runs.
            std::this_thread::sleep_for (std::chrono::milliseconds (200));
            left = true;
        }
    } observer;

    handler->Initialise();
    auto& footSwitches = handler->GetFswHandler();
    footSwitches.addObserver (&observer);
    {
        const std::lock_guard<std::recursive_mutex> tables (dmxLock);
        // Queued under dmxLock like the other table writes; timerCallback on the delivery thread
        // then hands the action to the observer.
        footSwitches.setPendingAction (0, FswAction::nextPreset);
    }

    std::thread delivery ([&footSwitches] { footSwitches.timerCallback(); });
    ASSERT_TRUE (test::waitUntil ([&] { return observer.entered.load(); }));
    // This is the last user, so Kill must block until onFootswitch returns: left is already true
    // when Kill comes back, and the handler is gone.
    DmxHandler::Kill();
    EXPECT_TRUE (observer.left.load());
    EXPECT_EQ (DmxHandler::GetInstanceWithoutCreating(), nullptr);
    delivery.join();
}

TEST_F (DmxHandlerTest, InitialiseAndKillOnTwoThreadsNeverMeetADeletedHandler)
{
    // Each round: one user comes as another thread's last user goes. Whatever the order,
    // the newcomer is counted on a live handler, and the count ends at 1.
    DmxHandler::Kill();
    for (int round = 0; round < 200; ++round)
    {
        // Each round starts with one user and then races a second Initialise against a Kill. If
        // Kill runs first, the count drops to zero and the handler is deleted, so the newcomer
        // creates a new one at count 1. If Initialise runs first, the count goes to 2 and Kill
        // brings it back to 1.
        DmxHandler::Initialise();
        std::atomic<DmxHandler*> joined { nullptr };
        std::thread newcomer ([&joined] { joined = DmxHandler::Initialise(); });
        std::thread leaver ([] { DmxHandler::Kill(); });
        newcomer.join();
        leaver.join();

        DmxHandler* current = DmxHandler::GetInstanceWithoutCreating();
        ASSERT_NE (current, nullptr) << round;
        EXPECT_EQ (joined.load(), current) << round;
        ASSERT_EQ (current->GetUseCount(), 1) << round;
        DmxHandler::Kill();
        ASSERT_EQ (DmxHandler::GetInstanceWithoutCreating(), nullptr) << round;
    }
    // Gives the fixture pointer a live handler again, since the rounds deleted the one SetUp
    // obtained.
    handler = DmxHandler::GetInstance();
}
