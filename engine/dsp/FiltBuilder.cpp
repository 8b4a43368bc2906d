/*
 * Turns family and kind codes into one design of the filter kit and drives it. The constructor
 * checks the pair with getMaxOrder, builds either an RBJ biquad or a prototype design, and hands
 * it a packed list of starting parameters. The setters forward only changed values through
 * setParamById and keep the last values in the unit, while setParam goes around that memory.
 * Processing runs the design in place and then checks each channel's first output. The split calls
 * copy the input first, so that the difference ends up in a second buffer.
 */
#include "engine/dsp/FiltBuilder.h"

#include <algorithm>
#include <cmath>

namespace velta
{

namespace
{
    constexpr double startFrequency = 4000.0;   // Hz, every design
    constexpr double startBandwidth = 1000.0;   // Hz, band-pass and band-stop
    constexpr double startRipple = 0.1;         // dB, Chebyshev I
    constexpr double startQ = 0.5;              // RBJ

    // Called only after getMaxOrder has accepted the pair. Kind 0 and any unmapped code both come
    // out as low-pass.
    Dsp::Kind kindFromCode (int kind)
    {
        switch (kind)
        {
            case FiltBuilder::kindHighPass: return Dsp::Kind::highPass;
            case FiltBuilder::kindBandPass: return Dsp::Kind::bandPass;
            case FiltBuilder::kindBandStop: return Dsp::Kind::bandStop;
            case FiltBuilder::kindAllPass:  return Dsp::Kind::allPass;
            default:                        return Dsp::Kind::lowPass;
        }
    }

    Dsp::Family familyFromCode (int family)
    {
        switch (family)
        {
            case FiltBuilder::familyBessel:      return Dsp::Family::bessel;
            case FiltBuilder::familyButterworth: return Dsp::Family::butterworth;
            default:                             return Dsp::Family::chebyshevI;
        }
    }

