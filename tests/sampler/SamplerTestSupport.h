#pragma once

// Helpers for the pad sampler tests: an engine root with the sampler registered, a tap
// on each of its outputs, MIDI through the engine's dispatch, notices caught instead of
// shown, and sample files made by sox in the test's own folders (the installation
// folder among them).

#include "SoxSupport.h"
#include "engine/graph/CompoundModule.h"
#include "engine/graph/DspModuleFactory.h"
#include "engine/graph/Terminator.h"
#include "engine/midi/MidiDispatch.h"
#include "engine/model/Pins.h"
#include "platform/Folders.h"
#include "sampler/SamplerModules.h"
#include "sampler/audiofile/AudioFileHandle.h"
#include "sampler/pads/SxNotices.h"
#include "sampler/pads/SxSampler.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace velta::test
{

// Catches the sampler's notices while it lives. Message thread.
class NoticeLog
{
public:
    NoticeLog()
    {
        entries().clear();
        SxNotices::setShow (&record);
    }

    ~NoticeLog() { SxNotices::setShow (nullptr); }

    NoticeLog (const NoticeLog&) = delete;
    NoticeLog& operator= (const NoticeLog&) = delete;

    size_t size() const { return entries().size(); }
    const std::pair<std::string, std::string>& operator[] (size_t i) const { return entries()[i]; }
    void clear() { entries().clear(); }

private:
    static std::vector<std::pair<std::string, std::string>>& entries()
    {
        static std::vector<std::pair<std::string, std::string>> list;
        return list;
    }

    static void record (const std::string& title, const std::string& message) { entries().emplace_back (title, message); }
};

// Keeps everything that reaches one stereo input; a probe answers with its latency.
class BusTap : public ADspModule
{
public:
    explicit BusTap (ADspModule* parentModule) : ADspModule (9995, "Tap", 44100.0, parentModule, 0, 1)
    {
        in = new InputPinS (this, "In", StereoInputHandler::bind<&BusTap::receive> (this));
        addInputPinS (in);
    }

    // The kept samples from index on.
    float peak (size_t from = 0, size_t to = SIZE_MAX) const
    {
        float top = 0.0f;
        for (size_t i = from; i < left.size() && i < to; ++i)
            top = std::max ({ top, std::abs (left[i]), std::abs (right[i]) });
        return top;
    }

    InputPinS* in = nullptr;
    std::vector<float> left, right;
    int blocks = 0;

private:
    int receive (const float* l, const float* r, int n, int latency, bool)
    {
        if (n > 0)
        {
            left.insert (left.end(), l, l + n);
            right.insert (right.end(), r, r + n);
            ++blocks;
        }
        return latency;
    }
};

// An engine (stereo in and out) with a pad sampler and a tap on each of its outputs.
struct SamplerRig
{
    static constexpr int hostBlock = 64;

    explicit SamplerRig (int rate = 44100)
    {
        registerSamplerModules (DspModuleFactory::instance());
        root = std::make_unique<CompoundModule> (CompoundModule::typeIdCompound, "VELTA", rate, nullptr, nullptr, true);
        root->addModule (0);
        root->addModule (1);
        sampler = dynamic_cast<SxSampler*> (root->addModule (SxSampler::typeId));
        if (sampler == nullptr)
            return;

        for (int bus = 0; bus < SxSampler::numOutputs; ++bus)
        {
            auto* tap = static_cast<BusTap*> (root->addModule (std::make_unique<BusTap> (root.get())));
            sampler->getOutput (bus)->connect (tap->in);
            taps.push_back (tap);
        }

        root->connectionsChanged();
        root->setActive (true);
        root->prepareBlockBuffers (hostBlock);
    }

    // Runs samples of silence through the engine in host blocks.
    void run (int samples, int block = hostBlock)
    {
        std::vector<float> in (static_cast<size_t> (block), 0.0f), outL (in.size()), outR (in.size());
        for (int done = 0; done < samples; done += block)
        {
            const int n = std::min (block, samples - done);
            root->processStereo (in.data(), in.data(), outL.data(), outR.data(), n);
        }
    }

    void midi (std::vector<MidiEvent> events) { root->handleMidi (events); }
    void noteOn (int note, int velocity, int position = 0, int channel = 1)
    {
        midi ({ { static_cast<uint8_t> (0x90 | (channel - 1)), static_cast<uint8_t> (note), static_cast<uint8_t> (velocity), position } });
    }
    void noteOff (int note, int position = 0, int channel = 1)
    {
        midi ({ { static_cast<uint8_t> (0x80 | (channel - 1)), static_cast<uint8_t> (note), 0, position } });
    }

    // Samples every tap has kept so far (all are pushed every block).
    size_t recorded() const { return taps.front()->left.size(); }

    BusTap& tap (int bus) { return *taps[static_cast<size_t> (bus)]; }
    SxPadParam& pad (int index) { return *sampler->getPad (index); }

    std::unique_ptr<CompoundModule> root;
    SxSampler* sampler = nullptr;
    std::vector<BusTap*> taps;
};

// The decoded frames of a file, as the sampler loads them.
inline std::pair<std::vector<float>, std::vector<float>> decode (const std::string& path)
{
    AudioFileHandle handle;
    std::vector<float> left, right;
    if (handle.load (path))
        handle.readAll (left, right, -1, -1);
    return { left, right };
}

// A fixture with its own home, an installation folder without the kit, notices caught,
// and sox files made on demand.
class SamplerTest : public TempHomeTest
{
protected:
    SamplerTest()
    {
        install = home.path() + "/install/TORLEN/VELTA";
        std::filesystem::create_directories (install);
        setInstallFolder (install);
    }

    ~SamplerTest() override { setInstallFolder ({}); }

    // A sox-made file: "-n", then options (rate, channels, bits, ...), the file, then synth.
    std::string soxFile (const std::string& name, const std::vector<std::string>& options, const std::vector<std::string>& synth)
    {
        const std::string path = home.path() + "/samples/" + name;
        std::filesystem::create_directories (home.path() + "/samples");
        // The rate also goes to the input side, so that sample counts and waves are made at it.
        std::vector<std::string> args;
        const auto rate = std::find (options.begin(), options.end(), "-r");
        if (rate != options.end() && rate + 1 != options.end())
            args = { "-r", *(rate + 1) };
        args.push_back ("-n");
        args.insert (args.end(), options.begin(), options.end());
        args.push_back (path);
        args.insert (args.end(), synth.begin(), synth.end());
        EXPECT_TRUE (runSox (args)) << name;
        return path;
    }

    // seconds of a sine at hz, 16-bit mono at rate.
    std::string sineFile (const std::string& name, double seconds, double hz, int rate = 44100, int channels = 1)
    {
        return soxFile (name, { "-r", std::to_string (rate), "-c", std::to_string (channels), "-b", "16" },
                        { "synth", std::to_string (seconds), "sine", std::to_string (hz), "gain", "-3" });
    }

    std::string install;
    NoticeLog notices;
};

} // namespace velta::test
