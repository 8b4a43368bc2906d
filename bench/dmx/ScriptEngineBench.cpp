// The script engine over 512 channel strips (one per DMX channel): the audio thread's
// cost of a block in which a command falls due, with its allocations, and the message
// thread's cost of a start (reading the script, finding the strips, planning it).

#include "bench/support/AllocationCounter.h"
#include "tests/dmx/ChannelStripSupport.h"

#include "dmx/script/DmxScript.h"
#include "dmx/modules/LightingModules.h"
#include "engine/graph/DspModuleFactory.h"
#include "engine/model/HostInfo.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace
{
using namespace velta;

constexpr int numStrips = 512;

struct ScriptRig
{
    ScriptRig()
    {
        registerLightingModules (DspModuleFactory::instance());
        engine = dynamic_cast<DmxScript*> (root.addModule (DmxScript::typeId));
        for (int i = 0; i < numStrips; ++i)
        {
            auto strip = test::addChannelStrip (root, "Strip" + std::to_string (i + 1));
            strip.channel->getFunctionParam()->setText (i % 2 == 0 ? "fade" : "pan");
        }
        root.setActive (true);
        folder = std::filesystem::temp_directory_path() / ("velta-script-bench-" + std::to_string (::getpid()));
        std::filesystem::create_directories (folder);
    }

    ~ScriptRig()
    {
        root.clear();
        std::error_code ignored;
        std::filesystem::remove_all (folder, ignored);
    }

    // Starts text looping from the next block.
    void start (const std::string& text, const std::string& name)
    {
        const auto path = (folder / name).string();
        std::ofstream (path) << text;
        engine->getScriptParam()->setText (path);
        engine->getGoParam()->setIndex (DmxScript::loop);
        engine->idle();
        engine->clockTick (0);
        root.getHostInfo()->setSamplePosition (4.0 * 22050.0 - 64.0);
        engine->process (64);
    }

    CompoundModule root { CompoundModule::typeIdCompound, "VELTA", 44100, nullptr, nullptr, true };
    DmxScript* engine = nullptr;
    std::filesystem::path folder;
};

// Every block: one "fade" or "pan" over its 256 strips, or one "osc" line (each naming
// one strip); the parameter clock's tick every 16 blocks.
void runBlocks (benchmark::State& state, const std::string& script)
{
    ScriptRig rig;
    rig.start (script, "bench");
    for (int warm = 0; warm < 64; ++warm)
        rig.engine->process (64);

    bench::AllocationScope allocations;
    int block = 0;
    for (auto _ : state)
    {
        if ((++block & 15) == 0)
            rig.engine->clockTick (64);
        rig.engine->process (64);
    }
    state.counters["allocs/block"] = allocations.perIteration (state);
}

void BM_ScriptFadeEveryBlock (benchmark::State& state)
{
    runBlocks (state, "fade 255\nwait 0\nfade 0\nwait 0\npan 10\nwait 0\npan 200\nwait 0\n");
}
BENCHMARK (BM_ScriptFadeEveryBlock);

void BM_ScriptOscEveryBlock (benchmark::State& state)
{
    // Each strip's controls change at every line that names it.
    std::string script;
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < numStrips; i += 2)
            script += "osc Strip" + std::to_string (i + 1) + (pass == 0 ? " square 0.5 1/0 0.25" : " off 0.7 2/0 0.5") + "\nwait 0\n";
    runBlocks (state, script);
}
BENCHMARK (BM_ScriptOscEveryBlock);

// A block with nothing due: a script waiting.
void BM_ScriptWaitingBlock (benchmark::State& state)
{
    runBlocks (state, "fade 1\nwait 1000:0\n");
}
BENCHMARK (BM_ScriptWaitingBlock);

// For comparison: finding the targets of one "fade" by walking the engine's modules,
// which the plan does once per start instead of once per command.
void BM_ScriptStripLookupPerCommand (benchmark::State& state)
{
    ScriptRig rig;
    bench::AllocationScope allocations;
    for (auto _ : state)
        benchmark::DoNotOptimize (selectStripParams (collectStrips (rig.root), "fade", "Value"));
    state.counters["allocs/command"] = allocations.perIteration (state);
}
BENCHMARK (BM_ScriptStripLookupPerCommand)->Unit (benchmark::kMicrosecond);

// A start on the message thread: read, find 512 strips, plan every line.
void BM_ScriptStart (benchmark::State& state)
{
    ScriptRig rig;
    std::string script;
    for (int i = 0; i < state.range (0); ++i)
        script += (i % 3 == 0 ? "fade " : i % 3 == 1 ? "colour Red\nosc Strip" : "pan ") + std::to_string (i % 256 + 1) + "\nwait 0:0:1\n";

    bench::AllocationScope allocations;
    int n = 0;
    for (auto _ : state)
    {
        // A new name each time, so that every idle starts afresh.
        state.PauseTiming();
        const auto path = (rig.folder / ("start" + std::to_string (n++ % 2))).string();
        std::ofstream (path) << script;
        rig.engine->getScriptParam()->setText (path);
        rig.engine->getGoParam()->setIndex (DmxScript::loop);
        state.ResumeTiming();

        rig.engine->idle();
    }
    state.counters["allocs/start"] = allocations.perIteration (state);
}
BENCHMARK (BM_ScriptStart)->Arg (10)->Arg (100)->Arg (1000)->Arg (4000)->Unit (benchmark::kMicrosecond);

} // namespace
BENCHMARK_MAIN();
