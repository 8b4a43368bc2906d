/*
 * Tests of the macro interpreter through the MacroTest fixture: each test writes macros under the
 * temporary installation folder, runs them with RunPythonFile or runMacro, and checks the console
 * backlog and the main namespace through evaluate and execute. The interpreter is started in SetUp
 * and stays up for the whole test process, so every test shares one interpreter and one main
 * namespace. Names a test leaves there are still visible to later tests, which is why a test that
 * counts its own globals clears them first. An engine made in a test gives the macro API a
 * universe to act on.
 */
#include "MacroTestSupport.h"

#include "dmx/LightingEngineSupport.h"

#include <sys/stat.h>

#include <algorithm>

namespace velta::test
{

namespace
{
// Counts non-overlapping matches by restarting each search just past the previous match: for text
// "aaaa" and part "aa" it gives 2, not 3.
int countOf (const std::string& text, const std::string& part)
{
    int n = 0;
    for (size_t at = text.find (part); at != std::string::npos; at = text.find (part, at + part.size()))
        ++n;
    return n;
}
} // namespace

TEST_F (MacroTest, ConsoleKeepsTheLastHundredTextsInOrder)
{
    // 150 texts into a backlog that keeps 100: the first 50 are dropped, so entry k holds 51 + k,
    // running from "51" to "150".
    for (int i = 1; i <= 150; ++i)
        writeConsoleLine (std::to_string (i).c_str());

    auto backlog = getConsoleBacklog();
    ASSERT_EQ (backlog.size(), 100u);
    for (size_t k = 0; k < backlog.size(); ++k)
        EXPECT_EQ (backlog[k], std::to_string (51 + k));

    // Texts stay as written; a null text is no entry.
    writeConsoleLine ("with a line break\n");
    writeConsoleLine ("");
    writeConsoleLine (nullptr);
    backlog = getConsoleBacklog();
    ASSERT_EQ (backlog.size(), 100u);
    // Only two entries were added, the line-break text and the empty one, so "51" and "52" fell
    // out and "53" now comes first.
    EXPECT_EQ (backlog[0], "53");
    EXPECT_EQ (backlog[98], "with a line break\n");
    EXPECT_EQ (backlog[99], "");
}

TEST_F (MacroTest, EveryInstanceRunsTheStartupScriptInTheOneInterpreter)
{
    // The marker is made only when the namespace lacks it, so a later run of the start-up script
    // keeps the first run's object; each run appends that object's id and channel 0's value.
    writeMacro ("System/Startup.py", "import _DmxApi\n"
                                     "if 'marker' not in globals():\n"
                                     "    marker = object()\n"
                                     "starts = globals().get('starts', []) + [(id(marker), _DmxApi.GetChVal(0))]\n");
    // SetUp has already run the start-up script in this process, and earlier tests may have too;
    // clearing both names makes starts count only the two starts below.
    ASSERT_TRUE (execute ("for name in ('marker', 'starts'):\n    globals().pop(name, None)\n"));

    // Each start prints the interpreter's version line, captured here to count how many starts
    // ran.
    testing::internal::CaptureStdout();

    // The first instance starts before its engine exists: no universe yet.
    startMacroInterpreter();
    LightingEngine first;
    // Channel 0 is set to item 77 before the second start, so that run reads 77 where the first
    // read 0.
    first.universe->getChannelParam (0)->setValue (first.universe->getChannelParam (0)->indexToValue (77));

    // The second finds the first one's universe.
    startMacroInterpreter();
    LightingEngine second;

    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ (countOf (printed, std::string ("PLX Python Version : ") + Py_GetVersion() + "\n"), 2) << printed;
    EXPECT_TRUE (isMacroInterpreterRunning());

    // Both runs in one namespace of one interpreter that was never started again.
    EXPECT_EQ (evaluate ("len(starts)"), "2");
    EXPECT_EQ (evaluate ("starts[0][0] == starts[1][0] == id(marker)"), "True");
    EXPECT_EQ (evaluate ("[value for _, value in starts]"), "[0, 77]");
}

TEST_F (MacroTest, ModulePathHoldsTheMacroFoldersThenTheInterpretersLibraryOnly)
{
    // The two macro folders come first, and no site-packages folder appears anywhere on the path.
    EXPECT_EQ (evaluate ("__import__('sys').path[:2]"), "['" + install + "/Macros', '" + install + "/Macros/Python']");
    EXPECT_EQ (evaluate ("any('-packages' in p for p in __import__('sys').path)"), "False");

    writeMacro ("Python/LightHelpers.py", "def twice(x):\n    return 2 * x\n");
    writeMacro ("Shared.py", "VALUE = 21\n");
    // random comes from the interpreter's library, LightHelpers from Macros/Python and Shared from
    // Macros, so every part of the path is used; twice(21) writes "42".
    ASSERT_TRUE (runMacro ("import random, LightHelpers, Shared\n"
                           "from _DmxApi import VeltaWrite\n"
                           "VeltaWrite(str(LightHelpers.twice(Shared.VALUE)))\n"));
    EXPECT_EQ (getConsoleBacklog(), (std::vector<std::string> { "42" }));

    // No cache folders appear in the installation folder.
    EXPECT_FALSE (std::filesystem::exists (install + "/Macros/__pycache__"));
    EXPECT_FALSE (std::filesystem::exists (install + "/Macros/Python/__pycache__"));
}

TEST_F (MacroTest, MacrosShareTheMainNamespaceAndSeeTheirOwnFileName)
{
    const std::string first = writeMacro ("First.py", "shared = 41\nseen_first = __file__\n");
    const std::string second = writeMacro ("Sub/Second.py", "from _DmxApi import VeltaWrite\n"
                                                            "VeltaWrite(str(shared + 1))\nseen_second = __file__\n");
    // Both files run in the one main namespace, so Second reads First's shared = 41 and writes 42.
    ASSERT_TRUE (RunPythonFile (first));
    ASSERT_TRUE (RunPythonFile (second));

    EXPECT_EQ (getConsoleBacklog(), (std::vector<std::string> { "42" }));
    EXPECT_EQ (evaluate ("seen_first"), "'" + first + "'");
    EXPECT_EQ (evaluate ("seen_second"), "'" + second + "'");
    // __file__ is present only while a file runs, yet the copies each macro made under its own
    // name remain.
    EXPECT_EQ (evaluate ("'__file__' in globals()"), "False");
}

TEST_F (MacroTest, SysExitEndsOnlyTheMacroAndItsTracebackReachesTheConsole)
{
    const std::string path = writeMacro ("Exit.py", "import sys\n"
                                                    "from _DmxApi import VeltaWrite\n"
                                                    "VeltaWrite('before')\n"
                                                    "sys.exit(3)\n"
                                                    "VeltaWrite('after')\n");
    // SystemExit is reported through the console and the run still counts as done, returning true;
    // the line after sys.exit never runs.
    EXPECT_TRUE (RunPythonFile (path));

    const auto backlog = getConsoleBacklog();
    ASSERT_GE (backlog.size(), 4u);
    EXPECT_EQ (backlog[0], "before");
    EXPECT_EQ (backlog[1], "Traceback (most recent call last):\n");
    EXPECT_EQ (backlog[2], "  File \"" + path + "\", line 4, in <module>\n");
    EXPECT_EQ (backlog.back(), "SystemExit: 3\n");
    EXPECT_EQ (std::count (backlog.begin(), backlog.end(), "after"), 0);

    // The process and the interpreter carry on.
    clearConsoleBacklog();
    EXPECT_TRUE (runMacro ("from _DmxApi import VeltaWrite\nVeltaWrite('still here')\n", "Next.py"));
    EXPECT_EQ (getConsoleBacklog(), (std::vector<std::string> { "still here" }));
}

TEST_F (MacroTest, AnExceptionEndsTheMacroAndKeepsWhatItChanged)
{
    LightingEngine engine;
    EXPECT_TRUE (runMacro ("from _DmxApi import *\n"
                           "SetChVal(3, 99)\n"
                           "SetChVal(4, 'full')\n"
                           "SetChVal(5, 99)\n"));
    // SetChVal(4, 'full') raises a TypeError, so channel 3, set before it, keeps 99, while channel
    // 5 after it is never set and stays 0.
    EXPECT_EQ (evaluate ("_DmxApi.GetChVal(3)"), "99");
    EXPECT_EQ (evaluate ("_DmxApi.GetChVal(5)"), "0");

    auto backlog = getConsoleBacklog();
    ASSERT_FALSE (backlog.empty());
    EXPECT_EQ (backlog.front(), "Traceback (most recent call last):\n");
    EXPECT_EQ (backlog.back(), "TypeError: in method 'SetChVal', argument 2 of type 'int'\n");

    clearConsoleBacklog();
    EXPECT_TRUE (runMacro ("def light():\n    raise ValueError('no such fixture')\nlight()\n"));
    backlog = getConsoleBacklog();
    EXPECT_EQ (backlog.back(), "ValueError: no such fixture\n");
    // The source line of the raising frame appears exactly once in the traceback.
    EXPECT_EQ (std::count (backlog.begin(), backlog.end(), "    raise ValueError('no such fixture')\n"), 1);
}

TEST_F (MacroTest, OnlyARegularFileThatOpensIsRun)
{
    // A missing file, an empty path and a folder are each refused with false, and none of them
    // writes to the console.
    EXPECT_FALSE (RunPythonFile (install + "/Macros/Missing.py"));
    EXPECT_FALSE (RunPythonFile (""));
    EXPECT_FALSE (RunPythonFile (install + "/Macros"));

    // A FIFO would block the opening thread for good.
    const std::string fifo = install + "/Macros/Pipe.py";
    ASSERT_EQ (::mkfifo (fifo.c_str(), 0600), 0);
    EXPECT_FALSE (RunPythonFile (fifo));
    EXPECT_TRUE (getConsoleBacklog().empty());

    // A file that is no Python still counts as run; the error goes to the console.
    EXPECT_TRUE (runMacro ("def light(:\n"));
    EXPECT_NE (getConsoleBacklog().back().find ("SyntaxError"), std::string::npos);
}

TEST_F (MacroTest, RunMacroFileDefinesTheModuleAgainFirst)
{
    // The module object from before the run is kept, so an identity check shows whether
    // RunMacroFile put a new module into sys.modules.
    ASSERT_TRUE (execute ("import sys\nbefore = sys.modules['_DmxApi']\n"));
    ASSERT_TRUE (RunMacroFile (writeMacro ("Again.py", "import _DmxApi\nagain = _DmxApi\n")));
    EXPECT_EQ (evaluate ("again is before"), "False");
    // The new module still answers calls; with no channels selected it gives 0.
    EXPECT_EQ (evaluate ("again.GetNumSelCh()"), "0");
}

TEST_F (MacroTest, WithoutAnInstallationFolderNoMacroFolderAndNoStartupScript)
{
    // With the folder cleared, the Startup.py written below is neither found nor run and no Macros
    // entry reaches sys.path.
    setInstallFolder ({});
    writeMacro ("System/Startup.py", "from _DmxApi import VeltaWrite\nVeltaWrite('started')\n");
    startMacroInterpreter();
    EXPECT_TRUE (getConsoleBacklog().empty());
    EXPECT_EQ (evaluate ("any('Macros' in p for p in __import__('sys').path)"), "False");
}

TEST_F (MacroTest, ShippedStartupScriptAndExampleMacrosRunCleanly)
{
    std::filesystem::remove_all (install + "/Macros");
    // The shipped macros replace the test's folder so the start-up script and examples run as
    // installed; channels 2, 5 and 9 are then selected for them.
    std::filesystem::copy (VELTA_SHIPPED_MACROS, install + "/Macros", std::filesystem::copy_options::recursive);
    startMacroInterpreter();
    LightingEngine engine;
    engine.select ({ 2, 5, 9 });

    const auto run = [&] (const std::string& name) { return RunPythonFile (install + "/Macros/" + name); };
    const auto value = [&] (int ch) { return engine.universe->getChannelParam (ch)->getIndex (false, true); };

    ASSERT_TRUE (run ("Selected Full.py"));
    // Selected Full sets each selected channel to 255, so the three sum to 765 while unselected
    // channel 3 stays 0.
    EXPECT_EQ (value (2) + value (5) + value (9), 3 * 255);
    EXPECT_EQ (value (3), 0);

    ASSERT_TRUE (run ("Chase Selected.py"));
    EXPECT_EQ (engine.universe->getOscType (3), 1);
    // The oscillator getters are read at the channel index plus one, so 3, 6 and 10 stand for
    // channels 2, 5 and 9; the chase offsets of the second and third selected channels step by one
    // third.
    EXPECT_FLOAT_EQ (engine.universe->getOscChase (6), 1.0f / 3.0f);
    EXPECT_FLOAT_EQ (engine.universe->getOscChase (10), 2.0f / 3.0f);

    ASSERT_TRUE (run ("Stop Oscillators.py"));
    EXPECT_EQ (engine.universe->getOscType (3), 0);

    ASSERT_TRUE (run ("All Off.py"));
    EXPECT_EQ (value (2), 0);

    ASSERT_TRUE (run ("Random Preset.py"));
    // No banks are loaded here, so Random Preset writes only this notice and still runs without
    // error.
    EXPECT_EQ (getConsoleBacklog(), (std::vector<std::string> { "Random Preset: the current bank holds no presets\n" }));
}

} // namespace velta::test
