/*
 * Tests the three-way crossover module in three ways: against analytic filter responses, against a
 * scalar unit-by-unit reference, and for when its parameter changes take effect. The Crossover
 * fixture wires each band output to a recorder, so every sample sent is kept per band and channel.
 * Settings reach the filter units in three steps that the tests drive by hand. A clock tick reads
 * the parameters, idle applies them to the module, and the next block processed hands them to the
 * units. measure fits a sinusoid to a recorded band so it can be compared with expectedBands.
 */
#include "modules/control/Crossover3Module.h"
#include "engine/model/ParamKinds.h"

#include "ControlTestSupport.h"
#include "support/MusicSignal.h"
#include "support/ReferenceFilters.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <complex>
#include <thread>

using namespace velta;
using namespace velta::test;

namespace
{
    using Complex = std::complex<double>;
    constexpr double rate = 44100.0;
    // The Q is widened from the float 0.7071f, so the analytic sections use exactly the value the
    // module's float Q holds.
    const double q = static_cast<double> (0.7071f);

    // The RBJ biquads are the bilinear transforms of the analog second-order sections,
    // with the corner prewarped: evaluate those at the warped frequency.
    Complex warped (double hz, double corner)
    {
        // When hz equals the corner the ratio is 1, so s = j. lowPass then gives 1/(j/q), whose
        // magnitude is q ≈ 0.7071, the -3 dB expected at a "6dB" corner.
        return { 0.0, std::tan (pi * hz / rate) / std::tan (pi * corner / rate) };
    }

    Complex lowPass (double hz, double corner)
    {
        const auto s = warped (hz, corner);
        return 1.0 / (s * s + s / q + 1.0);
    }

    Complex highPass (double hz, double corner)
    {
        const auto s = warped (hz, corner);
        return s * s / (s * s + s / q + 1.0);
    }

    Complex allPass (double hz, double corner, double quality)
    {
        const auto s = warped (hz, corner);
        // The numerator is the denominator with the s term negated. The magnitude is therefore 1
        // at every frequency, and only the phase changes.
        return (s * s - s / quality + 1.0) / (s * s + s / quality + 1.0);
    }

    // Low, mid and high band of each topology.
    std::array<Complex, 3> expectedBands (bool steep, double hz, double f1, double f2)
    {
        // In the steep topology each band is a squared second-order section. The low band also
        // passes through the all-pass set at 1 Hz with quality 0.5, which changes its phase but
        // not its magnitude. At hz = f1, |lp1|² = 0.5, which is -6.02 dB.
        if (steep)
        {
            const auto lp1 = lowPass (hz, f1), hp1 = highPass (hz, f1);
            const auto lp2 = lowPass (hz, f2), hp2 = highPass (hz, f2);
            return { lp1 * lp1 * allPass (hz, 1.0, 0.5), hp1 * hp1 * lp2 * lp2, hp1 * hp1 * hp2 * hp2 };
        }

        // The mid band low-passes what the low band leaves, and the high band is the remainder.
        // The three bands therefore add to exactly 1 at every frequency.
        const auto low = lowPass (hz, f1);
        const auto mid = (1.0 - low) * lowPass (hz, f2);
        return { low, mid, 1.0 - low - mid };
    }

    struct Crossover
    {
        // For each of the three band outputs, a recorder of the module's kind is added and
        // connected. Only one of the stereo and mono arrays is filled; the other stays null.
        explicit Crossover (int typeId = Crossover3Module::typeIdStereo, int sampleRate = 44100) : root (makeRoot (sampleRate))
        {
            module = addModule<Crossover3Module> (*root, typeId);
            for (size_t b = 0; b < 3; ++b)
            {
                if (module->isStereo())
                {
                    stereo[b] = addRecorder<StereoRecorder> (*root);
                    module->getStereoOutputs()[b]->connect (stereo[b]->in);
                }
                else
                {
                    mono[b] = addRecorder<MonoRecorder> (*root);
                    module->getMonoOutputs()[b]->connect (mono[b]->in);
                }
            }
        }

