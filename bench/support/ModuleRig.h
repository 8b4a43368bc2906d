#pragma once

// One module with one "In" and one "Out" (mono or stereo) in an engine root, fed the way
// the engine feeds it (a push into the pin its "In" is connected to) with distinct
// blocks of noise in turn, its output taken by a sink; and a plain loop fed the same
// blocks in turn. compare() checks that both compute the same output, then times them
// side by side (ModuleComparison.h).
//
//     bench::ModuleRig<EqFilter> rig (&registerSignalModules, 62);
//     PlainBiquad plain (*rig.module);        // has process (left, right, numSamples)
//     rig.compare (state, plain);

#include "bench/support/ModuleComparison.h"
#include "engine/graph/CompoundModule.h"
#include "engine/graph/DspModuleFactory.h"
#include "engine/model/Pins.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <random>

namespace velta::bench
{

// Takes the blocks pushed to it; copies them only while capturing.
class BlockSink : public ADspModule
{
public:
    static constexpr int maxBlock = 64;

    explicit BlockSink (ADspModule* parentModule) : ADspModule (9990, "Sink", 44100.0, parentModule, 0, 1)
    {
        stereo = new InputPinS (this, "In", StereoInputHandler::bind<&BlockSink::handleStereo> (this));
        addInputPinS (stereo);
        mono = new InputPinM (this, "Mono In", MonoInputHandler::bind<&BlockSink::handleMono> (this));
        addInputPinM (mono);
    }

    InputPinS* stereo = nullptr;
    InputPinM* mono = nullptr;
    bool capturing = false;
    std::array<std::array<float, maxBlock>, 2> captured {};

private:
    int handleStereo (const float* left, const float* right, int n, int latency, bool)
    {
        if (capturing)
        {
            std::copy (left, left + n, captured[0].begin());
            std::copy (right, right + n, captured[1].begin());
        }
        benchmark::DoNotOptimize (left);
        benchmark::DoNotOptimize (right);
        benchmark::ClobberMemory();
        return latency;
    }

    int handleMono (const float* samples, int n, int latency, bool)
    {
        if (capturing)
            std::copy (samples, samples + n, captured[0].begin());
        benchmark::DoNotOptimize (samples);
        benchmark::ClobberMemory();
        return latency;
    }
};

template <typename Module>
struct ModuleRig
{
    static constexpr int blockSize = BlockSink::maxBlock;
    static constexpr int numInputBlocks = 64;

    // Distinct blocks of noise in -level..level, taken in turn.
    struct Input
    {
        explicit Input (float level)
        {
            std::mt19937 generator (5);
            std::uniform_real_distribution<float> uniform (-level, level);
            for (auto& channel : samples)
                for (auto& s : channel)
                    s = uniform (generator);
        }

        const float* channel (int c) const { return samples[(size_t) c].data() + (size_t) (block * blockSize); }
        void advance() { block = (block + 1) % numInputBlocks; }

        std::array<std::array<float, blockSize * numInputBlocks>, 2> samples {};
        int block = 0;
    };

    // registerFamily binds the module's class to the factory.
    ModuleRig (void (*registerFamily) (DspModuleFactory&), int typeId, float inputLevel = 0.5f)
        : moduleInput (inputLevel), plainInput (inputLevel)
    {
        registerFamily (DspModuleFactory::instance());
        root = std::make_unique<CompoundModule> (CompoundModule::typeIdCompound, "VELTA", 44100, nullptr, nullptr, true);
        module = static_cast<Module*> (root->addModule (typeId));
        sink = static_cast<BlockSink*> (root->addModule (std::make_unique<BlockSink> (root.get())));

        if (module->isStereo())
        {
            module->getStereoOut()->connect (sink->stereo);
            stereoSource.connect (module->getStereoIn());
        }
        else
        {
            module->getMonoOut()->connect (sink->mono);
            monoSource.connect (module->getMonoIn());
        }
    }

    ~ModuleRig()
    {
        if (module->isStereo())
            module->getStereoIn()->disconnect();
        else
            module->getMonoIn()->disconnect();
    }

    ModuleRig (const ModuleRig&) = delete;
    ModuleRig& operator= (const ModuleRig&) = delete;

    void pushNext()
    {
        if (module->isStereo())
            stereoSource.push (moduleInput.channel (0), moduleInput.channel (1), blockSize, 0, false);
        else
            monoSource.push (moduleInput.channel (0), blockSize, 0, false);
        moduleInput.advance();
    }

    // Silence until a smoothed design has moved to its settings and its state is back at
    // rest, so that a plain loop started now from rest computes what the module does.
    void settle()
    {
        const std::array<float, blockSize> silence {};
        for (int i = 0; i < 32; ++i)
        {
            if (module->isStereo())
                stereoSource.push (silence.data(), silence.data(), blockSize, 0, false);
            else
                monoSource.push (silence.data(), blockSize, 0, false);
        }
    }

    // Runs the plain loop on its next block into out.
    template <typename Plain>
    void runPlain (Plain& plain)
    {
        for (int c = 0; c < 2; ++c)
            std::copy (plainInput.channel (c), plainInput.channel (c) + blockSize, out[(size_t) c].begin());
        plain.process (out[0].data(), out[1].data(), blockSize);
        plainInput.advance();
        benchmark::DoNotOptimize (out.data());
        benchmark::ClobberMemory();
    }

    // The largest difference between the module's and the plain loop's output over a few
    // blocks, both from where they stand; 0 when they compute the same.
    template <typename Plain>
    double maxDifference (Plain& plain)
    {
        double most = 0.0;
        sink->capturing = true;
        for (int b = 0; b < 8; ++b)
        {
            pushNext();
            runPlain (plain);
            const int numChannels = module->isStereo() ? 2 : 1;
            for (int c = 0; c < numChannels; ++c)
                for (int i = 0; i < blockSize; ++i)
                    most = std::max (most, (double) std::abs (sink->captured[(size_t) c][(size_t) i] - out[(size_t) c][(size_t) i]));
        }
        sink->capturing = false;
        return most;
    }

    template <typename Plain>
    void compare (benchmark::State& state, Plain& plain)
    {
        const double difference = maxDifference (plain);
        compareBlocks (state, blockSize, [this] { pushNext(); }, [this, &plain] { runPlain (plain); });
        state.counters["max_diff"] = difference;
    }

    std::unique_ptr<CompoundModule> root;
    Module* module = nullptr;
    BlockSink* sink = nullptr;
    OutputPinS stereoSource { nullptr, "Source" };
    OutputPinM monoSource { nullptr, "Source" };
    Input moduleInput, plainInput;
    std::array<std::array<float, blockSize>, 2> out {};
};

} // namespace velta::bench
