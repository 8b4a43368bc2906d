/*
 * Holds two classes and one helper that serve as a scalar reference for filter tests.
 * ReferenceFilter runs a cascade of biquad sections on each channel in double precision. A
 * parameter change either redesigns the cascade at once or cross-fades from the current cascade to
 * a newly designed one, which is first warmed up on recent input history. ReferenceFiltBuilder
 * chooses the design and its parameter ids from a family and kind, sets the starting values, and
 * passes setter calls on only when a value changes. After each block it checks the first sample of
 * every channel against an overflow bound, sets a sticky flag and clears the filter state when
 * that bound is broken. sameBits compares floats by their representation.
 */
#pragma once

// The filter kit's processing and the filter unit as they were first written: one channel
// at a time in scalar double precision, transitions, warm-up and the overflow check. The
// kit's SIMD passes must give these results bit for bit. Only the coefficients come from
// the kit's designs (through OpenDesign), which the passes do not touch.

#include "engine/dsp/FiltBuilder.h"
#include "engine/dsp/filterdesign/Designs.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>

namespace velta::test
{

// A kit design whose design step the reference may call.
template <typename Design>
struct OpenDesign : Design
{
    using Design::Design;
    using Design::design;
};

class ReferenceFilter
{
public:
    using DesignStep = std::function<bool (const Dsp::Params&, Dsp::Cascade&)>;

    // Channels are clamped to one or two. Ids past Dsp::maxParams are dropped. A parameter's index
    // is its position in paramIds, and designStep receives the values in that same order.
    ReferenceFilter (int channels, Dsp::StateForm stateForm, std::initializer_list<int> paramIds, DesignStep step)
        : numChannels (std::clamp (channels, 1, maxChannels)), form (stateForm), designStep (std::move (step))
    {
        for (int id : paramIds)
            if (numParams < Dsp::maxParams)
                ids[(size_t) numParams++] = id;
    }

    int getNumChannels() const { return numChannels; }

    // Returns -1 for an id not in the list, so setParamById with an id this filter lacks (a Q on a
    // prototype design, say) ends in setParam's range check and does nothing.
    int findParamIndex (int id) const
    {
        for (int i = 0; i < numParams; ++i)
            if (ids[(size_t) i] == id)
                return i;
        return -1;
    }

    void setParam (int index, double value)
    {
        // Out-of-range indices and NaN or infinite values are ignored, so an invalid value never
        // reaches a design.
        if (index < 0 || index >= numParams || ! std::isfinite (value))
            return;
        Dsp::Params next = target;
        next[(size_t) index] = value;
        // Only the one entry differs from the pending target; change decides whether it applies at
        // once or through a fade.
        change (next);
    }

    void setParamById (int id, double value) { setParam (findParamIndex (id), value); }

    // Entries past numParams are ignored, and a non-finite entry keeps the current target value
    // for that slot. The very first call designs at once, so the filter never fades in from an
    // empty cascade.
    void setParams (const Dsp::Params& values)
    {
        Dsp::Params next = target;
        for (int i = 0; i < numParams; ++i)
            if (std::isfinite (values[(size_t) i]))
                next[(size_t) i] = values[(size_t) i];
        if (! hasParams)
            applyAtOnce (next);
        else
            change (next);
    }

    void setTransitionLength (int samples)
    {
        // Negative lengths count as zero, which turns smoothing off.
        transitionLength = std::max (0, samples);
        // Shortening the length below the current fade position ends the fade now rather than
        // letting weights run past 1.
        if (fading && fadePosition >= transitionLength)
            finishFade();
        // With smoothing now off, a target that is still waiting for a fade is designed at once
        // instead.
        if (transitionLength == 0 && hasParams && ! (target == running))
            applyAtOnce (target);
    }

