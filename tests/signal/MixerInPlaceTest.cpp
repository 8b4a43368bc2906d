// The mixers read the blocks of sources that keep them in place and add the others as
// they arrive; either way the output must be, bit for bit, what adding every block in
// arrival order gives. Sources here reuse their memory the moment they may (a kept block
// after the push of the next one, any other block after its own push), so a block read
// too late shows as NaN. Blocks arrive in shuffled orders, some inputs skip a sub-block
// (their next block arrives before the set completes), blocks come short or flagged
// silent, inputs go silent and sound again, gains change, and the mixer's own output
// leads back into its inputs.

#include "modules/signal/Mixers.h"

#include "SignalTestGraph.h"
#include "tests/support/MusicSignal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <vector>

using namespace velta;
using velta::test::mixerClasses;
using velta::test::SignalGraph;

namespace
{
    constexpr int blockSize = 64;
    constexpr int maxInputs = 20;
    const float scribble = std::numeric_limits<float>::quiet_NaN();

    using Block = std::array<std::vector<float>, 2>;

    // The mixer as it was before it held blocks: each block added as it arrives.
    struct ReferenceMixer
    {
        int numChannels = 2;
        std::array<bool, maxInputs> connected {};
        std::array<bool, maxInputs> silent {};
        uint32_t arrived = 0;
        bool started = false;
        float sums[2][blockSize] {};

        uint32_t activeMask() const
        {
            uint32_t mask = 0;
            for (size_t i = 0; i < maxInputs; ++i)
                if (connected[i] && ! silent[i])
                    mask |= 1u << i;
            return mask;
        }

        // Returns whether the block completed the set, with the sum pushed in out.
        bool receive (int input, const float* const* channels, int n, float gain, bool flaggedSilent, Block& out)
        {
            const uint32_t bit = 1u << input;
            const uint32_t active = activeMask();
            if ((active & bit) == 0)
                return false;

            arrived |= bit;
            if ((arrived & active) != active)
            {
                if (! flaggedSilent)
                    add (channels, n, gain);
                else if (! started)
                {
                    std::memset (sums, 0, sizeof (sums));
                    started = true;
                }
                return false;
            }

            arrived = 0;
            for (int c = 0; c < numChannels; ++c)
            {
                out[(size_t) c].assign ((size_t) n, 0.0f);
                for (int i = 0; i < n; ++i)
                {
                    float y = 0.0f;
                    if (flaggedSilent)
                        y = started ? sums[c][i] : 0.0f;
                    else
                        y = started ? sums[c][i] + channels[c][i] * gain : channels[c][i] * gain;
                    out[(size_t) c][(size_t) i] = y;
                }
            }
            started = false;
            return true;
        }

        void add (const float* const* channels, int n, float gain)
        {
            for (int c = 0; c < numChannels; ++c)
            {
                for (int i = 0; i < blockSize; ++i)
                {
                    if (i < n)
                        sums[c][i] = started ? sums[c][i] + channels[c][i] * gain : channels[c][i] * gain;
                    else if (! started)
                        sums[c][i] = 0.0f;
                }
            }
            started = true;
        }
    };

    // A source that keeps its blocks (two buffers in turn) or not (one buffer), and
    // spoils a buffer as soon as its promise allows.
    struct ScribblingSource
    {
        ScribblingSource (bool keeps, bool stereo) : keepsBlocks (keeps)
        {
            if (stereo)
                stereoPin = std::make_unique<OutputPinS> (nullptr, "Source");
            else
                monoPin = std::make_unique<OutputPinM> (nullptr, "Source");
            if (stereoPin != nullptr)
                stereoPin->setKeepsBlocks (keeps);
            else
                monoPin->setKeepsBlocks (keeps);
            for (auto& buffer : buffers)
                for (auto& channel : buffer)
                    channel.fill (scribble);
        }