        // What the engine does: a slow clock tick reads the parameters, the next idle
        // applies them.
        void tickAndIdle()
        {
            module->clockTick (64);
            module->idle();
        }

        // Hands over one block of whatever length the caller picked, so the block boundaries can
        // match the reference exactly.
        void feedBlock (const float* left, const float* right, int n)
        {
            if (module->isStereo())
                module->getStereoInputs()[0]->receive (left, right, n);
            else
                module->getMonoInputs()[0]->receive (left, n);
        }

        // Cuts the input into 64-sample blocks. For example, 20000 samples become 312 full blocks
        // and one of 32. The mono variant gets only left.
        void feed (const std::vector<float>& left, const std::vector<float>& right)
        {
            for (size_t start = 0; start < left.size(); start += 64)
            {
                const int n = static_cast<int> (std::min<size_t> (64, left.size() - start));
                if (module->isStereo())
                    module->getStereoInputs()[0]->receive (left.data() + start, right.data() + start, n);
                else
                    module->getMonoInputs()[0]->receive (left.data() + start, n);
            }
        }

        // For the mono variant the one recorded channel is returned, whatever channel is asked
        // for.
        const std::vector<float>& band (size_t b, int channel = 0) const
        {
            if (! module->isStereo())
                return mono[b]->samples;
            return channel == 0 ? stereo[b]->left : stereo[b]->right;
        }

        // Empties the recorded samples. Probe latencies are left as they are.
        void clear()
        {
            for (size_t b = 0; b < 3; ++b)
            {
                if (module->isStereo())
                {
                    stereo[b]->left.clear();
                    stereo[b]->right.clear();
                }
                else
                {
                    mono[b]->samples.clear();
                }
            }
        }

        std::unique_ptr<CompoundModule> root;
        Crossover3Module* module = nullptr;
        std::array<StereoRecorder*, 3> stereo {};
        std::array<MonoRecorder*, 3> mono {};
    };

    double unitParam (const Crossover3Module& module, Crossover3Module::Unit unit, int id)
    {
        const auto* design = module.getUnit (unit).getDesign();
        // Reads a parameter from the filter design behind one unit, looked up by its id.
        return design->getParam (design->findParamIndex (id));
    }

    // The complex gain of one recorded band at hz: a least-squares fit of a sine and a
    // cosine over everything after settling, so the window need not hold whole cycles.
    Complex measure (const std::vector<float>& output, double hz, size_t settle)
    {
        const double omega = 2.0 * pi * hz / rate;
        double ss = 0.0, cc = 0.0, sc = 0.0, ys = 0.0, yc = 0.0;
        for (size_t n = settle; n < output.size(); ++n)
        {
            const double s = std::sin (omega * static_cast<double> (n));
            const double c = std::cos (omega * static_cast<double> (n));
            ss += s * s;
            cc += c * c;
            sc += s * c;
            ys += output[n] * s;
            yc += output[n] * c;
        }
        // These are the normal equations for y ≈ A·sin + B·cos. When the window holds whole
        // cycles, sc ≈ 0 and ss ≈ cc ≈ N/2, so A ≈ 2·ys/N. The result is {A, B}, and its magnitude
        // is the band's gain. The phase convention differs from the analytic one, so the tests
        // compare magnitudes only.
        const double det = ss * cc - sc * sc;
        return { (ys * cc - yc * sc) / det, (yc * ss - ys * sc) / det };
    }

    // A gain of 0.5 gives -6.02 dB, and 0.7071 gives -3.01 dB.
    double toDb (double gain) { return 20.0 * std::log10 (gain); }
} // namespace

