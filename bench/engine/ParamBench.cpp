// Per-sample parameter reads in their four states, and the parameter clock's tick with
// a realistic smoothing list. Both run on the audio thread and must not allocate.

#include "bench/support/AllocationCounter.h"

#include "engine/graph/ADspModule.h"
#include "engine/model/ADspParam.h"
#include "engine/graph/EngineRoot.h"
#include "engine/model/HostInfo.h"
#include "engine/model/ParamClock.h"
#include "engine/model/Pins.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
using namespace velta;

class BenchRoot : public ADspModule, public EngineRoot
{
public:
    BenchRoot() : ADspModule (20002, "Root", 44100.0, nullptr, 0, 1) { setActive (true); }

    EngineRoot* asEngineRoot() noexcept override { return this; }
    bool getCreationFlag() const override { return true; }
    ParamClock* getEngineParamClock() override { return &clock; }
    HostInfo* getHostInfo() override { return nullptr; }
    void addMidiReceiver (MidiReceiver*) override {}
    void removeMidiReceiver (MidiReceiver*) override {}

    ParamClock clock;
};

class BenchModule : public ADspModule
{
public:
    explicit BenchModule (ADspModule* parentModule) : ADspModule (1, "Bench", 44100.0, parentModule, 1, 1) {}
};

enum class State { plain, ramping, modulated, dragging };

void getValuePerSample (benchmark::State& state)
{
    const auto mode = static_cast<State> (state.range (0));
    BenchRoot root;
    BenchModule module (&root);
    auto* param = new ADspParam (&module, "Gain", 0.0f, 1.0f, 0.2f, 0, 1);
    module.addParam (param);
    param->setSmoothing (true);

    if (mode == State::ramping)
    {
        param->setSmoothFactor (0.001f);
        param->setValue (0.9f, 1);
        param->smooth (64); // the ramp buffer now holds a ramp; no further tick ends it
    }

    if (mode == State::modulated || mode == State::dragging)
    {
        param->setModulationActive (true);

        for (int i = 0; i < ADspParam::blockSize; ++i)
            param->getModulationBuffer()[i] = 0.001f * static_cast<float> (i);

        param->setDragging (mode == State::dragging);
    }

    bench::AllocationScope allocations;

    for (auto _ : state)
    {
        float sum = 0.0f;

        for (int i = 0; i < ADspParam::blockSize; ++i)
            sum += param->getValue (i);

        benchmark::DoNotOptimize (sum);
    }

    // Counted before SetItemsProcessed, which allocates its own counter entry.
    state.counters["allocs/block"] = allocations.perIteration (state);
    state.SetItemsProcessed (state.iterations() * ADspParam::blockSize);
}

BENCHMARK (getValuePerSample)->Arg (0)->Arg (1)->Arg (2)->Arg (3)->ArgName ("plain0_ramping1_modulated2_dragging3");

void paramClockTick (benchmark::State& state)
{
    constexpr int numParams = 600;
    constexpr int numRamping = 50;

    BenchRoot root;
    BenchModule module (&root);
    std::vector<ADspParam*> params;

    for (int i = 0; i < numParams; ++i)
    {
        auto* p = new ADspParam (&module, "P", 0.0f, 1.0f, 0.0f, 0, 1);
        p->setSmoothing (true);
        module.addParam (p);
        params.push_back (p);
    }

    // Warm up: every list has reached its size.
    root.clock.tick (64);

    bench::AllocationScope allocations;
    bool up = true;

    for (auto _ : state)
    {
        // A new target every tick keeps the same 50 parameters ramping.
        for (int i = 0; i < numRamping; ++i)
            params[static_cast<size_t> (i * (numParams / numRamping))]->setValue (up ? 1.0f : 0.0f, 1);

        up = ! up;
        root.clock.tick (64);
    }

    state.counters["allocs/tick"] = allocations.perIteration (state);
}

BENCHMARK (paramClockTick);

} // namespace

BENCHMARK_MAIN();
