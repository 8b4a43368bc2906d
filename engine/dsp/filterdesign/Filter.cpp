#include "engine/dsp/filterdesign/Filter.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velta::Dsp
{

Filter::Filter (int channels, StateForm stateForm, std::initializer_list<int> paramIds)
    : numChannels (std::clamp (channels, 1, maxChannels)),
      form (stateForm)
{
    for (int id : paramIds)
        if (numParams < maxParams)
            ids[(size_t) numParams++] = id;
}

int Filter::getParamId (int index) const
{
    return index >= 0 && index < numParams ? ids[(size_t) index] : -1;
}

int Filter::findParamIndex (int id) const
{
    for (int i = 0; i < numParams; ++i)
        if (ids[(size_t) i] == id)
            return i;
    return -1;
}

double Filter::getParam (int index) const
{
    return index >= 0 && index < numParams ? target[(size_t) index]
                                           : std::numeric_limits<double>::quiet_NaN();
}

double Filter::valueOf (const Params& values, int id) const
{
    const int index = findParamIndex (id);
    return index >= 0 ? values[(size_t) index] : std::numeric_limits<double>::quiet_NaN();
}

void Filter::setParam (int index, double value)
{
    if (index < 0 || index >= numParams || ! std::isfinite (value))
        return;

    Params next = target;
    next[(size_t) index] = value;
    change (next);
}

void Filter::setParamById (int id, double value)
{
    setParam (findParamIndex (id), value);
}

void Filter::setParams (const Params& values)
{
    Params next = target;
    for (int i = 0; i < numParams; ++i)
        if (std::isfinite (values[(size_t) i]))
            next[(size_t) i] = values[(size_t) i];

    if (! hasParams)
        applyAtOnce (next);
    else
        change (next);
}

void Filter::setTransitionLength (int samples)
{
    transitionLength = std::max (0, samples);

    // A crossfade already past the new length ends now: process() counts the rest of a
    // fade as transitionLength - fadePosition, which must not go below zero.
    if (fading && fadePosition >= transitionLength)
        finishFade();
    if (transitionLength == 0 && hasParams && ! (target == running))
        applyAtOnce (target);
}

void Filter::change (const Params& next)
{
    if (hasParams && next == target)
        return;

    bool orderChanged = false;
    for (int i = 0; i < numParams; ++i)
        if (ids[(size_t) i] == idOrder && next[(size_t) i] != target[(size_t) i])
            orderChanged = true;

    if (! hasParams || transitionLength == 0 || orderChanged)
    {
        applyAtOnce (next);
        return;
    }

    // The fade starts with the next block, so that values set together (a band's centre
    // and width) make one transition.
    target = next;
}

void Filter::applyAtOnce (const Params& next)
{
    target = next;
    running = next;
    hasParams = true;
    fading = false;

    Cascade designed;
    if (! design (next, designed))
        return;

    // Sections that drop out lose their state, so that a later order increase starts them
    // from silence; the sections that remain keep theirs.
    for (auto& channel : current.state)
        for (int s = designed.numStages; s < current.cascade.numStages; ++s)
            channel[(size_t) s] = SectionState {};

    current.cascade = designed;
}

void Filter::startFade()
{
    fadeTarget = target;

    Cascade designed;
    if (! design (fadeTarget, designed))
    {
        running = fadeTarget;   // nothing usable to fade to: keep running what we have
        return;
    }

    incoming.cascade = designed;
    warmUp (incoming);

    fadePosition = 0;
    fading = true;
}

void Filter::finishFade()
{
    fading = false;
    current = incoming;
    running = fadeTarget;
}

void Filter::process (int numSamples, float* const* channels)
{
    int done = 0;
    while (done < numSamples)
    {
        // A change set since the last block, or while the last fade ran, fades in now.
        if (! fading && ! (target == running))
            startFade();

        const int count = fading ? std::min ({ numSamples - done, transitionLength - fadePosition, fadeChunk })
                                 : numSamples - done;
        if (transitionLength > 0)
            remember (channels, done, count);

        if (! fading)
        {
            for (int c = 0; c < numChannels; ++c)
                runSections (current.cascade, channels[c] + done, count, current.state[(size_t) c]);
            done += count;
            continue;
        }

        for (int c = 0; c < numChannels; ++c)
        {
            float* out = channels[c] + done;
            std::array<float, fadeChunk> in;
            std::copy (out, out + count, in.begin());

            runSections (current.cascade, out, count, current.state[(size_t) c]);
            runSections (incoming.cascade, in.data(), count, incoming.state[(size_t) c]);

            // Sample k of the fade weighs the incoming filter (k + 1) / length: the last one
            // is all new.
            for (int k = 0; k < count; ++k)
            {
                const double weight = (double) (fadePosition + k + 1) / (double) transitionLength;
                out[k] = (float) (out[k] + (in[(size_t) k] - (double) out[k]) * weight);
            }
        }

        fadePosition += count;
        done += count;
        if (fadePosition >= transitionLength)
            finishFade();
    }
}

void Filter::remember (float* const* channels, int offset, int count)
{
    // Only the last historyLength samples can matter.
    const int skip = std::max (0, count - historyLength);
    int write = historyWrite;
    for (int c = 0; c < numChannels; ++c)
    {
        const float* in = channels[c] + offset + skip;
        write = historyWrite;
        for (int left = count - skip; left > 0;)
        {
            const int n = std::min (left, historyLength - write);
            std::copy (in, in + n, history[(size_t) c].begin() + write);
            in += n;
            left -= n;
            write = (write + n) % historyLength;
        }
    }
    historyWrite = write;
    historyFill = std::min (historyLength, historyFill + count - skip);
}

void Filter::warmUp (Slot& slot) const
{
    const int oldest = (historyWrite - historyFill + historyLength) % historyLength;
    for (int c = 0; c < numChannels; ++c)
    {
        auto& state = slot.state[(size_t) c];
        state.fill (SectionState {});

        std::array<float, fadeChunk> scratch;
        for (int done = 0; done < historyFill;)
        {
            const int read = (oldest + done) % historyLength;
            const int n = std::min ({ fadeChunk, historyFill - done, historyLength - read });
            std::copy_n (history[(size_t) c].begin() + read, n, scratch.begin());
            runSections (slot.cascade, scratch.data(), n, state);
            done += n;
        }
    }
}

void Filter::reset()
{
    for (auto* slot : { &current, &incoming })
        for (auto& channel : slot->state)
            channel.fill (SectionState {});

    // The inputs go too: after a blow-up they may hold what caused it.
    historyFill = 0;
}

void Filter::runSections (const Cascade& cascade, float* samples, int count, ChannelState& channelState) const
{
    // Local copies: the compiler cannot prove the state does not alias the coefficients.
    const Cascade c = cascade;
    ChannelState st = channelState;
    const int numStages = c.numStages;

    if (form == StateForm::directFormI)
    {
        for (int k = 0; k < count; ++k)
        {
            double v = samples[k];
            for (int s = 0; s < numStages; ++s)
            {
                const Biquad& q = c.stages[(size_t) s];
                SectionState& m = st[(size_t) s];   // s1 = x[n-1], s2 = x[n-2], s3 = y[n-1], s4 = y[n-2]
                const double y = q.b0 * v + q.b1 * m.s1 + q.b2 * m.s2 - q.a1 * m.s3 - q.a2 * m.s4 + denormalGuard;
                m.s2 = m.s1;
                m.s1 = v;
                m.s4 = m.s3;
                m.s3 = y;
                v = y;
            }
            samples[k] = (float) v;
        }
    }
    else
    {
        for (int k = 0; k < count; ++k)
        {
            double v = samples[k];
            for (int s = 0; s < numStages; ++s)
            {
                const Biquad& q = c.stages[(size_t) s];
                SectionState& m = st[(size_t) s];   // s1 = w[n-1], s2 = w[n-2]
                const double w = v - q.a1 * m.s1 - q.a2 * m.s2 + denormalGuard;
                v = q.b0 * w + q.b1 * m.s1 + q.b2 * m.s2;
                m.s2 = m.s1;
                m.s1 = w;
            }
            samples[k] = (float) v;
        }
    }

    channelState = st;
}

} // namespace velta::Dsp
