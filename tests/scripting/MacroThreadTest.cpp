// Macros on threads of their own while the engine's audio thread and the message
// thread's timer run, an engine that ends under a running macro, and the macro thread
// of the editor's menu.

#include "MacroTestSupport.h"

#include "dmx/LightingEngineSupport.h"
#include "scripting/MacroThread.h"
#include "support/DmxHandlerSupport.h"
#include "support/ThreadNames.h"

#include <atomic>
#include <thread>

namespace velta::test
{

namespace
{
// Tests whether any backlog entry equals text exactly; the backlog is copied by value first, so
// the search runs on a snapshot.
bool consoleHolds (const std::string& text)
{
    const auto backlog = getConsoleBacklog();
    return std::find (backlog.begin(), backlog.end(), text) != backlog.end();
}
} // namespace

TEST_F (MacroTest, MacrosOnOtherThreadsRunWhileTheAudioThreadRuns)
{
    LightingEngine engine;
    std::atomic<bool> stopAudio { false };
    // Runs the engine's audio processing back to back until stopAudio is set, so every macro call
    // overlaps audio work.
    std::thread audio ([&] {
        while (! stopAudio)
            engine.run (512, 512);
    });

    // Both run in the one main namespace: their loops keep their names local.
    const std::string channels = writeMacro ("Channels.py", "from _DmxApi import *\n"
                                                            "def set_channels():\n"
                                                            "    for round in range(40):\n"
                                                            "        for ch in range(0, 512, 3):\n"
                                                            "            SetChVal(ch, (ch + round) % 256)\n"
                                                            "            SelectCh(ch, round % 2)\n"
                                                            "        GetNumSelCh()\n"
                                                            "set_channels()\n"
                                                            "VeltaWrite('channels done')\n");
    const std::string motion = writeMacro ("Motion.py", "from _DmxApi import *\n"
                                                        "def set_motion():\n"
                                                        "    for round in range(40):\n"
                                                        "        for ch in range(1, 512, 3):\n"
                                                        "            SetOscType(ch, 1 + round % 3)\n"
                                                        "            SetOscChase(ch, ch / 512)\n"
                                                        "            SetStLevel(ch, 1.0)\n"
                                                        "            GetChName(ch)\n"
                                                        "set_motion()\n"
                                                        "VeltaWrite('motion done')\n");
    std::atomic<bool> ranChannels { false }, ranMotion { false };
    // The two macros run at the same time, each on its own thread, in the one interpreter.
    std::thread first ([&] { ranChannels = RunPythonFile (channels); });
    std::thread second ([&] { ranMotion = RunPythonFile (motion); });

    // The message thread's 25 ms timer meanwhile.
    EXPECT_TRUE (waitUntil ([&] {
        // The test thread stands in for the message thread, calling the universe's timer on each
        // poll until both macros have written their last line.
        engine.universe->timerCallback();
        return consoleHolds ("channels done") && consoleHolds ("motion done");
    }, std::chrono::seconds (60)));

    first.join();
    second.join();
    // Audio stops only after both macros have ended.
    stopAudio = true;
    audio.join();

    EXPECT_TRUE (ranChannels);
    EXPECT_TRUE (ranMotion);
    engine.universe->timerCallback();
    const std::lock_guard<std::recursive_mutex> guard (dmxLock);
    // The last round is 39, and 300 is a multiple of 3, so channel 300 got (300 + 39) % 256 = 83,
    // read at output slot 1 + 300.
    EXPECT_EQ (DmxHandler::outputValues[1 + 300], (300 + 39) % 256);
    // Motion's last round sets type 1 + 39 % 3 = 1.
    EXPECT_EQ (engine.universe->getOscType (1 + 1), 1 + 39 % 3);  // channel index 1
}

TEST_F (MacroTest, AnEngineThatEndsUnderARunningMacroIsNeverTouchedAgain)
{
    // Held through unique_ptr so the engine can be destroyed while the macro is still running.
    auto engine = std::make_unique<LightingEngine>();
    const std::string path = writeMacro ("Busy.py", "from _DmxApi import *\n"
                                                    "running = True\n"
                                                    "rounds = 0\n"
                                                    "VeltaWrite('started')\n"
                                                    "while running:\n"
                                                    "    rounds += 1\n"
                                                    "    for ch in range(512):\n"
                                                    "        SetChVal(ch, 9)\n"
                                                    "        GetChName(ch)\n"
                                                    "    SaveCurrentPreset()\n"
                                                    "    Message('Flash:busy')\n"
                                                    "VeltaWrite('stopped')\n");
    std::thread macro ([&] { RunPythonFile (path); });

    // Waits until the loop has gone round at least twice, so the engine is destroyed while the
    // loop is still calling the API.
    ASSERT_TRUE (waitUntil ([] { return consoleHolds ("started") && std::stoi (evaluate ("rounds")) >= 2; }));
    engine.reset();

    // The macro goes on with no universe at all.
    EXPECT_TRUE (execute ("running = False"));
    macro.join();
    // Exactly these two texts means the loop ended only through running = False: no call raised
    // after the engine was gone.
    EXPECT_EQ (getConsoleBacklog(), (std::vector<std::string> { "started", "stopped" }));
    // With no engine left, GetChVal answers 0, not the 9 the loop wrote.
    EXPECT_EQ (evaluate ("_DmxApi.GetChVal(0)"), "0");
}

TEST_F (MacroTest, ChosenMacrosRunInOrderOnTheMacroThreadAndTheThreadEnds)
{
    const auto log = home.path() + "/log.txt";
    const auto gate = home.path() + "/gate";
    // The first macro waits until the test opens the gate, so the second one waits too.
    const auto first = writeMacro ("First.py", "import os, time\n"
                                               "while not os.path.exists (r'" + gate + "'):\n"
                                               "    time.sleep (0.001)\n"
                                               "open (r'" + log + "', 'a').write ('first ' + open ('/proc/thread-self/comm').read().strip() + '\\n')\n");
    const auto second = writeMacro ("Second.py", "open (r'" + log + "', 'a').write ('second\\n')\n");

    // The caller never waits for them.
    ASSERT_TRUE (runMacroOnMacroThread (first));
    ASSERT_TRUE (runMacroOnMacroThread (second));
    // The macro thread is created on demand under the name VeltaMacros.
    EXPECT_TRUE (waitUntil ([] { return hasThread ("VeltaMacros"); }));
    // A zero timeout checks for idleness without waiting; the thread is still busy while First
    // waits for the gate.
    EXPECT_FALSE (waitForMacroThreadIdle (0));
    EXPECT_EQ (readFile (log), "");

    home.writeFile ("gate", "");
    // Opening the gate lets First log the thread's name, and then Second runs; both finish within
    // 5 s.
    ASSERT_TRUE (waitForMacroThreadIdle (5000));
    EXPECT_EQ (readFile (log), "first VeltaMacros\nsecond\n");
    // Once it is idle, the thread ends on its own.
    EXPECT_TRUE (waitUntil ([] { return ! hasThread ("VeltaMacros"); }));

    // A file that cannot be run runs nothing, and the thread goes again.
    ASSERT_TRUE (runMacroOnMacroThread (home.path() + "/install/Macros/Missing.py"));
    EXPECT_TRUE (waitForMacroThreadIdle (5000));
    EXPECT_TRUE (waitUntil ([] { return ! hasThread ("VeltaMacros"); }));
}

} // namespace velta::test
