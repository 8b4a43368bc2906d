/*
 * Four small modules that follow one pattern: each constructor creates its parameters and pins and
 * then calls signal::joinParamClock, and its destructor leaves the clock again. Each clockTick
 * copies parameter values into plain members, which the audio-thread handlers then read.
 * NoiseGenerator maps a run of states drawn from sharedNoise into its Min/Max range. SampleAndHold
 * counts samples against a hold length aligned to the global sample count. Chaos watches a trigger
 * with hysteresis and randomises its parent's chaos-enabled parameters, and BitCrusher rounds
 * samples through the FilterStage frame.
 */
#include "modules/signal/Generators.h"

#include "engine/model/GlobalClock.h"
#include "engine/model/Pins.h"
#include "modules/signal/ModuleCreator.h"
#include "modules/signal/SignalSupport.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velta
{

namespace
{
    constexpr int smoothed = 1;     // parameter flag: joins the root clock's smoothing
    // These are the hard limits given to Min and Max; setRange then sets -1..1 on each.
    constexpr float widest = 1000000.0f;
    // Scales a 32-bit state into [0, 1); the largest state, 2^32 - 1, gives just under 1.
    constexpr double twoToMinus32 = 1.0 / 4294967296.0;

    // A count of samples from a time: truncated, saturated, and at least 1 (a hold
    // shorter than a sample holds for one).
    uint32_t toHoldLength (double samples) noexcept
    {
        // The test is written negated so that NaN also lands here; for example, 0.4 samples gives
        // 1.
        if (! (samples >= 1.0))
            return 1;
        // At or above the uint32_t maximum the count saturates. Below it the value truncates, so
        // 2500.7 gives 2500.
        if (samples >= static_cast<double> (std::numeric_limits<uint32_t>::max()))
            return std::numeric_limits<uint32_t>::max();
        return static_cast<uint32_t> (samples);
    }

    // The same without the lower limit, for the phase offset.
    uint32_t toOffset (double samples) noexcept
    {
        // Below one sample, including 0 and NaN, the offset is 0 rather than 1.
        return samples >= 1.0 ? toHoldLength (samples) : 0;
    }
} // namespace

//==============================================================================
void SharedNoise::draw (uint32_t* states, int numDraws) noexcept
{
    // The whole run is computed from the observed state, and its end is published with one
    // compare-exchange. If another thread moved the state in between, compare_exchange_weak
    // reloads old and the run is recomputed, so two runs never overlap. A spurious failure of the
    // weak form only repeats the loop.
    uint32_t old = state.load (std::memory_order_relaxed);
    for (;;)
    {
        uint32_t s = old;
        for (int i = 0; i < numDraws; ++i)
        {
            s = next (s);
            states[i] = s;
        }
        if (state.compare_exchange_weak (old, s, std::memory_order_relaxed))
            return;
    }
}

//==============================================================================
NoiseGenerator::NoiseGenerator (int typeId, const std::string& name, double rate, ADspModule* parentModule)
    : ADspModule (typeId, name, rate, parentModule, 0, 1)
{
    setClassName ("NoiseGenerator");
    setHelpId ("NoiseGenerator");

    // Min defaults to -0.5 and Max to 0.5.
    minParam = new ADspParam (this, "Min", -widest, widest, -0.5f, 0, smoothed);
    minParam->setRange (-1.0f, 1.0f);
    addParam (minParam);
    maxParam = new ADspParam (this, "Max", -widest, widest, 0.5f, 0, smoothed);
    maxParam->setRange (-1.0f, 1.0f);
    addParam (maxParam);
    outPin = new OutputPinM (this, "Out");
    addOutputPinM (outPin);

    minParam->setHelpId ("NoiseGeneratorA");
    maxParam->setHelpId ("NoiseGeneratorB");

    signal::joinParamClock (*this);
}

NoiseGenerator::~NoiseGenerator()
{
    signal::leaveParamClock (*this);
}

float NoiseGenerator::sampleOf (uint32_t state, float min, float max) noexcept
{
    const double low = min;
    // The mapping is computed in double. For example, Min -0.5, Max 0.5 and state 2^31 give -0.5 +
    // 1.0 × 0.5 = 0.
    const auto value = static_cast<float> (low + (static_cast<double> (max) - low) * (state * twoToMinus32));

    // The largest states come within half a float step of Max and would round up to it.
    return max > min && value >= max ? std::nextafter (max, min) : value;
}

void NoiseGenerator::process (int numSamples)
{
    // A call with no usable samples pushes nothing.
    const int n = signal::usableLength (numSamples);
    if (n == 0)
        return;

    uint32_t states[signal::maxBlockSize];
    // The n states are taken in one draw, so a block's samples form one unbroken run of the shared
    // sequence.
    sharedNoise.draw (states, n);

    // Min and Max are read once, at index 0, and hold for the whole block.
    const float min = minParam->getValue (0);
    const float max = maxParam->getValue (0);
    float block[signal::maxBlockSize];
    for (int i = 0; i < n; ++i)
        block[i] = sampleOf (states[i], min, max);

    // The block is pushed with latency 0 and is never marked silent.
    outPin->push (block, n, 0, false);
}

//==============================================================================
SampleAndHold::SampleAndHold (int typeId, const std::string& name, double rate, ADspModule* parentModule)
    : ADspModule (typeId, name, rate, parentModule, 0, 1)
{
    setClassName ("SampleAndHold");
    setHelpId ("SampleAndHold");

    // Hold time is in ms, from 0.01 to 10000, default 1. Until the first tick, holdLength keeps
    // its initial 1000 samples.
    holdTimeParam = new TimeParam (this, "Hold Time", 0.01f, 10000.0f, 1.0f, 0, smoothed);
    addParam (holdTimeParam);
    phaseParam = new PercentParam (this, "Phase", 0.0f, 1.0f, 0.0f);
    addParam (phaseParam);
    inPin = new InputPinM (this, "In", MonoInputHandler::bind<&SampleAndHold::input> (this));
    addInputPinM (inPin);
    outPin = new OutputPinM (this, "Out");
    addOutputPinM (outPin);

    holdTimeParam->setHelpId ("SampleAndHoldA");
    phaseParam->setHelpId ("SampleAndHoldB");

    signal::joinParamClock (*this);
    // This locks with the initial length and a zero offset; the first clockTick takes the
    // parameters.
    lockToClock();
}

SampleAndHold::~SampleAndHold()
{
    signal::leaveParamClock (*this);
}

void SampleAndHold::clockTick (int)
{
    // The offset is a share of the length in use before this tick.
    phaseOffset = toOffset (static_cast<double> (phaseParam->getValue (0)) * holdLength);

    // In milliseconds over 1000, so that whole sample counts come out whole.
    holdLength = toHoldLength (static_cast<double> (holdTimeParam->getValue (0)) * getSampleRateDouble() / 1000.0);

    // The count is relocked on every tick, so a new length or offset takes effect at once and
    // stays on the clock. For example, 10 ms at 48 kHz gives 480 samples, and Phase 0.25 on that
    // length gives an offset of 120 on the next tick.
    lockToClock();
}

void SampleAndHold::reset()
{
    counter = 0;
    // The count is recomputed from the global sample count, so after a reset the module keeps the
    // same phase as every module with that length and offset.
    lockToClock();
}

void SampleAndHold::lockToClock() noexcept
{
    // Whole numbers throughout: a count of samples held in a float would drift from the
    // multiples after a few minutes of song.
    const int64_t length = holdLength;
    // holdLength is at least 1, so the modulo is defined. C++ % keeps the sign of the dividend.
    // With length 480 and offset 120, a clock of 1000 gives (880 % 480) = 400 and a counter of
    // 520. A clock of 50 gives -70, which becomes 410 and a counter of 530.
    const int64_t sinceInstant = (static_cast<int64_t> (GlobalClock::instance().getSampleCount()) - phaseOffset) % length;
    counter = static_cast<uint32_t> (phaseOffset + (sinceInstant < 0 ? sinceInstant + length : sinceInstant));
}

int SampleAndHold::input (const float* samples, int numSamples, int latency, bool silent)
{
    const int n = signal::usableLength (numSamples);
    if (n == 0)
        return outPin->push (nullptr, 0, latency, silent);

    // The counter runs from phaseOffset up to instant. The sum is widened to 64 bits, so length
    // plus offset cannot wrap.
    const uint64_t instant = static_cast<uint64_t> (holdLength) + phaseOffset;
    float block[signal::maxBlockSize];
    for (int i = 0; i < n; ++i)
    {
        // The sample that brings the counter to instant is the one taken, and counting then
        // restarts at the offset. With a length of 1, every sample is taken.
        if (++counter >= instant)
        {
            counter = phaseOffset;
            held = samples[i];
        }
        block[i] = held;
    }
    return outPin->push (block, n, latency, silent);
}

//==============================================================================
Chaos::Chaos (int typeId, const std::string& name, double rate, ADspModule* parentModule)
    : ADspModule (typeId, name, rate, parentModule, 0, 1)
{
    setClassName ("Chaos");
    setHelpId ("Chaos");

    trigPin = new InputPinM (this, "Trig", MonoInputHandler::bind<&Chaos::trigger> (this));
    addInputPinM (trigPin);
    amountParam = new PercentParam (this, "Amount", 0.0f, 1.0f, 1.0f);
    addParam (amountParam);
    // TrigLvl ranges from 0 to 1, default 0.5.
    levelParam = new ADspParam (this, "TrigLvl", 0.0f, 1.0f, 0.5f, 0, smoothed);
    addParam (levelParam);

    amountParam->setHelpId ("ChaosA");
    levelParam->setHelpId ("ChaosB");
    trigPin->setHelpId ("ChaosC");

    signal::joinParamClock (*this);
}

Chaos::~Chaos()
{
    signal::leaveParamClock (*this);
}

void Chaos::clockTick (int)
{
    // randomise uses the Amount taken on the last tick.
    amount = amountParam->getValue (0);
}

void Chaos::reset()
{
    // Setting fired makes a trigger that is already high wait until it has fallen to the level.
    fired = true;
}

int Chaos::trigger (const float* samples, int numSamples, int latency, bool)
{
    // A zero-length call is a probe, and its latency is returned as given.
    if (numSamples <= 0)
        return latency;

    if (! fired)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            // The level is read per sample, so a modulated level is compared sample by sample. The
            // first sample strictly above it fires and ends the scan, so one block fires at most
            // once, and re-arming waits for a later block.
            if (samples[i] > levelParam->getValue (i))
            {
                fired = true;
                randomise();
                break;
            }
        }
    }
    else
    {
        for (int i = 0; i < numSamples; ++i)
        {
            // A sample at or below the level re-arms; equality counts as fallen.
            if (levelParam->getValue (i) >= samples[i])
            {
                fired = false;
                break;
            }
        }
    }
    // Block calls return 0; the module has no output pin to forward to.
    return 0;
}

