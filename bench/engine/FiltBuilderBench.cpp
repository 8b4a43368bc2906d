// Cost of the filter units on the audio thread, in 64-sample stereo blocks: an order-2
// band-pass (the sound-to-light bands) steady and while its band moves, and the nine RBJ
// units of the three-way crossover in its "12dB" topology. Each runs against a plain
// biquad cascade written here with the same coefficients (a moving band against a plain
// cascade that moves its band too, by designing and swapping in new coefficients at each
// change); the ratios are printed at the end.

#include "engine/dsp/FiltBuilder.h"
#include "bench/support/AllocationCounter.h"

#include <array>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace
{
    constexpr int blockSize = 64;     // the engine's sub-block
    constexpr float rate = 44100.0f;

    // The plain reference: double state in the unit's direct form, coefficients copied from it.
    struct ReferenceCascade
    {
        struct Section
        {
            velta::Dsp::Biquad q;
            std::array<std::array<double, 4>, 2> state {};
        };

        explicit ReferenceCascade (const velta::FiltBuilder& unit) : ReferenceCascade (*unit.getDesign()) {}

        explicit ReferenceCascade (const velta::Dsp::Filter& design)
            : directFormII (design.getStateForm() == velta::Dsp::StateForm::directFormII)
        {
            const auto& cascade = design.getCascade();
            for (int s = 0; s < cascade.numStages; ++s)
                sections.push_back ({ cascade.stages[(size_t) s], {} });
        }

        // New coefficients under the running state (same number of sections).
        void takeCoefficients (const velta::Dsp::Filter& design)
        {
            const auto& cascade = design.getCascade();
            for (size_t s = 0; s < sections.size() && (int) s < cascade.numStages; ++s)
                sections[s].q = cascade.stages[s];
        }

        void process (float* left, float* right, int n)
        {
            float* channels[] = { left, right };
            for (int c = 0; c < 2; ++c)
            {
                for (int i = 0; i < n; ++i)
                {
                    double v = channels[c][i];
                    for (auto& s : sections)
                    {
                        auto& m = s.state[(size_t) c];
                        if (directFormII)
                        {
                            const double w = v - s.q.a1 * m[0] - s.q.a2 * m[1];
                            v = s.q.b0 * w + s.q.b1 * m[0] + s.q.b2 * m[1];
                            m[1] = m[0];
                            m[0] = w;
                            continue;
                        }
                        const double y = s.q.b0 * v + s.q.b1 * m[0] + s.q.b2 * m[1] - s.q.a1 * m[2] - s.q.a2 * m[3];
                        m[1] = m[0];
                        m[0] = v;
                        m[3] = m[2];
                        m[2] = y;
                        v = y;
                    }
                    channels[c][i] = (float) v;
                }
            }
        }

        bool directFormII = false;
        std::vector<Section> sections;
    };

    struct StereoBlock
    {
        StereoBlock()
        {
            std::mt19937 generator (1);
            std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
            for (int i = 0; i < blockSize; ++i)
            {
                inL[(size_t) i] = uniform (generator);
                inR[(size_t) i] = uniform (generator);
            }
        }

        void refill()
        {
            l = inL;
            r = inR;
        }

        std::array<float, blockSize> inL {}, inR {}, l {}, r {};
    };

    void reportPerSample (benchmark::State& state, const velta::bench::AllocationScope& allocations)
    {
        state.counters["time/sample"] = benchmark::Counter ((double) state.iterations() * blockSize,
                                                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        state.counters["allocs/block"] = allocations.perIteration (state);
    }

    std::unique_ptr<velta::FiltBuilder> makeBandPass()
    {
        auto unit = velta::FiltBuilder::create (velta::FiltBuilder::familyBessel, velta::FiltBuilder::kindBandPass,
                                                2, rate, 2);
        unit->setBand (500.0f, 2500.0f);
        std::array<float, blockSize> silence {};
        for (int i = 0; i < 16; ++i)   // past the transition
            unit->processStereo (silence.data(), silence.data(), blockSize);
        return unit;
    }
} // namespace

static void BM_BandPassSteady (benchmark::State& state)
{
    auto unit = makeBandPass();
    StereoBlock block;
    velta::bench::AllocationScope allocations;
    for (auto _ : state)
    {
        block.refill();
        unit->processStereo (block.l.data(), block.r.data(), blockSize);
        benchmark::DoNotOptimize (block.l.data());
    }
    reportPerSample (state, allocations);
}
BENCHMARK (BM_BandPassSteady);

static void BM_BandPassSteady_Reference (benchmark::State& state)
{
    auto unit = makeBandPass();
    ReferenceCascade reference (*unit);
    StereoBlock block;
    velta::bench::AllocationScope allocations;
    for (auto _ : state)
    {
        block.refill();
        reference.process (block.l.data(), block.r.data(), blockSize);
        benchmark::DoNotOptimize (block.l.data());
    }
    reportPerSample (state, allocations);
}
BENCHMARK (BM_BandPassSteady_Reference);

static void BM_BandPassTransition (benchmark::State& state)
{
    // The band moves every 512 samples, so every block runs inside a transition.
    auto unit = makeBandPass();
    StereoBlock block;
    int blocks = 0;
    velta::bench::AllocationScope allocations;
    for (auto _ : state)
    {
        if (blocks++ % (velta::FiltBuilder::transitionSamples / blockSize) == 0)
            unit->setBand ((blocks / 8) % 2 == 0 ? 500.0f : 600.0f, 2500.0f);
        block.refill();
        unit->processStereo (block.l.data(), block.r.data(), blockSize);
        benchmark::DoNotOptimize (block.l.data());
    }
    reportPerSample (state, allocations);
}
BENCHMARK (BM_BandPassTransition);

static void BM_BandPassTransition_Reference (benchmark::State& state)
{
    // The same moves, the plain way: a design without a transition length takes each new
    // band at once, and the cascade swaps its coefficients in at the same block.
    velta::Dsp::PrototypeDesign design (velta::Dsp::Family::bessel, velta::Dsp::Kind::bandPass, 2, 2);
    design.setParams ({ rate, 2.0, 1500.0, 2000.0 });
    ReferenceCascade reference (design);
    StereoBlock block;
    int blocks = 0;
    velta::bench::AllocationScope allocations;
    for (auto _ : state)
    {
        if (blocks++ % (velta::FiltBuilder::transitionSamples / blockSize) == 0)
        {
            const float low = (blocks / 8) % 2 == 0 ? 500.0f : 600.0f;
            design.setParamById (velta::Dsp::idFrequency, (2500.0f - low) * 0.5f + low);
            design.setParamById (velta::Dsp::idBandwidthHz, 2500.0f - low);
            reference.takeCoefficients (design);
        }
        block.refill();
        reference.process (block.l.data(), block.r.data(), blockSize);
        benchmark::DoNotOptimize (block.l.data());
    }
    reportPerSample (state, allocations);
}
BENCHMARK (BM_BandPassTransition_Reference);

namespace
{
    // The crossover's nine units in table order: low 1, low 2, split 1, split 2, mid 1, mid 2,
    // high 1, high 2, low all-pass.
    struct CrossoverUnits
    {
        CrossoverUnits()
        {
            const int kinds[] = { 0, 0, 1, 1, 0, 0, 1, 1, 4 };
            for (int i = 0; i < 9; ++i)
            {
                units[(size_t) i] = velta::FiltBuilder::create (velta::FiltBuilder::familyRbj, kinds[i], 1, rate, 2);
                units[(size_t) i]->setQ (i == 8 ? 0.5f : 0.7071f);
                units[(size_t) i]->setFrequency (i == 8 ? 1.0f : i < 4 ? 500.0f : 2000.0f);
            }
            std::array<float, blockSize> silence {};
            float* channels[] = { silence.data(), silence.data() };
            for (int b = 0; b < 16; ++b)
                for (auto& u : units)
                    u->process (channels, blockSize);
        }

        std::array<std::unique_ptr<velta::FiltBuilder>, 9> units;
    };

    // The "12dB" path: A through low 1, low 2 and the all-pass; B through split 1 and 2, then
    // copied to C; B through mid 1 and 2; C through high 1 and 2.
    template <typename Run>
    void crossoverBlock (StereoBlock& a, std::array<float, blockSize>& bl, std::array<float, blockSize>& br,
                         std::array<float, blockSize>& cl, std::array<float, blockSize>& cr, Run run)
    {
        a.refill();
        bl = a.inL;
        br = a.inR;
        for (int u : { 0, 1, 8 })
            run (u, a.l.data(), a.r.data());
        for (int u : { 2, 3 })
            run (u, bl.data(), br.data());
        cl = bl;
        cr = br;
        for (int u : { 4, 5 })
            run (u, bl.data(), br.data());
        for (int u : { 6, 7 })
            run (u, cl.data(), cr.data());
    }
} // namespace

static void BM_CrossoverNineUnits (benchmark::State& state)
{
    CrossoverUnits crossover;
    StereoBlock a;
    std::array<float, blockSize> bl {}, br {}, cl {}, cr {};
    velta::bench::AllocationScope allocations;
    for (auto _ : state)
    {
        crossoverBlock (a, bl, br, cl, cr, [&] (int u, float* l, float* r) {
            float* channels[] = { l, r };
            crossover.units[(size_t) u]->process (channels, blockSize);
        });
        benchmark::DoNotOptimize (cl.data());
    }
    reportPerSample (state, allocations);
}
BENCHMARK (BM_CrossoverNineUnits);

static void BM_CrossoverNineUnits_Reference (benchmark::State& state)
{
    CrossoverUnits crossover;
    std::vector<ReferenceCascade> references;
    for (auto& u : crossover.units)
        references.emplace_back (*u);

    StereoBlock a;
    std::array<float, blockSize> bl {}, br {}, cl {}, cr {};
    velta::bench::AllocationScope allocations;
    for (auto _ : state)
    {
        crossoverBlock (a, bl, br, cl, cr, [&] (int u, float* l, float* r) {
            references[(size_t) u].process (l, r, blockSize);
        });
        benchmark::DoNotOptimize (cl.data());
    }
    reportPerSample (state, allocations);
}
BENCHMARK (BM_CrossoverNineUnits_Reference);

namespace
{
    // Prints each benchmark's time relative to its "_Reference" twin after the usual table.
    class RatioReporter : public benchmark::ConsoleReporter
    {
    public:
        void ReportRuns (const std::vector<Run>& runs) override
        {
            ConsoleReporter::ReportRuns (runs);
            for (const auto& run : runs)
                if (run.run_type == Run::RT_Iteration)
                    times[run.benchmark_name()] = run.GetAdjustedRealTime();
        }

        void printRatios() const
        {
            const std::string suffix = "_Reference";
            for (const auto& [name, time] : times)
            {
                const auto reference = times.find (name + suffix);
                if (reference != times.end() && reference->second > 0.0)
                    std::printf ("%-32s %.2f x plain cascade\n", name.c_str(), time / reference->second);
            }
        }

    private:
        std::map<std::string, double> times;
    };
} // namespace

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