//==============================================================================
TEST (Crossover3Module, HasItsPinsParametersUnitsAndHelpIds)
{
    Crossover stereo;
    auto* m = stereo.module;
    EXPECT_EQ (m->getName(), "3-way Crossover");
    EXPECT_EQ (m->getHelpId(), "Crossover3Module");
    ASSERT_EQ (m->getStereoOutputs().size(), 3u);
    EXPECT_EQ (m->getStereoOutputs()[0]->getName(), "Out L");
    EXPECT_EQ (m->getStereoOutputs()[1]->getName(), "Out M");
    EXPECT_EQ (m->getStereoOutputs()[2]->getName(), "Out H");
    EXPECT_EQ (m->getStereoInputs()[0]->getName(), "In");

    ASSERT_EQ (m->getParams().size(), 3u);
    EXPECT_EQ (m->getParams()[0], m->getF1Param());
    EXPECT_EQ (m->getF1Param()->getValue(), 500.0f);
    EXPECT_EQ (m->getF2Param()->getValue(), 2000.0f);
    EXPECT_EQ (m->getF1Param()->getHelpId(), "Crossover3ModuleA");
    EXPECT_EQ (m->getF2Param()->getHelpId(), "Crossover3ModuleB");
    EXPECT_EQ (m->getSlopeParam()->getItems(), (std::vector<std::string> { "6dB", "12dB" }));
    EXPECT_EQ (m->getSlopeParam()->getIndex(), 0);
    EXPECT_TRUE (m->getF1Param()->isSmoothable());
    EXPECT_FALSE (m->getSlopeParam()->isSmoothable());
    // Being a slow observer of the engine's parameter clock is what gets clockTick called on the
    // module inside an engine.
    EXPECT_TRUE (stereo.root->getEngineParamClock()->isSlowObserver (m));

    // Every unit has as many channels as the variant: two in stereo, one in mono.
    for (int u = 0; u < Crossover3Module::numUnits; ++u)
        EXPECT_EQ (m->getUnit (static_cast<Crossover3Module::Unit> (u)).getNumChannels(), 2) << u;
    EXPECT_FLOAT_EQ (unitParam (*m, Crossover3Module::mid2, Dsp::idQ), 0.7071f);
    // The all-pass Q is exactly 0.5, unlike the corner Q, which comes from a float.
    EXPECT_EQ (unitParam (*m, Crossover3Module::lowAllPass, Dsp::idQ), 0.5);

    Crossover mono (Crossover3Module::typeIdMono);
    EXPECT_FALSE (mono.module->isStereo());
    ASSERT_EQ (mono.module->getMonoOutputs().size(), 3u);
    EXPECT_EQ (mono.module->getMonoOutputs()[2]->getName(), "Out H");
    EXPECT_EQ (mono.module->getUnit (Crossover3Module::high2).getNumChannels(), 1);
}

struct CornerPair
{
    float f1, f2;
};

class SixDbSplit : public ::testing::TestWithParam<std::tuple<CornerPair, int>> {};

TEST_P (SixDbSplit, BandsAddUpToTheInputSampleForSample)
{
    const auto [corners, typeId] = GetParam();
    Crossover x (typeId);
    x.module->getF1Param()->setValue (corners.f1);
    x.module->getF2Param()->setValue (corners.f2);
    // The first corners are applied before any audio, so the units never filter with their
    // built-in corners here.
    x.tickAndIdle();

    // Different seeds per channel mean that crossing the two channels would break the sum check.
    const auto left = noise (20000, 1.0f, 21);
    const auto right = noise (20000, 1.0f, 22);

    // Halfway the corners move: the sum holds through the units' transition too.
    x.feed (std::vector<float> (left.begin(), left.begin() + 10000), std::vector<float> (right.begin(), right.begin() + 10000));
    // After the move, F1 takes the old F2 and F2 half the old F1. For example, 500/2000 becomes
    // 2000/250, so the corners end up in reverse order.
    x.module->getF1Param()->setValue (corners.f2);
    x.module->getF2Param()->setValue (corners.f1 * 0.5f);
    x.tickAndIdle();
    x.feed (std::vector<float> (left.begin() + 10000, left.end()), std::vector<float> (right.begin() + 10000, right.end()));

    const int channels = x.module->isStereo() ? 2 : 1;
    for (int c = 0; c < channels; ++c)
    {
        const auto& input = c == 0 ? left : right;
        // Every band holds exactly as many samples as the input, so nothing is delayed or dropped.
        ASSERT_EQ (x.band (0, c).size(), input.size());
        for (size_t i = 0; i < input.size(); ++i)
        {
            const double sum = static_cast<double> (x.band (0, c)[i]) + x.band (1, c)[i] + x.band (2, c)[i];
            // The 1e-6 tolerance covers float rounding in the subtractions that form the mid and
            // high bands.
            ASSERT_NEAR (sum, input[i], 1e-6) << "channel " << c << " sample " << i;
        }
    }

    // And they are real bands, not the input passed on whole.
    EXPECT_GT (peakOf (x.band (0)), 0.05f);
    EXPECT_GT (peakOf (x.band (1)), 0.05f);
    EXPECT_GT (peakOf (x.band (2)), 0.05f);
}

