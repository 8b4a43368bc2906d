// The scope module: its scales by item, the trigger search and the frames it shows,
// free-running frames and the trigger indicator, the pass-through and the one-input rule.

#include "modules/control/OscilloscopeModule.h"

#include "ControlTestSupport.h"

#include "engine/model/ParamKinds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace velta;
using namespace velta::test;

namespace
{
    // Plays a stereo and a mono source into whatever its outputs are connected to.
    class Sources : public ADspModule
    {
    public:
        explicit Sources (ADspModule* parentModule) : ADspModule (9993, "Sources", 44100.0, parentModule, 0, 1)
        {
            stereo = new OutputPinS (this, "St");
            mono = new OutputPinM (this, "Mono");
            addOutputPinS (stereo);
            addOutputPinM (mono);
        }

        OutputPinS* stereo = nullptr;
        OutputPinM* mono = nullptr;
    };

    struct Scope
    {
        explicit Scope (int rate = 44100) : root (makeRoot (rate))
        {
            scope = addModule<OscilloscopeModule> (*root, OscilloscopeModule::typeId);
        }

        // The signal through the mono input in blocks of blockSize.
        void play (const std::vector<float>& x, int blockSize = 64)
        {
            for (size_t start = 0; start < x.size(); start += static_cast<size_t> (blockSize))
                scope->onMonoIn (x.data() + start, static_cast<int> (std::min<size_t> (static_cast<size_t> (blockSize), x.size() - start)), 0, false);
        }

        std::vector<float> shown (int channel = 0) const
        {
            std::vector<float> frame (OscilloscopeModule::maxFrameLength);
            frame.resize (static_cast<size_t> (scope->readDisplay (channel, frame.data(), static_cast<int> (frame.size()))));
            return frame;
        }

        EnumParam& param (const char* name) const { return *static_cast<EnumParam*> (scope->findParam (name)); }

        std::unique_ptr<CompoundModule> root;
        OscilloscopeModule* scope = nullptr;
    };

    std::vector<float> slice (const std::vector<float>& x, size_t from, size_t n) { return { x.begin() + (long) from, x.begin() + (long) (from + n) }; }

    // A rising ramp from -1 in steps of 0.04, back to -1 every 50 samples: it rises
    // through 0 between samples 25 and 26 of each period.
    std::vector<float> ramp (size_t n)
    {
        std::vector<float> x (n);
        for (size_t i = 0; i < n; ++i)
            x[i] = -1.0f + 0.04f * static_cast<float> (i % 50);
        return x;
    }
} // namespace

TEST (OscilloscopeModule, HasItsPinsParametersAndDefaultScales)
{
    Scope s;
    auto* scope = s.scope;
    EXPECT_EQ (scope->getName(), "Scope module");
    EXPECT_EQ (scope->getClassName(), "OscilloscopeModule");
    EXPECT_FALSE (scope->needsProcess());
    EXPECT_TRUE (s.root->getEngineParamClock()->isSlowObserver (scope));

    ASSERT_EQ (scope->getStereoInputs().size(), 1u);
    ASSERT_EQ (scope->getStereoOutputs().size(), 1u);
    ASSERT_EQ (scope->getMonoInputs().size(), 1u);
    ASSERT_EQ (scope->getMonoOutputs().size(), 1u);
    EXPECT_EQ (scope->getStereoInputs()[0]->getName(), "In");
    EXPECT_EQ (scope->getStereoOutputs()[0]->getName(), "Out");
    EXPECT_EQ (scope->getMonoInputs()[0]->getName(), "In");
    EXPECT_EQ (scope->getMonoOutputs()[0]->getName(), "Out");

    std::vector<std::string> names;
    for (auto* p : scope->getParams())
        names.push_back (p->getName());
    EXPECT_EQ (names, (std::vector<std::string> { "X Scale", "Trigger Value", "Trigger Status", "Channel Mode", "Y Scale", "Y-Pos" }));
    EXPECT_EQ (s.param ("X Scale").getItemText (s.param ("X Scale").getIndex()), "0.1");
    EXPECT_EQ (s.param ("Trigger Status").getItemText (s.param ("Trigger Status").getIndex()), "ON");
    EXPECT_EQ (s.param ("Channel Mode").getItemText (s.param ("Channel Mode").getIndex()), "Overlaid");
    EXPECT_EQ (s.param ("Y Scale").getItemText (s.param ("Y Scale").getIndex()), "0.25");
    EXPECT_TRUE (scope->findParam ("Trigger Value")->isSmoothable());
    EXPECT_TRUE (scope->findParam ("Y-Pos")->isSmoothable());

    EXPECT_EQ (scope->getHorizontalDivisions(), 10);
    EXPECT_EQ (scope->getVerticalDivisions(), 4);
    EXPECT_EQ (scope->getFrameLength(), 44);
    EXPECT_FLOAT_EQ (scope->getXScaleValue(), 0.1f);
    EXPECT_FLOAT_EQ (scope->getAmplitudeFactor(), 1.0f);
    EXPECT_EQ (scope->getChannelMode(), 1);
    EXPECT_TRUE (scope->isStereo());

    // Before the first frame the display holds a screen of zeros.
    EXPECT_EQ (s.shown (0), std::vector<float> (44, 0.0f));
    EXPECT_EQ (s.shown (1), std::vector<float> (44, 0.0f));
    EXPECT_EQ (scope->readDisplay (2, nullptr, 10), 0);
}