    // Works through the block in pieces. Whenever no fade runs and the target differs from the
    // running parameters, a fade starts at the piece boundary.
    void process (int numSamples, float* const* channels)
    {
        int done = 0;
        while (done < numSamples)
        {
            if (! fading && ! (target == running))
                startFade();

            // A fading piece is at most fadeChunk samples and never crosses the fade's end. For
            // example, with transitionLength 100 and a 256-sample block, the pieces are 64 and 36
            // and then 156 unfaded samples, provided the target has not moved again.
            const int count = fading ? std::min ({ numSamples - done, transitionLength - fadePosition, fadeChunk })
                                     : numSamples - done;
            // History is copied before the sections overwrite the buffer, so it holds the dry
            // input that warmUp replays later.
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
                // The incoming cascade needs the same dry input that the current cascade is about
                // to overwrite in place.
                std::copy (out, out + count, in.begin());
                runSections (current.cascade, out, count, current.state[(size_t) c]);
                runSections (incoming.cascade, in.data(), count, incoming.state[(size_t) c]);
                for (int k = 0; k < count; ++k)
                {
                    // The weight rises linearly and reaches exactly 1 on the fade's last sample.
                    // With transitionLength 4, the weights are 0.25, 0.5, 0.75 and 1.0, so the
                    // last sample is pure incoming output.
                    const double weight = (double) (fadePosition + k + 1) / (double) transitionLength;
                    out[k] = (float) (out[k] + (in[(size_t) k] - (double) out[k]) * weight);
                }
            }

            fadePosition += count;
            done += count;
            // Once the fade is complete, the incoming slot becomes current. If the target moved
            // during the fade, the next loop pass starts another fade.
            if (fadePosition >= transitionLength)
                finishFade();
        }
    }

    // Clears the section states of both slots and empties the history. The cascades, the
    // parameters and any fade in progress stay as they are.
    void reset()
    {
        for (auto* slot : { &current, &incoming })
            for (auto& channel : slot->state)
                channel.fill (SectionState {});
        historyFill = 0;
    }

private:
    static constexpr int maxChannels = 2;
    static constexpr int fadeChunk = 64;
    static constexpr int historyLength = 512;
    // Added inside every section's recursion, so it is part of every output sample and any
    // matching implementation has to add it in the same place.
    static constexpr double denormalGuard = 1.0e-20;

    struct SectionState
    {
        double s1 = 0.0, s2 = 0.0, s3 = 0.0, s4 = 0.0;
    };
    using ChannelState = std::array<SectionState, Dsp::maxStages>;

    // Pairs a cascade with the per-channel section states that belong to it. Copying a slot moves
    // both the coefficients and the filter memory together.
    struct Slot
    {
        Dsp::Cascade cascade;
        std::array<ChannelState, maxChannels> state {};
    };

    void change (const Dsp::Params& next)
    {
        // Re-sending the pending values is a no-op once any parameters exist.
        if (hasParams && next == target)
            return;
        bool orderChanged = false;
        for (int i = 0; i < numParams; ++i)
            if (ids[(size_t) i] == Dsp::idOrder && next[(size_t) i] != target[(size_t) i])
                orderChanged = true;
        // The first parameters, a zero transition length or any change of the order parameter all
        // redesign immediately without a fade. Otherwise only target moves, and process starts the
        // fade.
        if (! hasParams || transitionLength == 0 || orderChanged)
        {
            applyAtOnce (next);
            return;
        }
        target = next;
    }

    // Records the parameters before designing, so a failed design leaves them recorded while the
    // old cascade keeps running. This call also drops any fade that is in progress.
    void applyAtOnce (const Dsp::Params& next)
    {
        target = next;
        running = next;
        hasParams = true;
        fading = false;
        Dsp::Cascade designed;
        if (! designStep (next, designed))
            return;
        // Sections that the new design no longer uses are zeroed, so that raising the order later
        // starts them from silence. Sections that are kept carry their state across the change.
        for (auto& channel : current.state)
            for (int s = designed.numStages; s < current.cascade.numStages; ++s)
                channel[(size_t) s] = SectionState {};
        current.cascade = designed;
    }