void Chaos::randomise()
{
    // Only a parent's parameters are touched; without a parent nothing happens.
    auto* compound = getParent();
    if (compound == nullptr)
        return;

    const double a = amount;
    for (ADspParam* param : compound->getParams())
    {
        if (param == nullptr || ! param->isChaos())
            continue;

        const double min = param->getMin();
        const double max = param->getMax();
        const int curve = param->getCurve();

        // Where the value stands, in the domain of the curve.
        double v = (static_cast<double> (param->getBaseValue()) - min) / (max - min);
        // Curve 1 takes the cube root and curve 2 the cube; the draw below applies the inverse to
        // return to the value's domain.
        if (curve == 1)
            v = std::cbrt (v);
        else if (curve == 2)
            v = v * v * v;

        // A window of the amount around it, moved inside 0..1.
        double low = v - a / 2.0;
        double high = v + a / 2.0;
        // The window is moved into 0..1 and keeps its width a. For example, with range 0..10,
        // value 9 and amount 0.4, v is 0.9 and the window 0.7..1.1 becomes 0.6..1.0, so the result
        // lies between 6 and 10. With amount 1 the window is always 0..1.
        if (low < 0.0)
        {
            high -= low;
            low = 0.0;
        }
        if (high > 1.0)
            low -= high - 1.0;

        // random.next() over PseudoRandom::maxValue scales the draw to the window's width,
        // measured from its low edge.
        double t = low + a * random.next() / PseudoRandom::maxValue;
        if (curve == 1)
            t = t * t * t;
        else if (curve == 2)
            t = std::cbrt (t);

        param->setValue (static_cast<float> (min + (max - min) * t), Notification::valueChanged);
    }
}