        // The mixer's inputs forget a source that goes first.
        ~ScribblingSource()
        {
            if (stereoPin != nullptr)
                for (auto* input : std::vector<InputPinS*> (stereoPin->getInputs()))
                    input->disconnect();
            else
                for (auto* input : std::vector<InputPinM*> (monoPin->getInputs()))
                    input->disconnect();
        }

        ScribblingSource (const ScribblingSource&) = delete;
        ScribblingSource& operator= (const ScribblingSource&) = delete;

        // Writes the block into the next buffer and pushes it.
        void push (const float* left, const float* right, int n, bool silent)
        {
            auto& buffer = buffers[(size_t) next];
            std::copy (left, left + n, buffer[0].begin());
            std::copy (right, right + n, buffer[1].begin());

            if (stereoPin != nullptr)
                stereoPin->push (buffer[0].data(), buffer[1].data(), n, 0, silent);
            else
                monoPin->push (buffer[0].data(), n, 0, silent);

            // A kept block lives until the push of the next one has returned.
            const int spoiled = keepsBlocks ? 1 - next : next;
            for (auto& channel : buffers[(size_t) spoiled])
                channel.fill (scribble);
            if (keepsBlocks)
                next = 1 - next;
        }

        void setSilent (bool silent)
        {
            if (stereoPin != nullptr)
                stereoPin->setSilent (silent);
            else
                monoPin->setSilent (silent);
        }

        bool keepsBlocks;
        std::unique_ptr<OutputPinS> stereoPin;
        std::unique_ptr<OutputPinM> monoPin;
        std::array<std::array<std::array<float, blockSize>, 2>, 2> buffers {};
        int next = 0;
    };

    // Records the mixer's blocks and may lead back into the mixer from inside its push.
    class EchoSink : public ADspModule
    {
    public:
        explicit EchoSink (ADspModule* parentModule) : ADspModule (9990, "Sink", 44100.0, parentModule, 0, 1)
        {
            mono = new InputPinM (this, "In", MonoInputHandler::bind<&EchoSink::handleMono> (this));
            addInputPinM (mono);
            stereo = new InputPinS (this, "St In", StereoInputHandler::bind<&EchoSink::handleStereo> (this));
            addInputPinS (stereo);
        }

        InputPinM* mono = nullptr;
        InputPinS* stereo = nullptr;
        std::vector<Block> blocks;
        std::function<void()> onBlock;

    private:
        int handleMono (const float* samples, int n, int latency, bool) { return record (samples, nullptr, n, latency); }
        int handleStereo (const float* l, const float* r, int n, int latency, bool) { return record (l, r, n, latency); }

        int record (const float* l, const float* r, int n, int latency)
        {
            if (n == 0)
                return latency;
            Block block;
            block[0].assign (l, l + n);
            if (r != nullptr)
                block[1].assign (r, r + n);
            blocks.push_back (std::move (block));
            if (onBlock)
                onBlock();
            return latency;
        }
    };

    enum class Keeping
    {
        all,
        none,
        alternate
    };

    // One mixer class fed a shuffled script of music blocks; returns the blocks it pushed
    // and the reference's.
    struct InPlaceRun
    {
        InPlaceRun (const velta::test::MixerClass& mixerClass, Keeping keeping, const test::MusicSignal& signal, unsigned seed)
            : c (mixerClass), music (signal), random (seed)
        {
            module = graph.root->addModule (c.typeId);
            sink = graph.make<EchoSink>();
            reference.numChannels = c.stereo ? 2 : 1;

            // With three inputs or more the last stays unconnected.
            numConnected = c.numInputs >= 3 ? c.numInputs - 1 : c.numInputs;
            for (int i = 0; i < numConnected; ++i)
            {
                const bool keeps = keeping == Keeping::all || (keeping == Keeping::alternate && i % 2 == 0);
                sources.push_back (std::make_unique<ScribblingSource> (keeps, c.stereo));
                if (c.stereo)
                    sources.back()->stereoPin->connect (stereoMixer()->getInputPin (i));
                else
                    sources.back()->monoPin->connect (monoMixer()->getInputPin (i));
                reference.connected[(size_t) i] = true;
                cursors.push_back ((size_t) (i * 997));
            }

            if (c.stereo)
                stereoMixer()->getOutPin()->connect (sink->stereo);
            else
                monoMixer()->getOutPin()->connect (sink->mono);

            // Now and then the mixer's output leads back into one of its inputs.
            sink->onBlock = [this] {
                if (depth < 2 && chance (0.15))
                    deliver (pick (numConnected), blockSize, false);
            };
        }

