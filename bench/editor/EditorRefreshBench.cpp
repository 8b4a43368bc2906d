// The editor's page built from the shipped engine, as the plug-in's window holds it:
// about 550 controllers, 32 channel strips shown. Measures the 30 ms refresh of the page
// when nothing changed and when the 32 shown channels all moved since the last tick (a
// crossfade), and the build of the whole page (what opening the editor costs), each with
// its allocations. Needs an X display: the page's dialogs are windows.

#include "bench/support/AllocationCounter.h"
#include "bench/support/TemporaryHome.h"

#include "dmx/universe/DmxChannelParam.h"
#include "dmx/modules/LightingModules.h"
#include "editor/PluginView.h"
#include "engine/graph/CompoundModule.h"
#include "engine/graph/DspModuleFactory.h"
#include "modules/control/ControlModules.h"
#include "modules/signal/SignalModules.h"
#include "output/DmxHandler.h"
#include "presets/PresetStoreHooks.h"
#include "resources/EmbeddedResources.h"

#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

// After the frameworks: the X headers define words such as None.
#include "tests/support/DesktopAtoms.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace velta;

std::string embeddedText (const char* name)
{
    int size = 0;
    const char* data = findEmbeddedResource (name, size);
    return data != nullptr ? std::string (data, (size_t) size) : std::string();
}

// The framework and the shipped engine, once for the program.
struct Desk
{
    Desk()
    {
        desktop = XOpenDisplay (nullptr);
        if (desktop != nullptr)
            test::provideDesktopAtoms (desktop);
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();

        // The universe brings up the DMX output: here it keeps its first status text and
        // looks for no interface, so no text reaches the page while it is measured.
        ::setenv ("VELTA_DMX_PORTS", "", 1);
        DmxHandler::Timings quiet;
        quiet.startupSteps = 1;
        quiet.startupStepMs = 24 * 60 * 60 * 1000;
        DmxHandler::setTimings (quiet);

        auto& factory = DspModuleFactory::instance();
        registerSignalModules (factory);
        registerControlModules (factory);
        registerLightingModules (factory);
        registerPresetStore();
        root.setProductName ("VELTA");
        std::string error;
        loaded = root.loadAlgorithmText (embeddedText ("VELTA_pub"), embeddedText ("VELTA_prefs"), error);
    }

    bench::TemporaryHome home;
    Display* desktop = nullptr;
    juce::ScopedJuceInitialiser_GUI framework;
    CompoundModule root { CompoundModule::typeIdCompound, "VELTA", 44100, nullptr, nullptr, true };
    bool loaded = false;
};

Desk& desk()
{
    static Desk shared;
    return shared;
}

bool deskIsReady (benchmark::State& state)
{
    if (desk().desktop != nullptr && desk().loaded)
        return true;
    state.SkipWithError ("needs an X display and the shipped engine");
    return false;
}

struct NoHost : ADspParamListener
{
    void paramGestureBegin (ADspParam*) override {}
    void paramChanged (ADspParam*) override {}
    void paramGestureEnd (ADspParam*) override {}
};

std::unique_ptr<PluginView> buildView (NoHost& host)
{
    auto view = std::make_unique<PluginView> (&host, desk().root);
    view->buildPage (&host);
    return view;
}

void BM_RefreshWithNothingChanged (benchmark::State& state)
{
    if (! deskIsReady (state))
        return;
    NoHost host;
    auto view = buildView (host);
    for (int warmUp = 0; warmUp < 3; ++warmUp)
        view->timerCallback();

    const bench::AllocationScope allocations;
    for (auto _ : state)
        view->timerCallback();
    state.counters["allocs/tick"] = allocations.perIteration (state);
    state.counters["controllers"] = static_cast<double> (view->getControllers().size());
}
BENCHMARK (BM_RefreshWithNothingChanged);

void BM_RefreshWith32MovedChannels (benchmark::State& state)
{
    if (! deskIsReady (state))
        return;
    NoHost host;
    auto view = buildView (host);
    std::vector<DmxChannelParam*> shown;
    for (int n = 1; n <= 32; ++n)
        shown.push_back (static_cast<DmxChannelParam*> (desk().root.findParam (std::to_string (n))));

    int step = 0;
    const auto move = [&] {
        step = (step + 1) % 256;
        for (auto* channel : shown)
            channel->setValue (channel->indexToValue (step));
    };
    for (int warmUp = 0; warmUp < 3; ++warmUp)
    {
        move();
        view->timerCallback();
    }

    uint64_t refreshAllocations = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        move();
        const auto before = bench::allocationCount();
        state.ResumeTiming();
        view->timerCallback();
        refreshAllocations += bench::allocationCount() - before;
    }
    state.counters["allocs/tick"] = state.iterations() > 0 ? static_cast<double> (refreshAllocations) / static_cast<double> (state.iterations()) : 0.0;
}
BENCHMARK (BM_RefreshWith32MovedChannels);

void BM_BuildAndCloseThePage (benchmark::State& state)
{
    if (! deskIsReady (state))
        return;
    NoHost host;
    const bench::AllocationScope allocations;
    for (auto _ : state)
    {
        auto view = buildView (host);
        benchmark::DoNotOptimize (view.get());
    }
    state.counters["allocs/page"] = allocations.perIteration (state);
}
BENCHMARK (BM_BuildAndCloseThePage)->Unit (benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
