// The script engine in a running engine: script files from disk played against channel
// strips (a DMX channel with its mapping file and oscillator controls, grouped in a
// compound module), in time with the host's tempo and song position.

#include "dmx/ChannelStripSupport.h"
#include "dmx/LightingEngineSupport.h"
#include "dmx/UniverseTestSupport.h"

#include "dmx/modules/DmxChannel.h"
#include "dmx/script/DmxScript.h"
#include "engine/model/HostInfo.h"
#include "engine/model/ParamKinds.h"
#include "platform/Folders.h"
#include "support/TempHome.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace velta::test
{

namespace
{
// The value parameter's normalised value for a DMX value the script sets.
float dmx (int v)
{
    return static_cast<float> (v) / 255.0f;
}

class ScriptEngineTest : public LightingTest
{
protected:
    void SetUp() override
    {
        keepOutputThreadQuiet();  // the strips' channels bring up the DMX output
        installBefore = getInstallFolder();
        setInstallFolder (home.path() + "/install");
        engine = dynamic_cast<DmxScript*> (addBesidePassThrough (root, DmxScript::typeId));
        ASSERT_NE (engine, nullptr);
    }

    void TearDown() override
    {
        root.clear();
        setInstallFolder (installBefore);
        GlobalClock::instance().setSampleCount (0);
        LightingTest::TearDown();
    }

    // A strip under parent whose channel value is named name; its function word and
    // item names come from a mapping file with that text (loaded at the next idle).
    StripParts addStrip (const std::string& name, const std::string& mappingText, CompoundModule* parent = nullptr)
    {
        StripParts strip = addChannelStrip (parent != nullptr ? *parent : root, name);
        if (! mappingText.empty())
            strip.channel->getMappingParam()->setText (home.writeFile ("mappings/" + name + ".txt", mappingText));
        return strip;
    }

    // The usual rig, with its mapping files loaded.
    void addRig()
    {
        dimmer1 = addStrip ("Dimmer1", "fade\n");
        dimmer2 = addStrip ("Dimmer2", "fade\n");
        pan = addStrip ("Pan1", "pan\n");
        tilt = addStrip ("Tilt1", "tilt\n");
        wheel = addStrip ("Wheel", "colour\n0,9,White\n10,19,Red\n20,29,Blue\n");
        gobo = addStrip ("Gobo", "gobo\n0,39,Open\n40,49,Star\n");
        root.idle();
        ASSERT_EQ (wheel.channel->getFunctionParam()->getText(), "colour");
    }

    HostInfo& host() { return *root.getHostInfo(); }

    double barSamples() { return 4.0 * 44100.0 * 60.0 / host().getTempo(); }

    // Plays text from disk in mode from the next bar line, which lead samples after the
    // song position lies (the first block runs its first lines).
    // A run that has just played its last line sets "Go" to "OFF" only in the next
    // block, so a start first stops, as a user would.
    void start (const std::string& text, int mode, double lead = 64.0, const std::string& file = "main")
    {
        engine->getGoParam()->setIndex (DmxScript::off);
        root.idle();
        engine->getScriptParam()->setText (home.writeFile ("shows/" + file, text));
        engine->getGoParam()->setIndex (mode);
        root.idle();
        engine->clockTick (0);  // the parameter clock would take it within 1024 samples
        host().setSamplePosition (barSamples() - lead);
    }

    void blocks (int count)
    {
        float left[64] = {}, right[64] = {};
        for (int b = 0; b < count; ++b)
            root.processStereo (left, right, left, right, 64);
    }

    // Blocks until the strip's value reads v; the number of blocks it took, or -1
    // when it never did within limit.
    int blocksUntil (const StripParts& strip, float v, int limit)
    {
        for (int b = 1; b <= limit; ++b)
        {
            blocks (1);
            if (strip.value() == v)
                return b;
        }
        return -1;
    }

    int goItem() const { return engine->getGoParam()->getIndex(); }

    TempHome home;
    std::string installBefore;
    CompoundModule root { CompoundModule::typeIdCompound, "VELTA", 44100, nullptr, nullptr, true };
    DmxScript* engine = nullptr;
    StripParts dimmer1, dimmer2, pan, tilt, wheel, gobo;
};
} // namespace

//==============================================================================
TEST_F (ScriptEngineTest, HasItsControlsInOrderAndNoPins)
{
    EXPECT_EQ (engine->getName(), "Script Engine");
    ASSERT_EQ (engine->getParams().size(), 3u);
    EXPECT_EQ (engine->getParams()[0]->getName(), "Script");
    EXPECT_EQ (engine->getParams()[1]->getName(), "Go");
    EXPECT_EQ (engine->getParams()[2]->getName(), "Executing");
    EXPECT_EQ (engine->getGoParam()->getItems(), (std::vector<std::string> { "OFF", "Once", "Loop" }));
    EXPECT_EQ (engine->getScriptParam()->getText(), "");
    EXPECT_EQ (engine->getExecutingParam()->getText(), "");
    EXPECT_TRUE (engine->getMonoOutputs().empty());
    EXPECT_TRUE (engine->getMonoInputs().empty());
}

TEST_F (ScriptEngineTest, FadePanAndTiltSetTheStripsOfTheirFunctionOnly)
{
    addRig();
    start ("zone Stage\nfade 128\npan 10\ntilt 20\nfade 64 OscLevel\njump 3\nFADE 200 Nothing\n", DmxScript::once);
    blocks (1);

    for (const StripParts* s : { &dimmer1, &dimmer2 })
    {
        EXPECT_EQ (s->value(), dmx (128));
        EXPECT_EQ (s->item(), 128);
        EXPECT_EQ (s->osc->value ("OscLevel"), dmx (64));
    }
    EXPECT_EQ (pan.value(), dmx (10));
    EXPECT_EQ (tilt.value(), dmx (20));
    for (const StripParts* s : { &pan, &tilt, &wheel, &gobo })
        EXPECT_EQ (s->osc->value ("OscLevel"), 0.0f);
    EXPECT_EQ (wheel.value(), 0.0f);
    EXPECT_EQ (gobo.value(), 0.0f);
}

TEST_F (ScriptEngineTest, ColourTakesTheMiddleOfItsRunAndGoboItsFirstItem)
{
    addRig();
    start ("colour Red\ngobo Star\n", DmxScript::once);
    blocks (1);
    EXPECT_EQ (wheel.item(), 14);
    EXPECT_EQ (gobo.item(), 40);

    start ("colour Blue Value\ncolour Green\ngobo Open\ngobo red\n", DmxScript::once);
    blocks (1);
    EXPECT_EQ (wheel.item(), 24);  // "Green" names no item: left as it was
    EXPECT_EQ (gobo.item(), 0);    // "red" names none either
}

TEST_F (ScriptEngineTest, OscSetsTheSixControlsOfTheNamedStripAtTheHostTempo)
{
    addRig();
    start ("osc Dimmer2 square 0.5 1/0 0.25\nosc Nobody sine 1 1 1\n", DmxScript::once);
    blocks (1);

    const auto& osc = *dimmer2.osc;
    EXPECT_EQ (osc.value ("OscOn"), 1.0f);
    EXPECT_EQ (osc.value ("OscTiming"), 1.0f);
    EXPECT_EQ (osc.value ("OscLevel"), 0.5f);
    EXPECT_EQ (osc.value ("Milliseconds"), 2000.0f);  // a bar at 120 bpm
    EXPECT_EQ (osc.wave(), 1);
    EXPECT_EQ (osc.value ("OscPhase"), 0.25f);
    EXPECT_EQ (dimmer1.osc->value ("OscOn"), 0.0f);

    host().setTempo (60.0);
    start ("osc Dimmer2 off 0.3 1/0 0.75\n", DmxScript::once);
    blocks (1);
    EXPECT_EQ (osc.value ("OscOn"), 0.0f);
    EXPECT_EQ (osc.value ("OscTiming"), 1.0f);
    EXPECT_FLOAT_EQ (osc.value ("OscLevel"), 0.3f);
    EXPECT_EQ (osc.value ("Milliseconds"), 4000.0f);
    EXPECT_EQ (osc.wave(), 0);
    EXPECT_EQ (osc.value ("OscPhase"), 0.75f);

    for (const auto& [word, item] : std::vector<std::pair<std::string, int>> { { "triangle", 2 }, { "sawup", 3 }, { "sawdown", 4 }, { "Square", 0 } })
    {
        start ("osc Dimmer2 " + word + " 1 0:1 0\n", DmxScript::once);
        blocks (1);
        EXPECT_EQ (osc.wave(), item) << word;
        EXPECT_EQ (osc.value ("Milliseconds"), 1000.0f) << word;
    }
}

TEST_F (ScriptEngineTest, OnceEndsWithGoOffAndStoppedAfterTheLastLine)
{
    addRig();
    start ("fade 1\nwait 0:1\nfade 2\n", DmxScript::once);
    blocks (1);
    EXPECT_EQ (goItem(), DmxScript::once);

    EXPECT_GT (blocksUntil (dimmer1, dmx (2), 700), 0);
    blocks (1);
    EXPECT_EQ (goItem(), DmxScript::off);
    EXPECT_EQ (engine->getExecutingParam()->getText(), "");  // the text is written on the message thread
    root.idle();
    EXPECT_EQ (engine->getExecutingParam()->getText(), "stopped");

    // Off loads nothing and plays nothing.
    engine->clockTick (0);
    EXPECT_EQ (engine->getMode(), DmxScript::off);
    EXPECT_TRUE (engine->getStack().isEmpty());

    // A "Go" moved while a run plays its last line is kept, and starts at the next idle.
    start ("fade 5\n", DmxScript::once);
    blocks (1);
    engine->getGoParam()->setIndex (DmxScript::loop);
    blocks (1);
    EXPECT_EQ (goItem(), DmxScript::loop);
    home.writeFile ("shows/main", "fade 6\n");
    root.idle();
    engine->clockTick (0);
    blocks (1);
    EXPECT_EQ (dimmer1.value(), dmx (6));

    // A missing file ends a run at once.
    engine->getExecutingParam()->setText ("");
    engine->getScriptParam()->setText (home.path() + "/shows/none");
    engine->getGoParam()->setIndex (DmxScript::loop);
    root.idle();
    engine->clockTick (0);
    blocks (1);
    EXPECT_EQ (goItem(), DmxScript::off);
    root.idle();
    EXPECT_EQ (engine->getExecutingParam()->getText(), "stopped");
}

TEST_F (ScriptEngineTest, OnceChosenAgainBeforeTheNextIdlePlaysAgainAndEndsOff)
{
    addRig();
    start ("fade 1\n", DmxScript::once);
    blocks (1);
    EXPECT_EQ (dimmer1.value(), dmx (1));
    blocks (1);
    ASSERT_EQ (goItem(), DmxScript::off);

    // The user chooses "Once" again within the 20 ms before the message thread saw the
    // run end: the finished run counts as off, so this is a new start.
    dimmer1.channel->getValueParam()->setValue (0.0f, Notification::valueChanged);
    engine->getGoParam()->setIndex (DmxScript::once);
    root.idle();
    EXPECT_EQ (engine->getExecutingParam()->getText(), "stopped");
    engine->clockTick (0);
    host().setSamplePosition (barSamples() - 64.0);
    blocks (1);
    EXPECT_EQ (dimmer1.value(), dmx (1));
    blocks (1);
    EXPECT_EQ (goItem(), DmxScript::off);
    root.idle();
    engine->clockTick (0);
    EXPECT_EQ (engine->getMode(), DmxScript::off);
}

TEST_F (ScriptEngineTest, AStartBeginsAtTheNextBarLineOfTheSong)
{
    addRig();
    engine->getScriptParam()->setText (home.writeFile ("shows/main", "fade 255\n"));
    engine->getGoParam()->setIndex (DmxScript::once);
    root.idle();
    engine->clockTick (0);

    // 3.5 bars of 4 beats at 120 bpm: bar 4 begins 2 beats (44100 samples) later, within block 690.
    host().setPpqPosition (14.0);
    blocks (689);
    EXPECT_EQ (dimmer1.value(), 0.0f);
    blocks (1);
    EXPECT_EQ (dimmer1.value(), 1.0f);
}

TEST_F (ScriptEngineTest, WaitsFollowTheHostTempo)
{
    addRig();
    // 1380 blocks: the first line in block 1, then 88200 samples (a bar at 120 bpm).
    start ("fade 0\nwait 1/0\nfade 255\n", DmxScript::once);
    EXPECT_EQ (blocksUntil (dimmer1, 1.0f, 5000), 1 + 1379);

    host().setTempo (60.0);
    start ("fade 0\nwait 1/0\nfade 255\n", DmxScript::once);
    EXPECT_EQ (blocksUntil (dimmer1, 1.0f, 5000), 1 + 2757);

    // Halfway through a bar at 60 bpm the tempo doubles: the rest of the wait halves,
    // from the next tick of the parameter clock (at most 1024 samples later).
    start ("fade 0\nwait 1/0\nfade 255\n", DmxScript::once);
    blocks (1 + 1378);
    host().setTempo (120.0);
    const int rest = blocksUntil (dimmer1, 1.0f, 5000);
    EXPECT_GE (rest * 64, 44100);
    EXPECT_LE (rest * 64, 44100 + 1024 + 64);
}

TEST_F (ScriptEngineTest, LoopPlaysAroundOnlyAScriptThatWaits)
{
    addRig();
    start ("fade 10\nwait 0:1\nfade 20\nwait 0:1\n", DmxScript::loop);
    for (int pass = 0; pass < 5; ++pass)
    {
        EXPECT_GT (blocksUntil (dimmer1, dmx (10), 1400), 0);
        EXPECT_GT (blocksUntil (dimmer1, dmx (20), 1400), 0);
    }
    EXPECT_EQ (goItem(), DmxScript::loop);

    start ("fade 30\nfade 40\n", DmxScript::loop);
    blocks (2);
    EXPECT_EQ (dimmer1.value(), dmx (40));
    EXPECT_EQ (goItem(), DmxScript::off);
}

TEST_F (ScriptEngineTest, ANewGoOrScriptReadsTheFileAgainAndRestartsAtTheNextBarLine)
{
    addRig();
    start ("fade 10\nwait 0:1\nfade 20\nwait 0:1\n", DmxScript::loop);
    blocks (100);
    EXPECT_EQ (dimmer1.value(), dmx (10));

    // The same file, changed on disk, with "Once": read again and begun at the bar line.
    home.writeFile ("shows/main", "fade 99\n");
    engine->getGoParam()->setIndex (DmxScript::once);
    root.idle();
    engine->clockTick (0);
    host().setSamplePosition (barSamples() - 640);
    blocks (9);
    EXPECT_EQ (dimmer1.value(), dmx (10));
    blocks (1);
    EXPECT_EQ (dimmer1.value(), dmx (99));
    blocks (2000);
    EXPECT_EQ (dimmer1.value(), dmx (99));
    EXPECT_EQ (goItem(), DmxScript::off);

    // Another file while looping: it plays in the same mode.
    start ("fade 10\nwait 0:1\nfade 20\nwait 0:1\n", DmxScript::loop);
    blocks (100);
    engine->getScriptParam()->setText (home.writeFile ("shows/other", "pan 5\nwait 0:1\npan 6\nwait 0:1\n"));
    root.idle();
    engine->clockTick (0);
    blocks (1);
    EXPECT_EQ (pan.value(), dmx (5));
    EXPECT_GT (blocksUntil (pan, dmx (6), 1400), 0);
    EXPECT_GT (blocksUntil (pan, dmx (5), 1400), 0);
    EXPECT_EQ (goItem(), DmxScript::loop);
    EXPECT_EQ (dimmer1.value(), dmx (10));
}

TEST_F (ScriptEngineTest, AMalformedScriptPlaysItsCommandLinesAndEnds)
{
    addRig();
    dimmer1.channel->getValueParam()->setValue (0.5f);
    pan.channel->getValueParam()->setValue (0.5f);

    std::string text = "\x01\x02garbage\xff\xfe\n"
                       "fade\n"                        // no value: 0
                       "wait soon\n"                   // no time: the rest comes in the next block
                       "colour\ngobo\nosc\nzone\n"       // no arguments: nothing to set
                       "run\n"                         // no script: one empty call, to the next block
                       "tilt 77 " + std::string (200000, 'x') + "\n"
                       "pan 3\r\n";
    text += std::string (1, '\0') + "fade 255\n";     // the text ends at the zero byte
    start (text, DmxScript::once);
    blocks (4);
    EXPECT_EQ (dimmer1.value(), 0.0f);
    EXPECT_EQ (tilt.value(), 0.0f);  // its word names no parameter of a tilt strip
    EXPECT_EQ (pan.value(), dmx (3));
    EXPECT_EQ (goItem(), DmxScript::off);

    // A file past the size limit is refused whole: the run ends at once.
    start ("fade 9\n" + std::string (ScriptSet::maxBytes, '\n'), DmxScript::once);
    blocks (2);
    EXPECT_EQ (dimmer1.value(), 0.0f);
    EXPECT_EQ (goItem(), DmxScript::off);
}

TEST_F (ScriptEngineTest, RunPlaysScriptsOfTheScriptFolderInsideEachOther)
{
    addRig();
    home.writeFile ("install/DmxScripts/intro", "fade 50\nwait 0:1\nrun outro\nfade 60\n");
    home.writeFile ("install/DmxScripts/outro", "tilt 9\n");
    home.writeFile ("install/escape", "pan 99\n");
    start ("run intro\nfade 70\nrun missing\npan 5\nrun ../escape\n", DmxScript::once);

    blocks (1);
    EXPECT_EQ (dimmer1.value(), dmx (50));
    EXPECT_EQ (tilt.value(), 0.0f);

    // After the wait the called scripts end and the caller goes on in the same block,
    // up to the missing script, which costs one empty call: "pan 5" comes a block later.
    const int waited = blocksUntil (dimmer1, dmx (70), 1000);
    EXPECT_EQ (waited * 64, 44160);
    EXPECT_EQ (tilt.value(), dmx (9));
    EXPECT_EQ (pan.value(), 0.0f);
    blocks (1);
    EXPECT_EQ (pan.value(), dmx (5));
    blocks (10);
    EXPECT_EQ (pan.value(), dmx (5));  // nothing outside the script folder runs
}

TEST_F (ScriptEngineTest, ScriptsAreReadOnTheMessageThreadBeforeTheyPlay)
{
    addRig();

    // Without idle a new script and "Go" change nothing, however long the audio runs.
    engine->getScriptParam()->setText (home.writeFile ("shows/main", "fade 1\n"));
    engine->getGoParam()->setIndex (DmxScript::once);
    blocks (3000);
    EXPECT_EQ (dimmer1.value(), 0.0f);
    EXPECT_EQ (goItem(), DmxScript::once);

    // Once started, files gone from disk play to the end, the script it runs included.
    home.writeFile ("install/DmxScripts/later", "wait 0:1\nfade 200\n");
    start ("fade 100\nrun later\n", DmxScript::once);
    std::remove ((home.path() + "/shows/main").c_str());
    std::remove ((home.path() + "/install/DmxScripts/later").c_str());
    blocks (1);
    EXPECT_EQ (dimmer1.value(), dmx (100));
    EXPECT_GT (blocksUntil (dimmer1, dmx (200), 1000), 0);
}

TEST_F (ScriptEngineTest, AStripFunctionLoadedAfterTheStartIsPlannedInWithoutRestarting)
{
    dimmer1 = addStrip ("Dimmer1", "fade\n");
    dimmer2 = addStrip ("Dimmer2", "");
    root.idle();
    dimmer2.channel->getMappingParam()->setText (home.writeFile ("mappings/late.txt", "fade\n"));

    // The engine plans in the same idle in which the strip reads its mapping, before it.
    engine->getScriptParam()->setText (home.writeFile ("shows/main", "fade 10\nwait 0:1\nfade 20\nwait 0:1\n"));
    engine->getGoParam()->setIndex (DmxScript::loop);
    root.idle();
    engine->clockTick (0);
    host().setSamplePosition (barSamples() - 64);
    ASSERT_EQ (dimmer2.channel->getFunctionParam()->getText(), "fade");
    blocks (1);
    EXPECT_EQ (dimmer1.value(), dmx (10));
    EXPECT_EQ (dimmer2.value(), 0.0f);

    // Planned again, the run goes on where it is: a restart would begin with "fade 10".
    root.idle();
    blocks (600);
    EXPECT_EQ (dimmer2.value(), 0.0f);
    EXPECT_EQ ((600 + blocksUntil (dimmer2, dmx (20), 2000)) * 64, 44160);
    EXPECT_EQ (dimmer1.value(), dmx (20));
}

TEST_F (ScriptEngineTest, AStripRemovedDuringARunIsNeverSetAgain)
{
    addRig();
    start ("fade 10\nwait 0:0:1\nfade 20\nwait 0:0:1\n", DmxScript::loop);
    blocks (100);

    ASSERT_TRUE (root.removeModule (dimmer1.module));
    blocks (200);  // before the next idle: the program holds the removed parameters

    root.idle();
    engine->clockTick (0);
    EXPECT_GT (blocksUntil (dimmer2, dmx (10), 100), 0);
    EXPECT_GT (blocksUntil (dimmer2, dmx (20), 100), 0);
    EXPECT_EQ (goItem(), DmxScript::loop);
}

TEST_F (ScriptEngineTest, NestedStripsAreFoundAndAnEngineDeletedStripsFirstLetsGoCleanly)
{
    CompoundModule other (CompoundModule::typeIdCompound, "VELTA", 44100, nullptr, nullptr, true);
    auto* group = dynamic_cast<CompoundModule*> (other.addModule (CompoundModule::typeIdCompound));
    StripParts inner = addStrip ("Inner", "fade\n", group);
    auto* late = dynamic_cast<DmxScript*> (other.addModule (DmxScript::typeId));
    ASSERT_NE (late, nullptr);
    other.idle();

    late->getScriptParam()->setText (home.writeFile ("shows/inner", "fade 33\nwait 0:0:1\n"));
    late->getGoParam()->setIndex (DmxScript::loop);
    other.idle();
    late->clockTick (0);
    other.getHostInfo()->setSamplePosition (barSamples() - 64);
    late->process (64);
    EXPECT_EQ (inner.value(), dmx (33));

    // The strip's parameters go before the engine: it lets go of them without touching them.
    other.clear();
}

TEST_F (ScriptEngineTest, StartsPlansAndRunsWhileTheAudioThreadPlays)
{
    addRig();
    host().setTempo (1000.0);  // short bars: every start waits for one

    std::atomic<bool> stop { false };
    std::thread audio ([&] {
        while (! stop)
            blocks (16);
    });

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
    int reached = 0;
    for (int v = 1; v <= 40 && std::chrono::steady_clock::now() < deadline; ++v)
    {
        // Each round the dimmer's mapping changes, so the running program is planned again.
        dimmer2.channel->getMappingParam()->setText (home.writeFile ("mappings/round" + std::to_string (v % 2),
                                                                      v % 2 == 0 ? "fade\n" : "pan\n"));
        engine->getScriptParam()->setText (home.writeFile ("shows/round" + std::to_string (v), "fade " + std::to_string (v) + "\nwait 0:0:1\n"));
        engine->getGoParam()->setIndex (v % 3 == 0 ? DmxScript::once : DmxScript::loop);

        while (std::chrono::steady_clock::now() < deadline && dimmer1.value() != dmx (v))
        {
            root.idle();
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        reached += dimmer1.value() == dmx (v) ? 1 : 0;
    }

    stop = true;
    audio.join();
    EXPECT_EQ (reached, 40);
}

} // namespace velta::test
