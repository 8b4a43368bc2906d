// The hot blocks of the shipped engine at its 64-sample sub-block, each beside a plain
// implementation that computes the same output bit for bit (checked before timing), in
// one run: the sound-to-light bands, the crossover's "6dB" split, one limiter, the mixer
// of the three bands and the stereo volume. Both sides run alternately in batches timed
// by the thread's CPU time (support/ModuleComparison.h). Reports time per sample frame,
// the ratio and allocations per block.

#include "bench/support/ModuleComparison.h"
#include "bench/support/ModuleRig.h"

#include "dmx/universe/SoundToLightBands.h"
#include "engine/dsp/FiltBuilder.h"
#include "engine/model/ParamKinds.h"
#include "modules/control/ControlModules.h"
#include "modules/control/Crossover3Module.h"
#include "modules/control/LimiterModule.h"
#include "modules/signal/Mixers.h"
#include "modules/signal/SignalModules.h"
#include "modules/signal/VolumeModules.h"
#include "tests/support/MusicSignal.h"

#include <benchmark/benchmark.h>

#include <emmintrin.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

using namespace velta;

namespace
{
// Every block in this file, plain or module, is this many frames; the plain classes size their
// output arrays by it and compareBlocks is given it with each pair.
constexpr int blockSize = 64;
constexpr double sampleRate = 44100.0;

// Two seconds of the tests' music, a block of both channels at a time.
struct Music
{
    const float* nextLeft() const { return signal.left.data() + position; }
    const float* nextRight() const { return signal.right.data() + position; }
    // Wraps to the start once a further block would run past the end of the left channel, so the
    // block at the new position always lies wholly inside the signal.
    void advance() { position = position + 2 * blockSize > signal.left.size() ? 0 : position + blockSize; }

