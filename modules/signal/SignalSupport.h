#pragma once

// Pieces the signal modules share: the block limit of their working buffers, the marker
// of a gain not yet set, the decibel law, the 20-sample gain ramp, membership of the
// root's ParamClock and the two pin forms (mono, stereo) that let one implementation
// serve both. Audio thread unless noted.

#include "engine/graph/ADspModule.h"
#include "engine/model/Pins.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <limits>

namespace velta
{

namespace signal
{

// The engine's sub-block: the most one block carries, and the size of every working
// buffer.
constexpr int maxBlockSize = 64;

// The samples of a block a handler works on. The engine never sends more than a
// sub-block; a longer block is cut rather than overrun a buffer, and a negative count
// is treated as the latency probe.
inline int usableLength (int numSamples) noexcept
{
    return numSamples < 0 ? 0 : (numSamples > maxBlockSize ? maxBlockSize : numSamples);
}

// A gain or level that was never computed.
constexpr float unsetGain = std::numeric_limits<float>::max();

// 10^(dB / 20), in double precision and stored as a float.
inline float decibelsToGain (float decibels) noexcept
{
    return static_cast<float> (std::pow (10.0, static_cast<double> (decibels) * 0.05));
}

// The smaller of two push results compared as unsigned numbers, so -1 (nothing
// forwarded) loses to any latency and only two -1 give -1.
inline int smallerLatency (int a, int b) noexcept
{
    return static_cast<unsigned> (a) < static_cast<unsigned> (b) ? a : b;
}

// Joins the slow observer list of the root's ParamClock, or leaves both lists;
// nothing for a module without a root. Message thread (construction, destruction).
void joinParamClock (ADspModule& module);
void leaveParamClock (ADspModule& module);

//==============================================================================
// A gain that moves linearly from its old to its new value over 20 samples instead of
// jumping. The first value ever set applies at once.
class GainRamp
{
public:
    static constexpr int rampLength = 20;

    // The gain outside a ramp; unsetGain until the first moveTo.
    float getTarget() const noexcept { return target; }

    // The gain reached by the running (or last) ramp.
    float getRampGain() const noexcept { return rampGain; }

    bool isRunning() const noexcept { return samplesLeft > 0; }
    int getSamplesLeft() const noexcept { return samplesLeft; }

    // A new gain: the ramp restarts from the previous target, unless there was none.
    void moveTo (float newTarget) noexcept
    {
        const float old = target;
        rampGain = old;
        target = newTarget;

        if (old != unsetGain)
        {
            samplesLeft = rampLength;
            step = (newTarget - old) / static_cast<float> (rampLength);
        }
    }

    // The gain of the next sample inside a block that started with a ramp running: the
    // k-th sample of a ramp gets old + k * step; after its end the last ramp gain holds.
    float next() noexcept
    {
        if (samplesLeft > 0)
        {
            --samplesLeft;
            rampGain += step;
        }
        return rampGain;
    }

    void stop() noexcept { samplesLeft = 0; }

private:
    float target = unsetGain;
    float rampGain = 0.0f;
    float step = 0.0f;
    int samplesLeft = 0;
};

//==============================================================================
// The two pin forms. A module written once over Form handles both: channels[c] is the
// c-th channel of a block.
struct MonoForm
{
    static constexpr int numChannels = 1;
    using Handler = MonoInputHandler;
    using InputPin = InputPinM;
    using OutputPin = OutputPinM;

    static void addInput (ADspModule& module, InputPin* pin) { module.addInputPinM (pin); }
    static void addOutput (ADspModule& module, OutputPin* pin) { module.addOutputPinM (pin); }

    static int push (OutputPin& pin, const float* const* channels, int numSamples, int latency, bool silent)
    {
        return pin.push (channels[0], numSamples, latency, silent);
    }
};

struct StereoForm
{
    static constexpr int numChannels = 2;
    using Handler = StereoInputHandler;
    using InputPin = InputPinS;
    using OutputPin = OutputPinS;

    static void addInput (ADspModule& module, InputPin* pin) { module.addInputPinS (pin); }
    static void addOutput (ADspModule& module, OutputPin* pin) { module.addOutputPinS (pin); }

    static int push (OutputPin& pin, const float* const* channels, int numSamples, int latency, bool silent)
    {
        return pin.push (channels[0], channels[1], numSamples, latency, silent);
    }
};

//==============================================================================
// The running sum of a module that combines several inputs (mixers, crossfaders): each
// input's block is added as it arrives, and the input that completes the set pushes
// the sum on and leaves it cleared for the next sub-block.
template <typename Form>
class RunningSum
{
public:
    void add (const float* const* channels, int numSamples) noexcept
    {
        for (int c = 0; c < Form::numChannels; ++c)
        {
            const float* in = channels[c];
            float* sum = sums[static_cast<size_t> (c)].data();
            for (int i = 0; i < numSamples; ++i)
                sum[i] += in[i];
        }
    }

    void add (const float* const* channels, int numSamples, float gain) noexcept
    {
        for (int c = 0; c < Form::numChannels; ++c)
        {
            const float* in = channels[c];
            float* sum = sums[static_cast<size_t> (c)].data();
            for (int i = 0; i < numSamples; ++i)
                sum[i] += in[i] * gain;
        }
    }

    // Moves the first numSamples of the sum into a block buffer (clearing them in the
    // sum) and pushes the block; returns the push's result.
    int pushAndClear (typename Form::OutputPin& pin, int numSamples, int latency, bool silent)
    {
        float block[Form::numChannels][maxBlockSize];
        const float* channels[Form::numChannels];

        for (int c = 0; c < Form::numChannels; ++c)
        {
            float* sum = sums[static_cast<size_t> (c)].data();
            for (int i = 0; i < numSamples; ++i)
            {
                block[c][i] = sum[i];
                sum[i] = 0.0f;
            }
            channels[c] = block[c];
        }

        return Form::push (pin, channels, numSamples, latency, silent);
    }

    void clear() noexcept
    {
        for (auto& sum : sums)
            sum.fill (0.0f);
    }

    // Channel c of the sum (tests).
    const float* getChannel (int c) const noexcept { return sums[static_cast<size_t> (c)].data(); }

private:
    std::array<std::array<float, maxBlockSize>, Form::numChannels> sums {};
};

// Passes the latency probe on through pin: 0 samples, no delay of our own.
template <typename Form>
int forwardProbe (typename Form::OutputPin& pin, int latency, bool silent)
{
    const float* none[Form::numChannels] = {};
    return Form::push (pin, none, 0, latency, silent);
}

} // namespace signal
} // namespace velta
