/*
 * Runs a cascade of sections in place over one or two channels and changes it without clicks.
 * Parameter values are kept by index in target (the wanted values) and in running (those the
 * cascade was last designed from). change() either redesigns at once or only sets target, and
 * process() starts a fade whenever the two differ. A fade designs an incoming cascade, warms its
 * state on recorded recent input, runs both cascades side by side and blends them linearly.
 * finishFade then makes the incoming slot current.
 */
#include "engine/dsp/filterdesign/Filter.h"

#include "engine/dsp/filterdesign/SectionLanes.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velta::Dsp
{

namespace
{
    // One channel as a lane, or two channels as the lanes of a pair.
    struct MonoSamples
    {
        using Lane = double;
        float* samples;

        // Samples are widened to double for the arithmetic and narrowed back to float on store.
        Lane load (int k) const noexcept { return samples[k]; }
        void store (int k, Lane x) const noexcept { samples[k] = static_cast<float> (x); }
    };

    struct StereoSamples
    {
        using Lane = lanes::Pair;
        float* left;
        float* right;

        Lane load (int k) const noexcept { return lanes::loadPair (left + k, right + k); }
        void store (int k, Lane x) const noexcept { lanes::storePair (x, left + k, right + k); }
    };

    // The cascade's numStages sections over count samples, with coefficients and state in
    // registers for the whole run.
    template <StateForm form, int numStages, typename Samples>
    void runCascade (const Cascade& cascade, Filter::State& state, Samples samples, int count, double denormalGuard) noexcept
    {
        using V = typename Samples::Lane;
        using L = lanes::Lanes<V>;

        // numStages is a template argument, so these arrays have a fixed size and the loops can
        // unroll. Each section's four state words are loaded once here and written back after the
        // sample loop.
        lanes::Section<V> q[numStages];
        lanes::SectionMemory<V> m[numStages];
#pragma GCC unroll 4
        for (int s = 0; s < numStages; ++s)
        {
            const Biquad& b = cascade.stages[(size_t) s];
            q[s] = { L::all (b.b0), L::all (b.b1), L::all (b.b2), L::all (b.a1), L::all (b.a2) };
            const auto& st = state[(size_t) s].s;
            m[s] = { L::load (st[0]), L::load (st[1]), L::load (st[2]), L::load (st[3]) };
        }
        const V guard = L::all (denormalGuard);

        for (int k = 0; k < count; ++k)
        {
            V v = samples.load (k);
#pragma GCC unroll 4
            for (int s = 0; s < numStages; ++s)
                v = form == StateForm::directFormI ? lanes::stepDirectFormI (q[s], v, m[s], guard)
                                                   : lanes::stepDirectFormII (q[s], v, m[s], guard);
            samples.store (k, v);
        }

#pragma GCC unroll 4
        for (int s = 0; s < numStages; ++s)
        {
            auto& st = state[(size_t) s].s;
            L::store (st[0], m[s].s1);
            L::store (st[1], m[s].s2);
            L::store (st[2], m[s].s3);
            L::store (st[3], m[s].s4);
        }
    }

    template <StateForm form, typename Samples>
    void runCascade (const Cascade& cascade, Filter::State& state, Samples samples, int count, double denormalGuard) noexcept
    {
        // Only 1 to 4 sections have an instantiation; any other count leaves the samples as they
        // are.
        switch (cascade.numStages)
        {
            case 1: runCascade<form, 1> (cascade, state, samples, count, denormalGuard); break;
            case 2: runCascade<form, 2> (cascade, state, samples, count, denormalGuard); break;
            case 3: runCascade<form, 3> (cascade, state, samples, count, denormalGuard); break;
            case 4: runCascade<form, 4> (cascade, state, samples, count, denormalGuard); break;
            default: break;     // no sections: the signal passes through
        }
    }
} // namespace

Filter::Filter (int channels, StateForm stateForm, std::initializer_list<int> paramIds)
    : numChannels (std::clamp (channels, 1, maxChannels)),
      form (stateForm)
{
    // Ids beyond maxParams are dropped, and valueOf then reads those parameters as NaN.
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
    // An id this filter lacks reads as NaN; RbjBiquad, for example, has no idOrder.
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
    // A non-finite entry keeps its current target value. The first call has nothing to fade from,
    // so it designs at once.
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
    // With no transition, a change still pending in target is designed now rather than left for
    // process().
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

    // Before any parameters exist, with no transition, or when the order moves, the change skips
    // the fade and is designed at once.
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
    // Setting running together with target marks no change as pending, and clearing fading drops a
    // half-done fade. If design() fails, the previous cascade keeps running even though running
    // already holds the new values.
    target = next;
    running = next;
    hasParams = true;
    fading = false;

    Cascade designed;
    if (! design (next, designed))
        return;

    // Sections that drop out lose their state, so that a later order increase starts them
    // from silence; the sections that remain keep theirs.
    for (int s = designed.numStages; s < current.cascade.numStages; ++s)
        current.state[(size_t) s] = SectionState {};

    current.cascade = designed;
}

void Filter::startFade()
{
    // fadeTarget fixes the values this fade heads to, since target may change again while it runs;
    // finishFade copies it into running.
    fadeTarget = target;

    Cascade designed;
    if (! design (fadeTarget, designed))
    {
        running = fadeTarget;   // nothing usable to fade to: keep running what we have
        return;
    }

    incoming.cascade = designed;
    // The incoming state settles on recent input before it is heard, instead of starting from
    // zero.
    warmUp (incoming);

    fadePosition = 0;
    fading = true;
}

void Filter::finishFade()
{
    fading = false;
    // The incoming cascade and its warmed state are copied over the current slot.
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

        // A fade step is at most fadeChunk samples, the size of the scratch buffers below, and
        // never runs past the fade's end.
        const int count = fading ? std::min ({ numSamples - done, transitionLength - fadePosition, fadeChunk })
                                 : numSamples - done;
        // The input is recorded before filtering, because the sections overwrite the channels in
        // place; warmUp replays it.
        if (transitionLength > 0)
            remember (channels, done, count);

        if (! fading)
        {
            runSections (current.cascade, current.state, channels, done, count);
            done += count;
            continue;
        }

        std::array<std::array<float, fadeChunk>, maxChannels> in;
        float* incomingChannels[maxChannels] = { in[0].data(), in[1].data() };
        // The incoming cascade needs the unfiltered input, so it works on this copy while the
        // current cascade filters the channels.
        for (int c = 0; c < numChannels; ++c)
            std::copy (channels[c] + done, channels[c] + done + count, in[(size_t) c].begin());

        runSections (current.cascade, current.state, channels, done, count);
        runSections (incoming.cascade, incoming.state, incomingChannels, 0, count);

        // Sample k of the fade weighs the incoming filter (k + 1) / length: the last one
        // is all new.
        for (int c = 0; c < numChannels; ++c)
        {
            float* out = channels[c] + done;
            for (int k = 0; k < count; ++k)
            {
                // out + (new - out) x weight is a linear blend; with transitionLength 4 the
                // weights run 0.25, 0.5, 0.75, 1.
                const double weight = (double) (fadePosition + k + 1) / (double) transitionLength;
                out[k] = (float) (out[k] + (in[(size_t) c][(size_t) k] - (double) out[k]) * weight);
            }
        }

        fadePosition += count;
        done += count;
        // The loop goes on after the fade ends, so a target changed during the fade starts the
        // next fade at once.
        if (fadePosition >= transitionLength)
            finishFade();
    }
}