    test::MusicSignal signal { sampleRate, 2.0 };
    // Copying a Music copies this position, which is how the two sides of a timed comparison start
    // at the same block and then walk on independently.
    size_t position = 0;
};

bool sameBits (float a, float b)
{
    // Compares bit patterns, not values, so 0.0 and -0.0 count as different; every "same" check
    // below means equal bits.
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

//==============================================================================
// The bands written plainly: one pass per band, left and right as the lanes of an SSE2
// pair, each band's two filters in series with the float buffer's rounding between.
class PlainBands
{
public:
    // Takes coefficients from the units of a steady, freshly reset band filter set.
    explicit PlainBands (const std::array<std::unique_ptr<FiltBuilder>, 8>& units)
    {
        // Unit 2b+f is filter f of band b, the same pairing bandUnits makes with k / 2.
        for (int b = 0; b < 4; ++b)
        {
            for (int f = 0; f < 2; ++f)
            {
                const auto& cascade = units[(size_t) (2 * b + f)]->getDesign()->getCascade();
                auto& filter = filters[b][f];
                filter.numStages = cascade.numStages;
                for (int s = 0; s < cascade.numStages; ++s)
                {
                    const auto& q = cascade.stages[(size_t) s];
                    // Each coefficient is broadcast to both lanes, so left and right run the same
                    // filter side by side; the state starts at zero to match the shipped bands
                    // after their reset() in soundToLightBands.
                    filter.c[s][0] = _mm_set1_pd (q.b0);
                    filter.c[s][1] = _mm_set1_pd (q.b1);
                    filter.c[s][2] = _mm_set1_pd (q.b2);
                    filter.c[s][3] = _mm_set1_pd (q.a1);
                    filter.c[s][4] = _mm_set1_pd (q.a2);
                    for (auto& m : filter.m[s])
                        m = _mm_setzero_pd();
                }
            }
        }
    }

    void process (const float* left, const float* right, int n)
    {
        // Added after every stage; it has to stay exactly this constant, since the levels are
        // compared bit for bit.
        const __m128d guard = _mm_set1_pd (1.0e-20);
        for (int b = 0; b < 4; ++b)
        {
            // Starts from the band's stored level, so a level only rises across blocks; the
            // shipped side gets the same zero start from clearLevels.
            __m128d level = _mm_set1_pd (levels[b]);
            for (int k = 0; k < n; ++k)
            {
                // Puts one left and one right sample into lanes 0 and 1 and widens both to double.
                __m128d x = _mm_cvtps_pd (_mm_unpacklo_ps (_mm_load_ss (left + k), _mm_load_ss (right + k)));
                for (auto& filter : filters[b])
                {
                    for (int s = 0; s < filter.numStages; ++s)
                    {
                        const auto* c = filter.c[s];
                        auto* m = filter.m[s];
                        // Direct form I: y = b0·x + b1·x[n-1] + b2·x[n-2] − a1·y[n-1] − a2·y[n-2],
                        // with m holding x[n-1], x[n-2], y[n-1], y[n-2] in that order; the four
                        // shifts below keep that order.
                        __m128d y = _mm_add_pd (_mm_mul_pd (c[0], x), _mm_mul_pd (c[1], m[0]));
                        y = _mm_add_pd (y, _mm_mul_pd (c[2], m[1]));
                        y = _mm_sub_pd (y, _mm_mul_pd (c[3], m[2]));
                        y = _mm_sub_pd (y, _mm_mul_pd (c[4], m[3]));
                        y = _mm_add_pd (y, guard);
                        m[1] = m[0];
                        m[0] = x;
                        m[3] = m[2];
                        m[2] = y;
                        x = y;
                    }
                    // The round trip to float after each filter is where the second filter gets
                    // the same input precision as the shipped one.
                    x = _mm_cvtps_pd (_mm_cvtpd_ps (x));
                }
                // A signed maximum, not one of magnitudes: a band's level is its highest output so
                // far, kept per lane.
                level = _mm_max_pd (x, level);
            }
            double both[2];
            _mm_storeu_pd (both, level);
            // Folds both lanes into one float per band; each lane is rounded to float before it is
            // compared, so the stored level is the larger rounded lane.
            for (double x : both)
                if ((float) x > levels[b])
                    levels[b] = (float) x;
        }
    }

    float levels[4] {};

private:
    // c[s] holds b0, b1, b2, a1, a2 of stage s and m[s] its past inputs and outputs; room for two
    // stages per filter.
    struct Filter
    {
        int numStages = 0;
        __m128d c[2][5];
        __m128d m[2][4];
    };
    Filter filters[4][2];
};

// Makes the bands' own units as SoundToLightBands does, past their first transition.
std::array<std::unique_ptr<FiltBuilder>, 8> bandUnits()
{
    std::array<std::unique_ptr<FiltBuilder>, 8> units;
    for (int k = 0; k < 8; ++k)
    {
        // Two units per band: k = 0, 1 low-pass at 75 Hz, 2, 3 band-pass 100 to 350 Hz, 4, 5
        // band-pass 500 to 2500 Hz, 6, 7 high-pass at 5 kHz.
        const int band = k / 2;
        if (band == 0 || band == 3)
        {
            units[(size_t) k] = FiltBuilder::create (FiltBuilder::familyChebyshevI, band == 0 ? FiltBuilder::kindLowPass : FiltBuilder::kindHighPass, 2, (float) sampleRate, 2);
            units[(size_t) k]->setFrequency (band == 0 ? 75.0f : 5000.0f);
            units[(size_t) k]->setRipple (-1.0f);
        }
        else
        {
            units[(size_t) k] = FiltBuilder::create (FiltBuilder::familyBessel, FiltBuilder::kindBandPass, 2, (float) sampleRate, 2);
            units[(size_t) k]->setBand (band == 1 ? 100.0f : 500.0f, band == 1 ? 350.0f : 2500.0f);
        }
        // Only the coefficients of these units are read afterwards, so the state this silence
        // leaves behind does not matter.
        float silence[2][1024] {};
        units[(size_t) k]->processStereo (silence[0], silence[1], 1024);
    }
    return units;
}

void soundToLightBands (benchmark::State& state)
{
    Music music;
    SoundToLightBands bands ((float) sampleRate);
    bands.setWantedBands (0xF);
    // The lanes argument (2, 4 or 8) changes only the shipped side; each value is a separate run
    // with its own check.
    bands.useLanes ((int) state.range (0));

    // Past the band-pass filters' first transition, then from rest, like the plain ones.
    std::vector<float> silence (1024, 0.0f);
    // Takes the shipped filters through the same 1024 frames of silence as bandUnits, then zeroes
    // their state and levels, so both sides start from rest.
    bands.process (silence.data(), silence.data(), 1024);
    bands.reset();
    bands.clearLevels();
    PlainBands plain (bandUnits());

    // Thirty-two blocks are checked band by band before anything is timed; one differing bit skips
    // the benchmark.
    for (int b = 0; b < 32; ++b)
    {
        bands.process (music.nextLeft(), music.nextRight(), blockSize);
        plain.process (music.nextLeft(), music.nextRight(), blockSize);
        music.advance();
        for (int band = 0; band < 4; ++band)
        {
            if (! sameBits (bands.getLevel (band), plain.levels[band]))
            {
                state.SkipWithError ("the plain bands differ");
                return;
            }
        }
    }

    Music plainMusic = music;
    bench::compareBlocks (
        state, blockSize,
        [&] { bands.process (music.nextLeft(), music.nextRight(), blockSize); music.advance(); },
        [&] { plain.process (plainMusic.nextLeft(), plainMusic.nextRight(), blockSize); plainMusic.advance(); });
    // Keeps the plain levels observable so the plain work cannot be dropped as unused.
    benchmark::DoNotOptimize (plain.levels);
}

//==============================================================================
std::unique_ptr<CompoundModule> makeRoot()
{
    // Both module families are registered before the root exists, so addModule by type id below
    // can build the crossover, limiter, mixer and volume.
    registerSignalModules (DspModuleFactory::instance());
    registerControlModules (DspModuleFactory::instance());
    return std::make_unique<CompoundModule> (CompoundModule::typeIdCompound, "VELTA", (int) sampleRate, nullptr, nullptr, true);
}

bench::BlockSink* addSink (CompoundModule& root)
{
    // addModule returns the module it stored, which is the BlockSink just passed in, hence the
    // cast.
    return static_cast<bench::BlockSink*> (root.addModule (std::make_unique<bench::BlockSink> (&root)));
}

bool sameBlock (const float* a, const float* b, int n)
{
    // Returns false at the first sample whose bits differ.
    for (int i = 0; i < n; ++i)
        if (! sameBits (a[i], b[i]))
            return false;
    return true;
}

// Times a module's stereo input and a plain block side by side, each going on through its
// own copy of the music from where it stands.
template <typename Plain>
void compareOverMusic (benchmark::State& state, Music& music, InputPinS& in, Plain& plain)
{
    Music plainMusic = music;
    bench::compareBlocks (
        state, blockSize,
        [&] { in.receive (music.nextLeft(), music.nextRight(), blockSize); music.advance(); },
        [&] {
            plain.process (plainMusic.nextLeft(), plainMusic.nextRight(), blockSize);
            plainMusic.advance();
            // The module's output goes into the sinks, the plain one only into out; these two
            // calls keep the plain stores from being dropped.
            benchmark::DoNotOptimize (plain.out);
            benchmark::ClobberMemory();
        });
}

// The "6dB" split written plainly: one pass, left and right as the lanes of an SSE2 pair,
// a = low (x), r = x - a, b = mid (r), c = r - b in float between the steps.
class PlainCrossover
{
public:
    explicit PlainCrossover (const Crossover3Module& module)
    {
        // Copies only the first stage and the current state of the low and mid units, so the plain
        // crossover carries on from where the module stands; it must be built after the warm-up
        // and before any further input.
        load (*module.getUnit (Crossover3Module::low1).getDesign(), low, lowW1, lowW2);
        load (*module.getUnit (Crossover3Module::mid1).getDesign(), mid, midW1, midW2);
    }

    void process (const float* left, const float* right, int n)
    {
        const __m128d guard = _mm_set1_pd (1.0e-20);
        for (int k = 0; k < n; ++k)
        {
            const __m128 xf = _mm_unpacklo_ps (_mm_load_ss (left + k), _mm_load_ss (right + k));
            // Each filter section runs in double and is rounded to float on its way out; only the
            // two subtractions run in float SSE.
            const __m128 af = _mm_cvtpd_ps (section (low, _mm_cvtps_pd (xf), lowW1, lowW2, guard));
            const __m128 rf = _mm_sub_ps (xf, af);
            const __m128 bf = _mm_cvtpd_ps (section (mid, _mm_cvtps_pd (rf), midW1, midW2, guard));
            const __m128 cf = _mm_sub_ps (rf, bf);
            store (af, out[0][0] + k, out[0][1] + k);
            store (bf, out[1][0] + k, out[1][1] + k);
            store (cf, out[2][0] + k, out[2][1] + k);
        }
    }

    // Indexed by band (low, mid, high), channel, frame.
    float out[3][2][blockSize] {};

private:
    static void load (const Dsp::Filter& filter, __m128d (&q)[5], __m128d& w1, __m128d& w2)
    {
        const auto& b = filter.getCascade().stages[0];
        const double c[] = { b.b0, b.b1, b.b2, b.a1, b.a2 };
        for (int i = 0; i < 5; ++i)
            q[i] = _mm_set1_pd (c[i]);
        // The unit's first-stage state holds two doubles per delay, loaded as the left and right
        // lanes in that order.
        w1 = _mm_loadu_pd (filter.getState()[0].s[0]);
        w2 = _mm_loadu_pd (filter.getState()[0].s[1]);
    }

    static __m128d section (const __m128d (&q)[5], __m128d x, __m128d& w1, __m128d& w2, __m128d guard)
    {
        // Direct form II: w = x − a1·w1 − a2·w2 plus the guard, y = b0·w + b1·w1 + b2·w2, then w
        // moves into w1 and w1 into w2.
        __m128d w = _mm_sub_pd (x, _mm_mul_pd (q[3], w1));
        w = _mm_add_pd (_mm_sub_pd (w, _mm_mul_pd (q[4], w2)), guard);
        const __m128d y = _mm_add_pd (_mm_add_pd (_mm_mul_pd (q[0], w), _mm_mul_pd (q[1], w1)), _mm_mul_pd (q[2], w2));
        w2 = w1;
        w1 = w;
        return y;
    }

    static void store (__m128 x, float* left, float* right)
    {
        _mm_store_ss (left, x);
        // Lane 0 goes to the left channel, lane 1, shuffled down to lane 0, to the right.
        _mm_store_ss (right, _mm_shuffle_ps (x, x, 1));
    }

    __m128d low[5], mid[5], lowW1, lowW2, midW1, midW2;
};

void crossover (benchmark::State& state)
{
    auto root = makeRoot();
    auto* module = static_cast<Crossover3Module*> (root->addModule (Crossover3Module::typeIdStereo));
    std::array<bench::BlockSink*, 3> sinks {};
    for (size_t b = 0; b < 3; ++b)
    {
        sinks[b] = addSink (*root);
        module->getStereoOutputs()[b]->connect (sinks[b]->stereo);
    }
    module->clockTick (blockSize);
    module->idle();

    Music music;
    auto* in = module->getStereoInputs()[0];
    // Sixty-four blocks, 4,096 frames, of music go in before the plain copy reads the module's
    // state.
    for (int b = 0; b < 64; ++b)   // past the units' transitions
    {
        in->receive (music.nextLeft(), music.nextRight(), blockSize);
        music.advance();
    }

    PlainCrossover plain (*module);
    for (auto* sink : sinks)
        sink->capturing = true;
    for (int b = 0; b < 32; ++b)
    {
        in->receive (music.nextLeft(), music.nextRight(), blockSize);
        plain.process (music.nextLeft(), music.nextRight(), blockSize);
        music.advance();
        for (size_t band = 0; band < 3; ++band)
        {
            for (size_t c = 0; c < 2; ++c)
            {
                if (! sameBlock (sinks[band]->captured[c].data(), plain.out[band][c], blockSize))
                {
                    state.SkipWithError ("the plain crossover differs");
                    return;
                }
            }
        }
    }
    for (auto* sink : sinks)
        sink->capturing = false;

    compareOverMusic (state, music, *in, plain);
    module->getStereoInputs()[0]->disconnect();
}

//==============================================================================
// The limiter written plainly: frame by frame over a ring, the segment's peak taken from
// the input as it arrives, the gain moved one step per frame.
class PlainLimiter
{
public:
    PlainLimiter (double thresholdDb, double releaseMs, double lookaheadMs)
        : threshold (std::pow (10.0, 0.05 * thresholdDb))
    {
        // Look-ahead in whole frames, truncated: 3 ms at 44,100 Hz is 132.3, so 132.
        const int raw = (int) (sampleRate * lookaheadMs * 0.001);
        // A segment is half the look-ahead (66 frames); the look-ahead is rounded up to whole
        // segments (132) and numSegments is 2; a look-ahead of 1 frame gives segment 1, lookahead
        // 1.
        segment = std::max (1, raw / 2);
        lookahead = std::max (segment, (raw + segment - 1) / segment * segment);
        numSegments = lookahead / segment;
        // One release step per frame over the longer of look-ahead and release: 150 ms gives 6,615
        // frames, so releaseStep is 1/6615.
        releaseStep = 1.0 / std::max (1, (int) (std::max (lookaheadMs, releaseMs) * 0.001 * sampleRate));
        // Look-ahead plus one segment, 198 frames here; each sample leaves the ring that many
        // frames after it entered.
        ringLeft.assign ((size_t) (lookahead + segment), 0.0f);
        ringRight = ringLeft;
        // 1.0 marks a slot no plan has capped yet; plans only ever lower a slot with min.
        steps.fill (1.0);
    }

    void process (const float* left, const float* right, int n)
    {
        const double antiDenormal = (double) 1.0e-20f;
        const int size = (int) ringLeft.size();
        for (int i = 0; i < n; ++i)
        {
            if (countdown == 0)
            {
                countdown = segment;
                // Runs on the first frame too, since countdown starts at 0; the peak is that of
                // the segment just ended, and both extremes restart from 0.
                plan (std::max (std::abs ((double) lowest), std::abs ((double) highest)));
                lowest = highest = 0.0f;
            }
            lowest = std::min ({ lowest, left[i], right[i] });
            highest = std::max ({ highest, left[i], right[i] });

            // Reads the frame that went in 198 frames ago before its slot is overwritten.
            const float delayedLeft = ringLeft[(size_t) position];
            const float delayedRight = ringRight[(size_t) position];
            ringLeft[(size_t) position] = left[i];
            ringRight[(size_t) position] = right[i];
            position = position + 1 == size ? 0 : position + 1;

            // gainOut gets the gain after the step and the clamp at 0 but before the anti-denormal
            // nudge, while both outputs use the nudged gain.
            gain += steps[(size_t) stepIndex];
            if (gain < 0.0)
                gain = 0.0;
            gainOut[i] = (float) gain;
            gain += antiDenormal;
            // The product is taken in double, rounded to float and only then clamped to ±1.
            out[0][i] = std::clamp ((float) (delayedLeft * gain), -1.0f, 1.0f);
            out[1][i] = std::clamp ((float) (delayedRight * gain), -1.0f, 1.0f);

            // As the segment ends its slot returns to 1.0 so later plans cap it afresh, and the
            // next of the four slots becomes current.
            if (--countdown == 0)
            {
                steps[(size_t) stepIndex] = 1.0;
                stepIndex = (stepIndex + 1) % 4;
            }
        }
    }

    float out[2][blockSize] {};
    float gainOut[blockSize] {};

private:
    void plan (double peak)
    {
        // A -3 dB threshold is 0.708; a peak of 1.0 met at gain 1.0 gives delta ≈ -0.292.
        const double target = peak > threshold ? threshold / peak : 1.0;
        double delta = target - gain;
        int s = stepIndex;
        // Lowers one slot to x when x is smaller and moves to the next of the four, so overlapping
        // plans keep the steepest step for each segment.
        const auto cap = [this, &s] (double x) {
            steps[(size_t) s] = std::min (steps[(size_t) s], x);
            s = (s + 1) % 4;
        };
        if (delta < 0.0)
        {
            // With numSegments 2 delta halves once and the current and next slots each get
            // delta/2/segment: -0.292 becomes -0.00221 per frame over 132 frames, done by the time
            // the first frame of the loud segment, which entered 66 to 132 frames before the plan,
            // leaves the 198-frame ring.
            double x = delta / segment;
            for (int k = 1; k < numSegments; ++k)
            {
                delta *= 0.5;
                x = (1.0 / segment) * delta;
                cap (x);
            }
            cap (x);
        }
        else
        {
            // Release: each slot the plan reaches gets delta·releaseStep, so the gain closes
            // 1/6615 of the gap per frame; a delta of 0 gives a step of 0 and the gain holds.
            for (int k = 0; k < numSegments; ++k)
                cap (delta * releaseStep);
        }
    }

    double threshold;
    int segment = 1, lookahead = 1, numSegments = 1;
    double releaseStep = 1.0;
    std::vector<float> ringLeft, ringRight;
    int position = 0;
    // Per-frame gain step for each segment, four slots in a ring indexed by stepIndex.
    std::array<double, 4> steps {};
    int stepIndex = 0, countdown = 0;
    double gain = 1.0;
    // Signed extremes of both channels over the current segment.
    float lowest = 0.0f, highest = 0.0f;
};

void limiter (benchmark::State& state)
{
    // As the shipped algorithm sets its limiters: 3 ms look-ahead, auto-gain off.
    auto root = makeRoot();
    auto* module = static_cast<LimiterModule*> (root->addModule (LimiterModule::typeIdStereo));
    auto* sink = addSink (*root);
    auto* gainSink = addSink (*root);
    module->getStereoOutputs()[0]->connect (sink->stereo);
    module->getGainOutput()->connect (gainSink->mono);
    module->getReleaseParam()->setValue (150.0f);
    module->getThreshParam()->setValue (-3.0f);
    module->clockTick (blockSize);
    module->reset();
    // The threshold is read back from the module's limiter so both sides use the same decibel
    // value; release and look-ahead are the 150 ms and 3 ms the module runs with.
    PlainLimiter plain (module->getLimiter().getThresholdDb(), 150.0, 3.0);

    Music music;
    auto* in = module->getStereoInputs()[0];
    sink->capturing = gainSink->capturing = true;
    // 256 blocks are 16,384 frames, about 248 segments of 66, so many attack and release plans are
    // checked before timing.
    for (int b = 0; b < 256; ++b)
    {
        in->receive (music.nextLeft(), music.nextRight(), blockSize);
        plain.process (music.nextLeft(), music.nextRight(), blockSize);
        music.advance();
        if (! sameBlock (sink->captured[0].data(), plain.out[0], blockSize)
            || ! sameBlock (sink->captured[1].data(), plain.out[1], blockSize)
            || ! sameBlock (gainSink->captured[0].data(), plain.gainOut, blockSize))
        {
            state.SkipWithError ("the plain limiter differs");
            return;
        }
    }
    sink->capturing = gainSink->capturing = false;

    compareOverMusic (state, music, *in, plain);
    state.counters["min gain"] = module->getLimiter().getGain();
    module->getStereoInputs()[0]->disconnect();
}

//==============================================================================
// Runs one block of each side, checks that the module's output in the sink is the plain
// block's out, then times them side by side.
template <typename ModuleBlock, typename PlainBlock>
void compareStereo (benchmark::State& state, bench::BlockSink& sink, const float (&out)[2][blockSize], ModuleBlock& moduleBlock,
                    PlainBlock& plainBlock, const char* differs)
{
    // Only this one block is captured; both sides run it first, and a difference skips the timing.
    sink.capturing = true;
    moduleBlock();
    plainBlock();
    sink.capturing = false;
    if (! sameBlock (sink.captured[0].data(), out[0], blockSize) || ! sameBlock (sink.captured[1].data(), out[1], blockSize))
    {
        state.SkipWithError (differs);
        return;
    }
    bench::compareBlocks (state, blockSize, moduleBlock, plainBlock);
}

// The shipped algorithm's band mixer ("Mixer 3x") fed its three inputs, and the stereo
// volume, each beside the loop that computes its output. With "kept" 1 the sources
// promise to keep their blocks (the mixer reads them in place), with 0 they do not (the
// mixer adds each as it arrives).
void mixer3S (benchmark::State& state)
{
    auto root = makeRoot();
    auto* mixer = static_cast<AMixerS*> (root->addModule (30));
    auto* sink = addSink (*root);
    mixer->getOutPin()->connect (sink->stereo);

    std::array<std::unique_ptr<OutputPinS>, 3> bands;
    for (size_t i = 0; i < bands.size(); ++i)
    {
        bands[i] = std::make_unique<OutputPinS> (nullptr, "Band");
        // With kept 1 the mixer may read in[] in place; in[] is filled once below and never
        // written again.
        bands[i]->setKeepsBlocks (state.range (0) != 0);   // the blocks below never change
        bands[i]->connect (mixer->getInputPin ((int) i));
    }

    Music music;
    // Six consecutive 64-frame blocks of the left channel: band i takes block 2i as its left and
    // 2i+1 as its right.
    std::array<std::array<float, blockSize>, 6> in {};
    for (size_t c = 0; c < 6; ++c)
        std::copy (music.signal.left.begin() + (long) (c * blockSize), music.signal.left.begin() + (long) ((c + 1) * blockSize), in[c].begin());
    float out[2][blockSize];
    const auto plainBlock = [&] {
        // Adds in band order, (band 0 + band 1) + band 2; float addition depends on that order,
        // and the check is bit for bit.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                out[c][i] = in[(size_t) c][(size_t) i] + in[(size_t) (2 + c)][(size_t) i] + in[(size_t) (4 + c)][(size_t) i];
        benchmark::DoNotOptimize (out);
        benchmark::ClobberMemory();
    };
    const auto moduleBlock = [&] {
        for (size_t i = 0; i < 3; ++i)
            bands[i]->push (in[2 * i].data(), in[2 * i + 1].data(), blockSize, 0, false);
    };

    compareStereo (state, *sink, out, moduleBlock, plainBlock, "the plain mix differs");
    for (int i = 0; i < 3; ++i)
        mixer->getInputPin (i)->disconnect();
}

void volumeSt (benchmark::State& state)
{
    auto root = makeRoot();
    auto* volume = static_cast<VolumeSt*> (root->addModule (3));
    auto* sink = addSink (*root);
    volume->getOutPin()->connect (sink->stereo);
    volume->getVolParam()->setValue (4.0f);     // the engine benchmark's setting
    volume->clockTick (blockSize);
    volume->reset();    // the steady state, no ramp
    OutputPinS source (nullptr, "Source");
    source.connect (volume->getInPin());

    Music music;
    // volume->reset() above leaves no ramp, so the plain side multiplies by the settled target
    // gain alone.
    const float gain = volume->getTargetGain();
    float out[2][blockSize];
    const auto plainBlock = [&] {
        // Neither side advances the music, so every iteration of both processes the same first
        // block.
        const float* l = music.nextLeft();
        const float* r = music.nextRight();
        for (int i = 0; i < blockSize; ++i)
            out[0][i] = l[i] * gain;
        for (int i = 0; i < blockSize; ++i)
            out[1][i] = r[i] * gain;
        benchmark::DoNotOptimize (out);
        benchmark::ClobberMemory();
    };
    const auto moduleBlock = [&] { source.push (music.nextLeft(), music.nextRight(), blockSize, 0, false); };

    compareStereo (state, *sink, out, moduleBlock, plainBlock, "the plain volume differs");
    volume->getInPin()->disconnect();
}

} // namespace

BENCHMARK (soundToLightBands)->ArgName ("lanes")->Arg (2)->Arg (4)->Arg (8);
BENCHMARK (crossover);
BENCHMARK (limiter);
BENCHMARK (mixer3S)->ArgName ("kept")->Arg (1)->Arg (0);
BENCHMARK (volumeSt);

BENCHMARK_MAIN();