    bool isBandKind (int kind)
    {
        return kind == FiltBuilder::kindBandPass || kind == FiltBuilder::kindBandStop;
    }
} // namespace

int FiltBuilder::getMaxOrder (int family, int kind)
{
    switch (family)
    {
        case familyBessel:
        case familyChebyshevI:
            return kind >= kindLowPass && kind <= kindBandStop ? 2 : 0;

        case familyButterworth:
            if (kind == kindLowPass)
                return 4;
            return kind >= kindHighPass && kind <= kindBandStop ? 1 : 0;

        case familyRbj:
            // A fixed second-order section: the order argument does not count.
            return kind == kindLowPass || kind == kindHighPass || kind == kindAllPass ? 2 : 0;

        default:
            return 0;
    }
}

FiltBuilder::FiltBuilder (float sampleRate, int order, int family, int kind, int numChannels)
{
    maxOrder = getMaxOrder (family, kind);
    // Leaving early keeps design null and channelCount 0, so every setter and every process call
    // does nothing.
    if (maxOrder == 0 || numChannels < 1 || numChannels > Dsp::Filter::maxChannels)
        return;

    Dsp::Params params {};
    bool smoothed = true;

    if (family == familyRbj)
    {
        design = std::make_unique<Dsp::RbjBiquad> (kindFromCode (kind), numChannels);
        // RBJ takes rate, frequency and Q; no order enters.
        params = { (double) sampleRate, startFrequency, startQ };
    }
    else
    {
        design = std::make_unique<Dsp::PrototypeDesign> (familyFromCode (family), kindFromCode (kind), maxOrder, numChannels);

        int n = 0;
        params[(size_t) n++] = (double) sampleRate;
        // Order is held to 1..maxOrder, so order 6 on a Butterworth low-pass becomes 4 and order 0
        // becomes 1.
        params[(size_t) n++] = (double) std::clamp (order, 1, maxOrder);
        params[(size_t) n++] = startFrequency;
        if (isBandKind (kind))
            params[(size_t) n++] = startBandwidth;
        if (family == familyChebyshevI)
            params[(size_t) n++] = startRipple;

        // The Chebyshev I low- and high-pass take every change at once.
        smoothed = ! (family == familyChebyshevI && (kind == kindLowPass || kind == kindHighPass));
    }

    if (smoothed)
        design->setTransitionLength (transitionSamples);

    design->setParams (params);
    // Taken from the design rather than the argument, so the per-channel loops match what the
    // design processes.
    channelCount = design->getNumChannels();
}

FiltBuilder::~FiltBuilder() = default;

std::unique_ptr<FiltBuilder> FiltBuilder::create (int family, int kind, int order, float sampleRate, int numChannels)
{
    return std::make_unique<FiltBuilder> (sampleRate, order, family, kind, numChannels);
}

std::unique_ptr<FiltBuilder>& FiltBuilder::create (std::unique_ptr<FiltBuilder>& holder, int family, int kind,
                                                   int order, float sampleRate, int numChannels)
{
    holder = create (family, kind, order, sampleRate, numChannels);
    return holder;
}

//==============================================================================
void FiltBuilder::setSampleRate (float rate)
{
    // The last-sent fields start as NaN, so a first call passes even when it equals the
    // constructor's starting values.
    if (design == nullptr || ! std::isfinite (rate) || ! differs (rate, lastSampleRate))
        return;

    design->setParamById (Dsp::idSampleRate, rate);
    lastSampleRate = rate;
}

void FiltBuilder::setFrequency (float hz)
{
    if (design == nullptr || ! std::isfinite (hz) || ! differs (hz, lowEdge))
        return;

    design->setParamById (Dsp::idFrequency, hz);
    // Both edges become hz. A later setBand (hz, hz) is therefore skipped, and a later
    // setFrequency compares against the band's low edge.
    lowEdge = hz;
    highEdge = hz;
}

void FiltBuilder::setQ (float q)
{
    // lastQ starts at 0, so a first setQ (0) is dropped while any other first value passes.
    if (design == nullptr || ! std::isfinite (q) || ! differs (q, lastQ))
        return;

    design->setParamById (Dsp::idQ, q);
    lastQ = q;
}

void FiltBuilder::setOrder (int order)
{
    if (design != nullptr)
        design->setParamById (Dsp::idOrder, (double) std::clamp (order, 1, maxOrder));
}

void FiltBuilder::setRipple (float negativeDb)
{
    // NaN fails the comparison and is ignored with the non-negative values.
    if (design == nullptr || ! (negativeDb < 0.0f) || ! std::isfinite (negativeDb) || ! differs (negativeDb, lastRipple))
        return;

    // The kit takes the ripple as a positive dB figure, so -0.5 becomes 0.5 dB.
    design->setParamById (Dsp::idRippleDb, -negativeDb);
    lastRipple = negativeDb;
}

void FiltBuilder::setBand (float low, float high)
{
    if (design == nullptr || ! std::isfinite (low) || ! std::isfinite (high))
        return;
    if (low == lowEdge && high == highEdge)
        return;

    // Arithmetic centre and full width: a band of 200..1000 Hz sends 600 Hz and 800 Hz.
    design->setParamById (Dsp::idFrequency, (high - low) * 0.5f + low);
    design->setParamById (Dsp::idBandwidthHz, high - low);     // only designs that have a width
    lowEdge = low;
    highEdge = high;
}

void FiltBuilder::setParam (int paramId, double value)
{
    // The setters' memory is not updated here. After setParam, a setter called with its previous
    // value is skipped even though the design now holds something else.
    if (design != nullptr)
        design->setParamById (paramId, value);
}

//==============================================================================
void FiltBuilder::processMono (float* samples, int numSamples)
{
    if (getNumChannels() != 1)
        return;

    // The design takes an array of channel pointers, so a one-entry array serves a single buffer.
    float* channels[] = { samples };
    process (channels, numSamples);
}

void FiltBuilder::processStereo (float* left, float* right, int numSamples)
{
    if (getNumChannels() != 2)
        return;

    float* channels[] = { left, right };
    process (channels, numSamples);
}

void FiltBuilder::process (float* const* channels, int numSamples)
{
    if (design == nullptr || numSamples <= 0)
        return;

    design->process (numSamples, channels);

    // Sized for the most channels a design allows, so nothing is allocated. The numSamples check
    // above guarantees that element 0 exists.
    float firstSamples[Dsp::Filter::maxChannels];
    for (int c = 0; c < channelCount; ++c)
        firstSamples[c] = channels[c][0];
    checkFirstOutputs (firstSamples);
}

void FiltBuilder::splitMono (float* source, float* rest, int numSamples)
{
    if (getNumChannels() != 1 || numSamples <= 0)
        return;

    // Processing is in place, so the input is copied out first. rest then becomes input minus
    // filtered: 1.0 in and 0.8 out leaves 0.2.
    std::copy (source, source + numSamples, rest);
    processMono (source, numSamples);
    for (int i = 0; i < numSamples; ++i)
        rest[i] -= source[i];
}

void FiltBuilder::splitStereo (float* sourceLeft, float* sourceRight, float* restLeft, float* restRight, int numSamples)
{
    if (getNumChannels() != 2 || numSamples <= 0)
        return;

    std::copy (sourceLeft, sourceLeft + numSamples, restLeft);
    std::copy (sourceRight, sourceRight + numSamples, restRight);
    processStereo (sourceLeft, sourceRight, numSamples);
    for (int i = 0; i < numSamples; ++i)
    {
        restLeft[i] -= sourceLeft[i];
        restRight[i] -= sourceRight[i];
    }
}

void FiltBuilder::blowUp()
{
    overflowFlag = true;
    // Reached only from checkFirstOutputs. Its loop runs only when channelCount is above 0, and
    // the constructor sets that only after making a design.
    design->reset();
}

void FiltBuilder::reset()
{
    if (design != nullptr)
        design->reset();
}

} // namespace velta
