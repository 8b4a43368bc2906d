// The preset store at the shipped size: loadBanks of a banks folder of 20 banks x 50
// presets (and of 10 and 40 banks, to show how a load grows), each preset file holding 548 values and the state of a 512-channel universe
// whose every channel oscillates (about 60 KB per file, as the plug-in writes them);
// reading one such file; and saving one preset. Files live in a temporary folder and
// are written with the store's own writer. Reports time, allocations and bytes.

#include "bench/support/AllocationCounter.h"
#include "bench/support/TemporaryHome.h"
#include "tests/presets/StoreEngine.h"

#include "engine/presets/CmPreset.h"
#include "presets/BankLoading.h"
#include "presets/BanksOnDisk.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <stdexcept>

namespace
{
using namespace velta;

constexpr int shippedBanks = 20;
constexpr int presetsPerBank = 50;

// The engine and a banks folder of banks x 50 presets.
struct ShippedSizeStore
{
    explicit ShippedSizeStore (int banks) : numBanks (banks)
    {
        if (home.path().empty())
            throw std::runtime_error ("cannot create a temporary folder");
        folder = home.path() + "/Presets";

        for (int i = 0; i < DmxUniverse::numChannels; ++i)
        {
            e.universe->setOscType (i, 1 + i % 5);
            e.universe->setOscSpeed (i, i % DmxUniverse::numSpeeds);
            e.universe->setOscAmount (i, 0.25f + static_cast<float> (i % 7) * 0.1f);
            e.universe->setOscChase (i, static_cast<float> (i) / 512.0f);
        }

        for (int b = 0; b < numBanks; ++b)
        {
            const std::string bank = folder + "/Bank " + std::to_string (b);
            std::filesystem::create_directories (bank);
            for (int p = 0; p < presetsPerBank; ++p)
            {
                for (int i = 0; i < DmxUniverse::numChannels; ++i)
                    e.universe->getChannelParam (i)->setValue (static_cast<float> ((i + p + b) % 256) / 255.0f);
                CmPreset preset ("Preset " + std::to_string (p));
                preset.setAlgoName ("VELTA");
                if (! savePresetFile (e.root, preset, bank + "/Preset " + std::to_string (p) + ".prt"))
                    throw std::runtime_error ("cannot write the banks folder");
            }
        }
    }

    const int numBanks;
    test::StoreEngine e { test::shippedSettingNames(), DmxUniverse::numChannels };
    velta::bench::TemporaryHome home;
    std::string folder;
};

// One store at a time: a store of another size is freed before the next is written, so
// that the engines of earlier sizes do not weigh on the memory a load measures.
ShippedSizeStore& store (int banks = shippedBanks)
{
    static std::unique_ptr<ShippedSizeStore> instance;
    if (instance == nullptr || instance->numBanks != banks)
    {
        instance.reset();
        instance = std::make_unique<ShippedSizeStore> (banks);
    }
    return *instance;
}

void reportBytes (benchmark::State& state, const velta::bench::AllocationScope& allocations, const char* per)
{
    state.counters[std::string ("allocs/") + per] = allocations.perIteration (state);
    state.counters[std::string ("MB/") + per] =
        state.iterations() > 0 ? static_cast<double> (allocations.bytes()) / 1.0e6 / static_cast<double> (state.iterations()) : 0.0;
}
} // namespace

static void BM_LoadBanks (benchmark::State& state)
{
    auto& s = store (static_cast<int> (state.range (0)));
    loadBanks (s.e.root, s.folder);
    velta::bench::AllocationScope allocations;

    for (auto _ : state)
        loadBanks (s.e.root, s.folder);

    if (s.e.root.getEnginePresets().getNumPresets() != s.numBanks * presetsPerBank)
        state.SkipWithError ("not every preset loaded");
    reportBytes (state, allocations, "load");
    state.counters["presets"] = s.e.root.getEnginePresets().getNumPresets();
}
BENCHMARK (BM_LoadBanks)->Arg (10)->Arg (20)->Arg (40)->Unit (benchmark::kMillisecond)->Iterations (5);

// The same when no bank file says what the load will write (a first load, or files
// from elsewhere): each of the 20 is written safely, waiting for the disk.
static void BM_LoadBanks1000PresetsRewritingBankFiles (benchmark::State& state)
{
    auto& s = store();
    velta::bench::AllocationScope allocations;

    for (auto _ : state)
    {
        state.PauseTiming();
        for (int b = 0; b < shippedBanks; ++b)
            std::filesystem::remove (s.folder + "/Bank " + std::to_string (b) + "/bank.xml");
        state.ResumeTiming();
        loadBanks (s.e.root, s.folder);
    }
    reportBytes (state, allocations, "load");
}
BENCHMARK (BM_LoadBanks1000PresetsRewritingBankFiles)->Unit (benchmark::kMillisecond)->Iterations (5);

static void BM_ReadOnePresetFile (benchmark::State& state)
{
    auto& s = store();
    const std::string path = s.folder + "/Bank 3/Preset 7.prt";
    state.counters["file KB"] = static_cast<double> (std::filesystem::file_size (path)) / 1024.0;
    velta::bench::AllocationScope allocations;

    for (auto _ : state)
    {
        auto preset = readPresetFile (s.e.root, path);
        benchmark::DoNotOptimize (preset.get());
    }
    reportBytes (state, allocations, "file");
}
BENCHMARK (BM_ReadOnePresetFile)->Unit (benchmark::kMicrosecond);

static void BM_SaveOnePreset (benchmark::State& state)
{
    auto& s = store();
    const std::string path = s.folder + "/Bank 0/Saved.prt";
    CmPreset preset ("Saved");
    preset.setAlgoName ("VELTA");
    velta::bench::AllocationScope allocations;

    for (auto _ : state)
        if (! savePresetFile (s.e.root, preset, path))
            state.SkipWithError ("save failed");
    reportBytes (state, allocations, "save");
}
BENCHMARK (BM_SaveOnePreset)->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