TEST (OscilloscopeModule, XScaleSetsTheFrameLengthAt44100HzWhateverTheRate)
{
    Scope s (48000);
    const int lengths[] = { 2, 4, 8, 22, 44, 88, 220, 441, 882, 2205 };
    for (int item = 0; item < 10; ++item)
    {
        s.param ("X Scale").setIndex (item);
        s.scope->clockTick (64);
        EXPECT_EQ (s.scope->getFrameLength(), lengths[item]) << item;
    }
    EXPECT_EQ (OscilloscopeModule::parseNumber ("2.5"), 2.5f);
    EXPECT_EQ (OscilloscopeModule::parseNumber ("x"), 0.0f);

    // Direct settings beyond the capture buffers are cut to fit.
    EXPECT_EQ (s.scope->setXScaleValue (1.0e9f), OscilloscopeModule::maxFrameLength);
    EXPECT_EQ (s.scope->setXScaleValue (-3.0f), 1);
    EXPECT_EQ (s.scope->setXScaleValue (std::numeric_limits<float>::quiet_NaN()), 1);
}

TEST (OscilloscopeModule, YScaleChannelModeAndPositionFollowAtTheSlowTick)
{
    Scope s;
    struct Row
    {
        int item;
        float factor;
    };
    for (const Row& row : { Row { 0, 250.0f }, Row { 7, 1.0f }, Row { 9, 0.25f }, Row { 19, 0.0001f } })
    {
        s.param ("Y Scale").setIndex (row.item);
        s.scope->clockTick (64);
        EXPECT_FLOAT_EQ (s.scope->getAmplitudeFactor(), row.factor) << row.item;
    }

    s.param ("Channel Mode").setIndex (2);
    s.scope->findParam ("Y-Pos")->setValue (-0.5f);
    EXPECT_EQ (s.scope->getChannelMode(), 1);
    s.scope->clockTick (64);
    EXPECT_EQ (s.scope->getChannelMode(), 2);
    EXPECT_FLOAT_EQ (s.scope->getVerticalPosition(), -0.5f);
}

TEST (OscilloscopeModule, FramesStartWhereARampRisesThroughTheTriggerLevel)
{
    Scope s;
    const auto x = ramp (192);

    // Block 1 rises through 0 after sample 25: the frame starts there, with the last
    // sample at or below the level, and runs into block 2 up to sample 68.
    s.play (slice (x, 0, 64));
    EXPECT_EQ (s.scope->getNumFramesShown (0), 0u);
    EXPECT_TRUE (s.scope->isTriggerIndicatorOn (0));

    Scope t;
    t.play (slice (x, 0, 64));
    t.scope->onMonoIn (x.data() + 64, 5, 0, false);
    EXPECT_EQ (t.scope->getNumFramesShown (0), 1u);
    EXPECT_EQ (t.shown(), slice (x, 25, 44));

    // A frame that ends inside a block is followed by the block's next rise, after 75,
    // starting with the first sample above the level.
    s.play (slice (x, 64, 64));
    EXPECT_EQ (s.scope->getNumFramesShown (0), 2u);
    EXPECT_EQ (s.shown(), slice (x, 76, 44));

    // That block also found the rise after 125; its frame ran on into block 3.
    s.play (slice (x, 128, 64));
    EXPECT_EQ (s.scope->getNumFramesShown (0), 3u);
    EXPECT_EQ (s.shown(), slice (x, 126, 44));
}

TEST (OscilloscopeModule, ASineShowsFramesFromItsRisingZeroCrossings)
{
    // 882 Hz rises every 50 samples: a screen of 44 never passes without a rise, so every
    // frame is a triggered one.
    Scope s;
    const auto x = sine (4410, 882.0, 44100.0, 0.5f);
    const float step = 0.5f * static_cast<float> (std::sin (2.0 * pi / 50.0));
    for (size_t start = 0; start < x.size(); start += 64)
    {
        s.play (slice (x, start, std::min<size_t> (64, x.size() - start)));
        const auto frame = s.shown();
        ASSERT_EQ (frame.size(), 44u);
        if (s.scope->getNumFramesShown (0) == 0)
            continue;
        // The last sample at or below zero, or the first above it, then rising.
        ASSERT_LE (std::abs (frame[0]), step * 1.001f) << start;
        ASSERT_GT (frame[1], 0.0f) << start;
        ASSERT_GT (frame[2], frame[1]) << start;
    }
    EXPECT_GT (s.scope->getNumFramesShown (0), 80u);
}

