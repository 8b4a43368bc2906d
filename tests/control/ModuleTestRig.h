#pragma once

// A root compound with the control modules registered, for tests that drive one module
// directly: blocks go into its input pins, parameters reach it through its clockTick,
// and RecordingSink modules record what it pushes (blocks, latencies, silent flags).

#include "ControlTestSupport.h"
#include "signal/SignalTestGraph.h"

#include <memory>
#include <vector>

namespace velta::test
{

struct ModuleRig
{
    template <typename Module>
    Module* add (int typeId)
    {
        auto* module = dynamic_cast<Module*> (root->addModule (typeId));
        EXPECT_NE (module, nullptr) << "type id " << typeId;
        return module;
    }

    RecordingSink* addSink (int probeAnswer = 0)
    {
        return static_cast<RecordingSink*> (root->addModule (std::make_unique<RecordingSink> (root.get(), probeAnswer)));
    }

    std::unique_ptr<CompoundModule> root = makeRoot();
};

// Feeds samples into a mono input in blocks of blockSize.
inline void feed (InputPinM& pin, const std::vector<float>& samples, int blockSize = 64)
{
    for (size_t start = 0; start < samples.size(); start += static_cast<size_t> (blockSize))
    {
        const auto n = std::min (static_cast<size_t> (blockSize), samples.size() - start);
        pin.receive (samples.data() + start, static_cast<int> (n));
    }
}

inline void feed (InputPinS& pin, const std::vector<float>& left, const std::vector<float>& right, int blockSize = 64)
{
    for (size_t start = 0; start < left.size(); start += static_cast<size_t> (blockSize))
    {
        const auto n = std::min (static_cast<size_t> (blockSize), left.size() - start);
        pin.receive (left.data() + start, right.data() + start, static_cast<int> (n));
    }
}

// A latency probe with latency into a pin; returns its answer.
inline int probe (InputPinM& pin, int latency)
{
    return pin.getHandler() (nullptr, 0, latency, false);
}

inline int probe (InputPinS& pin, int latency)
{
    return pin.getHandler() (nullptr, nullptr, 0, latency, false);
}

} // namespace velta::test
