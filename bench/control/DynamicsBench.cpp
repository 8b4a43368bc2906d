// The stereo compressor and expander modules and the saturation per stereo frame in
// 64-frame blocks, fed the way the engine feeds them, each beside a plain loop that
// computes the same output from the same input in the same run (goal: within 1.3x);
// the module's output is checked against the loop's first ("max_diff"). The side-chained
// modules get the input on "Sidechain" too, pushed before the main block. Each reports
// allocations per block after warm-up (should be 0).

#include "bench/support/ModuleRig.h"
#include "engine/model/ParamKinds.h"
#include "modules/control/CompressorModules.h"
#include "modules/control/ControlModules.h"
#include "modules/control/Saturate.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace velta;

namespace
{
    constexpr float guard = 1.0e-20f;

    // What a Compressor does per stereo frame, written out: a moving RMS over a ring, the
    // table entry, the hold counters and the gain's move, from the module's settings.
    struct PlainDynamics
    {
        explicit PlainDynamics (const DynamicsModule& m)
            : sidechain (m.hasSidechain()),
              floor (m.getFloorGain())
        {
            const Compressor& c = m.getCompressor();
            for (int i = 0; i < Compressor::tableSize; ++i)
                table[(size_t) i] = c.getTableEntry (i);
            window = c.getDetector().getWindow();
            reciprocal = 1.0f / (float) window;
            ring.assign ((size_t) window, 0.0f);
            makeUp = c.getMakeUpGain();
            fall = c.getFallCoefficient();
            rise = c.getRiseCoefficient();
            riseHoldLength = c.getRiseHoldLength();
            fallHoldLength = c.getFallHoldLength();
            gain = c.getGain();
        }

        void process (float* left, float* right, int n)
        {
            for (int i = 0; i < n; ++i)
            {
                float x;
                if (sidechain)
                {
                    // The side chain carries the same input as the main block.
                    x = std::max (std::abs (left[i] + guard + guard), std::abs (right[i]));
                }
                else
                {
                    left[i] += guard;
                    left[i] += guard;
                    x = std::max (std::abs (left[i]), std::abs (right[i]));
                }

                x += guard;
                const float square = x * x;
                const float leaving = ring[(size_t) write];
                ring[(size_t) write] = square;
                sum = (square + sum) - leaving;
                if (! (sum >= 0.0f))
                    sum = 0.0f;
                if (++write >= window)
                    write = 0;
                const auto rms = (float) std::sqrt ((double) (sum * reciprocal + guard));

                const float position = rms * 5000.0f;
                const int index = position >= 9999.0f ? 9999 : (position > 0.0f ? (int) position : 0);
                const float target = table[(size_t) index];

                if (riseHold > 0)
                    --riseHold;
                if (fallHold > 0)
                    --fallHold;

                float next = gain;
                if (target < gain && riseHold <= 0)
                {
                    fallHold = fallHoldLength;
                    next = gain + (target - gain) * fall;
                }
                else if (target >= gain && fallHold <= 0)
                {
                    riseHold = riseHoldLength;
                    next = gain + (target - gain) * rise;
                }
                if (sidechain && floor > next)
                    next = floor;
                gain = next + guard;

                left[i] = left[i] * makeUp * gain;
                right[i] = right[i] * makeUp * gain;
                gains[(size_t) i] = gain;
            }
            benchmark::DoNotOptimize (gains.data());
        }

        bool sidechain;
        float floor;
        std::array<float, Compressor::tableSize> table {};
        std::vector<float> ring;
        int window = 1, write = 0;
        float reciprocal = 1.0f, sum = 0.0f;
        float makeUp = 1.0f, fall = 1.0f, rise = 1.0f, gain = 1.0f;
        int riseHoldLength = 0, fallHoldLength = 0, riseHold = 0, fallHold = 0;
        std::array<float, 64> gains {};
    };

    struct PlainSaturate
    {
        explicit PlainSaturate (const Saturate& s) : k (s.getDrive()) {}

        void process (float* left, float* right, int n)
        {
            for (float* x : { left, right })
                for (int i = 0; i < n; ++i)
                    x[i] = (k + 1.0f) * x[i] / (k * std::abs (x[i]) + 1.0f);
        }

        float k;
    };

    using DynamicsRig = bench::ModuleRig<DynamicsModule>;

    void dynamics (benchmark::State& state, int typeId, float thresholdDb)
    {
        DynamicsRig rig (&registerControlModules, typeId);
        DynamicsModule& m = *rig.module;

        // The side chain gets the same blocks, before the main input.
        if (m.hasSidechain())
        {
            m.getStereoIn()->disconnect();
            rig.stereoSource.connect (m.getStereoSidechain());
            rig.stereoSource.connect (m.getStereoIn());
        }

        m.findParam ("Thresh")->setValue (thresholdDb);
        m.clockTick (0);
        m.idle();

        PlainDynamics plain (m);
        rig.compare (state, plain);

        if (m.hasSidechain())
            m.getStereoSidechain()->disconnect();
    }

    void compressor (benchmark::State& state) { dynamics (state, 37, -20.0f); }
    void sideChainCompressor (benchmark::State& state) { dynamics (state, 93, -20.0f); }
    void expander (benchmark::State& state) { dynamics (state, 52, -12.0f); }
    void sideChainExpander (benchmark::State& state) { dynamics (state, 157, -12.0f); }

    void saturation (benchmark::State& state)
    {
        bench::ModuleRig<Saturate> rig (&registerControlModules, 40);
        rig.module->getAmountParam()->setValue (0.5f);
        rig.module->clockTick (0);
        PlainSaturate plain (*rig.module);
        rig.compare (state, plain);
    }
} // namespace

BENCHMARK (compressor);
BENCHMARK (sideChainCompressor);
BENCHMARK (expander);
BENCHMARK (sideChainExpander);
BENCHMARK (saturation);

BENCHMARK_MAIN();
