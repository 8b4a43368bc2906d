// The preset store at the shipped size: loadBanks of a banks folder of 20 banks x 50
// presets (and of 10 and 40 banks, to show how a load grows), each preset file holding 548 values and the state of a 512-channel universe
// whose every channel oscillates (about 60 KB per file, as the plug-in writes them),
// each bank with its bank.xml; reading one such file; saving one preset; and ordering
// one bank of 2,000 to 20,000 presets by its bank file. Files live in a temporary
// folder and are written with the store's own writers. Reports time, allocations and
// bytes.

#include "bench/support/AllocationCounter.h"
#include "bench/support/TemporaryHome.h"
#include "tests/presets/StoreEngine.h"

#include "engine/presets/CmPreset.h"
#include "engine/presets/CmPresetBank.h"
#include "presets/BankFile.h"
#include "presets/BankLoading.h"
#include "presets/BanksOnDisk.h"
#include "presets/PresetText.h"
#include "presets/PresetXml.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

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
            CmPresetBank record (bank, "Bank " + std::to_string (b));
            record.setOrder (b);
            for (int p = 0; p < presetsPerBank; ++p)
            {
                for (int i = 0; i < DmxUniverse::numChannels; ++i)
                    e.universe->getChannelParam (i)->setValue (static_cast<float> ((i + p + b) % 256) / 255.0f);
                auto* preset = new CmPreset ("Preset " + std::to_string (p));
                preset->setAlgoName ("VELTA");
                record.addPreset (preset);
                if (! savePresetFile (e.root, *preset, bank + "/Preset " + std::to_string (p) + ".prt"))
                    throw std::runtime_error ("cannot write the banks folder");
            }
            writeBankFile (record);
        }
    }

    static void writeBankFile (CmPresetBank& record)
    {
        if (! writeBankXml (record))
            throw std::runtime_error ("cannot write a bank file");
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

// The same without bank files (a first load, or files from elsewhere): a load writes
// none, so it costs what reading them would.
static void BM_LoadBanks1000PresetsWithoutBankFiles (benchmark::State& state)
{
    auto& s = store();
    std::vector<std::string> kept;
    for (int b = 0; b < shippedBanks; ++b)
    {
        const std::string path = s.folder + "/Bank " + std::to_string (b) + "/bank.xml";
        std::filesystem::rename (path, path + ".away");
        kept.push_back (path);
    }
    velta::bench::AllocationScope allocations;

    for (auto _ : state)
        loadBanks (s.e.root, s.folder);
    reportBytes (state, allocations, "load");

    for (const auto& path : kept)
        std::filesystem::rename (path + ".away", path);
}
BENCHMARK (BM_LoadBanks1000PresetsWithoutBankFiles)->Unit (benchmark::kMillisecond)->Iterations (5);

// Ordering one bank by its file: n presets, listed in the file in the reverse of their
// order, with a crossfade each. Time per preset stays the same as n grows.
static void BM_OrderBankByItsFile (benchmark::State& state)
{
    const auto n = static_cast<int> (state.range (0));
    CmPresetBank bank ("", "Long");
    for (int p = 0; p < n; ++p)
    {
        auto* preset = new CmPreset ("Preset " + std::to_string (p));
        preset->addParam ("Crossfade", 1.0f, 255, 255, -1);
        bank.addPreset (preset);
    }
    std::string text = "<CmPresetBank><Order>";
    for (int p = n; p-- > 0;)
        text += "<Preset name=\"Preset " + std::to_string (p) + "\" crossfade=\"2.5\"/>";
    text += "</Order><Tempo val=\"120.0\"/><BankOrder val=\"0\"/></CmPresetBank>";
    velta::bench::AllocationScope allocations;

    for (auto _ : state)
        readBankXmlText (bank, text);

    state.counters["per preset"] = benchmark::Counter (static_cast<double> (n),
                                                      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    reportBytes (state, allocations, "order");
}
BENCHMARK (BM_OrderBankByItsFile)->Arg (2000)->Arg (8000)->Arg (20000)->Unit (benchmark::kMillisecond);

// Loading a banks folder of one bank of n small presets (an engine of a few values)
// with its bank file: how the whole load grows with the presets of one bank.
static void BM_LoadOneLongBank (benchmark::State& state)
{
    const auto n = static_cast<int> (state.range (0));
    velta::bench::TemporaryHome home;
    test::StoreEngine e;
    const std::string folder = home.path() + "/Presets";
    const std::string bankFolder = folder + "/Long";
    std::filesystem::create_directories (bankFolder);
    CmPresetBank record (bankFolder, "Long");
    for (int p = 0; p < n; ++p)
    {
        auto* preset = new CmPreset ("Preset " + std::to_string (p));
        preset->setAlgoName ("VELTA");
        record.addPreset (preset);
        // The bytes savePresetFile writes, without its wait for the disk each time.
        std::ofstream (bankFolder + "/Preset " + std::to_string (p) + ".prt", std::ios::binary)
            << toTextModeBytes (writePresetXml (e.root, *preset));
    }
    ShippedSizeStore::writeBankFile (record);
    velta::bench::AllocationScope allocations;

    for (auto _ : state)
        loadBanks (e.root, folder);

    if (e.root.getEnginePresets().getNumPresets() != n)
        state.SkipWithError ("not every preset loaded");
    state.counters["per preset"] = benchmark::Counter (static_cast<double> (n),
                                                      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    reportBytes (state, allocations, "load");
}
BENCHMARK (BM_LoadOneLongBank)->Arg (2000)->Arg (8000)->Arg (20000)->Unit (benchmark::kMillisecond)->Iterations (3);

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
