// The filter modules, the EQ band and the envelope follower per frame (stereo pair, or
// mono sample for the follower) in 64-frame blocks, fed the way the engine feeds them (a
// push into the pin their "In" is connected to), each beside a plain loop that computes
// the same output from the same input in the same run (goal: within 1.3x); the module's
// output is checked against the loop's first ("max_diff"). Plus MultimodeModule switching
// its filter every block. Each reports allocations per block after warm-up (should be 0).

#include "bench/support/ModuleRig.h"
#include "engine/graph/CompoundModule.h"
#include "engine/graph/DspModuleFactory.h"
#include "engine/model/ParamKinds.h"
#include "modules/signal/EnvFollower.h"
#include "modules/signal/EqFilter.h"
#include "modules/signal/FilterModules.h"
#include "modules/signal/SignalModules.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <type_traits>
#include <utility>
#include <vector>

using namespace velta;

namespace
{
    // The frame count of one block, taken from the rig so that the time-per-sample count in
    // multimodeSwitching uses the same block length the rig works with.
    constexpr int blockSize = bench::ModuleRig<LpModule>::blockSize;

    template <typename Module>
    struct Rig : bench::ModuleRig<Module>
    {
        // Gives the base the signal modules' registration function along with the factory type id
        // of the module to build.
        explicit Rig (int typeId) : bench::ModuleRig<Module> (&registerSignalModules, typeId) {}
    };

    //==============================================================================
    // Plain loops.

    // The unit's running sections in direct form I, double-precision state, then a gain:
    // what a filter module computes, written out.
    struct PlainCascade
    {
        // Copies the unit's cascade when it is built, so later changes to the unit are not
        // followed; filterModule and dcFilter therefore build it only after rig.settle().
        explicit PlainCascade (const FiltBuilder& unit, float outputGain = 1.0f)
            : cascade (unit.getDesign()->getCascade()), gain (outputGain), numChannels (unit.getNumChannels())
        {
        }

        struct Section
        {
            double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
        };

        void process (float* left, float* right, int n)
        {
            float* channels[] = { left, right };
            // A local copy, so the inner loop reads coefficients that cannot change under it.
            const auto c = cascade;
            for (int ch = 0; ch < numChannels; ++ch)
            {
                // Works on a local copy of this channel's sections and writes them back once the
                // block is done, so each block carries on from the previous block's history.
                auto st = state[(size_t) ch];
                float* x = channels[ch];
                for (int k = 0; k < n; ++k)
                {
                    double v = x[k];
                    for (int s = 0; s < c.numStages; ++s)
                    {
                        const auto& q = c.stages[(size_t) s];
                        Section& m = st[(size_t) s];
                        // The section's difference equation; the tiny 1.0e-20 offset keeps a
                        // decaying state from sinking into denormal numbers, which are slow to
                        // compute.
                        const double y = q.b0 * v + q.b1 * m.x1 + q.b2 * m.x2 - q.a1 * m.y1 - q.a2 * m.y2 + 1.0e-20;
                        m.x2 = m.x1;
                        m.x1 = v;
                        m.y2 = m.y1;
                        m.y1 = y;
                        v = y;
                    }
                    // The output gain is applied once, after the last section, in float.
                    x[k] = (float) v * gain;
                }
                state[(size_t) ch] = st;
            }
        }

        // The type of getCascade's result with const and reference removed, so this member holds
        // its own copy.
        std::remove_cv_t<std::remove_reference_t<decltype (std::declval<const FiltBuilder&>().getDesign()->getCascade())>> cascade;
        float gain;
        int numChannels;
        // Room for four sections on each of two channels, all starting at zero.
        std::array<std::array<Section, 4>, 2> state {};
    };

    struct PlainLadder
    {
        // p, k and r are read once here, so later changes to the module are not followed.
        explicit PlainLadder (const MoogModule& moog) : p (moog.getP()), k (moog.getK()), r (moog.getR()) {}

        void process (float* left, float* right, int n)
        {
            float* channels[] = { left, right };
            const float p = this->p, k = this->k, r = this->r;
            for (int c = 0; c < 2; ++c)
            {
                // Five values per channel: the previous input and the four stage outputs.
                float x0 = state[(size_t) c][0], s1 = state[(size_t) c][1], s2 = state[(size_t) c][2];
                float s3 = state[(size_t) c][3], s4 = state[(size_t) c][4];
                float* x = channels[c];
                for (int i = 0; i < n; ++i)
                {
                    // Resonance feedback: the last stage's output from the previous sample, scaled
                    // by r, is taken from the input.
                    const float in = x[i] - r * s4;
                    // Each stage mixes its input with its previous input, scaled by p, less its
                    // own previous output scaled by k.
                    const float y1 = (in + x0) * p - s1 * k;
                    const float y2 = (y1 + s1) * p - s2 * k;
                    const float y3 = (y2 + s2) * p - s3 * k;
                    float y4 = (y3 + s3) * p - s4 * k;
                    // Soft clipping y − y³/6: for y4 = 0.5 this gives 0.5 − 0.0208 ≈ 0.479.
                    y4 = y4 - y4 * y4 * y4 * 0.166667f;
                    x0 = in;
                    s1 = y1;
                    s2 = y2;
                    s3 = y3;
                    s4 = y4;
                    x[i] = y4;
                }
                state[(size_t) c] = { x0, s1, s2, s3, s4 };
            }
        }

        float p, k, r;
        std::array<std::array<float, 5>, 2> state {};
    };

    struct PlainBiquad
    {
        // Copies the band's coefficients once; eqBand sets the gain and ticks the clock before
        // this copy is made.
        explicit PlainBiquad (const EqFilter& eq) : k (eq.getCoefficients()) {}

