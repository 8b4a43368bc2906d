#pragma once

// Helpers for the tests of single modules. ModuleDriver drives one module of a test
// graph without engine blocks: it pushes a signal into the module's first input (mono or
// stereo) block by block, as an upstream module would, and records what leaves its first
// output; the module's clock ticks only when the test calls clockTick, so a parameter
// change takes effect exactly where the test puts it. ModuleRow checks what the factory
// builds for a type id.

#include "SignalTestGraph.h"
#include "support/ModuleShape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velta::test
{

// What the factory must build for one type id: the class, default name and help id,
// "In" and "Out" in the mono or the stereo form, the parameters by name in creation
// order, and whether the module polls them from the ParamClock.
struct ModuleRow
{
    int typeId;
    const char* name;
    bool stereo;
    std::function<bool (ADspModule*)> isClass;
    const char* helpId;
    std::vector<std::string> params;
    bool clocked;
};

// Builds the row's module under root and checks it; the module, for more checks.
inline std::unique_ptr<ADspModule> expectModuleRow (CompoundModule& root, const ModuleRow& row)
{
    const Names in { "In" }, out { "Out" }, none;
    return expectModuleShape (root, { row.typeId, row.name, row.isClass, row.helpId, row.stereo ? none : in, row.stereo ? none : out,
                                      row.stereo ? in : none, row.stereo ? out : none, row.params, row.clocked, std::nullopt });
}


class ModuleDriver
{
public:
    ModuleDriver (SignalGraph& graph, ADspModule& moduleToDrive) : module (moduleToDrive)
    {
        sink = graph.make<RecordingSink>();
        stereo = ! module.getStereoInputs().empty();

        if (stereo)
            stereoSource.connect (module.getStereoInputs().front());
        else
            monoSource.connect (module.getMonoInputs().front());

        if (! module.getStereoOutputs().empty())
            module.getStereoOutputs().front()->connect (sink->stereo);
        else
            module.getMonoOutputs().front()->connect (sink->mono);
    }

    // The module outlives the driver in its graph: it must not keep a source that is gone.
    ~ModuleDriver()
    {
        if (stereo)
            module.getStereoInputs().front()->disconnect();
        else
            module.getMonoInputs().front()->disconnect();
    }

    ModuleDriver (const ModuleDriver&) = delete;
    ModuleDriver& operator= (const ModuleDriver&) = delete;

    // Pushes left (and right; the left signal again when empty) in blocks of blockSize
    // (at most the engine's 64) and returns what the output gave for them, left side.
    std::vector<float> run (const std::vector<float>& left, const std::vector<float>& right = {}, int blockSize = 64)
    {
        const size_t before = outLeft.size();
        const auto& other = right.empty() ? left : right;

        for (size_t start = 0; start < left.size(); start += static_cast<size_t> (blockSize))
        {
            const int n = static_cast<int> (std::min (left.size() - start, static_cast<size_t> (blockSize)));
            if (stereo)
                stereoSource.push (left.data() + start, other.data() + start, n, 0, false);
            else
                monoSource.push (left.data() + start, n, 0, false);

            for (const auto& block : sink->blocks)
            {
                outLeft.insert (outLeft.end(), block.left.begin(), block.left.end());
                outRight.insert (outRight.end(), block.right.begin(), block.right.end());
            }
            sink->blocks.clear();
        }
        return std::vector<float> (outLeft.begin() + static_cast<long> (before), outLeft.end());
    }

    // n samples of silence.
    std::vector<float> runSilence (int n) { return run (std::vector<float> (static_cast<size_t> (n), 0.0f)); }

    // The latency a probe pushed into the module comes back with.
    int probe (int latency)
    {
        return stereo ? stereoSource.push (nullptr, nullptr, 0, latency, false) : monoSource.push (nullptr, 0, latency, false);
    }

    void clockTick() { module.clockTick (64); }

    // Everything the output gave since the driver was made.
    std::vector<float> outLeft, outRight;

private:
    ADspModule& module;
    RecordingSink* sink = nullptr;
    bool stereo = false;
    OutputPinM monoSource { nullptr, "Source" };
    OutputPinS stereoSource { nullptr, "Source" };
};

// An impulse of height at position in n samples of silence.
inline std::vector<float> impulse (int n, int position, float height = 1.0f)
{
    std::vector<float> samples (static_cast<size_t> (n), 0.0f);
    samples.at (static_cast<size_t> (position)) = height;
    return samples;
}

} // namespace velta::test
