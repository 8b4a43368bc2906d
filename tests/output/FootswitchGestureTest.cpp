// Foot-switch gestures played on the interface over a pseudo-terminal: the output
// thread reads and queues each press and release, and the test runs the engine's
// sub-blocks at 44.1 kHz (one millisecond each to the timing) and the delivery timer,
// so every action shows the sub-block that decided it.

#include "support/FootswitchTestSupport.h"
#include "OutputTestSupport.h"

#include "support/UsbInterfaceEmulator.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace velta;
using namespace velta::test;
using namespace std::chrono_literals;

namespace
{
// One line of a script: a message from the interface (the switch's state on the wire,
// before its invert setting) or a number of sub-blocks.
struct Step
{
    // True for a message from the interface. False for a run of sub-blocks, which uses only ticks.
    bool isMessage = false;
    int switchIndex = 0;
    bool pressed = false;
    int stamp = 0;  // 10 ms units
    int ticks = 0;
};

// Builders for the three kinds of step, so that scripts read as down, up and run.
Step down (int switchIndex, int stamp) { return { true, switchIndex, true, stamp, 0 }; }
Step up (int switchIndex, int stamp) { return { true, switchIndex, false, stamp, 0 }; }
Step run (int ticks) { return { false, 0, false, 0, ticks }; }

struct Script
{
    std::string name;
    std::function<void (FootswitchSettings&)> settings;
    std::vector<Step> steps;
    // Each decision holds the sub-block that made it, the switch and the action. Sub-blocks count
    // from 0 across all runs of a script.
    std::vector<Decision> expected;
};

class FootswitchGestureTest : public TempHomeTest
{
protected:
    void SetUp() override
    {
        // Points the handler at the emulator's port link, so the handler's search finds the
        // emulated interface.
        home.setEnv ("VELTA_DMX_PORTS", portLink);
        UserSettings::recreate();
        // Shorter handler timings for these tests; TearDown restores the defaults by passing an
        // empty set.
        DmxHandler::setTimings (quickHandlerTimings());
    }

    void TearDown() override
    {
        // Only a test that ran play has a handler to detach the recorder from and kill.
        if (handler != nullptr)
        {
            handler->GetFswHandler().removeObserver (&recorder);
            DmxHandler::Kill();
        }
        DmxHandler::setTimings ({});
        UserSettings::recreate();
    }

    // Plays the script on a handler of its own: messages go out on the interface; before
    // each run of sub-blocks the test waits until the output thread has queued them all.
    // The sub-blocks run under dmxLock, so that the thread's passes leave them alone.
    std::vector<Decision> play (const Script& script)
    {
        {
            const std::lock_guard<std::recursive_mutex> guard (dmxLock);
            // The settings go in before Initialise, and both happen under dmxLock, so the output
            // thread cannot meet the handler between the two.
            handler = DmxHandler::GetInstance();
            FootswitchSettings settings;
            script.settings (settings);
            handler->GetFswHandler().setSettings (settings);
            handler->Initialise();
        }
        auto& switches = handler->GetFswHandler();
        switches.addObserver (&recorder);
        // No message is sent before the handler reports connection status 1 for the emulated port.
        EXPECT_TRUE (waitUntil ([&] { return handler->GetConnectionStatus() == 1; }));

        SubBlockRunner runner { switches, recorder };
        int sent = 0;
        for (const auto& step : script.steps)
        {
            if (step.isMessage)
            {
                EXPECT_TRUE (device.sendFootSwitch (step.switchIndex, step.pressed, step.stamp));
                ++sent;
                continue;
            }

            EXPECT_TRUE (waitUntil ([&] {
                const std::lock_guard<std::recursive_mutex> guard (dmxLock);
                // Compared only with the messages sent since the last run, which holds as long as
                // each run reads every queued event.
                return switches.getNumQueuedEvents() == sent;
            })) << sent << " messages sent";
            sent = 0;

            const std::lock_guard<std::recursive_mutex> guard (dmxLock);
            runner.run (step.ticks);
        }
        return recorder.get();
    }

