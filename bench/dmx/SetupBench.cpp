// The show's lighting set-up at the shipped size: writing and reading DmxConfig.xml with
// 548 published parameters, a universe covered by fixtures and a patch list, and placing
// one fixture. All of it runs on the message thread; the numbers say how long a show
// change or a MIDI learn keeps it busy, and that the cost grows with the set-up, no faster.

#include "bench/support/AllocationCounter.h"

#include "dmx/universe/DmxUniverse.h"
#include "dmx/modules/LightingModules.h"
#include "engine/graph/CompoundModule.h"
#include "engine/graph/DspModuleFactory.h"
#include "output/DmxHandler.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace
{
using namespace velta;

// A temporary banks folder with one 8-channel fixture file.
struct Folder
{
    Folder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "velta-bench-XXXXXX").string();
        if (::mkdtemp (pattern.data()) != nullptr)
            path = pattern;
        fixture = path + "/Par.dmx";
        std::ofstream out (fixture, std::ios::binary);
        for (const char* name : { "Dimmer", "Red", "Green", "Blue", "White", "Strobe", "Macro", "Speed" })
            out << name << "\nD,0,9,Off\nV,10,255," << name << "\n";
    }
    ~Folder()
    {
        std::error_code ignored;
        std::filesystem::remove_all (path, ignored);
    }

    std::string path;
    std::string fixture;
};

// The plug-in's engine: the universe's 518 parameters published, and 30 more from a
// second module, 548 in all, each with a MIDI assignment.
struct ShippedSetUp
{
    explicit ShippedSetUp (int numFixtures)
    {
        registerLightingModules (DspModuleFactory::instance());
        universe = static_cast<DmxUniverse*> (root.addModule (DmxUniverse::typeId));
        auto* other = static_cast<DmxUniverse*> (root.addModule (DmxUniverse::typeId));
        for (ADspParam* p : universe->getParams())
            root.publishParam (p);
        for (int i = 0; i < 30; ++i)
            root.publishParam (other->getParams()[(size_t) i]);
        int k = 0;
        for (ADspParam* p : root.getParams())
        {
            p->setMidiCc (1 + k % 16, k % 128);
            ++k;
        }

        root.getEnginePresets().setBanksFolder (folder.path);
        for (int f = 0; f < numFixtures; ++f)
            universe->loadFixture ("Par " + std::to_string (f + 1), folder.fixture, 1 + 8 * f, false);
        for (int f = 0; f < numFixtures; ++f)
            universe->addFixtureMapping (1 + 8 * f, 8 + 8 * f, folder.fixture, "Par " + std::to_string (f + 1));
        std::string message;
        for (int p = 0; p < 64; ++p)
            universe->parsePatch (std::to_string (1 + p) + ":" + std::to_string (449 + p), message);
        universe->writeConfig();
    }

    Folder folder;
    CompoundModule root { CompoundModule::typeIdCompound, "VELTA", 44100, nullptr, nullptr, true };
    DmxUniverse* universe = nullptr;
};
} // namespace

static void BM_WriteConfig (benchmark::State& state)
{
    ShippedSetUp setUp (64);
    velta::bench::AllocationScope allocations;

    for (auto _ : state)
        benchmark::DoNotOptimize (setUp.universe->writeConfig());

    state.counters["allocs/write"] = allocations.perIteration (state);
    state.counters["bytes"] = static_cast<double> (std::filesystem::file_size (setUp.folder.path + "/DmxConfig.xml"));
}
BENCHMARK (BM_WriteConfig)->Unit (benchmark::kMillisecond);

// The whole read of a show change, with its fixtures read from disk and placed.
static void BM_ReadConfig (benchmark::State& state)
{
    ShippedSetUp setUp (static_cast<int> (state.range (0)));
    velta::bench::AllocationScope allocations;

    for (auto _ : state)
        benchmark::DoNotOptimize (setUp.universe->readConfig (setUp.folder.path));

    state.counters["allocs/read"] = allocations.perIteration (state);
    state.counters["fixtures"] = static_cast<double> (setUp.universe->fixtures.size());
}
BENCHMARK (BM_ReadConfig)->Arg (0)->Arg (16)->Arg (64)->Unit (benchmark::kMillisecond);

// One fixture placed from the library over one of 64 others.
static void BM_PlaceFixture (benchmark::State& state)
{
    ShippedSetUp setUp (64);
    velta::bench::AllocationScope allocations;

    for (auto _ : state)
        benchmark::DoNotOptimize (setUp.universe->loadFixture ("Par", setUp.folder.fixture, 257, false));

    state.counters["allocs/placement"] = allocations.perIteration (state);
}
BENCHMARK (BM_PlaceFixture)->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