        AMixerS* stereoMixer() const { return static_cast<AMixerS*> (module); }
        AMixer* monoMixer() const { return static_cast<AMixer*> (module); }
        float gainOf (int input) const { return c.stereo ? stereoMixer()->getInputGain (input) : monoMixer()->getInputGain (input); }

        bool chance (double p) { return std::uniform_real_distribution<double> (0.0, 1.0) (random) < p; }
        int pick (int count) { return std::uniform_int_distribution<int> (0, count - 1) (random); }

        // The next block of input i to the reference, then through its source.
        void deliver (int input, int n, bool flaggedSilent)
        {
            auto& cursor = cursors[(size_t) input];
            if (cursor + (size_t) n > music.left.size())
                cursor = 0;
            const float* left = music.left.data() + cursor;
            const float* right = music.right.data() + cursor;
            cursor += (size_t) n;

            // An input whose handler is running drops the block (a wiring cycle).
            if (std::find (running.begin(), running.end(), input) == running.end())
            {
                const float* channels[] = { left, right };
                Block out;
                if (reference.receive (input, channels, n, gainOf (input), flaggedSilent, out))
                    expected.push_back (std::move (out));
            }

            ++depth;
            running.push_back (input);
            sources[(size_t) input]->push (left, right, n, flaggedSilent);
            running.pop_back();
            --depth;
        }

        void run (int numSubBlocks)
        {
            std::vector<int> order ((size_t) numConnected);
            for (int k = 0; k < numSubBlocks; ++k)
            {
                if (c.gains && chance (0.1))
                {
                    auto* mixer = static_cast<ADspModule*> (module);
                    for (int i = 0; i < c.numInputs; ++i)
                    {
                        auto* vol = c.stereo ? stereoMixer()->getVolParam (i) : monoMixer()->getVolParam (i);
                        vol->setValue (-0.25f * (float) pick (40));
                    }
                    mixer->clockTick (blockSize);
                }

                if (chance (0.05))
                {
                    const int input = pick (numConnected);
                    const bool silent = ! reference.silent[(size_t) input];
                    reference.silent[(size_t) input] = silent;
                    sources[(size_t) input]->setSilent (silent);
                }

                const int n = chance (0.1) ? 1 + pick (blockSize) : blockSize;
                for (int i = 0; i < numConnected; ++i)
                    order[(size_t) i] = i;
                std::shuffle (order.begin(), order.end(), random);

                // Sometimes an input misses a sub-block, or comes with another length.
                const int missing = chance (0.1) ? pick (numConnected) : -1;
                for (int input : order)
                {
                    if (input == missing)
                        continue;
                    deliver (input, chance (0.03) ? 1 + pick (blockSize) : n, chance (0.05));
                }
            }
        }

        velta::test::MixerClass c;
        const test::MusicSignal& music;
        std::mt19937 random;
        SignalGraph graph;
        ADspModule* module = nullptr;
        EchoSink* sink = nullptr;
        ReferenceMixer reference;
        std::vector<std::unique_ptr<ScribblingSource>> sources;
        std::vector<size_t> cursors;
        std::vector<Block> expected;
        std::vector<int> running;
        int numConnected = 0;
        int depth = 0;
    };

    bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
    {
        return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
    }
} // namespace

