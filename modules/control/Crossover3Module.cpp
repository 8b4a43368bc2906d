/*
 * Runs the three-way crossover. The constructor builds the variant's pins, the three parameters
 * and the nine filter units, then joins the parameter clock. Settings move in three hops:
 * clockTick fills pending atomics and raises dirty, idle turns them into applied values and
 * publishes both corners as one packed word, and pickUpSettings hands a changed pair to the units
 * at the start of a handler call. Each handler cuts its input into chunks of at most maxBlock
 * samples, splits each chunk into three stack buffers and pushes them to the low, mid and high
 * outputs.
 */
#include "modules/control/Crossover3Module.h"

#include "engine/dsp/filterdesign/SectionLanes.h"
#include "engine/model/ParamKinds.h"
#include "engine/model/Pins.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace velta
{

namespace
{
    constexpr int smoothed = 1;                   // parameter flag: joins the root clock's smoothing
    constexpr float unitBuildRate = 44100.0f;     // the units start here; reset sends the real rate

    // Index 0 selects the complementary split and index 1 the steep cascade; clockTick and idle
    // compare the index with steep, counting true as 1.
    const char* const slopeItems[] = { "6dB", "12dB" };
    const char* const outputNames[] = { "Out L", "Out M", "Out H" };

    // Copies bit patterns, not values: first fills the low 32 bits and second the high 32 bits, so
    // pickUpSettings can spot a change by comparing whole words.
    uint64_t packCorners (float first, float second) noexcept
    {
        uint32_t a = 0, b = 0;
        std::memcpy (&a, &first, sizeof (a));
        std::memcpy (&b, &second, sizeof (b));
        return static_cast<uint64_t> (a) | (static_cast<uint64_t> (b) << 32);
    }

    // Inverse of packCorners: which 0 reads the low half and any other value the high half, so
    // unpackCorner (packCorners (x, y), 1) gives y back bit for bit.
    float unpackCorner (uint64_t packed, int which) noexcept
    {
        const auto bits = static_cast<uint32_t> (packed >> (which == 0 ? 0 : 32));
        float value = 0.0f;
        std::memcpy (&value, &bits, sizeof (value));
        return value;
    }

    // A block's channels as the lanes of one value: one channel, or two as a pair.
    struct MonoLanes
    {
        using V = double;
        static V load (const float* const* c, int k) noexcept { return c[0][k]; }
        static void store (V x, float* const* c, int k) noexcept { c[0][k] = static_cast<float> (x); }
    };

    struct StereoLanes
    {
        using V = Dsp::lanes::Pair;
        static V load (const float* const* c, int k) noexcept { return Dsp::lanes::loadPair (c[0] + k, c[1] + k); }
        static void store (V x, float* const* c, int k) noexcept { Dsp::lanes::storePair (x, c[0] + k, c[1] + k); }
    };

    // The complementary split in one pass over one-section direct-form-II units: a = low (x),
    // r = x - a, b = mid (r), c = r - b, each rounded to float as the buffers between the
    // steps did; the mid unit's inputs r go to rest.
    template <typename Channels>
    void splitInOnePass (Dsp::Filter& low, Dsp::Filter& mid, const float* const* in, float* const* a, float* const* b,
                         float* const* c, float* const* rest, int count) noexcept
    {
        using V = typename Channels::V;
        using L = Dsp::lanes::Lanes<V>;
        // Only stage 0 is read, which holds because splitsInOnePass has already required a
        // one-stage cascade; each coefficient is broadcast to every lane.
        const auto section = [] (const Dsp::Filter& f) {
            const Dsp::Biquad& q = f.getCascade().stages[0];
            return Dsp::lanes::Section<V> { L::all (q.b0), L::all (q.b1), L::all (q.b2), L::all (q.a1), L::all (q.a2) };
        };
        const auto memory = [] (const Dsp::Filter& f) {
            const auto& s = f.getState()[0].s;
            return Dsp::lanes::SectionMemory<V> { L::load (s[0]), L::load (s[1]), L::load (s[2]), L::load (s[3]) };
        };
        // Writes the two delay values back after the pass, so the unit's next block, on whichever
        // path, continues from the state this pass reached.
        const auto keep = [] (const Dsp::lanes::SectionMemory<V>& m, Dsp::Filter& f) {
            auto& s = f.getState()[0].s;
            L::store (s[0], m.s1);
            L::store (s[1], m.s2);
        };

        const auto lowQ = section (low), midQ = section (mid);
        auto lowM = memory (low), midM = memory (mid);
        const V guard = L::all (Dsp::Filter::denormalGuard);

        // Worked sample: x = 1.0 and a low output of 0.25 give r = 0.75; a mid output of 0.5 then
        // gives b = 0.5 and c = 0.25, and a + b + c is the input again.
        for (int k = 0; k < count; ++k)
        {
            const V x = Channels::load (in, k);
            const V lowBand = Dsp::lanes::roundToFloat (Dsp::lanes::stepDirectFormII (lowQ, x, lowM, guard));
            const V r = Dsp::lanes::roundToFloat (x - lowBand);
            const V midBand = Dsp::lanes::roundToFloat (Dsp::lanes::stepDirectFormII (midQ, r, midM, guard));
            Channels::store (lowBand, a, k);
            // r is kept because it is the mid unit's input, which mid.recordInputs needs after the
            // loop.
            Channels::store (r, rest, k);
            Channels::store (midBand, b, k);
            Channels::store (r - midBand, c, k);
        }

        keep (lowM, low);
        keep (midM, mid);
    }
} // namespace

// variant 1 gives two channels and any other value one. The applied corners start as NaN, which
// equals nothing, so the first tick marks the module dirty and the first idle applies whatever F1
// and F2 hold.
Crossover3Module::Crossover3Module (int typeId, const std::string& name, double rate, int variant, ADspModule* parentModule)
    : ADspModule (typeId, name, rate, parentModule, 0, 1),
      numChannels (variant == 1 ? 2 : 1),
      appliedF1 (std::numeric_limits<float>::quiet_NaN()),
      appliedF2 (std::numeric_limits<float>::quiet_NaN())
{
    // Only the variant's pins are made; the other set stays null, and the handlers bound here and
    // forwardProbe use only the set matching isStereo.
    if (isStereo())
    {
        stereoIn = new InputPinS (this, "In", StereoInputHandler::bind<&Crossover3Module::handleStereo> (this));
        addInputPinS (stereoIn);
        for (size_t i = 0; i < stereoOuts.size(); ++i)
        {
            stereoOuts[i] = new OutputPinS (this, outputNames[i]);
            addOutputPinS (stereoOuts[i]);
        }
    }
    else
    {
        monoIn = new InputPinM (this, "In", MonoInputHandler::bind<&Crossover3Module::handleMono> (this));
        addInputPinM (monoIn);
        for (size_t i = 0; i < monoOuts.size(); ++i)
        {
            monoOuts[i] = new OutputPinM (this, outputNames[i]);
            addOutputPinM (monoOuts[i]);
        }
    }

    f1 = new FreqParam (this, "F1", 20.0f, 20000.0f, 500.0f, 0, smoothed);
    f2 = new FreqParam (this, "F2", 20.0f, 20000.0f, 2000.0f, 0, smoothed);
    slope = new EnumParam (this, "Slope", slopeItems, 2);
    addParam (f1);
    addParam (f2);
    addParam (slope);
    // Starts on index 0, the complementary split, so a new module agrees with steep and runSteep,
    // which both begin false.
    slope->setValue (slope->indexToValue (0), Notification::valueChanged);

    // Kinds follow the Unit order: low1 and low2 low-pass, split1 and split2 high-pass, mid1 and
    // mid2 low-pass, high1 and high2 high-pass.
    const int kinds[] = { FiltBuilder::kindLowPass, FiltBuilder::kindLowPass, FiltBuilder::kindHighPass, FiltBuilder::kindHighPass,
                          FiltBuilder::kindLowPass, FiltBuilder::kindLowPass, FiltBuilder::kindHighPass, FiltBuilder::kindHighPass };
    for (int u = low1; u <= high2; ++u)
    {
        // Built at the placeholder rate with cornerQ; reset below sends the real rate. No
        // frequency is set here, so corners reach these eight units only through pickUpSettings.
        units[(size_t) u] = FiltBuilder::create (FiltBuilder::familyRbj, kinds[u], 1, unitBuildRate, numChannels);
        units[(size_t) u]->setQ (cornerQ);
    }

    units[lowAllPass] = FiltBuilder::create (FiltBuilder::familyRbj, FiltBuilder::kindAllPass, 1, unitBuildRate, numChannels);
    units[lowAllPass]->setQ (allPassQ);
    units[lowAllPass]->setFrequency (allPassFrequency);

    reset();

    // Joined last, once slope, f1 and f2 exist, because each tick reads all three.
    signal::joinParamClock (*this);

    setHelpId ("Crossover3Module");
    f1->setHelpId ("Crossover3ModuleA");
    f2->setHelpId ("Crossover3ModuleB");
}

Crossover3Module::~Crossover3Module()
{
    // Leaves the clock before any unit is released, so no tick runs on a module being torn down.
    signal::leaveParamClock (*this);

    // Units go in reverse order of creation.
    for (auto u = units.rbegin(); u != units.rend(); ++u)
        u->reset();
}

//==============================================================================
void Crossover3Module::reset()
{
    for (auto& unit : units)
        unit->setSampleRate (static_cast<float> (sampleRate));
}

void Crossover3Module::clockTick (int)
{
    // Pending values are stored every tick, but dirty is raised only on a difference from what
    // idle last applied: F1 moving from 500 to 600 gives 600 != 500 and marks the module.
    const int index = slope->getIndex (true);
    pendingSlope.store (index, std::memory_order_relaxed);
    bool changed = index != (steep.load (std::memory_order_relaxed) ? 1 : 0);

    const float first = f1->getValue (0);
    pendingF1.store (first, std::memory_order_relaxed);
    changed = changed || ! (first == appliedF1.load (std::memory_order_relaxed));

    const float second = f2->getValue (0);
    pendingF2.store (second, std::memory_order_relaxed);
    changed = changed || ! (second == appliedF2.load (std::memory_order_relaxed));

    // The release store pairs with idle's acq_rel exchange, so idle sees the pending values
    // written before it.
    if (changed)
        dirty.store (true, std::memory_order_release);
}

void Crossover3Module::idle()
{
    // Clearing dirty before reading the pending values means a tick landing after the exchange
    // raises dirty again and is taken by the next idle instead of being lost.
    if (! dirty.exchange (false, std::memory_order_acq_rel))
        return;

    const int index = pendingSlope.load (std::memory_order_relaxed);
    if (index != (steep.load (std::memory_order_relaxed) ? 1 : 0))
        steep.store (index != 0, std::memory_order_relaxed);

    const float first = pendingF1.load (std::memory_order_relaxed);
    const float second = pendingF2.load (std::memory_order_relaxed);
    if (first == appliedF1.load (std::memory_order_relaxed) && second == appliedF2.load (std::memory_order_relaxed))
        return;

    // Both applied values are written before the packed word is released; an unchanged pair
    // publishes nothing, so a slope-only change leaves the units' corners alone.
    appliedF2.store (second, std::memory_order_relaxed);
    appliedF1.store (first, std::memory_order_relaxed);
    publishedCorners.store (packCorners (first, second), std::memory_order_release);
}

void Crossover3Module::pickUpSettings()
{
    // Read once per handler call, so every chunk of one call runs the same topology.
    runSteep = steep.load (std::memory_order_relaxed);

    const uint64_t corners = publishedCorners.load (std::memory_order_acquire);
    // Before the first publish both words hold noCorners, so no frequency call happens until idle
    // has applied a pair.
    if (corners == unitCorners)
        return;

    unitCorners = corners;
    const float first = unpackCorner (corners, 0);
    const float second = unpackCorner (corners, 1);

    // Each unit passes a value on only when it differs from its own; the all-pass stays.
    for (int u : { low1, low2, split1, split2 })
        units[(size_t) u]->setFrequency (first);
    // F2 drives the mid and high units; F1 went to the low units and to the split units that feed
    // the upper bands.
    for (int u : { mid1, mid2, high1, high2 })
        units[(size_t) u]->setFrequency (second);
}

//==============================================================================
void Crossover3Module::split (const float* const* in, float* const* a, float* const* b, float* const* c, int count)
{
    // Steep path: a and b start as input copies. a takes two low-passes at F1 and the all-pass; b
    // takes two high-passes at F1 and is copied into c; then b takes two low-passes at F2 and c
    // two high-passes at F2. The copy into c must come after the split units and before the mid
    // units.
    if (runSteep)
    {
        for (int ch = 0; ch < numChannels; ++ch)
        {
            std::copy (in[ch], in[ch] + count, a[ch]);
            std::copy (in[ch], in[ch] + count, b[ch]);
        }

        runUnit (low1, a, count);
        runUnit (low2, a, count);
        runUnit (lowAllPass, a, count);

        runUnit (split1, b, count);
        runUnit (split2, b, count);
        for (int ch = 0; ch < numChannels; ++ch)
            std::copy (b[ch], b[ch] + count, c[ch]);

        runUnit (mid1, b, count);
        runUnit (mid2, b, count);
        runUnit (high1, c, count);
        runUnit (high2, c, count);
        return;
    }

    // Complementary split: what the low band leaves is split again, and the high band is
    // what the mid band leaves, so the three add up to the input. Once both units are
    // steady it runs in one pass (the channels as lanes).
    if (splitsInOnePass())
    {
        // Scratch for the mid unit's input. count never exceeds maxBlock because both handlers cut
        // their blocks to it, and mono uses only the first row.
        float restChannels[2][maxBlock];
        float* rest[] = { restChannels[0], restChannels[1] };
        Dsp::Filter& low = *units[low1]->getDesign();
        Dsp::Filter& mid = *units[mid1]->getDesign();
        if (numChannels == 2)
            splitInOnePass<StereoLanes> (low, mid, in, a, b, c, rest, count);
        else
            splitInOnePass<MonoLanes> (low, mid, in, a, b, c, rest, count);

        // What processing does after the sections: the inputs kept for a transition and
        // the overflow check of each unit, the low one first.
        low.recordInputs (in, count);
        checkFirstOutputs (low1, a);
        mid.recordInputs (rest, count);
        checkFirstOutputs (mid1, b);
        return;
    }

    // Unit-by-unit path, taken while either unit is moving or is not a one-stage direct-form-II
    // design: the same equations as the one pass, a = low (x), b = c = x - a, b = mid (b), c = c -
    // b.
    for (int ch = 0; ch < numChannels; ++ch)
        std::copy (in[ch], in[ch] + count, a[ch]);
    runUnit (low1, a, count);
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < count; ++i)
            c[ch][i] = b[ch][i] = in[ch][i] - a[ch][i];

    runUnit (mid1, b, count);
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < count; ++i)
            c[ch][i] -= b[ch][i];
}

