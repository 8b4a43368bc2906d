#include "output/FswHandler.h"

#include <gtest/gtest.h>

#include <array>

using namespace velta;

namespace
{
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
    handler.setInvert (1, 1);
    handler.setInvert (2, 1);  // no switch 2

    handler.pushEvent (100, 0, true);
    handler.pushEvent (101, 1, true);
    handler.pushEvent (102, 1, false);
    handler.pushEvent (103, 2, true);   // ignored
    handler.pushEvent (104, -1, true);  // ignored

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
    const int total = FswHandler::maxQueuedEvents + 10;
    for (int stamp = 0; stamp < total; ++stamp)
        handler.pushEvent (stamp, stamp % 2, true);

    EXPECT_EQ (handler.getNumQueuedEvents(), FswHandler::maxQueuedEvents);
    EXPECT_EQ (handler.getNumDroppedEvents(), 10);

    std::array<FswHandler::Event, 5> firstFive {};
    ASSERT_EQ (handler.takeEvents (firstFive.data(), (int) firstFive.size()), 5);
    EXPECT_EQ (firstFive[0].timeStamp, 10);
    EXPECT_EQ (firstFive[4].timeStamp, 14);

    handler.pushEvent (total, 0, true);  // wraps around the fixed buffer
    std::array<FswHandler::Event, FswHandler::maxQueuedEvents + 1> rest {};
    ASSERT_EQ (handler.takeEvents (rest.data(), (int) rest.size()), FswHandler::maxQueuedEvents - 4);
    EXPECT_EQ (rest[0].timeStamp, 15);
    EXPECT_EQ (rest[(size_t) FswHandler::maxQueuedEvents - 5].timeStamp, total);
    EXPECT_EQ (handler.getNumQueuedEvents(), 0);
    EXPECT_EQ (handler.takeEvents (rest.data(), -1), 0);

    handler.pushEvent (1, 0, true);
    handler.clearEvents();
    EXPECT_EQ (handler.getNumQueuedEvents(), 0);
}