// The cases include corners given in reverse order and the 20 Hz / 20000 Hz extremes. Each runs
// for both variants, giving eight cases.
INSTANTIATE_TEST_SUITE_P (Corners, SixDbSplit,
                          ::testing::Combine (::testing::Values (CornerPair { 500.0f, 2000.0f }, CornerPair { 120.0f, 9000.0f },
                                                                 CornerPair { 3000.0f, 300.0f }, CornerPair { 20.0f, 20000.0f }),
                                              ::testing::Values (Crossover3Module::typeIdStereo, Crossover3Module::typeIdMono)));

struct ResponseCase
{
    int slope;
    double hz;
};

class CrossoverResponse : public ::testing::TestWithParam<ResponseCase> {};

TEST_P (CrossoverResponse, BandMagnitudesMatchTheAnalyticResponse)
{
    const auto c = GetParam();
    Crossover x;
    x.module->getSlopeParam()->setIndex (c.slope);
    x.tickAndIdle();
    // After a tick and an idle, isSteep follows the slope index.
    ASSERT_EQ (x.module->isSteep(), c.slope == 1);

    // The first 16384 samples let the filters settle. The 12288 samples after them are fitted.
    const size_t settle = 16384;
    const auto signal = sine (settle + 8192 + 4096, c.hz, rate, 1.0f);
    x.feed (signal, signal);

    const auto expected = expectedBands (c.slope == 1, c.hz, 500.0, 2000.0);
    for (size_t b = 0; b < 3; ++b)
    {
        for (int channel = 0; channel < 2; ++channel)
        {
            const double measured = std::abs (measure (x.band (b, channel), c.hz, settle));
            const double wanted = std::abs (expected[b]);
            // The absolute 1e-4 term lets deep stop-band gains pass; near the pass band the
            // relative 0.3% term governs.
            EXPECT_NEAR (measured, wanted, 1e-4 + 0.003 * wanted)
                << "band " << b << " at " << c.hz << " Hz: " << toDb (measured) << " dB, expected " << toDb (wanted) << " dB";
        }
    }
}

// The frequencies are the corners, a point between them, two octaves below F1 (125 = 500/4) and
// two octaves above F2 (8000 = 2000·4), for each slope.
INSTANTIATE_TEST_SUITE_P (SlopesAndFrequencies, CrossoverResponse,
                          ::testing::Values (ResponseCase { 0, 500.0 }, ResponseCase { 0, 2000.0 }, ResponseCase { 0, 125.0 },
                                             ResponseCase { 0, 1000.0 }, ResponseCase { 0, 8000.0 },
                                             ResponseCase { 1, 500.0 }, ResponseCase { 1, 2000.0 }, ResponseCase { 1, 125.0 },
                                             ResponseCase { 1, 1000.0 }, ResponseCase { 1, 8000.0 }));

