// Audio-thread cost of the metering and display modules in an engine root, at host
// blocks of 512 frames of noise: the stereo meter fed both channels through a splitter,
// the multiband display taking the input into its spectrum capture (with a frame handed
// back every time one waits, as the editor does) and its six band meters fed, the scope
// passing the audio through to the output, and the pan/volume panel sending its eight
// controls. Reports time per sample and allocations per block.

#include "bench/support/AllocationCounter.h"
#include "engine/graph/CompoundModule.h"
#include "engine/graph/DspModuleFactory.h"
#include "engine/graph/Terminator.h"
#include "engine/model/ADspParam.h"
#include "engine/model/Pins.h"
#include "modules/control/ControlModules.h"
#include "modules/control/LevelParams.h"
#include "modules/control/MultibandDisplay.h"
#include "modules/control/OscilloscopeModule.h"
#include "modules/control/PanVolGuiModule.h"
#include "modules/control/VuMeters.h"
#include "modules/signal/SignalModules.h"

#include <memory>
#include <random>
#include <vector>

namespace
{
    constexpr int hostBlock = 512;

    static void BM_MetersAndDisplays (benchmark::State& state)
    {
        using namespace velta;
        registerSignalModules (DspModuleFactory::instance());
        registerControlModules (DspModuleFactory::instance());
        auto root = std::make_unique<CompoundModule> (CompoundModule::typeIdCompound, "VELTA", 44100, nullptr, nullptr, true);

        auto* in = static_cast<TerminatorS*> (root->addModule (0));
        auto* out = static_cast<TerminatorS*> (root->addModule (1));
        auto* splitter = root->addModule (31);
        auto* meter = static_cast<VuMeter_S*> (root->addModule (VuMeter_S::typeId));
        auto* display = static_cast<MultibandDisplay*> (root->addModule (MultibandDisplay::typeId));
        auto* scope = static_cast<OscilloscopeModule*> (root->addModule (OscilloscopeModule::typeId));
        root->addModule (PanVolGuiModule::typeId);

        in->getOutPin()->connect (splitter->getStereoInputs()[0]);
        splitter->getMonoOutputs()[0]->connectParam (meter->getLevelParam());
        splitter->getMonoOutputs()[1]->connectParam (meter->getRightLevelParam());
        for (int band = 0; band < MultibandDisplay::numBands; ++band)
        {
            splitter->getMonoOutputs()[0]->connectParam (display->getLevelMeter (band)->getLevelParam());
            splitter->getMonoOutputs()[1]->connectParam (display->getGainMeter (band)->getLevelParam());
        }
        in->getOutPin()->connect (display->getStereoInputs()[0]);
        in->getOutPin()->connect (scope->getStereoInputs()[0]);
        scope->getStereoOutputs()[0]->connect (out->getInPin());
        root->connectionsChanged();
        root->setActive (true);
        root->prepareBlockBuffers (hostBlock);

        std::mt19937 generator (1);
        std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
        std::vector<float> left ((size_t) hostBlock), right ((size_t) hostBlock), outL ((size_t) hostBlock), outR ((size_t) hostBlock);
        for (size_t i = 0; i < left.size(); ++i)
        {
            left[i] = uniform (generator);
            right[i] = uniform (generator);
        }

        auto run = [&] {
            root->processStereo (left.data(), right.data(), outL.data(), outR.data(), hostBlock);
            // The editor's side: a waiting spectrum frame is taken and handed back.
            if (display->takeSpectrumFrame() != nullptr)
                display->releaseSpectrumFrame();
            benchmark::ClobberMemory();
        };
        for (int b = 0; b < 16; ++b)   // warm-up: the first slow tick, a published frame
            run();

        bench::AllocationScope allocations;
        for (auto _ : state)
            run();

        const double allocationsPerBlock = allocations.perIteration (state);
        state.counters["time/sample"] = benchmark::Counter ((double) state.iterations() * hostBlock,
                                                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        state.counters["allocs/block"] = allocationsPerBlock;
    }
} // namespace

BENCHMARK (BM_MetersAndDisplays);
BENCHMARK_MAIN();