    // Declared before device, so it is built first; the device is constructed from it.
    const std::string portLink = home.path() + "/ttyDMX0";
    UsbInterfaceEmulator device { portLink };
    DmxHandler* handler = nullptr;
    DecisionRecorder recorder;
};

using FswAction::lastPresetOff;
using FswAction::lastPresetOn;
using FswAction::nextBank;
using FswAction::nextPreset;
using FswAction::previousBank;
using FswAction::previousPreset;
using FswAction::randomBank;
using FswAction::randomPreset;
using FswAction::tapTempo;

// Sub-blocks are numbered from 0 and keep counting across runs, one millisecond each, and messages
// sent before a run are read in its first sub-block. With only a single click set, each press
// fires at once: in the second script the presses are read in sub-blocks 0 and 2.
const Script scripts[] = {
    { "without actions a press delivers 0 at once and a release nothing",
      [] (FootswitchSettings&) {},
      { down (switchA, 100), run (1), up (switchA, 110), run (300) },
      { { 0, switchA, 0 } } },

    { "a single-click action alone fires on every press",
      [] (FootswitchSettings& s) { s.singleClickActionA = nextPreset; },
      { down (switchA, 100), run (1), up (switchA, 105), run (1), down (switchA, 110), run (1), up (switchA, 115), run (200) },
      { { 0, switchA, nextPreset }, { 2, switchA, nextPreset } } },

    { "a second press within the double-click time is a double click",
      [] (FootswitchSettings& s) {
          // Press read in sub-block 0, release in 1, and the second press 50 ms later in 51. That
          // is within the double-click time, so the double click is delivered there and no single
          // click is.
          s.singleClickActionA = nextPreset;
          s.doubleClickActionA = nextBank;
      },
      { down (switchA, 100), run (1), up (switchA, 105), run (50), down (switchA, 110), run (1), up (switchA, 115), run (300) },
      { { 51, switchA, nextBank } } },

    { "presses 500 ms apart are two clicks, each once its wait runs out",
      [] (FootswitchSettings& s) {
          // The presses are read in sub-blocks 0 and 201. With no second press in time, each
          // single click comes 151 sub-blocks after its press, at 151 and 352.
          s.singleClickActionA = nextPreset;
          s.doubleClickActionA = nextBank;
      },
      { down (switchA, 100), run (1), up (switchA, 105), run (200), down (switchA, 150), run (1), up (switchA, 155), run (200) },
      { { 151, switchA, nextPreset }, { 352, switchA, nextPreset } } },

    { "a second press after the double-click time only moves the press time",
      [] (FootswitchSettings& s) {
          // The second press, 200 ms after the first, is read in sub-block 100 and brings no
          // action of its own; only the first click is delivered, at 151.
          s.singleClickActionA = nextPreset;
          s.doubleClickActionA = nextBank;
      },
      { down (switchA, 100), run (1), up (switchA, 105), run (99), down (switchA, 120), run (1), up (switchA, 125), run (400) },
      { { 151, switchA, nextPreset } } },

    { "holding past the hold time delivers last preset on, and the release off",
      [] (FootswitchSettings& s) {
          // Press read in sub-block 0 and held past the hold time, so the hold fires at 151. The
          // release, read at 300, gives the off action.
          s.singleClickActionB = previousPreset;
          s.holdActionB = lastPresetOn;
      },
      { down (switchB, 100), run (300), up (switchB, 400), run (10) },
      { { 151, switchB, lastPresetOn }, { 300, switchB, lastPresetOff } } },

    { "a release before the hold time is a click at once",
      [] (FootswitchSettings& s) {
          // The release is read in sub-block 100, before the hold would fire at 151. With no
          // double-click action set, the click is delivered in that same sub-block.
          s.singleClickActionB = previousPreset;
          s.holdActionB = lastPresetOn;
      },
      { down (switchB, 100), run (100), up (switchB, 110), run (300) },
      { { 100, switchB, previousPreset } } },

    { "a short press with double click and hold waits out the double-click time",
      [] (FootswitchSettings& s) {
          // The release is read in sub-block 50, yet the click comes only at 201, after the
          // double-click wait.
          s.singleClickActionA = nextPreset;
          s.doubleClickActionA = nextBank;
          s.holdActionA = tapTempo;
      },
      { down (switchA, 100), run (50), up (switchA, 105), run (400) },
      { { 201, switchA, nextPreset } } },

    { "a hold that is not last preset on leaves nothing for the release",
      [] (FootswitchSettings& s) { s.holdActionA = tapTempo; },
      { down (switchA, 100), run (200), up (switchA, 300), run (10) },
      { { 151, switchA, tapTempo } } },

    { "both switches keep their own gestures, decided in the same sub-blocks",
      [] (FootswitchSettings& s) {
          // Switch A has only a single click, so each of its presses fires at once, in 0 and 1.
          // Switch B's second press, 50 ms after its first and read in 1, is its double click.
          s.singleClickActionA = nextPreset;
          s.singleClickActionB = previousPreset;
          s.doubleClickActionB = randomBank;
      },
      { down (switchA, 100), down (switchB, 100), up (switchA, 103), up (switchB, 103), run (1),
        down (switchB, 105), down (switchA, 106), run (1), up (switchB, 107), up (switchA, 108), run (300) },
      { { 0, switchA, nextPreset }, { 1, switchB, randomBank }, { 1, switchA, nextPreset } } },

    { "a double click drops its switch's rest of the batch, not the other switch's",
      [] (FootswitchSettings& s) {
          // Switch A's presses at stamps 100 and 110 make the double click in sub-block 0. A's
          // later release and press in the same batch are dropped, while switch B's press still
          // fires.
          s.singleClickActionA = nextPreset;
          s.doubleClickActionA = randomPreset;
          s.singleClickActionB = previousBank;
      },
      { down (switchA, 100), up (switchA, 105), down (switchA, 110), up (switchA, 112), down (switchA, 114), down (switchB, 114), run (300) },
      { { 0, switchA, randomPreset }, { 0, switchB, previousBank } } },

    { "inverted switches read a released state as pressed",
      [] (FootswitchSettings& s) {
          // With both inverts set, the up messages read as presses in sub-block 0 and the down
          // messages as releases in 200, which gives A's hold its off action there.
          s.invertA = 1;
          s.invertB = 1;
          s.holdActionA = lastPresetOn;
          s.singleClickActionB = randomPreset;
      },
      { up (switchA, 100), up (switchB, 100), run (200), down (switchB, 290), down (switchA, 300), run (10) },
      { { 0, switchB, randomPreset }, { 151, switchA, lastPresetOn }, { 200, switchA, lastPresetOff } } },
};

// Combines the fixture with a script as the test parameter.
class FootswitchScript : public FootswitchGestureTest, public ::testing::WithParamInterface<Script>
{
};
} // namespace

TEST_P (FootswitchScript, DeliversTheGesturesActionsInTheSubBlocksThatDecideThem)
{
    // One test per script; the trace names the script when an expectation fails.
    SCOPED_TRACE (GetParam().name);
    EXPECT_EQ (play (GetParam()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P (Gestures, FootswitchScript, ::testing::ValuesIn (scripts));