TEST (Crossover3Module, CornersCutMinusThreeOrSixDecibelsAndSlopesSteepen)
{
    // "6dB": the low band is -3 dB at F1 and falls 12 dB per octave; "12dB": -6 dB at F1
    // and 24 dB per octave, and the high band likewise below F2 (the prewarp steepens the
    // slopes a little towards Nyquist).
    for (int slope : { 0, 1 })
    {
        // Each call builds a fresh crossover, so no filter state carries over between frequencies.
        // F2 stays at its default of 2000.
        auto gainAt = [slope] (size_t band, double hz, float f1) {
            Crossover x;
            x.module->getSlopeParam()->setIndex (slope);
            x.module->getF1Param()->setValue (f1);
            x.tickAndIdle();
            const auto signal = sine (16384 + 8192, hz, rate, 1.0f);
            x.feed (signal, signal);
            return toDb (std::abs (measure (x.band (band), hz, 16384)));
        };

        const double perOctave = slope == 1 ? -24.0 : -12.0;
        EXPECT_NEAR (gainAt (0, 500.0, 500.0f), slope == 1 ? -6.02 : -3.01, 0.05) << slope;
        EXPECT_NEAR (gainAt (0, 4000.0, 500.0f) - gainAt (0, 2000.0, 500.0f), perOctave, 1.0) << slope;
        if (slope == 1)
        {
            EXPECT_NEAR (gainAt (2, 2000.0, 500.0f), -6.02, 0.05);
            // With F1 at 20 Hz, F1's high-pass leaves 250 and 500 Hz almost untouched. The octave
            // measured is then F2's slope alone.
            EXPECT_NEAR (gainAt (2, 250.0, 20.0f) - gainAt (2, 500.0, 20.0f), perOctave, 1.0);
        }
    }
}

TEST (Crossover3Module, FreshModuleFiltersAtTheUnitCornersUntilATickAndAnIdle)
{
    Crossover x;
    // Before any idle, the units filter at their built-in 4000 Hz, and the test expects the
    // applied F1 to read NaN.
    EXPECT_EQ (unitParam (*x.module, Crossover3Module::low1, Dsp::idFrequency), 4000.0);
    EXPECT_TRUE (std::isnan (x.module->getAppliedF1()));

    // A tick alone changes nothing; idle decides; the units take it at the next block.
    x.module->clockTick (64);
    x.feed (std::vector<float> (64, 0.0f), std::vector<float> (64, 0.0f));
    EXPECT_EQ (unitParam (*x.module, Crossover3Module::low1, Dsp::idFrequency), 4000.0);

    x.module->idle();
    EXPECT_EQ (x.module->getAppliedF1(), 500.0f);
    EXPECT_EQ (unitParam (*x.module, Crossover3Module::low1, Dsp::idFrequency), 4000.0);

    x.feed (std::vector<float> (64, 0.0f), std::vector<float> (64, 0.0f));
    // Four units follow F1 and four follow F2. The all-pass stays at 1 Hz whatever the corners
    // are.
    for (auto u : { Crossover3Module::low1, Crossover3Module::low2, Crossover3Module::split1, Crossover3Module::split2 })
        EXPECT_EQ (unitParam (*x.module, u, Dsp::idFrequency), 500.0) << u;
    for (auto u : { Crossover3Module::mid1, Crossover3Module::mid2, Crossover3Module::high1, Crossover3Module::high2 })
        EXPECT_EQ (unitParam (*x.module, u, Dsp::idFrequency), 2000.0) << u;
    EXPECT_EQ (unitParam (*x.module, Crossover3Module::lowAllPass, Dsp::idFrequency), 1.0);
}

TEST (Crossover3Module, ChangesWaitForTheNextTickAndAValueChangedBackIsNoChange)
{
    Crossover x;
    x.tickAndIdle();

    x.module->getSlopeParam()->setIndex (1);
    x.module->getF1Param()->setValue (800.0f);
    // Without a tick in between, idle has nothing new to apply, so both changes stay pending.
    x.module->idle();
    EXPECT_FALSE (x.module->isSteep());
    EXPECT_EQ (x.module->getAppliedF1(), 500.0f);

    x.tickAndIdle();
    EXPECT_TRUE (x.module->isSteep());
    EXPECT_EQ (x.module->getAppliedF1(), 800.0f);

    // Changed and changed back between two ticks: the tick sees nothing new.
    x.module->getF2Param()->setValue (5000.0f);
    x.module->getF2Param()->setValue (2000.0f);
    x.module->getSlopeParam()->setIndex (0);
    x.module->getSlopeParam()->setIndex (1);
    x.tickAndIdle();
    EXPECT_EQ (x.module->getAppliedF2(), 2000.0f);
    EXPECT_TRUE (x.module->isSteep());
}

