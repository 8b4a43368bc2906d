#pragma once

// Pieces the signal modules share: the block limit of their working buffers, the marker
// of a gain not yet set, the decibel law, the 20-sample gain ramp, membership of the
// root's ParamClock, the two pin forms (mono, stereo) that let one implementation serve
// both, the vectorised block kernels, and the running sum and numbered input handlers of
// the modules that combine inputs. Audio thread unless noted.

#include "engine/graph/ADspModule.h"
#include "engine/model/Pins.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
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

// Sends a block of numSamples (at most a sub-block) copies of value through out, with
// latency 0 and not silent; nothing for 0 samples.
void pushConstant (OutputPinM& out, float value, int numSamples);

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

// Runs body (i) for every sample. A full sub-block, the engine's only block length, runs
// as a loop of fixed length, which the compiler vectorises.
template <typename Body>
inline void forEachSample (int numSamples, Body&& body)
{
    if (numSamples == maxBlockSize)
    {
        for (int i = 0; i < maxBlockSize; ++i)
            body (i);
    }
    else
    {
        for (int i = 0; i < numSamples; ++i)
            body (i);
    }
}

//==============================================================================
// Block kernels. Out of line, so that the compiler sees unaliased pointers and
// vectorises the engine's full 64-sample sub-blocks. Audio thread.

// out = in * gain
void scaleBlock (const float* __restrict in, float* __restrict out, int numSamples, float gain) noexcept;

// sum += in * gain
void addScaledBlock (const float* __restrict in, float* __restrict sum, int numSamples, float gain) noexcept;

//==============================================================================
// The blocks one pass of a mix adds, in order: blocks[c][k] is channel c of the k-th,
// gains[k] its gain.
struct MixTerms
{
    static constexpr int maxTerms = 21;

    const float* blocks[2][maxTerms];
    float gains[maxTerms];
    int count = 0;
};

// out[c] = ((sums[c] + b0 * g0) + b1 * g1) + ... for every sample, the additions in that
// order so that the result is the one adding the blocks one at a time gives; without sums
// the first term starts the sum. At least one term. Runs in the widest lanes (SSE2 or AVX,
// never a fused multiply-add) the processor has. Audio thread.
void mixBlocks (const MixTerms& terms, const float* const* sums, float* const* out, int numChannels, int numSamples) noexcept;

//==============================================================================
// The running sum of a module that combines several inputs (mixers, crossfaders). A block
// whose source keeps it unchanged can be held and read in place when the set completes:
// the sum, the held blocks and the completing one then go through one pass into the
// block pushed. Any other block is added, times its gain, as it arrives (the held ones
// before it, in their order). Either way every block is added in arrival order, so the
// result is the same. The first block of a sub-block replaces what the last one left,
// so the sum is never cleared separately.
template <typename Form>
class RunningSum
{
public:
    // Holds an arriving block of input (a bit per input) that does not complete the set.
    // The caller promises that the block stays unchanged until its input's next block
    // arrives (OutputPinS::setKeepsBlocks), and calls release then.
    void hold (uint32_t inputBit, const float* const* channels, int numSamples, float gain) noexcept
    {
        if (heldCount == maxHeld)
            addHeld();

        for (int c = 0; c < Form::numChannels; ++c)
            held.blocks[c][heldCount] = channels[c];
        held.gains[heldCount] = gain;
        heldLengths[static_cast<size_t> (heldCount)] = numSamples;
        ++heldCount;
        heldMask |= inputBit;
    }

    // The next block of input has arrived, whatever becomes of it: a block of the input
    // still held goes into the sum (with those held before it) while it is unchanged.
    void release (uint32_t inputBit) noexcept
    {
        if ((heldMask & inputBit) != 0)
            addHeld();
    }

    // Adds an arriving block that does not complete the set.
    void add (const float* const* channels, int numSamples, float gain) noexcept
    {
        addHeld();
        addNow (channels, numSamples, gain);
    }

    // A block that arrives but is not added (flagged silent).
    void skip() noexcept
    {
        // A held block has started the sum already.
        if (started || heldCount > 0)
            return;

        clear();
        started = true;
    }

