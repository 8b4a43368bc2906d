/*
 * Shared fixtures for the control module tests. makeRoot registers the control modules and builds
 * the compound module that the tests add modules to. StereoRecorder and MonoRecorder are sinks
 * that keep every sample and every probe latency that reaches their "In" pin. StereoEngine wraps a
 * root with input and output terminators and runs host-sized blocks through processStereo. noise,
 * sine and peakOf build test signals and measure them.
 */
#pragma once

// Helpers for the control module tests: an engine root with the control modules
// registered, modules that record what reaches them, and signal generators.

#include "engine/graph/CompoundModule.h"
#include "engine/graph/DspModuleFactory.h"
#include "engine/graph/Terminator.h"
#include "engine/model/Pins.h"
#include "modules/control/ControlModules.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace velta::test
{

constexpr double pi = 3.14159265358979323846;

// Registers the control modules on every call, so any test can start from a fresh root.
inline std::unique_ptr<CompoundModule> makeRoot (int rate = 44100)
{
    registerControlModules (DspModuleFactory::instance());
    return std::make_unique<CompoundModule> (CompoundModule::typeIdCompound, "VELTA", rate, nullptr, nullptr, true);
}

template <typename ModuleType>
ModuleType* addModule (CompoundModule& compound, int typeId)
{
    // Returns null when the module built for typeId is not a ModuleType.
    return dynamic_cast<ModuleType*> (compound.addModule (typeId));
}

// Records every stereo block and probe that reaches its "In"; answers a probe with the
// latency it received.
class StereoRecorder : public ADspModule
{
public:
    explicit StereoRecorder (ADspModule* parentModule)
        : ADspModule (9990, "Recorder", 44100.0, parentModule, 0, 1)
    {
        in = new InputPinS (this, "In", StereoInputHandler::bind<&StereoRecorder::handle> (this));
        addInputPinS (in);
    }

    InputPinS* in = nullptr;
    std::vector<float> left, right;
    std::vector<int> probeLatencies;

private:
    // A call with n == 0 is a probe, not audio. It is logged apart from the samples, and the
    // latency comes back unchanged, so a probe routed here is answered with what it carried.
    int handle (const float* l, const float* r, int n, int latency, bool)
    {
        if (n == 0)
        {
            probeLatencies.push_back (latency);
            return latency;
        }
        left.insert (left.end(), l, l + n);
        right.insert (right.end(), r, r + n);
        return latency;
    }
};

// The mono form; also counts zero-sample calls.
class MonoRecorder : public ADspModule
{
public:
    explicit MonoRecorder (ADspModule* parentModule)
        : ADspModule (9991, "Recorder", 44100.0, parentModule, 0, 1)
    {
        in = new InputPinM (this, "In", MonoInputHandler::bind<&MonoRecorder::handle> (this));
        addInputPinM (in);
    }

    InputPinM* in = nullptr;
    std::vector<float> samples;
    std::vector<int> probeLatencies;

private:
    int handle (const float* s, int n, int latency, bool)
    {
        if (n == 0)
        {
            probeLatencies.push_back (latency);
            return latency;
        }
        samples.insert (samples.end(), s, s + n);
        return latency;
    }
};

template <typename ModuleType>
ModuleType* addRecorder (CompoundModule& compound)
{
    // Casts the pointer returned by addModule back to the recorder type passed in. The root keeps
    // the recorder, and tests hold only the raw pointer.
    return static_cast<ModuleType*> (compound.addModule (std::make_unique<ModuleType> (&compound)));
}

// A stereo engine: "Audio In" and "Audio Out" terminators, activated once wired.
struct StereoEngine
{
    // Adds modules by type ids 0 and 1 and casts them to stereo terminators; these are the
    // engine's "Audio In" and "Audio Out".
    explicit StereoEngine (int rate = 44100) : root (makeRoot (rate))
    {
        in = static_cast<TerminatorS*> (root->addModule (0));
        out = static_cast<TerminatorS*> (root->addModule (1));
    }

    // Call this only once the wiring is done. After it, run can process audio.
    void start()
    {
        root->setActive (true);
        root->prepareBlockBuffers (blockSize);
    }

    // Runs both channels through the engine in host blocks of blockSize; returns what the
    // host hears.
    std::pair<std::vector<float>, std::vector<float>> run (const std::vector<float>& left, const std::vector<float>& right)
    {
        std::vector<float> outL (left.size()), outR (right.size());
        for (size_t start = 0; start < left.size(); start += blockSize)
        {
            // The last block may be shorter. For example, 1200 samples go through as 512, 512 and
            // 176. right must hold at least as many samples as left.
            const int n = static_cast<int> (std::min<size_t> (blockSize, left.size() - start));
            root->processStereo (left.data() + start, right.data() + start, outL.data() + start, outR.data() + start, n);
        }
        return { outL, outR };
    }

    static constexpr int blockSize = 512;
    std::unique_ptr<CompoundModule> root;
    TerminatorS* in = nullptr;
    TerminatorS* out = nullptr;
};

// Repeatable white noise in -level..level.
inline std::vector<float> noise (size_t n, float level, unsigned seed)
{
    // A fixed seed gives the same sequence on each run, so failures can be reproduced.
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> uniform (-level, level);
    std::vector<float> samples (n);
    for (auto& s : samples)
        s = uniform (generator);
    return samples;
}

inline std::vector<float> sine (size_t n, double hz, double rate, float level)
{
    std::vector<float> samples (n);
    for (size_t i = 0; i < n; ++i)
        samples[i] = static_cast<float> (level * std::sin (2.0 * pi * hz * static_cast<double> (i) / rate));
    return samples;
}

// Returns the largest absolute value from index from to the end. It returns 0 when that range is
// empty.
inline float peakOf (const std::vector<float>& samples, size_t from = 0)
{
    float peak = 0.0f;
    for (size_t i = from; i < samples.size(); ++i)
        peak = std::max (peak, std::abs (samples[i]));
    return peak;
}

} // namespace velta::test