TEST (Crossover3Module, SampleRateChangeReachesAllNineUnitsAndTheAllPassStaysAtOneHertz)
{
    Crossover x;
    x.module->getF1Param()->setValue (300.0f);
    x.tickAndIdle();
    x.feed (std::vector<float> (64, 0.0f), std::vector<float> (64, 0.0f));

    // The rate set on the root reaches every unit, while the corner frequency and Q are kept.
    x.root->setSampleRate (48000);
    for (int u = 0; u < Crossover3Module::numUnits; ++u)
        EXPECT_EQ (unitParam (*x.module, static_cast<Crossover3Module::Unit> (u), Dsp::idSampleRate), 48000.0) << u;

    EXPECT_EQ (unitParam (*x.module, Crossover3Module::low1, Dsp::idFrequency), 300.0);
    EXPECT_FLOAT_EQ (unitParam (*x.module, Crossover3Module::low1, Dsp::idQ), 0.7071f);
    EXPECT_EQ (unitParam (*x.module, Crossover3Module::lowAllPass, Dsp::idFrequency), 1.0);
}

TEST (Crossover3Module, ProbeAnswersWithTheSmallestOutputAnswerOrMinusOne)
{
    for (int typeId : { Crossover3Module::typeIdStereo, Crossover3Module::typeIdMono })
    {
        auto root = makeRoot();
        auto* module = addModule<Crossover3Module> (*root, typeId);
        const bool stereo = module->isStereo();
        auto probe = [&] {
            // Null buffers with zero samples form a probe. Its return value is the module's
            // latency answer.
            return stereo ? module->getStereoInputs()[0]->receive (nullptr, nullptr, 0)
                          : module->getMonoInputs()[0]->receive (nullptr, 0);
        };

        // With no output connected, the probe is answered with -1.
        EXPECT_EQ (probe(), -1);

        // Only "Out H" connected: its answer.
        if (stereo)
        {
            auto* recorder = addRecorder<StereoRecorder> (*root);
            module->getStereoOutputs()[2]->connect (recorder->in);
            EXPECT_EQ (probe(), 0);
            // The recorder on "Out H" saw the probe with latency 0, and that answer became the
            // module's.
            EXPECT_EQ (recorder->probeLatencies, std::vector<int> { 0 });
        }
        else
        {
            auto* recorder = addRecorder<MonoRecorder> (*root);
            module->getMonoOutputs()[2]->connect (recorder->in);
            EXPECT_EQ (probe(), 0);
            EXPECT_EQ (recorder->probeLatencies, std::vector<int> { 0 });
        }
    }

    // In an engine the crossover adds no delay of its own.
    StereoEngine engine;
    auto* module = addModule<Crossover3Module> (*engine.root, Crossover3Module::typeIdStereo);
    engine.in->getOutPin()->connect (module->getStereoInputs()[0]);
    module->getStereoOutputs()[1]->connect (engine.out->getInPin());
    engine.start();
    EXPECT_EQ (engine.root->getLatency(), 64);
}

