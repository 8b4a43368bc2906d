// Audio-thread cost of the three-band limiter's parts, in 64-frame stereo blocks (the
// engine's sub-block), each beside a plain loop doing the same job in the same run:
// - the look-ahead limiter engine and its module, against a straightforward look-ahead
//   peak limiter (delay line, instant-attack peak follower on the input, gain applied to
//   the delayed signal, clip);
// - the stereo crossover module in both slopes, against plain biquad cascades built from
//   the same RBJ formulas;
// - the whole three-band limiter (crossover, three limiters, "Mixer 3x", final limiter)
//   in an engine root, at host blocks of 512 frames.
// Each reports time per sample and allocations per block.

#include "bench/support/AllocationCounter.h"
#include "engine/graph/CompoundModule.h"
#include "engine/graph/DspModuleFactory.h"
#include "engine/graph/Terminator.h"
#include "engine/model/ParamKinds.h"
#include "engine/model/Pins.h"
#include "modules/control/ControlModules.h"
#include "modules/control/Crossover3Module.h"
#include "modules/control/Limiter.h"
#include "modules/control/LimiterModule.h"
#include "modules/signal/Mixers.h"
#include "modules/signal/SignalModules.h"
#include "engine/dsp/filterdesign/Biquad.h"

#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace
{
    constexpr int blockSize = 64;      // the engine's sub-block
    constexpr double rate = 44100.0;
    constexpr int numBlocks = 1024;    // distinct input blocks, so the limiter keeps working

    // Noise that crosses a 0 dB threshold often, in blocks of 64 frames.
    struct Input
    {
        Input()
        {
            std::mt19937 generator (1);
            std::uniform_real_distribution<float> uniform (-2.0f, 2.0f);
            left.resize (numBlocks * blockSize);
            right.resize (numBlocks * blockSize);
            for (size_t i = 0; i < left.size(); ++i)
            {
                left[i] = uniform (generator);
                right[i] = uniform (generator);
            }
        }

        // Copies the next block into l and r.
        void next (std::array<float, blockSize>& l, std::array<float, blockSize>& r)
        {
            const size_t start = (size_t) (block++ % numBlocks) * blockSize;
            std::copy (left.begin() + (long) start, left.begin() + (long) start + blockSize, l.begin());
            std::copy (right.begin() + (long) start, right.begin() + (long) start + blockSize, r.begin());
        }

        std::vector<float> left, right;
        int block = 0;
    };

    void report (benchmark::State& state, const velta::bench::AllocationScope& allocations, int framesPerBlock = blockSize)
    {
        // Read first: adding a counter allocates.
        const double allocationsPerBlock = allocations.perIteration (state);
        state.counters["time/sample"] = benchmark::Counter ((double) state.iterations() * framesPerBlock,
                                                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        state.counters["allocs/block"] = allocationsPerBlock;
    }

    // One block per iteration: the next input block in l and r, handed to process.
    template <typename Process>
    void runBlocks (benchmark::State& state, Process&& process)
    {
        Input input;
        std::array<float, blockSize> l {}, r {};
        velta::bench::AllocationScope allocations;
        for (auto _ : state)
        {
            input.next (l, r);
            process (l.data(), r.data());
            benchmark::ClobberMemory();
        }
        report (state, allocations);
    }

    std::unique_ptr<velta::CompoundModule> makeRoot()
    {
        velta::registerControlModules (velta::DspModuleFactory::instance());
        return std::make_unique<velta::CompoundModule> (velta::CompoundModule::typeIdCompound, "VELTA", (int) rate,
                                                        nullptr, nullptr, true);
    }

    // The straightforward look-ahead limiter: the input's peak drives the gain at once
    // and decays with the release; the gain is applied to the input delayed by the
    // look-ahead.
    class PlainLimiter
    {
    public:
        PlainLimiter (double threshold, double releaseMs, double lookaheadMs)
            : threshold (threshold),
              delay ((size_t) (lookaheadMs * 0.001 * rate)),
              ringL (delay, 0.0f),
              ringR (delay, 0.0f),
              releaseFactor (std::exp (-1.0 / (releaseMs * 0.001 * rate)))
        {
        }

        void process (float* left, float* right, int n)
        {
            for (int i = 0; i < n; ++i)
            {
                const double peak = std::max (std::abs (left[i]), std::abs (right[i]));
                envelope = std::max (peak, envelope * releaseFactor);
                const double gain = envelope > threshold ? threshold / envelope : 1.0;

                const float delayedL = ringL[position];
                const float delayedR = ringR[position];
                ringL[position] = left[i];
                ringR[position] = right[i];
                if (++position == delay)
                    position = 0;

                left[i] = std::clamp ((float) (delayedL * gain), -1.0f, 1.0f);
                right[i] = std::clamp ((float) (delayedR * gain), -1.0f, 1.0f);
            }
        }

    private:
        double threshold;
        size_t delay;
        std::vector<float> ringL, ringR;
        size_t position = 0;
        double envelope = 0.0;
        double releaseFactor;
    };

    // A biquad cascade in direct form II over two channels.
    struct PlainCascade
    {
        explicit PlainCascade (std::vector<velta::Dsp::Biquad> sectionsToRun) : sections (std::move (sectionsToRun)), state (sections.size()) {}

        void process (float* left, float* right, int n)
        {
            float* channels[] = { left, right };
            for (size_t s = 0; s < sections.size(); ++s)
            {
                const auto& q = sections[s];
                for (int c = 0; c < 2; ++c)
                {
                    double w1 = state[s][(size_t) c][0], w2 = state[s][(size_t) c][1];
                    for (int i = 0; i < n; ++i)
                    {
                        const double w = channels[c][i] - q.a1 * w1 - q.a2 * w2;
                        channels[c][i] = (float) (q.b0 * w + q.b1 * w1 + q.b2 * w2);
                        w2 = w1;
                        w1 = w;
                    }
                    state[s][(size_t) c] = { w1, w2 };
                }
            }
        }

        std::vector<velta::Dsp::Biquad> sections;
        std::vector<std::array<std::array<double, 2>, 2>> state;
    };

    const double cornerQ = (double) velta::Crossover3Module::cornerQ;
    velta::Dsp::Biquad lowPass (double hz) { return velta::Dsp::rbjLowPass (hz / rate, cornerQ); }
    velta::Dsp::Biquad highPass (double hz) { return velta::Dsp::rbjHighPass (hz / rate, cornerQ); }
} // namespace

//==============================================================================
static void BM_Limiter (benchmark::State& state)
{
    velta::Limiter limiter (rate, 1.0, 1.0, 1.0, 100.0, 3.0);
    limiter.setAutoGain (false);
    std::array<float, blockSize> gain {};
    runBlocks (state, [&] (float* l, float* r) { limiter.process (l, r, blockSize, gain.data()); });
}
BENCHMARK (BM_Limiter);

static void BM_LimiterModule (benchmark::State& state)
{
    // The module as the engine drives it: its input handler, then "Out" and "Gain".
    auto root = makeRoot();
    auto* module = static_cast<velta::LimiterModule*> (root->addModule (velta::LimiterModule::typeIdStereo));
    auto* in = module->getStereoInputs()[0];
    runBlocks (state, [&] (float* l, float* r) { in->receive (l, r, blockSize); });
}
BENCHMARK (BM_LimiterModule);

static void BM_Limiter_Reference (benchmark::State& state)
{
    PlainLimiter limiter (1.0, 100.0, 3.0);
    runBlocks (state, [&] (float* l, float* r) { limiter.process (l, r, blockSize); });
}
BENCHMARK (BM_Limiter_Reference);

//==============================================================================
static void BM_Crossover (benchmark::State& state)
{
    // range(0): the slope item, 0 "6dB", 1 "12dB".
    auto root = makeRoot();
    auto* module = static_cast<velta::Crossover3Module*> (root->addModule (velta::Crossover3Module::typeIdStereo));
    module->getSlopeParam()->setIndex ((int) state.range (0));
    module->clockTick (blockSize);
    module->idle();

    auto* in = module->getStereoInputs()[0];
    std::array<float, blockSize> silence {};
    for (int b = 0; b < 64; ++b)   // past the units' transitions (Q, then the corners)
        in->receive (silence.data(), silence.data(), blockSize);

    runBlocks (state, [&] (float* l, float* r) { in->receive (l, r, blockSize); });
}
BENCHMARK (BM_Crossover)->Arg (0)->Arg (1);

static void BM_Crossover_Reference (benchmark::State& state)
{
    // The same band split written plainly, with the module's copies and subtractions.
    const bool steep = state.range (0) == 1;
    PlainCascade low (steep ? std::vector<velta::Dsp::Biquad> { lowPass (500.0), lowPass (500.0),
                                                                velta::Dsp::rbjAllPass (1.0 / rate, 0.5) }
                            : std::vector<velta::Dsp::Biquad> { lowPass (500.0) });
    PlainCascade split ({ highPass (500.0), highPass (500.0) });
    PlainCascade mid (steep ? std::vector<velta::Dsp::Biquad> { lowPass (2000.0), lowPass (2000.0) }
                            : std::vector<velta::Dsp::Biquad> { lowPass (2000.0) });
    PlainCascade high ({ highPass (2000.0), highPass (2000.0) });

    std::array<float, blockSize> al {}, ar {}, bl {}, br {}, cl {}, cr {};
    runBlocks (state, [&] (float* l, float* r) {
        std::copy (l, l + blockSize, al.begin());
        std::copy (r, r + blockSize, ar.begin());
        low.process (al.data(), ar.data(), blockSize);
        if (steep)
        {
            std::copy (l, l + blockSize, bl.begin());
            std::copy (r, r + blockSize, br.begin());
            split.process (bl.data(), br.data(), blockSize);
            cl = bl;
            cr = br;
            mid.process (bl.data(), br.data(), blockSize);
            high.process (cl.data(), cr.data(), blockSize);
            return;
        }

        for (int i = 0; i < blockSize; ++i)
        {
            cl[(size_t) i] = bl[(size_t) i] = l[i] - al[(size_t) i];
            cr[(size_t) i] = br[(size_t) i] = r[i] - ar[(size_t) i];
        }
        mid.process (bl.data(), br.data(), blockSize);
        for (int i = 0; i < blockSize; ++i)
        {
            cl[(size_t) i] -= bl[(size_t) i];
            cr[(size_t) i] -= br[(size_t) i];
        }
    });
}
BENCHMARK (BM_Crossover_Reference)->Arg (0)->Arg (1);

//==============================================================================
static void BM_MultibandGraph (benchmark::State& state)
{
    // Audio In -> crossover -> a limiter per band -> Mixer 3x -> limiter -> Audio Out.
    constexpr int hostBlock = 512;
    auto root = makeRoot();
    velta::registerSignalModules (velta::DspModuleFactory::instance());
    auto* in = static_cast<velta::TerminatorS*> (root->addModule (0));
    auto* out = static_cast<velta::TerminatorS*> (root->addModule (1));
    auto* crossover = static_cast<velta::Crossover3Module*> (root->addModule (velta::Crossover3Module::typeIdStereo));
    auto* mixer = static_cast<velta::Mixer3S*> (root->addModule (30));
    auto* ceiling = static_cast<velta::LimiterModule*> (root->addModule (velta::LimiterModule::typeIdStereo));

    in->getOutPin()->connect (crossover->getStereoInputs()[0]);
    for (int band = 0; band < 3; ++band)
    {
        auto* limiter = static_cast<velta::LimiterModule*> (root->addModule (velta::LimiterModule::typeIdStereo));
        crossover->getStereoOutputs()[(size_t) band]->connect (limiter->getStereoInputs()[0]);
        limiter->getFirstOutputPinS()->connect (mixer->getInputPin (band));
    }
    mixer->getOutPin()->connect (ceiling->getStereoInputs()[0]);
    ceiling->getFirstOutputPinS()->connect (out->getInPin());
    root->connectionsChanged();
    root->setActive (true);
    root->prepareBlockBuffers (hostBlock);

    std::vector<float> l ((size_t) hostBlock), r ((size_t) hostBlock);
    Input input;
    std::array<float, blockSize> bl {}, br {};
    for (int start = 0; start < hostBlock; start += blockSize)
    {
        input.next (bl, br);
        std::copy (bl.begin(), bl.end(), l.begin() + start);
        std::copy (br.begin(), br.end(), r.begin() + start);
    }
    for (int b = 0; b < 8; ++b)   // warm-up: the first block's reset, the corners
    {
        root->processStereo (l.data(), r.data(), l.data(), r.data(), hostBlock);
        root->idle();
    }

    velta::bench::AllocationScope allocations;
    for (auto _ : state)
    {
        root->processStereo (l.data(), r.data(), l.data(), r.data(), hostBlock);
        benchmark::ClobberMemory();
    }
    report (state, allocations, hostBlock);
}
BENCHMARK (BM_MultibandGraph);

BENCHMARK_MAIN();