TEST (OscilloscopeModule, WithoutARiseFramesRunFreeAndTheIndicatorGoesOutAfterASecond)
{
    Scope s;
    // One rise, then a constant: after the triggered frame, free-running frames every 44.
    std::vector<float> start (64, 0.5f);
    start[0] = -0.5f;
    s.play (start);
    EXPECT_TRUE (s.scope->isTriggerIndicatorOn (0));
    EXPECT_EQ (s.scope->getNumFramesShown (0), 1u);

    s.play (std::vector<float> (44 * 100, 0.5f));
    EXPECT_EQ (s.scope->getNumFramesShown (0), 101u);
    EXPECT_EQ (s.shown(), std::vector<float> (44, 0.5f));

    // The triggered frame took samples 0..43; the 20 after it ran free. The indicator
    // goes out with the 44101st free-running sample.
    const int freeSoFar = 20 + 44 * 100;
    s.play (std::vector<float> (static_cast<size_t> (44100 - freeSoFar), 0.5f), 1);
    EXPECT_TRUE (s.scope->isTriggerIndicatorOn (0));
    s.play ({ 0.5f });
    EXPECT_FALSE (s.scope->isTriggerIndicatorOn (0));
}

TEST (OscilloscopeModule, ALevelAboveTheSignalNeverTriggers)
{
    Scope s;
    s.scope->findParam ("Trigger Value")->setValue (1.0f);
    s.play (sine (4410, 441.0, 44100.0, 0.5f));
    EXPECT_FALSE (s.scope->isTriggerIndicatorOn (0));
    EXPECT_EQ (s.scope->getNumFramesShown (0), 4410u / 44u);
}

TEST (OscilloscopeModule, BlocksOfOneSampleAreRecordedButNeverSearched)
{
    Scope s;
    s.play (ramp (500), 1);
    EXPECT_FALSE (s.scope->isTriggerIndicatorOn (0));
    EXPECT_EQ (s.scope->getNumFramesShown (0), 500u / 44u);
    EXPECT_EQ (s.shown(), slice (ramp (500), 440, 44));
}

TEST (OscilloscopeModule, TheSignalPassesUnchangedAndSoDoesTheLatencyProbe)
{
    Scope s;
    auto* sources = static_cast<Sources*> (s.root->addModule (std::make_unique<Sources> (s.root.get())));
    auto* stereoOut = addRecorder<StereoRecorder> (*s.root);
    auto* monoOut = addRecorder<MonoRecorder> (*s.root);
    s.scope->getStereoOutputs()[0]->connect (stereoOut->in);
    s.scope->getMonoOutputs()[0]->connect (monoOut->in);

    sources->stereo->connect (s.scope->getStereoInputs()[0]);
    const auto left = sine (64, 1000.0, 44100.0, 0.7f);
    const auto right = sine (64, 300.0, 44100.0, 0.2f);
    EXPECT_EQ (sources->stereo->push (left.data(), right.data(), 64, 5, false), 5);
    EXPECT_EQ (stereoOut->left, left);
    EXPECT_EQ (stereoOut->right, right);
    EXPECT_EQ (sources->stereo->push (nullptr, nullptr, 0, 9, false), 9);
    EXPECT_EQ (stereoOut->probeLatencies, std::vector<int> { 9 });
    EXPECT_EQ (s.scope->getNumFramesShown (1), 1u);

    sources->mono->connect (s.scope->getMonoInputs()[0]);
    EXPECT_EQ (sources->mono->push (left.data(), 64, 2, false), 2);
    EXPECT_EQ (monoOut->samples, left);
}

TEST (OscilloscopeModule, OnlyOneInputHasASourceAtATime)
{
    Scope s;
    auto* sources = static_cast<Sources*> (s.root->addModule (std::make_unique<Sources> (s.root.get())));
    auto* stereoIn = s.scope->getStereoInputs()[0];
    auto* monoIn = s.scope->getMonoInputs()[0];

    sources->stereo->connect (stereoIn);
    EXPECT_TRUE (stereoIn->isConnected());
    EXPECT_TRUE (s.scope->isStereo());

    sources->mono->connect (monoIn);
    EXPECT_TRUE (monoIn->isConnected());
    EXPECT_FALSE (stereoIn->isConnected());
    EXPECT_TRUE (sources->stereo->getInputs().empty());
    EXPECT_FALSE (s.scope->isStereo());

    sources->stereo->connect (stereoIn);
    EXPECT_FALSE (monoIn->isConnected());
    EXPECT_TRUE (sources->mono->getInputs().empty());
    EXPECT_TRUE (s.scope->isStereo());

    // A modulation source of a parameter is no input of the scope's own.
    sources->mono->connectParam (s.scope->findParam ("Trigger Value"));
    s.scope->findParam ("Trigger Value")->disconnect();
    sources->mono->connect (monoIn);
    EXPECT_FALSE (stereoIn->isConnected());
    EXPECT_FALSE (s.scope->isStereo());
}