TEST (MixerInPlace, EveryClassPushesTheSumOfEveryBlockInArrivalOrderBitForBit)
{
    for (double rate : { 44100.0, 96000.0 })
    {
        const test::MusicSignal music (rate, 0.5, 0.5f);
        for (const auto& c : mixerClasses)
        {
            for (Keeping keeping : { Keeping::all, Keeping::none, Keeping::alternate })
            {
                InPlaceRun run (c, keeping, music, (unsigned) (c.typeId * 7 + (int) keeping));
                run.run (150);

                const auto& pushed = run.sink->blocks;
                ASSERT_EQ (pushed.size(), run.expected.size()) << c.typeId << " keeping " << (int) keeping << " at " << rate;
                ASSERT_GT (pushed.size(), 60u);
                for (size_t b = 0; b < pushed.size(); ++b)
                {
                    for (size_t ch = 0; ch < (c.stereo ? 2u : 1u); ++ch)
                        ASSERT_TRUE (sameBits (pushed[b][ch], run.expected[b][ch]))
                            << c.typeId << " keeping " << (int) keeping << " at " << rate << ", block " << b << " channel " << ch;
                }
            }
        }
    }
}

TEST (MixerInPlace, AHeldBlockIsAddedBeforeItsSourceMayChangeIt)
{
    // "In 1" keeps its blocks and sends two before "In 2" sends one: the first must be
    // in the sum although its source spoils it after the push of the second.
    SignalGraph graph;
    auto* mixer = graph.add<AMixerS> (41);
    auto* sink = graph.make<EchoSink>();
    ScribblingSource kept (true, true), plain (false, true);
    kept.stereoPin->connect (mixer->getInputPin (0));
    plain.stereoPin->connect (mixer->getInputPin (1));
    mixer->getOutPin()->connect (sink->stereo);

    const std::vector<float> ones (blockSize, 1.0f), twos (blockSize, 2.0f), fours (blockSize, 4.0f);
    kept.push (ones.data(), ones.data(), blockSize, false);
    kept.push (twos.data(), twos.data(), blockSize, false);
    kept.push (fours.data(), fours.data(), blockSize, false);
    EXPECT_TRUE (sink->blocks.empty());
    plain.push (ones.data(), twos.data(), blockSize, false);

    ASSERT_EQ (sink->blocks.size(), 1u);
    EXPECT_EQ (sink->blocks[0][0], std::vector<float> (blockSize, 8.0f));
    EXPECT_EQ (sink->blocks[0][1], std::vector<float> (blockSize, 9.0f));
}

TEST (MixerInPlace, ABlockHeldWhenTheConnectionsChangeIsAddedFirst)
{
    // A source on its way out takes its memory with it: the mixer adds what it holds.
    SignalGraph graph;
    auto* mixer = graph.add<AMixerS> (30);
    auto* sink = graph.make<EchoSink>();
    auto kept = std::make_unique<ScribblingSource> (true, true);
    ScribblingSource other (true, true), third (true, true);
    kept->stereoPin->connect (mixer->getInputPin (0));
    other.stereoPin->connect (mixer->getInputPin (1));
    third.stereoPin->connect (mixer->getInputPin (2));
    mixer->getOutPin()->connect (sink->stereo);

    const std::vector<float> ones (blockSize, 1.0f), twos (blockSize, 2.0f);
    kept->push (ones.data(), ones.data(), blockSize, false);
    other.push (twos.data(), twos.data(), blockSize, false);
    mixer->getInputPin (0)->disconnect();
    kept.reset();
    third.push (twos.data(), ones.data(), blockSize, false);

    ASSERT_EQ (sink->blocks.size(), 1u);
    EXPECT_EQ (sink->blocks[0][0], std::vector<float> (blockSize, 5.0f));
    EXPECT_EQ (sink->blocks[0][1], std::vector<float> (blockSize, 4.0f));
}