//==============================================================================
BitCrusher::BitCrusher (int typeId, const std::string& name, double rate, int variant, ADspModule* parentModule)
    : FilterStage (typeId, name, rate, variant == 1, parentModule, 0, 1)
{
    setClassName ("BitCrusher");
    setHelpId ("BitCrusher");

    // Pins are added before Bits, which fixes their place in the module's lists.
    addPins();
    bitsParam = new IntegerParam (this, "Bits", 1.0f, 16.0f, 8.0f, 0, smoothed);
    addParam (bitsParam);
    bitsParam->setHelpId ("BitCrusherA");

    // Bits is taken now, so scale and reciprocal match it before the first tick.
    takeBits();
    signal::joinParamClock (*this);
}

BitCrusher::~BitCrusher()
{
    signal::leaveParamClock (*this);
}

void BitCrusher::clockTick (int)
{
    takeBits();
}

void BitCrusher::takeBits()
{
    // Bits is clamped again to 1..16 and scale is 2^(bits - 1); 8 bits give 128 and a reciprocal
    // of 1/128.
    bits = std::clamp (truncToInt (bitsParam->getValue (0)), 1, 16);
    scale = std::ldexp (1.0f, bits - 1);
    reciprocal = 1.0f / scale;
}

float BitCrusher::crush (float x, float scale, float reciprocal) noexcept
{
    // Rounding in float, never through an int: a sample of any size keeps its size.
    // q is whole, so halving it is exact and q is odd where its half is not whole.
    const float y = x * scale * 2.0f;
    // The code works on twice the scaled value: truncating it and bumping an odd result away from
    // zero rounds x × scale to the nearest whole number, with halves going away from zero. At 8
    // bits, x = 0.3 gives y 76.8 and q 76, which is even, so the result is 38/128. If x × 128 is
    // 38.6, y is 77.2 and q is 77, which is odd, so q becomes 78 and the result is 39/128.
    float q = std::trunc (y);
    if (std::trunc (q * 0.5f) * 2.0f != q)
        q += x >= 0.0f ? 1.0f : -1.0f;
    return q * reciprocal * 0.5f;
}

void BitCrusher::processBlock (float* const* channels, int numSamples)
{
    // Scale and reciprocal are copied once per block.
    const float s = scale;
    const float r = reciprocal;
    for (int c = 0; c < getNumChannels(); ++c)
    {
        float* samples = channels[c];
        for (int i = 0; i < numSamples; ++i)
            samples[i] = crush (samples[i], s, r);
    }
}

//==============================================================================
void registerGeneratorModules (DspModuleFactory& factory)
{
    factory.registerClass ("NoiseGenerator", &signal::createModule<NoiseGenerator>);
    factory.registerClass ("SampleAndHold", &signal::createModule<SampleAndHold>);
    factory.registerClass ("Chaos", &signal::createModule<Chaos>);
    // Only BitCrusher goes through createVariantModule, which matches the extra variant argument
    // of its constructor.
    factory.registerClass ("BitCrusher", &signal::createVariantModule<BitCrusher>);
}

} // namespace velta
