/*
 * Runs one biquad band of an equaliser on each channel, in direct form I, with that channel's own
 * saved history. Clock ticks read frequency, gain and Q, and recompute the five normalised
 * coefficients only when one of them differs from its last value. The kind, fixed at construction,
 * chooses the peak or the shared shelf formulas and decides whether a Q parameter exists. The
 * constructor ticks and resets before joining the parameter clock, so coefficients and state are
 * ready for the first block.
 */
#include "modules/signal/EqFilter.h"

#include "engine/graph/CompoundModule.h"
#include "engine/graph/DspModuleFactory.h"
#include "engine/model/ParamKinds.h"

#include <algorithm>
#include <cmath>

namespace velta
{

namespace
{
    constexpr int smoothed = 1;             // parameter flag: joins the root clock's smoothing
    constexpr double twoPi = 6.283185307179586;
    constexpr float denormalGuard = 1.0e-20f;

    const char* moduleHelpId (int kind)
    {
        switch (kind)
        {
            case EqFilter::kindLowShelf:  return "EqFilter1";
            case EqFilter::kindHighShelf: return "EqFilter2";
            default:                      return "EqFilter3";
        }
    }

    // The rows give the stereo flag and the kind.
    ADspModule* createEqFilter (const ModuleTypeInfo& info, CompoundModule* parent, unsigned sampleRate)
    {
        // The factory row's variant becomes the filter kind, and its stereo flag decides the
        // channel count.
        return new EqFilter (info.typeId, info.defaultName, static_cast<double> (sampleRate), info.stereo, info.variant, parent);
    }
} // namespace

EqFilter::EqFilter (int typeId, const std::string& name, double rate, int stereo, int filterKind, ADspModule* parentModule)
    : FilterStage (typeId, name, rate, stereo == 1, parentModule, 0, 1),
      kind (filterKind)
{
    addPins();

    freq = new FreqParam (this, "Freq", 20.0f, 20000.0f, 1000.0f, 0, smoothed);
    addParam (freq);
    gain = new VolParam (this, "Gain", -24.0f, 24.0f, 0.0f, 0, smoothed);
    addParam (gain);
    if (kind == kindPeak)
    {
        q = new ADspParam (this, "Q", 0.1f, 50.0f, 1.0f, 0, smoothed);
        addParam (q);
        q->setMin (0.1f);
        q->setMax (10.0f);
    }

    setHelpId (moduleHelpId (kind));
    freq->setHelpId ("EqFilterA");
    gain->setHelpId ("EqFilterB");
    if (q != nullptr)
        q->setHelpId ("EqFilterC");

    // lastFrequency starts at 0, below the Freq range, so this tick always counts as a change and
    // fills the coefficients. Reset then clears the history.
    clockTick (0);
    reset();

    signal::joinParamClock (*this);
}

EqFilter::~EqFilter()
{
    signal::leaveParamClock (*this);
}

void EqFilter::reset()
{
    states = {};
    computeCoefficients();
}

void EqFilter::clockTick (int)
{
    // A NaN never compares equal and counts as a change.
    bool changed = false;
    // Records a value that differs from its last one and marks the coefficients stale, so one
    // recomputation covers any number of changed parameters.
    auto take = [&changed] (float value, float& last) {
        if (! (value == last))
        {
            last = value;
            changed = true;
        }
    };

    take (freq->getValue (0), lastFrequency);
    take (gain->getValue (0), lastGain);
    if (q != nullptr)
        take (q->getValue (0), lastQ);

    if (changed)
        computeCoefficients();
}

void EqFilter::computeCoefficients()
{
    const double fs = getSampleRateDouble();
    // Caps the centre below Nyquist. At 32000 Hz the cap is 15680 Hz, so a Freq of 20000 is
    // designed at 15680; at 96000 Hz the cap lies above the parameter's range.
    const float f = std::min (lastFrequency, maxCentreShare * static_cast<float> (fs));

    const auto w0 = static_cast<float> (twoPi * static_cast<double> (f) / fs);
    const float c = std::cos (w0);
    const float s = std::sin (w0);
    // The decibels are divided by 40, which gives the square root of the linear gain: +6 dB gives
    // about 1.41. At 0 dB, a = 1 makes both kinds' numerator equal their denominator, a
    // pass-through.
    const auto a = static_cast<float> (std::pow (10.0, static_cast<double> (lastGain) / 40.0));

    Coefficients k;
    if (kind == kindPeak)
    {
        const float alpha = s / (2.0f * lastQ);
        const float a0 = 1.0f + alpha / a;
        k.b0 = (1.0f + alpha * a) / a0;
        k.a1 = -2.0f * c / a0;
        k.b1 = k.a1;
        k.b2 = (1.0f - alpha * a) / a0;
        k.a2 = (1.0f - alpha / a) / a0;
    }
    else
    {
        // Shelf slope 1: the cookbook's 2 sqrt(A) alpha is sqrt (2 A) sin w0.
        const float beta = std::sqrt (a * a + 1.0f - (a - 1.0f) * (a - 1.0f)) * s;
        // +1 gives the low shelf and -1 the high shelf. Flipping the cosine terms lets both
        // shelves share one set of expressions, and dividing by a0 leaves an implied leading 1
        // that is not stored.
        const float sign = kind == kindLowShelf ? 1.0f : -1.0f;
        const float a0 = (a + 1.0f) + sign * (a - 1.0f) * c + beta;
        k.b0 = a * ((a + 1.0f) - sign * (a - 1.0f) * c + beta) / a0;
        k.b1 = sign * 2.0f * a * ((a - 1.0f) - sign * (a + 1.0f) * c) / a0;
        k.b2 = a * ((a + 1.0f) - sign * (a - 1.0f) * c - beta) / a0;
        k.a1 = -sign * 2.0f * ((a - 1.0f) + sign * (a + 1.0f) * c) / a0;
        k.a2 = ((a + 1.0f) + sign * (a - 1.0f) * c - beta) / a0;
    }
    coefficients = k;
}

void EqFilter::processBlock (float* const* channels, int numSamples)
{
    const Coefficients k = coefficients;

    for (int ch = 0; ch < getNumChannels(); ++ch)
    {
        State s = states[static_cast<size_t> (ch)];
        float* samples = channels[ch];

        for (int i = 0; i < numSamples; ++i)
        {
            const float x = samples[i];
            const float y = k.b0 * x + k.b1 * s.x1 + k.b2 * s.x2 - k.a1 * s.y1 - k.a2 * s.y2 + denormalGuard;
            // Shifts the history: the current input and output become x1 and y1, and the old x1
            // and y1 become x2 and y2.
            s = { x, s.x1, y, s.y1 };
            samples[i] = y;
        }

        // A state that is no longer finite would stay so: it starts again from rest.
        if (! (std::isfinite (s.x1) && std::isfinite (s.x2) && std::isfinite (s.y1) && std::isfinite (s.y2)))
        {
            s = {};
            std::fill (samples, samples + numSamples, 0.0f);
        }

        // Written back, so the next block continues from where this one stopped.
        states[static_cast<size_t> (ch)] = s;
    }
}

void registerEqFilterModules (DspModuleFactory& factory)
{
    factory.registerClass ("EqFilter", &createEqFilter);
}

} // namespace velta
