// The script language on its own: the time syntax, how a line becomes a command, how
// a script is read and loaded with the scripts it runs, and how the macros and the
// stack hand out due commands. The engine module is tested in DmxScriptTest.

#include "dmx/script/DmxMacro.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <limits>
#include <map>

namespace velta::test
{

namespace
{
constexpr int64_t maxSamples = std::numeric_limits<int64_t>::max();
constexpr int64_t minSamples = std::numeric_limits<int64_t>::min();

// Scripts from texts in memory: the main script under its name, the others by name.
std::shared_ptr<const ScriptSet> loadTexts (const std::map<std::string, std::string>& texts,
                                            const std::string& main = "main", int* reads = nullptr)
{
    const ScriptSet::Reader reader = [&texts, reads] (const std::string& name, std::string& text, size_t maxBytes) {
        if (reads != nullptr)
            ++*reads;
        auto found = texts.find (name);
        if (found == texts.end() || found->second.size() > maxBytes)
            return false;
        text = found->second;
        return true;
    };
    return ScriptSet::load (main, reader, reader);
}

// The types of the commands a text gives.
std::vector<int> typesOf (const std::string& text)
{
    bool hasWait = false;
    std::vector<int> types;
    for (const auto& command : readScriptText (text, hasWait))
        types.push_back (command.getType());
    return types;
}

// The first argument of every command the stack hands out in one call after another
// until it gives nothing, marking each empty call with "-".
std::vector<std::string> drain (DmxMacroStack& stack, int calls)
{
    std::vector<std::string> seen;
    for (int c = 0; c < calls; ++c)
    {
        const DmxCommand* command = nullptr;
        seen.push_back (stack.nextCommand (command) ? command->getText (1) : "-");
    }
    return seen;
}
} // namespace

//==============================================================================
TEST (ScriptTime, ReadsEachFormAtTheTempoAndRateOfTheMoment)
{
    struct Case
    {
        const char* text;
        float tempo;
        int rate;
        int64_t samples;
    };
    const Case cases[] = {
        { "1:30", 120.0f, 44100, 90 * 44100 },                      // minutes and seconds
        { "0:2:15", 120.0f, 44100, 2 * 44100 + 22050 },            // 2.5 s: 30 frames a second
        { "1:00:15", 120.0f, 44100, 44100 * 60 + 22050 },
        { "0:0:1", 120.0f, 44100, 1470 },
        { "2/0", 120.0f, 44100, 2 * 4 * 22050 },                    // two bars of four beats
        { "0/2", 120.0f, 44100, 11025 },                            // half a beat: quarter beats
        { "1/2", 120.0f, 44100, 4 * 22050 + 2 * 22050 / 4 },
        { "1/0", 60.0f, 48000, 4 * 48000 },
        { "0.5", 120.0f, 44100, 22050 },                            // seconds
        { "2", 90.0f, 44100, 88200 },                               // seconds ignore the tempo
        { "-1", 120.0f, 44100, -44100 },
        { "1:30.5", 120.0f, 44100, 90 * 44100 },                    // the first form that reads all fields
        { "bar", 120.0f, 44100, 0 },
        { "", 120.0f, 44100, 0 },
        { "1/0", 0.0f, 44100, 4 * 44100 * 60 },                     // a tempo below 1 counts as 1
        { "1/0", 0.5f, 44100, 4 * 44100 * 60 },
        { "1", 120.0f, 0, 1 },                                      // so does a rate below 1
        { "nan", 120.0f, 44100, 0 },
        // Past the 64-bit range the count saturates.
        { "1e30", 120.0f, 44100, maxSamples },
        { "-1e30", 120.0f, 44100, minSamples },
        { "2147483647:0", 120.0f, 2147483647, maxSamples },
        { "-2147483647:0", 120.0f, 2147483647, minSamples },
        { "2147483647/2147483647", 1.0f, 2147483647, maxSamples },
        { "99999999999999999999:0", 120.0f, 44100, int64_t { 2147483647 } * 60 * 44100 },  // "%d" saturates too
    };

    for (const auto& c : cases)
        EXPECT_EQ (parseScriptTime (c.tempo, c.rate, c.text), c.samples) << c.text << " at " << c.tempo << " bpm, " << c.rate << " Hz";

    EXPECT_EQ (addSamples (maxSamples, 1), maxSamples);
    EXPECT_EQ (addSamples (minSamples, -1), minSamples);
    EXPECT_EQ (toSampleCount (-2.9), -2);
}

TEST (DmxCommand, SplitsAWordLineIntoTheCommandAndItsArgumentsAsWritten)
{
    const DmxCommand wait ("WAIT 2");
    EXPECT_EQ (wait.getType(), DmxCommand::wait);  // the command word is read in lower case
    EXPECT_EQ (wait.getCommandTime().toSamples (120.0f, 44100), 88200);

    const DmxCommand fade ("fade 255 Dimmer");
    EXPECT_EQ (fade.getType(), DmxCommand::fade);
    EXPECT_EQ (fade.getInt (1), 255);
    EXPECT_EQ (fade.getText (2), "Dimmer");  // arguments keep their capitals
    EXPECT_EQ (fade.getText (3), "");

    const DmxCommand osc ("osc Spot1  square 0.5 1/0   0.25");
    EXPECT_EQ (osc.getType(), DmxCommand::osc);
    EXPECT_EQ (osc.getText (2), "square");
    EXPECT_FLOAT_EQ (osc.getFloat (3), 0.5f);
    EXPECT_EQ (osc.getCommandTime().toSamples (120.0f, 44100), 88200);  // argument 4
    EXPECT_FLOAT_EQ (osc.getFloat (5), 0.25f);

    // Six words at most; a word is anything but a space.
    const DmxCommand many ("Colour a b c d e f g");
    EXPECT_EQ (many.getType(), DmxCommand::colour);
    EXPECT_EQ (many.getText (5), "e");
    EXPECT_EQ (DmxCommand ("fade\t128").getType(), DmxCommand::none);

    // Words that are no numbers read as 0.
    EXPECT_EQ (DmxCommand ("fade full").getInt (1), 0);
    EXPECT_EQ (DmxCommand ("osc a b x").getFloat (3), 0.0f);
    EXPECT_EQ (DmxCommand ("fade 12abc").getInt (1), 12);

    // Lines of no command: empty, indented, unknown words.
    for (const char* line : { "", " fade 1", "jump 4", "fader 1", "#fade 1" })
        EXPECT_EQ (DmxCommand (line).getType(), DmxCommand::none) << '"' << line << '"';

    for (const char* word : { "run", "ZONE", "Fade", "pAn", "tilt", "colour", "gobo", "wait", "OSC" })
        EXPECT_NE (DmxCommand::typeOfWord (word), DmxCommand::none) << word;

    // Words and lines of any length.
    const std::string longWord (100000, 'x');
    const DmxCommand longLine ("run " + longWord + " " + longWord);
    EXPECT_EQ (longLine.getText (1), longWord);
    EXPECT_EQ (longLine.getText (2), longWord);
    EXPECT_EQ (DmxCommand ("fade " + std::string (5000, '9')).getInt (1), 2147483647);
}

TEST (ScriptText, KeepsCommandLinesInOrderUpToTheFirstZeroByte)
{
    EXPECT_EQ (typesOf ("fade 0\r\nwait 1\r\n\r\nbogus line\nfade 255\n"),
               (std::vector<int> { DmxCommand::fade, DmxCommand::wait, DmxCommand::fade }));
    EXPECT_EQ (typesOf (""), std::vector<int> {});
    EXPECT_EQ (typesOf ("zone a\nrun b"), (std::vector<int> { DmxCommand::zone, DmxCommand::run }));
    EXPECT_EQ (typesOf (std::string ("fade 1\npan 2") + std::string (1, '\0') + "\ntilt 3"),
               (std::vector<int> { DmxCommand::fade, DmxCommand::pan }));

    bool hasWait = true;
    readScriptText ("fade 1\npan 2", hasWait);
    EXPECT_FALSE (hasWait);
    readScriptText ("fade 1\nWait 2", hasWait);
    EXPECT_TRUE (hasWait);

    // The zero byte ends the text inside a line, too.
    EXPECT_EQ (typesOf (std::string ("fade 1\nti") + std::string (1, '\0') + "lt 2\n"), (std::vector<int> { DmxCommand::fade }));
}

//==============================================================================
TEST (DmxMacro, LoopsOnlyAScriptThatWaits)
{
    const auto set = loadTexts ({ { "main", "fade 0\nwait 1\nfade 255" }, { "nowait", "fade 0\nfade 255" } });

    DmxMacro looping (120.0f, 44100, set->getMain(), false);
    looping.setLoop (true);
    ASSERT_TRUE (looping.isLooping());
    const DmxCommand* command = nullptr;
    int fades = 0;
    for (int pass = 0; pass < 1000; ++pass)
    {
        looping.countDown (44100, 0.0);
        while (looping.nextCommand (command))
            ++fades;
        EXPECT_FALSE (looping.isFinished());
    }
    EXPECT_EQ (fades, 1 + 2 * 999);  // the first pass stops at its wait

    const auto other = loadTexts ({ { "main", "fade 0\nfade 255" } });
    DmxMacro once (120.0f, 44100, other->getMain(), false);
    once.setLoop (true);
    EXPECT_FALSE (once.isLooping());
    fades = 0;
    while (once.nextCommand (command))
        ++fades;
    EXPECT_EQ (fades, 2);
    EXPECT_TRUE (once.isFinished());
}

TEST (DmxMacro, AnOverrunShortensTheNextWaitAndATempoChangeStretchesAPendingOne)
{
    const auto set = loadTexts ({ { "main", "wait 0:1\nfade 1\nwait 0:1\nfade 2\nwait 1/0\nfade 3" } });
    DmxMacro macro (120.0f, 44100, set->getMain(), false);
    const DmxCommand* command = nullptr;

    EXPECT_FALSE (macro.nextCommand (command));
    EXPECT_EQ (macro.getWaitCount(), 44100);

    // The wait ran 100 samples below 0: the next one is 100 samples shorter.
    EXPECT_EQ (macro.countDown (44200, 0.0), -100);
    ASSERT_TRUE (macro.nextCommand (command));
    EXPECT_EQ (command->getText (1), "1");
    EXPECT_FALSE (macro.nextCommand (command));
    EXPECT_EQ (macro.getWaitCount(), 44000);
    macro.countDown (44000, 0.0);
    ASSERT_TRUE (macro.nextCommand (command));

    // A bar at 120 bpm, half gone, then the tempo halves: the rest takes twice as long.
    EXPECT_FALSE (macro.nextCommand (command));
    EXPECT_EQ (macro.getWaitCount(), 88200);
    macro.countDown (44100, 0.0);
    macro.setTempo (60.0f);
    EXPECT_EQ (macro.getWaitCount(), 88200);
    macro.setTempo (0.0f);  // counts as 1 bpm
    EXPECT_EQ (macro.getTempo(), 1.0f);
    EXPECT_EQ (macro.getWaitCount(), 88200 * 60);
}

TEST (DmxMacro, BarSyncWaitsForTheNextBarLineOfTheSong)
{
    const auto set = loadTexts ({ { "main", "fade 1" } });
    const double bar = 88200.0;  // four beats at 120 bpm and 44.1 kHz

    struct Case
    {
        double position;
        int64_t wait;
    };
    const Case cases[] = {
        { 3.5 * bar, 44100 },      // half way through bar 4: bar 5 starts in half a bar
        { 2.0 * bar, 88200 },      // on a bar line: the next one
        { 1.0, 88199 },
        { -1000.0, 1000 },         // before the song starts: its first bar line
        { std::nan (""), 88200 },
    };

    for (const auto& c : cases)
    {
        DmxMacro macro (120.0f, 44100, set->getMain(), true);
        ASSERT_TRUE (macro.hasBarSync());
        EXPECT_EQ (macro.countDown (64, c.position), c.wait - 64) << c.position;
        EXPECT_FALSE (macro.hasBarSync());
        EXPECT_EQ (macro.countDown (64, c.position), c.wait - 128) << "only the first count-down waits for the bar";
    }

    // A missing script never waits for a bar line: it is over at once.
    DmxMacro missing (120.0f, 44100, nullptr, true);
    EXPECT_FALSE (missing.hasBarSync());
    EXPECT_TRUE (missing.isFinished());
}

//==============================================================================
TEST (DmxMacroStack, CalledScriptsRunToTheirEndBeforeTheCallerGoesOn)
{
    const auto set = loadTexts ({ { "main", "fade a\nrun one\nfade b\nrun missing\nfade c\nrun waits\nfade d" },
                                  { "one", "fade 255" },
                                  { "waits", "fade w1\nwait 0:1\nfade w2" } });
    DmxMacroStack stack;
    stack.setScripts (set.get());
    stack.push (DmxMacro (120.0f, 44100, set->getMain(), false));

    // "one" hands out its line at once and is popped in the same call; a missing
    // script costs one empty call; "waits" keeps the caller waiting with it.
    EXPECT_EQ (drain (stack, 6), (std::vector<std::string> { "a", "255", "b", "-", "c", "w1" }));
    EXPECT_EQ (stack.getDepth(), 2);
    EXPECT_EQ (drain (stack, 1), (std::vector<std::string> { "-" }));
    stack.countDownTop (44099);
    EXPECT_EQ (drain (stack, 1), (std::vector<std::string> { "-" }));
    stack.countDownTop (1);
    EXPECT_EQ (drain (stack, 3), (std::vector<std::string> { "w2", "d", "-" }));
    EXPECT_EQ (stack.getDepth(), 1);
    EXPECT_TRUE (stack.isTopFinished());

    // A called script plays at the stack's tempo, without bar sync.
    const auto timed = loadTexts ({ { "main", "run bar" }, { "bar", "wait 1/0\nfade x" } });
    stack.clear();
    stack.setScripts (timed.get());
    stack.setTempo (60);
    stack.push (DmxMacro (60.0f, 44100, timed->getMain(), true));
    stack.countDownTop (0);  // the bottom's bar sync: a bar at 60 bpm from position 0
    stack.countDownTop (176400);
    EXPECT_EQ (drain (stack, 1), (std::vector<std::string> { "-" }));
    ASSERT_EQ (stack.getDepth(), 2);
    EXPECT_FALSE (stack.getMacro (1).hasBarSync());
    EXPECT_EQ (stack.getMacro (1).getWaitCount(), 176400);
}

TEST (DmxMacroStack, NestingStopsSixteenLevelsBelowTheScriptStarted)
{
    // Each level runs the next before its own second line.
    const auto set = loadTexts ({ { "main", "fade in\nrun self\nfade out" }, { "self", "fade in\nrun self\nfade out" } });
    DmxMacroStack stack;
    stack.setScripts (set.get());
    stack.push (DmxMacro (120.0f, 44100, set->getMain(), false));

    int ins = 0, outs = 0, empty = 0, deepest = 0;
    for (int call = 0; call < 200; ++call)
    {
        const DmxCommand* command = nullptr;
        if (! stack.nextCommand (command))
            ++empty;
        else
            (command->getText (1) == "in" ? ins : outs)++;
        deepest = std::max (deepest, stack.getDepth());
    }

    EXPECT_EQ (deepest, ScriptSet::maxNesting + 1);
    EXPECT_EQ (ins, ScriptSet::maxNesting + 1);
    EXPECT_EQ (outs, ScriptSet::maxNesting + 1);
    EXPECT_EQ (empty, 200 - 2 * (ScriptSet::maxNesting + 1));  // the skipped "run" is one of them
    EXPECT_TRUE (stack.isTopFinished());
}

TEST (DmxMacroStack, AScriptThatRunsItselfLastGoesOnWithoutNestingOrHangingACall)
{
    const auto set = loadTexts ({ { "main", "run chase" }, { "chase", "fade 1\nrun chase" } });
    DmxMacroStack stack;
    stack.setScripts (set.get());
    stack.push (DmxMacro (120.0f, 44100, set->getMain(), false));

    for (int call = 0; call < 1000; ++call)
    {
        const DmxCommand* command = nullptr;
        ASSERT_TRUE (stack.nextCommand (command));
        EXPECT_EQ (command->getText (1), "1");
        ASSERT_EQ (stack.getDepth(), 2);
    }

    // A script that only runs itself hands nothing out, and every call still returns.
    const auto spinning = loadTexts ({ { "main", "run spin" }, { "spin", "run spin" } });
    stack.clear();
    stack.setScripts (spinning.get());
    stack.push (DmxMacro (120.0f, 44100, spinning->getMain(), false));
    EXPECT_EQ (drain (stack, 100), std::vector<std::string> (100, "-"));
    EXPECT_LE (stack.getDepth(), 2);
}

//==============================================================================
TEST (ScriptSet, ReadsEveryScriptOnceAndNoDeeperThanTheNestingLimit)
{
    // A chain main -> s1 -> s2 -> ... -> s20, with s1 also run from a later level.
    std::map<std::string, std::string> texts { { "main", "run s1\nrun s1\nrun absent" } };
    for (int i = 1; i <= 20; ++i)
        texts["s" + std::to_string (i)] = "run s" + std::to_string (i + 1) + "\nrun s1";

    int reads = 0;
    const auto set = loadTexts (texts, "main", &reads);
    ASSERT_NE (set->getMain(), nullptr);

    // main, s1..s16, the missing one: each name read once; s17 would be 17 levels down.
    EXPECT_EQ (reads, 1 + 16 + 1);
    EXPECT_EQ (set->getNumScripts(), 17);
    const auto& mainCommands = set->getMain()->commands;
    EXPECT_EQ (mainCommands[0].getRunTarget(), mainCommands[1].getRunTarget());
    EXPECT_EQ (mainCommands[2].getRunTarget(), -1);
    const ScriptFile* deepest = set->getScript (16);
    ASSERT_NE (deepest, nullptr);
    EXPECT_EQ (deepest->name, "s16");
    EXPECT_EQ (deepest->commands[0].getRunTarget(), -1);  // its "run" lines are never followed
    EXPECT_EQ (deepest->commands[1].getRunTarget(), -1);
    EXPECT_EQ (set->getScript (15)->commands[1].getRunTarget(), mainCommands[0].getRunTarget());

    // Every command has its own index.
    EXPECT_EQ (set->getNumCommands(), 3u + 16u * 2u);

    // No name, or a missing main script: nothing to play.
    EXPECT_EQ (loadTexts ({}, "")->getMain(), nullptr);
    EXPECT_EQ (loadTexts ({}, "gone")->getMain(), nullptr);
}

TEST (ScriptSet, StopsReadingPastItsSizeLimit)
{
    const std::string half (ScriptSet::maxBytes / 2, '\n'), quarter (ScriptSet::maxBytes / 4, '\n');
    const auto set = loadTexts ({ { "main", "run a\nrun b\nrun c\n" + half },
                                  { "a", "fade 1\n" + quarter },
                                  { "b", "fade 2\n" + quarter },
                                  { "c", "" } });

    ASSERT_NE (set->getMain(), nullptr);
    const auto& commands = set->getMain()->commands;
    EXPECT_GE (commands[0].getRunTarget(), 1);
    EXPECT_EQ (commands[1].getRunTarget(), -1);  // past the limit: missing
    EXPECT_GE (commands[2].getRunTarget(), 1);   // an empty file still fits
}

class ScriptFiles : public TempHomeTest
{
};

TEST_F (ScriptFiles, RunTakesOnlyPlainNamesOfRegularFilesInTheScriptFolder)
{
    const std::string folder = home.path() + "/install/DmxScripts";
    home.writeFile ("install/DmxScripts/sub", "fade 1");
    home.writeFile ("install/secret", "fade 2");
    home.writeFile ("install/DmxScripts/dir/inner", "fade 3");
    ASSERT_EQ (mkfifo ((folder + "/pipe").c_str(), 0600), 0);
    const std::string main = home.writeFile ("elsewhere/show.txt",
                                             "run sub\nrun ../secret\nrun dir/inner\nrun dir\nrun pipe\nrun .\nrun ..\nrun sub\\x\nrun");

    const auto set = ScriptSet::loadFiles (main, folder);
    ASSERT_NE (set->getMain(), nullptr);
    const auto& commands = set->getMain()->commands;
    ASSERT_EQ (commands.size(), 9u);
    ASSERT_EQ (commands[0].getRunTarget(), 1);
    EXPECT_EQ (set->getScript (1)->commands.at (0).getText (1), "1");
    for (size_t i = 1; i < commands.size(); ++i)
        EXPECT_EQ (commands[i].getRunTarget(), -1) << commands[i].getText (1);

    // Without a script folder nothing can be run; the main script is any path.
    const auto noFolder = ScriptSet::loadFiles (main, "");
    ASSERT_NE (noFolder->getMain(), nullptr);
    EXPECT_EQ (noFolder->getMain()->commands[0].getRunTarget(), -1);
    EXPECT_EQ (ScriptSet::loadFiles (folder, folder)->getMain(), nullptr);  // a folder is no script
    EXPECT_EQ (ScriptSet::loadFiles (folder + "/pipe", folder)->getMain(), nullptr);
}

} // namespace velta::test
