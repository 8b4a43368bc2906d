// How the tick tells a channel's observers that its offset moved: never waiting for
// another thread that holds the channel's observer list, and never losing the change
// (the output takes it at once, the other observers at a later pass).

#include "dmx/UniverseEngineSupport.h"

#include "dmx/universe/OutputByte.h"
#include "engine/model/GlobalClock.h"
#include "support/ListHolder.h"
#include "support/WaitFor.h"

#include <atomic>
#include <functional>
#include <thread>

using namespace velta;
using namespace velta::test;

namespace
{
// Stands in for an editor's strip: remembers the offset of the last change it heard of,
// read on the notifying thread as the strip's refresh reads the value.
struct OffsetWatcher : Observer
{
    void update (Observable* source, int code) override
    {
        if (code != Notification::valueChanged)
            return;
        lastSeen = static_cast<DmxChannelParam*> (source)->getModulationBuffer()[0];
        ++heard;
    }

    std::atomic<float> lastSeen { -100.0f };
    std::atomic<int> heard { 0 };
};

void startOscillator (DmxUniverse& universe, int i)
{
    universe.setOscAmount (i, 1.0f);
    universe.setOscType (i, 1);
}

// The audio thread while a host plays: the global clock moves a tick's worth of samples
// before each pass, so an oscillating channel's offset changes at every pass. Stopped,
// the clock stands where it was; it is back at 0 when the thread goes.
class PlayingAudioThread
{
public:
    explicit PlayingAudioThread (const std::function<void()>& tick)
        : thread ([this, tick] {
              uint32_t clock = 0;
              while (! stopping)
              {
                  clock += 1103;
                  GlobalClock::instance().setSampleCount (clock);
                  tick();
                  ++passes;
              }
          })
    {
    }

    ~PlayingAudioThread()
    {
        stop();
        GlobalClock::instance().setSampleCount (0);
    }

    void stop()
    {
        stopping = true;
        if (thread.joinable())
            thread.join();
    }

    int getPasses() const { return passes.load(); }

private:
    std::atomic<bool> stopping { false };
    std::atomic<int> passes { 0 };
    std::thread thread;
};
} // namespace

TEST_F (UniverseMotionTest, TickDoesNotWaitForAHeldChannelAndAnnouncesItsOffsetLater)
{
    constexpr int c = 5;
    startOscillator (*universe, c);
    OffsetWatcher watcher;
    ListHolder holder;
    channel (c).addObserver (&watcher);
    channel (c).addObserver (&holder);

    std::thread other ([&] { channel (c).notify (Notification::generalChange); });
    ASSERT_TRUE (waitFor ([&] { return holder.inside.load(); }));
    universe->timerCallback();
    ASSERT_EQ (universe->getNumQueued(), 0u);

    std::atomic<bool> ticked { false };
    std::thread audio ([&] {
        tickOnce();
        ticked = true;
    });
    const bool tickedWhileHeld = waitFor ([&] { return ticked.load(); });
    holder.release = true;
    audio.join();
    other.join();
    ASSERT_TRUE (tickedWhileHeld);

    // The offset moved; the output queued the channel within that pass, the watcher has
    // not heard of it yet.
    const float moved = offset (c);
    EXPECT_NE (moved, 0.0f);
    EXPECT_EQ (universe->getNumQueued(), 1u);
    EXPECT_EQ (watcher.heard.load(), 0);

    // The next pass moves nothing (the global clock stands) and announces it.
    tickOnce();
    ASSERT_EQ (offset (c), moved);
    EXPECT_EQ (watcher.heard.load(), 1);
    EXPECT_EQ (watcher.lastSeen.load(), moved);

    // Once heard, it is not announced again.
    tickOnce();
    EXPECT_EQ (watcher.heard.load(), 1);

    universe->timerCallback();
    EXPECT_EQ (outputByte (c + 1), toOutputByte (channel (c).getValue (0)));
    channel (c).removeObserver (&holder);
    channel (c).removeObserver (&watcher);
}

TEST_F (UniverseMotionTest, StripsOpenedAndClosedWhilePlayingHearEveryOffsetChange)
{
    constexpr int c = 7;
    OffsetWatcher resident;
    channel (c).addObserver (&resident);
    startOscillator (*universe, c);

    PlayingAudioThread audio ([this] { tickOnce(); });

    // Another thread keeps taking the channel's list, as observers coming and going do.
    std::atomic<bool> stop { false };
    std::thread churn ([&] {
        while (! stop)
        {
            OffsetWatcher passer;
            channel (c).addObserver (&passer);
            channel (c).removeObserver (&passer);
        }
    });

    // An editor opened, closed and reopened: each strip hears the offset move, and
    // nothing once it has left.
    for (int round = 0; round < 3; ++round)
    {
        OffsetWatcher strip;
        channel (c).addObserver (&strip);
        EXPECT_TRUE (waitFor ([&] { return strip.heard.load() >= 3; })) << round;
        channel (c).removeObserver (&strip);
        const int heard = strip.heard.load();
        const int after = audio.getPasses();
        ASSERT_TRUE (waitFor ([&] { return audio.getPasses() > after + 2; }));
        EXPECT_EQ (strip.heard.load(), heard);
    }

    stop = true;
    churn.join();
    audio.stop();

    // However many announcements waited, the last offset reached the resident observer
    // by the next pass (the clock stands from here on).
    tickOnce();
    EXPECT_EQ (resident.lastSeen.load(), offset (c));
    EXPECT_GT (resident.heard.load(), 3);
    channel (c).removeObserver (&resident);
}

TEST_F (UniverseMotionTest, AStripReadsTheMovingValueWhileTheTickWritesIt)
{
    // The editor's refresh reads a channel's value, offset included, on the message
    // thread while the audio thread's pass writes the offset: the thread sanitizer
    // build catches a read or write of it that is not atomic.
    constexpr int c = 9;
    startOscillator (*universe, c);
    PlayingAudioThread audio ([this] { tickOnce(); });

    int changes = 0;
    float last = channel (c).getValue (0);
    EXPECT_TRUE (waitFor ([&] {
        const float now = channel (c).getValue (0);
        EXPECT_GE (now, channel (c).getMin());
        EXPECT_LE (now, channel (c).getMax());
        changes += now != last ? 1 : 0;
        last = now;
        return changes >= 20;
    }));
}

TEST_F (UniverseMotionTest, EveryChannelThatFadesAndOscillatesInOnePassIsQueued)
{
    // Each channel is announced twice in the pass (its crossfade, then its offset).
    for (int i = 0; i < DmxUniverse::numChannels; ++i)
    {
        startOscillator (*universe, i);
        armTowards (i, 10.0f, 1.0f);
    }
    universe->timerCallback();
    ASSERT_EQ (universe->getNumQueued(), 0u);

    tickOnce();
    EXPECT_EQ (universe->getNumQueued(), (size_t) DmxUniverse::numChannels);

    universe->timerCallback();
    for (int i : { 0, 255, 256, 511 })
        EXPECT_EQ (outputByte (i + 1), toOutputByte (channel (i).getValue (0))) << i;
}