        void process (float* left, float* right, int n)
        {
            float* channels[] = { left, right };
            const EqFilter::Coefficients q = k;
            for (int c = 0; c < 2; ++c)
            {
                float x1 = state[(size_t) c][0], x2 = state[(size_t) c][1], y1 = state[(size_t) c][2], y2 = state[(size_t) c][3];
                float* x = channels[c];
                for (int i = 0; i < n; ++i)
                {
                    const float in = x[i];
                    // A single biquad in float, with the same denormal offset as the cascade.
                    const float y = q.b0 * in + q.b1 * x1 + q.b2 * x2 - q.a1 * y1 - q.a2 * y2 + 1.0e-20f;
                    x2 = x1;
                    x1 = in;
                    y2 = y1;
                    y1 = y;
                    x[i] = y;
                }
                state[(size_t) c] = { x1, x2, y1, y2 };
            }
        }

        EqFilter::Coefficients k;
        std::array<std::array<float, 4>, 2> state {};
    };

    struct PlainFollower
    {
        // The gain is read once, from the parameter's value at index 0.
        explicit PlainFollower (const EnvFollower& f)
            : attack (f.getAttackCoefficient()), release (f.getReleaseCoefficient()), gain (f.getGainParam()->getValue (0))
        {
        }

        void process (float* samples, float*, int n)
        {
            float env = envelope;
            const float a = attack, r = release, g = gain;
            for (int i = 0; i < n; ++i)
            {
                const float e = std::abs (samples[i]);
                // Uses the attack coefficient while the level rises above the envelope and the
                // release coefficient while it falls.
                const float k = env < e ? a : r;
                // One-pole step toward |x|: with env = 0, e = 1 and k = 0.9, env becomes 0.1.
                env = (1.0f - k) * e + k * env + 1.0e-20f;
                // The second pointer is ignored, since the follower is mono.
                samples[i] = g * env;
            }
            envelope = env;
        }

        float attack, release, gain, envelope = 0.0f;
    };

    //==============================================================================
    template <typename Module>
    void filterModule (benchmark::State& state, int typeId)
    {
        Rig<Module> rig (typeId);
        rig.settle();
        PlainCascade plain (rig.module->getUnit(), rig.module->getOutputGain());
        rig.compare (state, plain);
    }

    void lowPass (benchmark::State& state) { filterModule<LpModule> (state, 33); }
    void highPass (benchmark::State& state) { filterModule<HpModule> (state, 34); }
    void bandPass (benchmark::State& state) { filterModule<BpModule> (state, 35); }
    void bandStop (benchmark::State& state) { filterModule<BsModule> (state, 36); }
    void multimode (benchmark::State& state) { filterModule<MultimodeModule> (state, 119); }

    void dcFilter (benchmark::State& state)
    {
        Rig<DcFilter> rig (101);
        rig.settle();
        PlainCascade plain (rig.module->getUnit());
        rig.compare (state, plain);
    }

    void moog (benchmark::State& state)
    {
        Rig<MoogModule> rig (176);
        PlainLadder plain (*rig.module);
        rig.compare (state, plain);
    }

    void eqBand (benchmark::State& state, int typeId)
    {
        Rig<EqFilter> rig (typeId);
        rig.module->getGainParam()->setValue (6.0f);
        // The tick comes after the gain change and before PlainBiquad copies the coefficients.
        rig.module->clockTick (0);
        PlainBiquad plain (*rig.module);
        rig.compare (state, plain);
    }

    void peakFilter (benchmark::State& state) { eqBand (state, 62); }
    void lowShelf (benchmark::State& state) { eqBand (state, 60); }

    void envFollower (benchmark::State& state)
    {
        Rig<EnvFollower> rig (10001);
        PlainFollower plain (*rig.module);
        rig.compare (state, plain);
    }

    // "Filter" moves to the next kind before every block: each switch takes a prepared
    // unit, so a block with a switch costs what any block costs and allocates nothing.
    void multimodeSwitching (benchmark::State& state)
    {
        Rig<MultimodeModule> rig (119);
        auto* filter = rig.module->getFilterParam();
        int kind = 0;
        auto switchAndPush = [&] {
            // The kind cycles 1, 2, 3, 0, …; after the 16 warm-up calls it is back at 16 % 4 = 0.
            kind = (kind + 1) % 4;
            filter->setIndex (kind);
            // The tick follows each setIndex and comes before the push, so the block runs with the
            // newly chosen filter.
            rig.module->clockTick (0);
            rig.pushNext();
        };
        // Warm-up: each of the four kinds is chosen four times before allocations are counted.
        for (int i = 0; i < 16; ++i)
            switchAndPush();

        bench::AllocationScope allocations;
        for (auto _ : state)
            switchAndPush();
        // Under C++17 the right side of an assignment is evaluated first, so the count is read
        // before the map entry, which may allocate, is made.
        state.counters["allocs/block"] = allocations.perIteration (state);
        // An inverted rate of iterations × 64 samples: for example, 1000 blocks in 0.032 s give
        // 0.5 µs per sample.
        state.counters["time/sample"] = benchmark::Counter ((double) state.iterations() * blockSize,
                                                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
} // namespace

BENCHMARK (lowPass);
BENCHMARK (highPass);
BENCHMARK (bandPass);
BENCHMARK (bandStop);
BENCHMARK (multimode);
BENCHMARK (dcFilter);
BENCHMARK (moog);
BENCHMARK (peakFilter);
BENCHMARK (lowShelf);
BENCHMARK (envFollower);
BENCHMARK (multimodeSwitching);

BENCHMARK_MAIN();