void Filter::remember (const float* const* channels, int offset, int count)
{
    // Only the last historyLength samples can matter.
    const int skip = std::max (0, count - historyLength);
    // Every channel starts writing at the same slot, which keeps the channels aligned;
    // historyWrite moves once, after the last channel.
    int write = historyWrite;
    for (int c = 0; c < numChannels; ++c)
    {
        const float* in = channels[c] + offset + skip;
        write = historyWrite;
        for (int left = count - skip; left > 0;)
        {
            // Each copy runs up to the buffer's end, and then the index wraps to 0.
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
    slot.state.fill (SectionState {});

    // oldest is the first stored sample. With historyWrite 3, historyFill 10 and historyLength 16
    // it is 9, and samples 9 to 15 and then 0 to 2 are replayed in that order.
    const int oldest = (historyWrite - historyFill + historyLength) % historyLength;
    std::array<std::array<float, fadeChunk>, maxChannels> scratch;
    float* channels[maxChannels] = { scratch[0].data(), scratch[1].data() };
    for (int done = 0; done < historyFill;)
    {
        const int read = (oldest + done) % historyLength;
        // Each piece stops at fadeChunk, at the end of the stored samples and at the ring's end.
        // The filtered output in scratch is discarded; only the state counts.
        const int n = std::min ({ fadeChunk, historyFill - done, historyLength - read });
        for (int c = 0; c < numChannels; ++c)
            std::copy_n (history[(size_t) c].begin() + read, n, scratch[(size_t) c].begin());
        runSections (slot.cascade, slot.state, channels, 0, n);
        done += n;
    }
}

void Filter::reset()
{
    for (auto* slot : { &current, &incoming })
        slot->state.fill (SectionState {});

    // The inputs go too: after a blow-up they may hold what caused it.
    historyFill = 0;
}

void Filter::runSections (const Cascade& cascade, State& state, float* const* channels, int offset, int count) const
{
    // Both channels of a stereo filter run in one pass as the lanes of a pair.
    if (numChannels == 2)
    {
        const StereoSamples samples { channels[0] + offset, channels[1] + offset };
        if (form == StateForm::directFormI)
            runCascade<StateForm::directFormI> (cascade, state, samples, count, denormalGuard);
        else
            runCascade<StateForm::directFormII> (cascade, state, samples, count, denormalGuard);
        return;
    }

    // One channel runs as a single double lane.
    const MonoSamples samples { channels[0] + offset };
    if (form == StateForm::directFormI)
        runCascade<StateForm::directFormI> (cascade, state, samples, count, denormalGuard);
    else
        runCascade<StateForm::directFormII> (cascade, state, samples, count, denormalGuard);
}

} // namespace velta::Dsp