    // Adds the completing block (none when channels is null) and pushes the result;
    // returns the push's result.
    int addAndPush (typename Form::OutputPin& pin, const float* const* channels, int numSamples, float gain,
                    int latency, bool silent)
    {
        float block[Form::numChannels][maxBlockSize];
        float* out[Form::numChannels];
        for (int c = 0; c < Form::numChannels; ++c)
            out[c] = block[c];

        // Held blocks of another length go into the sum first, as they would have on arrival.
        for (int k = 0; k < heldCount; ++k)
        {
            if (heldLengths[static_cast<size_t> (k)] != numSamples)
            {
                addHeld();
                break;
            }
        }

        if (channels != nullptr)
        {
            for (int c = 0; c < Form::numChannels; ++c)
                held.blocks[c][heldCount] = channels[c];
            held.gains[heldCount] = gain;
            held.count = heldCount + 1;
        }
        else
        {
            held.count = heldCount;
        }

        if (held.count > 0)
        {
            const float* sumChannels[Form::numChannels];
            for (int c = 0; c < Form::numChannels; ++c)
                sumChannels[c] = sums[static_cast<size_t> (c)].data();
            mixBlocks (held, started ? sumChannels : nullptr, out, Form::numChannels, numSamples);
        }
        else
        {
            for (int c = 0; c < Form::numChannels; ++c)
            {
                const float* from = started ? sums[static_cast<size_t> (c)].data() : zeros.data();
                std::copy (from, from + numSamples, block[c]);
            }
        }

        // Before the push: a module downstream may lead back into ours.
        started = false;
        heldCount = 0;
        heldMask = 0;
        return Form::push (pin, out, numSamples, latency, silent);
    }

    // Adds the held blocks to the sum: before their sources may change them.
    void addHeld() noexcept
    {
        const int count = heldCount;
        heldCount = 0;
        heldMask = 0;

        for (int k = 0; k < count; ++k)
        {
            const float* channels[Form::numChannels];
            for (int c = 0; c < Form::numChannels; ++c)
                channels[c] = held.blocks[c][k];
            addNow (channels, heldLengths[static_cast<size_t> (k)], held.gains[k]);
        }
    }

    // Forgets the held blocks too.
    void clear() noexcept
    {
        for (auto& sum : sums)
            sum.fill (0.0f);
        started = false;
        heldCount = 0;
        heldMask = 0;
    }

private:
    // The last term is kept for the completing block.
    static constexpr int maxHeld = MixTerms::maxTerms - 1;

    void addNow (const float* const* channels, int numSamples, float gain) noexcept
    {
        for (int c = 0; c < Form::numChannels; ++c)
        {
            float* sum = sums[static_cast<size_t> (c)].data();
            if (started)
            {
                addScaledBlock (channels[c], sum, numSamples, gain);
            }
            else
            {
                // A short first block leaves the rest of the sum at 0.
                scaleBlock (channels[c], sum, numSamples, gain);
                std::fill (sum + numSamples, sum + maxBlockSize, 0.0f);
            }
        }
        started = true;
    }

    static constexpr std::array<float, maxBlockSize> zeros {};

    std::array<std::array<float, maxBlockSize>, Form::numChannels> sums {};
    MixTerms held;
    std::array<int, maxHeld> heldLengths {};
    uint32_t heldMask = 0;
    int heldCount = 0;
    bool started = false;
};

//==============================================================================
// The input handlers of a module with numbered inputs (mixers, crossfaders), in both
// forms: a block at input index reaches Module::receive (index, channels, numSamples,
// latency, silent). Module derives from this and makes it a friend. Audio thread.
template <typename Module>
class NumberedInputs
{
public:
    template <int input>
    int inputM (const float* samples, int numSamples, int latency, bool silent)
    {
        const float* channels[] = { samples };
        return static_cast<Module&> (*this).receive (input, channels, numSamples, latency, silent);
    }

    template <int input>
    int inputS (const float* left, const float* right, int numSamples, int latency, bool silent)
    {
        const float* channels[] = { left, right };
        return static_cast<Module&> (*this).receive (input, channels, numSamples, latency, silent);
    }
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