    void startFade()
    {
        // Snapshots the target, so values set during the fade wait for the next fade instead of
        // altering this one.
        fadeTarget = target;
        Dsp::Cascade designed;
        if (! designStep (fadeTarget, designed))
        {
            // Marks a failed design as handled, so process does not retry it on every piece. The
            // old cascade keeps playing.
            running = fadeTarget;
            return;
        }
        incoming.cascade = designed;
        warmUp (incoming);
        fadePosition = 0;
        fading = true;
    }

    void finishFade()
    {
        fading = false;
        // Copies the incoming cascade together with its states, so the output carries on from the
        // end of the cross-fade without a jump.
        current = incoming;
        running = fadeTarget;
    }

    void remember (float* const* channels, int offset, int count)
    {
        // Keeps only the newest historyLength samples. A 600-sample piece skips its first 88
        // samples and stores the last 512.
        const int skip = std::max (0, count - historyLength);
        int write = historyWrite;
        for (int c = 0; c < numChannels; ++c)
        {
            const float* in = channels[c] + offset + skip;
            // Every channel starts writing at the same ring position, so the position after the
            // last channel is the new shared write point.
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

    void warmUp (Slot& slot) const
    {
        // Start of the filled region of the ring. With historyWrite 100 and a full ring it is 100;
        // with historyWrite 50 and historyFill 50 it is 0.
        const int oldest = (historyWrite - historyFill + historyLength) % historyLength;
        for (int c = 0; c < numChannels; ++c)
        {
            auto& state = slot.state[(size_t) c];
            state.fill (SectionState {});
            std::array<float, fadeChunk> scratch;
            // Replays the history, oldest first, through the new cascade starting from zero state.
            // Each read is at most fadeChunk samples and never crosses the ring's end. The copy
            // into scratch keeps runSections, which works in place, from altering the history.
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

    // Passes each sample through the stages in order. The value stays in double between sections
    // and is rounded to float only after the last section.
    void runSections (const Dsp::Cascade& c, float* samples, int count, ChannelState& st) const
    {
        for (int k = 0; k < count; ++k)
        {
            double v = samples[k];
            for (int s = 0; s < c.numStages; ++s)
            {
                const Dsp::Biquad& q = c.stages[(size_t) s];
                SectionState& m = st[(size_t) s];
                if (form == Dsp::StateForm::directFormI)
                {
                    // y = b0·x + b1·x[n-1] + b2·x[n-2] − a1·y[n-1] − a2·y[n-2], with the past
                    // inputs and outputs shifted afterwards.
                    const double y = q.b0 * v + q.b1 * m.s1 + q.b2 * m.s2 - q.a1 * m.s3 - q.a2 * m.s4 + denormalGuard;
                    m.s2 = m.s1;
                    m.s1 = v;
                    m.s4 = m.s3;
                    m.s3 = y;
                    v = y;
                }
                else
                {
                    // Direct form II: a single internal value w carries the feedback, and the
                    // feedforward taps read the same delayed w values.
                    const double w = v - q.a1 * m.s1 - q.a2 * m.s2 + denormalGuard;
                    v = q.b0 * w + q.b1 * m.s1 + q.b2 * m.s2;
                    m.s2 = m.s1;
                    m.s1 = w;
                }
            }
            samples[k] = (float) v;
        }
    }

    int numChannels = 1;
    Dsp::StateForm form = Dsp::StateForm::directFormI;
    DesignStep designStep;
    int numParams = 0;
    std::array<int, Dsp::maxParams> ids {};
    // target is the last requested set of parameters, running is the set the current cascade
    // stands for (or a set whose design failed), and fadeTarget is the set the incoming cascade
    // stands for.
    Dsp::Params target {}, running {}, fadeTarget {};
    bool hasParams = false;
    int transitionLength = 0;
    int fadePosition = 0;
    bool fading = false;
    Slot current, incoming;
    std::array<std::array<float, historyLength>, maxChannels> history {};
    int historyWrite = 0;
    int historyFill = 0;
};

// The filter unit as first written, over ReferenceFilter.
class ReferenceFiltBuilder
{
public:
    ReferenceFiltBuilder (float sampleRate, int order, int family, int kind, int numChannels)
    {
        maxOrder = FiltBuilder::getMaxOrder (family, kind);
        // An unsupported family and kind pair, or a channel count outside one to two, leaves
        // filter null, and every method below then does nothing.
        if (maxOrder == 0 || numChannels < 1 || numChannels > 2)
            return;

        Dsp::Params params {};
        bool smoothed = true;
        const bool band = kind == FiltBuilder::kindBandPass || kind == FiltBuilder::kindBandStop;
        if (family == FiltBuilder::familyRbj)
        {
            // The design object sits in a shared_ptr so it lives as long as the design lambda that
            // holds a copy of it.
            auto open = std::make_shared<OpenDesign<Dsp::RbjBiquad>> (kindOf (kind), numChannels);
            filter = std::make_unique<ReferenceFilter> (numChannels, Dsp::StateForm::directFormII,
                                                        std::initializer_list<int> { Dsp::idSampleRate, Dsp::idFrequency, Dsp::idQ },
                                                        [open] (const Dsp::Params& p, Dsp::Cascade& c) { return open->design (p, c); });
            params = { (double) sampleRate, 4000.0, 0.5 };
        }
        else
        {
            const auto f = family == FiltBuilder::familyBessel ? Dsp::Family::bessel
                         : family == FiltBuilder::familyButterworth ? Dsp::Family::butterworth : Dsp::Family::chebyshevI;
            auto open = std::make_shared<OpenDesign<Dsp::PrototypeDesign>> (f, kindOf (kind), maxOrder, numChannels);
            // The id lists match the order in which the starting values are filled below. A
            // Chebyshev band-pass, for example, starts as {rate, order, 4000, 1000, 0.1}.
            std::initializer_list<int> ids = { Dsp::idSampleRate, Dsp::idOrder, Dsp::idFrequency };
            std::initializer_list<int> bandIds = { Dsp::idSampleRate, Dsp::idOrder, Dsp::idFrequency, Dsp::idBandwidthHz };
            std::initializer_list<int> rippleIds = { Dsp::idSampleRate, Dsp::idOrder, Dsp::idFrequency, Dsp::idRippleDb };
            std::initializer_list<int> bandRippleIds = { Dsp::idSampleRate, Dsp::idOrder, Dsp::idFrequency, Dsp::idBandwidthHz, Dsp::idRippleDb };
            const bool ripple = family == FiltBuilder::familyChebyshevI;
            filter = std::make_unique<ReferenceFilter> (numChannels, Dsp::StateForm::directFormI,
                                                        ripple ? (band ? bandRippleIds : rippleIds) : (band ? bandIds : ids),
                                                        [open] (const Dsp::Params& p, Dsp::Cascade& c) { return open->design (p, c); });
            int n = 0;
            params[(size_t) n++] = (double) sampleRate;
            params[(size_t) n++] = (double) std::clamp (order, 1, maxOrder);
            params[(size_t) n++] = 4000.0;
            if (band)
                params[(size_t) n++] = 1000.0;
            if (ripple)
                params[(size_t) n++] = 0.1;
            // Chebyshev low-pass and high-pass filters get no transition length, so every change
            // redesigns at once.
            smoothed = ! (ripple && (kind == FiltBuilder::kindLowPass || kind == FiltBuilder::kindHighPass));
        }

        if (smoothed)
            filter->setTransitionLength (FiltBuilder::transitionSamples);
        // Applies at once because these are the filter's first parameters.
        filter->setParams (params);
    }

    ReferenceFilter* getFilter() { return filter.get(); }

    void setSampleRate (float rate)
    {
        // lastSampleRate starts as NaN, which compares unequal to everything, so the first finite
        // rate always passes.
        if (filter != nullptr && std::isfinite (rate) && ! (rate == lastSampleRate))
        {
            filter->setParamById (Dsp::idSampleRate, rate);
            lastSampleRate = rate;
        }
    }

    void setFrequency (float hz)
    {
        if (filter != nullptr && std::isfinite (hz) && ! (hz == lowEdge))
        {
            filter->setParamById (Dsp::idFrequency, hz);
            // Both edges follow the centre frequency, so a later setBand call with different edges
            // still passes the repeat check.
            lowEdge = highEdge = hz;
        }
    }

    void setQ (float q)
    {
        // lastQ starts at 0, so a first setQ (0) is dropped.
        if (filter != nullptr && std::isfinite (q) && ! (q == lastQ))
        {
            filter->setParamById (Dsp::idQ, q);
            lastQ = q;
        }
    }

    void setOrder (int order)
    {
        // There is no repeat check here; change ignores an order equal to the pending one.
        if (filter != nullptr)
            filter->setParamById (Dsp::idOrder, (double) std::clamp (order, 1, maxOrder));
    }

    void setRipple (float negativeDb)
    {
        // Takes the ripple as a negative dB value and stores it positive: -0.5 becomes 0.5. Zero
        // and positive values are ignored.
        if (filter != nullptr && negativeDb < 0.0f && std::isfinite (negativeDb) && ! (negativeDb == lastRipple))
        {
            filter->setParamById (Dsp::idRippleDb, -negativeDb);
            lastRipple = negativeDb;
        }
    }

    void setBand (float low, float high)
    {
        if (filter == nullptr || ! std::isfinite (low) || ! std::isfinite (high) || (low == lowEdge && high == highEdge))
            return;
        // The centre is the arithmetic midpoint and the bandwidth is the span: 1000 and 3000 give
        // centre 2000 and bandwidth 2000. Each of the two calls goes through change on its own, so
        // without smoothing the filter is designed twice.
        filter->setParamById (Dsp::idFrequency, (high - low) * 0.5f + low);
        filter->setParamById (Dsp::idBandwidthHz, high - low);
        lowEdge = low;
        highEdge = high;
    }

    void process (float* const* channels, int numSamples)
    {
        if (filter == nullptr || numSamples <= 0)
            return;
        filter->process (numSamples, channels);
        for (int c = 0; c < filter->getNumChannels(); ++c)
        {
            // Only the first sample of each channel is checked. The negated <= also catches NaN,
            // which fails every comparison.
            if (! (std::abs (channels[c][0]) <= FiltBuilder::overflowBound))
            {
                // The flag stays set until clearOverflowFlag is called. The remaining channels are
                // not checked once one channel has failed.
                overflowFlag = true;
                filter->reset();
                return;
            }
        }
    }

    void processStereo (float* left, float* right, int numSamples)
    {
        float* channels[] = { left, right };
        // A mono filter leaves both buffers untouched.
        if (filter != nullptr && filter->getNumChannels() == 2)
            process (channels, numSamples);
    }

    bool getOverflowFlag() const { return overflowFlag; }
    void clearOverflowFlag() { overflowFlag = false; }
    void reset()
    {
        if (filter != nullptr)
            filter->reset();
    }

private:
    static Dsp::Kind kindOf (int kind)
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

    // NaN works as "never set" because no comparison with it is true.
    static constexpr float unset = std::numeric_limits<float>::quiet_NaN();

    std::unique_ptr<ReferenceFilter> filter;
    float lastSampleRate = unset;
    float lastQ = 0.0f;
    float lowEdge = unset;
    float highEdge = unset;
    float lastRipple = unset;
    int maxOrder = 0;
    bool overflowFlag = false;
};

// Bit patterns equal (a NaN equals the same NaN; -0 differs from +0).
inline bool sameBits (float a, float b)
{
    // memcpy reads each float's representation as a 32-bit integer without aliasing through
    // pointers.
    uint32_t x = 0, y = 0;
    std::memcpy (&x, &a, sizeof (x));
    std::memcpy (&y, &b, sizeof (y));
    return x == y;
}

} // namespace velta::test