TEST (Crossover3Module, SettingsMadeOnTheMessageThreadReachARunningAudioThreadWhole)
{
    Crossover x;
    x.tickAndIdle();

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::atomic<bool> finite { true };

    // The audio thread: blocks, with a slow clock tick every 16th.
    std::thread audio ([&] {
        const auto input = noise (64, 1.0f, 5);
        float l[64], r[64];
        while (! stop.load())
        {
            // A tick comes before the block whenever the block count is a multiple of 16.
            if (blocks.load() % 16 == 0)
                x.module->clockTick (64);
            std::copy (input.begin(), input.end(), l);
            std::copy (input.begin(), input.end(), r);
            x.module->getStereoInputs()[0]->receive (l, r, 64);
            blocks.fetch_add (1);
        }
    });

    // The message thread moves the corners and the slope and idles, every "20 ms" here
    // compressed to a few blocks.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
    int applied = 0;
    float f = 200.0f;
    while (applied < 200 && std::chrono::steady_clock::now() < deadline)
    {
        // For example, f climbs 200, 260, … up to 4660, then 6058, and then drops back to 200. F2
        // is three times F1, so it peaks near 18175.
        f = f > 5000.0f ? 200.0f : f * 1.3f;
        x.module->getF1Param()->setValue (f);
        x.module->getF2Param()->setValue (f * 3.0f);
        // The slope alternates between "6dB" and "12dB" on each round.
        x.module->getSlopeParam()->setIndex (applied % 2);
        const int seen = blocks.load();
        // The blocks numbered seen to seen+16 are 17 consecutive counts, and one of them is a
        // multiple of 16. So at least one tick falls between each setting and its idle.
        while (blocks.load() < seen + 17 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        x.module->idle();
        ++applied;
    }
    stop = true;
    audio.join();

    EXPECT_EQ (applied, 200);
    // The input never exceeds 1 in magnitude, so any sample that is not finite or is above 10
    // shows a torn or bad update.
    for (size_t b = 0; b < 3; ++b)
        for (float v : x.band (b))
            if (! std::isfinite (v) || std::abs (v) > 10.0f)
                finite = false;
    EXPECT_TRUE (finite.load());
}

//==============================================================================
namespace
{
    // The split as first written: every step a unit over a buffer of the block, the units
    // scalar (support/ReferenceFilters.h).
    struct ReferenceCrossover
    {
        ReferenceCrossover (int numChannels, float sampleRate) : channels (numChannels)
        {
            const int kinds[] = { 0, 0, 1, 1, 0, 0, 1, 1 };
            for (int u = 0; u < 8; ++u)
            {
                // Each unit is built at 44100 and then given the rate under test in the loop
                // below. The eight corner units share cornerQ.
                units[(size_t) u] = std::make_unique<ReferenceFiltBuilder> (44100.0f, 1, FiltBuilder::familyRbj, kinds[u], numChannels);
                units[(size_t) u]->setQ (Crossover3Module::cornerQ);
            }
            units[8] = std::make_unique<ReferenceFiltBuilder> (44100.0f, 1, FiltBuilder::familyRbj, FiltBuilder::kindAllPass, numChannels);
            units[8]->setQ (Crossover3Module::allPassQ);
            units[8]->setFrequency (Crossover3Module::allPassFrequency);
            for (auto& unit : units)
                unit->setSampleRate (sampleRate);
        }

        // Units 0 to 3 follow F1, and units 4 to 7 follow F2. The all-pass keeps its fixed
        // frequency.
        void setCorners (float f1, float f2)
        {
            for (int u : { 0, 1, 2, 3 })
                units[(size_t) u]->setFrequency (f1);
            for (int u : { 4, 5, 6, 7 })
                units[(size_t) u]->setFrequency (f2);
        }

        // Filters the given channels in place.
        void run (int u, float* const* c, int n) { units[(size_t) u]->process (c, n); }

        // Appends the three bands of one block to bands[band][channel].
        void split (const float* left, const float* right, int count, bool steep)
        {
            const float* in[] = { left, right };
            float aL[64], aR[64], bL[64], bR[64], cL[64], cR[64];
            float* a[] = { aL, aR };
            float* b[] = { bL, bR };
            float* c[] = { cL, cR };
            for (int ch = 0; ch < channels; ++ch)
            {
                std::copy (in[ch], in[ch] + count, a[ch]);
                std::copy (in[ch], in[ch] + count, b[ch]);
            }
            // Low is units 0, 1 and then the all-pass 8. The copy taken after units 2 and 3 feeds
            // units 4 and 5 for the mid band and units 6 and 7 for the high band.
            if (steep)
            {
                run (0, a, count);
                run (1, a, count);
                run (8, a, count);
                run (2, b, count);
                run (3, b, count);
                for (int ch = 0; ch < channels; ++ch)
                    std::copy (b[ch], b[ch] + count, c[ch]);
                run (4, b, count);
                run (5, b, count);
                run (6, c, count);
                run (7, c, count);
            }
            else
            {
                // Only units 0 and 4 run. The mid band is unit 4 applied to the input minus the
                // low band, and the high band is whatever remains after that.
                run (0, a, count);
                for (int ch = 0; ch < channels; ++ch)
                    for (int i = 0; i < count; ++i)
                        c[ch][i] = b[ch][i] = in[ch][i] - a[ch][i];
                run (4, b, count);
                for (int ch = 0; ch < channels; ++ch)
                    for (int i = 0; i < count; ++i)
                        c[ch][i] -= b[ch][i];
            }
            float* const* out[] = { a, b, c };
            for (int band = 0; band < 3; ++band)
                for (int ch = 0; ch < channels; ++ch)
                    bands[band][ch].insert (bands[band][ch].end(), out[band][ch], out[band][ch] + count);
        }

        int channels;
        std::array<std::unique_ptr<ReferenceFiltBuilder>, 9> units;
        // Indexed as [band][channel]. In mono, channel 1 stays empty.
        std::vector<float> bands[3][2];
    };
} // namespace

TEST (Crossover3Module, SplitsGiveTheUnitByUnitResultsBitForBitOverMusic)
{
    for (int sampleRate : { 44100, 96000 })
    {
        for (int typeId : { Crossover3Module::typeIdStereo, Crossover3Module::typeIdMono })
        {
            Crossover x (typeId, sampleRate);
            const int channels = x.module->isStereo() ? 2 : 1;
            ReferenceCrossover reference (channels, (float) sampleRate);
            const MusicSignal music (sampleRate, 2.0);
            // The block lengths come from unevenBlocks. Both sides get the same lengths, so they
            // cross block boundaries at the same samples.
            const auto blocks = unevenBlocks (music.size());

            // Corners set, then moved while the music plays, the slope switched to "12dB"
            // and back; each reaches the units at the start of the next block.
            bool steep = false;
            int position = 0;
            for (size_t k = 0; k < blocks.size(); ++k)
            {
                // Block 0 sets 500/2000 with "6dB", block 700 moves to 180/6500, block 1000
                // returns to 500/2000 with "12dB", and block 1300 goes back to "6dB". Each change
                // reaches both sides before the same block.
                const bool change = k == 0 || k == 700 || k == 1000 || k == 1300;
                if (change)
                {
                    const float f1 = k == 700 ? 180.0f : 500.0f;
                    const float f2 = k == 700 ? 6500.0f : 2000.0f;
                    steep = k == 1000;
                    x.module->getF1Param()->setValue (f1);
                    x.module->getF2Param()->setValue (f2);
                    x.module->getSlopeParam()->setIndex (steep ? 1 : 0);
                    x.tickAndIdle();
                    reference.setCorners (f1, f2);
                }
                x.feedBlock (music.left.data() + position, music.right.data() + position, blocks[k]);
                reference.split (music.left.data() + position, music.right.data() + position, blocks[k], steep);
                position += blocks[k];
            }

            for (size_t band = 0; band < 3; ++band)
            {
                for (int ch = 0; ch < channels; ++ch)
                {
                    const auto& expected = reference.bands[band][ch];
                    const auto& actual = x.band (band, ch);
                    ASSERT_EQ (actual.size(), expected.size());
                    long differences = 0;
                    size_t first = 0;
                    for (size_t i = 0; i < expected.size(); ++i)
                        if (! sameBits (expected[i], actual[i]) && differences++ == 0)
                            first = i;
                    EXPECT_EQ (differences, 0) << sampleRate << " Hz, " << channels << " channels, band " << band << ", channel "
                                               << ch << ", first at sample " << first;
                }
            }
        }
    }
}