bool Crossover3Module::splitsInOnePass() const
{
    for (Unit u : { low1, mid1 })
    {
        const Dsp::Filter* design = units[u]->getDesign();
        // Any of these keeps the slower path: no design yet, a unit not steady, a channel count
        // other than the module's, another state form, or more than one stage.
        if (design == nullptr || ! design->isSteady() || design->getNumChannels() != numChannels
            || design->getStateForm() != Dsp::StateForm::directFormII || design->getCascade().numStages != 1)
            return false;
    }
    return true;
}

void Crossover3Module::checkFirstOutputs (Unit unit, float* const* channels)
{
    // Sample 0 of the first and the last channel; in mono both entries are channel 0.
    const float first[] = { channels[0][0], channels[numChannels - 1][0] };
    units[unit]->checkFirstOutputs (first);
}

int Crossover3Module::forwardProbe (int latency, bool silent)
{
    // -1 (nothing forwarded) stays only when every output answers so.
    int result = -1;
    for (size_t i = 0; i < 3; ++i)
        result = signal::smallerLatency (result, isStereo() ? stereoOuts[i]->push (nullptr, nullptr, 0, latency, silent)
                                                            : monoOuts[i]->push (nullptr, 0, latency, silent));
    return result;
}

int Crossover3Module::handleStereo (const float* left, const float* right, int numSamples, int latency, bool silent)
{
    if (numSamples <= 0)
        return forwardProbe (latency, silent);

    pickUpSettings();

    float aL[maxBlock], aR[maxBlock], bL[maxBlock], bR[maxBlock], cL[maxBlock], cR[maxBlock];
    float* a[] = { aL, aR };
    float* b[] = { bL, bR };
    float* c[] = { cL, cR };

    // Chunks of at most maxBlock: with numSamples = maxBlock + 10, the first pass splits maxBlock
    // samples and the second the last 10, and each chunk is pushed before the next is split.
    for (int done = 0; done < numSamples; done += maxBlock)
    {
        const int count = std::min (maxBlock, numSamples - done);
        const float* in[] = { left + done, right + done };
        split (in, a, b, c, count);

        stereoOuts[0]->push (aL, aR, count, latency, silent);
        stereoOuts[1]->push (bL, bR, count, latency, silent);
        stereoOuts[2]->push (cL, cR, count, latency, silent);
    }
    return latency;
}

int Crossover3Module::handleMono (const float* samples, int numSamples, int latency, bool silent)
{
    if (numSamples <= 0)
        return forwardProbe (latency, silent);

    pickUpSettings();

    float aM[maxBlock], bM[maxBlock], cM[maxBlock];
    float* a[] = { aM };
    float* b[] = { bM };
    float* c[] = { cM };

    for (int done = 0; done < numSamples; done += maxBlock)
    {
        const int count = std::min (maxBlock, numSamples - done);
        const float* in[] = { samples + done };
        split (in, a, b, c, count);

        monoOuts[0]->push (aM, count, latency, silent);
        monoOuts[1]->push (bM, count, latency, silent);
        monoOuts[2]->push (cM, count, latency, silent);
    }
    return 0;
}

} // namespace velta
