// Audio-thread cost of the pad sampler: 16 voices sounding at once, in 64-sample blocks
// (the engine's sub-block), each voice on its own pad with a looping three-second
// sample so that none ends while it is measured:
// - plain: the file's rate, no pitch (one read, one gain per sample);
// - pitched: "Pitch" at +50 cents (linear interpolation between frames);
// - filtered: as plain, each pad with its low-pass filter;
// - the plain case through the engine root's block entry at host blocks of 64 (the
//   sampler's 16 buses pushed to their taps, plus the engine's own work);
// - shared: as plain, all 16 pads on one file, whose frames the cache then holds (the
//   others read 16 files of 1 MiB, as 16 different samples do).
// Each reports the time per voice per sample and the allocations per block.

#include "bench/support/AllocationCounter.h"
#include "bench/support/TemporaryHome.h"
#include "engine/graph/CompoundModule.h"
#include "engine/graph/DspModuleFactory.h"
#include "engine/midi/MidiDispatch.h"
#include "engine/model/Pins.h"
#include "platform/Folders.h"
#include "sampler/SamplerModules.h"
#include "sampler/pads/SxNotices.h"
#include "sampler/pads/SxSampler.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace
{
    using namespace velta;

    constexpr int blockSize = 64;
    constexpr int numVoices = 16;
    constexpr int rate = 44100;
    constexpr int firstNote = 36;

    // Three seconds of a 16-bit mono sine: long enough to loop.
    std::string writeSample (const std::string& folder, int index)
    {
        const int frames = 3 * rate;
        std::string bytes = "RIFF";
        const auto put = [&bytes] (uint32_t v, int n) {
            for (int i = 0; i < n; ++i)
                bytes += static_cast<char> ((v >> (8 * i)) & 0xFF);
        };
        put (36 + 2 * uint32_t (frames), 4);
        bytes += "WAVEfmt ";
        put (16, 4);
        put (1, 2);
        put (1, 2);
        put (rate, 4);
        put (rate * 2, 4);
        put (2, 2);
        put (16, 2);
        bytes += "data";
        put (2 * uint32_t (frames), 4);
        for (int i = 0; i < frames; ++i)
            put (uint16_t (int16_t (std::lround (16000.0 * std::sin (0.01 * (index + 1) * i)))), 2);

        const std::string path = folder + "/voice" + std::to_string (index) + ".wav";
        std::ofstream (path, std::ios::binary) << bytes;
        return path;
    }

    void noNotice (const std::string&, const std::string&) {}

    struct Rig
    {
        explicit Rig (int filterType = 0, float cents = 0.0f, bool sharedFile = false)
        {
            std::filesystem::create_directories (home.path() + "/install");
            setInstallFolder (home.path() + "/install");
            SxNotices::setShow (&noNotice);
            registerSamplerModules (DspModuleFactory::instance());

            root = std::make_unique<CompoundModule> (CompoundModule::typeIdCompound, "VELTA", rate, nullptr, nullptr, true);
            root->addModule (0);
            root->addModule (1);
            sampler = dynamic_cast<SxSampler*> (root->addModule (SxSampler::typeId));
            root->connectionsChanged();
            root->setActive (true);
            root->prepareBlockBuffers (blockSize);

            for (int i = 0; i < numVoices; ++i)
            {
                auto* pad = sampler->getPad (i);
                pad->addSampleFile (writeSample (home.path(), sharedFile ? 0 : i));
                pad->setNote (firstNote + i);
                pad->setRelease (0.0f);
                pad->setOutput (i);
                if (filterType != 0)
                {
                    pad->setFilterType (filterType, 0.0f);
                    pad->setFilterFreq (2000.0f);
                    pad->setFilterQ (1.0f);
                }
            }
            sampler->findParam ("Pitch")->setValue (cents);

            runBlock();
            for (int i = 0; i < numVoices; ++i)
                events.push_back ({ 0x90, uint8_t (firstNote + i), 100, 0 });
            root->handleMidi (events);
            for (int i = 0; i < 64; ++i)
                runBlock();
            root->idle();
        }

        ~Rig()
        {
            root.reset();
            SxNotices::setShow (nullptr);
            setInstallFolder ({});
        }

        void runBlock() { root->processStereo (silence.data(), silence.data(), outL.data(), outR.data(), blockSize); }

        bench::TemporaryHome home;
        std::unique_ptr<CompoundModule> root;
        SxSampler* sampler = nullptr;
        std::vector<MidiEvent> events;
        std::vector<float> silence = std::vector<float> (blockSize, 0.0f);
        std::vector<float> outL = std::vector<float> (blockSize), outR = std::vector<float> (blockSize);
    };

    void report (benchmark::State& state, const bench::AllocationScope& allocations, const Rig& rig)
    {
        // Read first: adding a counter allocates.
        const double allocationsPerBlock = allocations.perIteration (state);
        state.counters["voices"] = rig.sampler->getNumActiveVoices();
        state.counters["time/voice-sample"] = benchmark::Counter (double (state.iterations()) * blockSize * numVoices,
                                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        state.counters["allocs/block"] = allocationsPerBlock;
    }

    void runVoices (benchmark::State& state, int filterType, float cents, bool sharedFile = false)
    {
        Rig rig (filterType, cents, sharedFile);
        if (rig.sampler->getNumActiveVoices() != numVoices)
            state.SkipWithError ("the voices did not start");

        bench::AllocationScope allocations;
        for (auto _ : state)
            rig.sampler->process (blockSize);
        report (state, allocations, rig);
    }

    void plain (benchmark::State& state) { runVoices (state, 0, 0.0f); }
    void pitched (benchmark::State& state) { runVoices (state, 0, 50.0f); }
    void filtered (benchmark::State& state) { runVoices (state, 1, 0.0f); }
    void shared (benchmark::State& state) { runVoices (state, 0, 0.0f, true); }

    void throughEngine (benchmark::State& state)
    {
        Rig rig;
        bench::AllocationScope allocations;
        for (auto _ : state)
            rig.runBlock();
        report (state, allocations, rig);
    }
} // namespace

BENCHMARK (plain);
BENCHMARK (pitched);
BENCHMARK (filtered);
BENCHMARK (throughEngine);
BENCHMARK (shared);

BENCHMARK_MAIN();
