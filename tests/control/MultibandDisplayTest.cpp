// The multiband display module: its parameters and pins, the control outputs, the band
// meters' rest and first reads, and the spectrum capture with its hand-over.

#include "modules/control/LevelParams.h"
#include "modules/control/MultibandDisplay.h"

#include "ControlTestSupport.h"

#include "engine/model/ParamKinds.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace velta;
using namespace velta::test;

namespace
{
    // Each test gets a fresh root with one display, so every parameter starts at its default and
    // no capture is pending.
    struct Display
    {
        Display() : root (makeRoot()) { display = addModule<MultibandDisplay> (*root, MultibandDisplay::typeId); }

        // n samples of left and right into the analysis input, in engine sub-blocks.
        void capture (size_t n, float left, float right)
        {
            // Both buffers hold 64 equal samples and are reused for every chunk; for example, n =
            // 4097 makes 64 full calls and then one call of 1 sample, each with latency 0 and the
            // flag false.
            const std::vector<float> l (64, left), r (64, right);
            for (size_t done = 0; done < n; done += 64)
                display->onFftIn (l.data(), r.data(), static_cast<int> (std::min<size_t> (64, n - done)), 0, false);
        }

        std::unique_ptr<CompoundModule> root;
        MultibandDisplay* display = nullptr;
    };

    // A window of 4096 points whose denominator is 4095, so i = 0 and i = 4095 both give exactly
    // 0; i = 2048 gives 0.5·(1 − cos(2π·2048/4095)), which is within 1e-6 of 1.
    double hann (size_t i) { return 0.5 * (1.0 - std::cos (2.0 * pi * static_cast<double> (i) / 4095.0)); }
} // namespace

TEST (MultibandDisplay, HasItsMetersSettingsAndPinsInOrder)
{
    Display d;
    auto* m = d.display;
    EXPECT_EQ (m->getName(), "Multiband Display");
    EXPECT_EQ (m->getClassName(), "MultibandDisplay");
    EXPECT_EQ (m->getHelpId(), "nohelp");
    // The display is processed and also registered as a fast observer of the root's parameter
    // clock.
    EXPECT_TRUE (m->needsProcess());
    EXPECT_TRUE (d.root->getEngineParamClock()->isFastObserver (m));

    struct Row
    {
        const char* name;
        float min, max, value;
        bool meter, smoothable;
    };
    // Row i must match getParams()[i]: three level meters resting at 0.01, the two crossover
    // frequencies, three gain meters resting at 0.99, then per-band limit, volume and mute, and
    // FFTDisp last.
    const Row rows[] = {
        { "Low Level", -60, 0, 0.01f, true, false },  { "Mid Level", -60, 0, 0.01f, true, false }, { "High Level", -60, 0, 0.01f, true, false },
        { "F1", 20, 20000, 200, false, true },        { "F2", 20, 20000, 200, false, true },       { "Low Gain", -60, 0, 0.99f, true, false },
        { "Mid Gain", -60, 0, 0.99f, true, false },   { "High Gain", -60, 0, 0.99f, true, false }, { "LimitL", -30, 0, 0, false, true },
        { "LimitM", -30, 0, 0, false, true },         { "LimitH", -30, 0, 0, false, true },        { "VolLow", 0, 30, 0, false, true },
        { "VolMid", 0, 30, 0, false, true },          { "VolHigh", 0, 30, 0, false, true },        { "MuteL", 0, 1, 0, false, false },
        { "MuteM", 0, 1, 0, false, false },           { "MuteH", 0, 1, 0, false, false },          { "FFTDisp", 0, 1, 0, false, false },
    };
    // The size is asserted first so that the loop below cannot index past the parameter list.
    ASSERT_EQ (m->getParams().size(), std::size (rows));
    for (size_t i = 0; i < std::size (rows); ++i)
    {
        SCOPED_TRACE (rows[i].name);
        auto* p = m->getParams()[i];
        EXPECT_EQ (p->getName(), rows[i].name);
        EXPECT_EQ (p->getMin(), rows[i].min);
        EXPECT_EQ (p->getMax(), rows[i].max);
        EXPECT_FLOAT_EQ (p->getStoredValue(), rows[i].value);
        EXPECT_EQ (isMeterParam (*p), rows[i].meter);
        EXPECT_EQ (p->isSmoothable(), rows[i].smoothable);
    }

    ASSERT_EQ (m->getStereoInputs().size(), 1u);
    EXPECT_EQ (m->getStereoInputs()[0]->getName(), "FFT");
    std::vector<std::string> outputs;
    for (auto* o : m->getMonoOutputs())
        outputs.push_back (o->getName());
    EXPECT_EQ (outputs, (std::vector<std::string> { "Out", "OutF2", "OutLL", "OutLM", "OutLH", "OutBL", "OutBM", "OutBH", "OutML", "OutMM", "OutMH" }));

    // Bands outside 0..2 give nullptr from every per-band accessor; there are only two frequency
    // parameters, so getFreqParam (2) is already out of range.
    for (int band : { -1, 3 })
    {
        EXPECT_EQ (m->getLevelMeter (band), nullptr);
        EXPECT_EQ (m->getGainMeter (band), nullptr);
        EXPECT_EQ (m->getLimitParam (band), nullptr);
        EXPECT_EQ (m->getVolParam (band), nullptr);
        EXPECT_EQ (m->getMuteParam (band), nullptr);
    }
    EXPECT_EQ (m->getFreqParam (2), nullptr);
    EXPECT_EQ (m->getFreqParam (1)->getName(), "F2");
    EXPECT_EQ (m->getLevelMeter (1)->getLevelParam()->getName(), "Mid Level");
    EXPECT_EQ (m->getGainMeter (2)->getLevelParam()->getName(), "High Gain");
    // Gain meters are marked as moving downwards, level meters are not.
    EXPECT_TRUE (m->getGainMeter (0)->getLevelParam()->isDirectionDown());
    EXPECT_FALSE (m->getLevelMeter (0)->getLevelParam()->isDirectionDown());
}

TEST (MultibandDisplay, EveryTickSendsEachSettingOnItsOutput)
{
    Display d;
    auto* m = d.display;
    std::vector<MonoRecorder*> recorders;
    for (auto* output : m->getMonoOutputs())
    {
        // Recorders are created and connected in output order, so recorders[i],
        // getMonoOutputs()[i] and expected[i] all refer to the same output.
        recorders.push_back (addRecorder<MonoRecorder> (*d.root));
        output->connect (recorders.back()->in);
    }

    // Smoothing is switched off so that the new value is sent on the first tick instead of ramping
    // towards it.
    m->getFreqParam (0)->setSmoothing (false);
    m->getFreqParam (0)->setValue (1000.0f);
    m->getMuteParam (0)->setIndex (1);
    m->getVolParam (2)->setSmoothing (false);
    m->getVolParam (2)->setValue (12.0f);
    // Ticks of 64 and 32 give 96 samples per output; because every sample must equal the setting,
    // each tick sends a full block of the current value.
    m->clockTick (64);
    m->clockTick (32);

    // Out carries F1 (1000) and OutF2 carries the default 200; OutLL..OutLH are the limits (0);
    // OutBL..OutBH are the volumes, with VolHigh at 12; OutML..OutMH are the mutes, with MuteL at
    // index 1.
    const float expected[] = { 1000, 200, 0, 0, 0, 0, 0, 12, 1, 0, 0 };
    for (size_t i = 0; i < recorders.size(); ++i)
    {
        SCOPED_TRACE (m->getMonoOutputs()[i]->getName());
        ASSERT_EQ (recorders[i]->samples.size(), 96u);
        for (float s : recorders[i]->samples)
            ASSERT_EQ (s, expected[i]);
    }
}

TEST (MultibandDisplay, BandMetersRestAndTakeTheirFirstReadAsTheirDecaySays)
{
    Display d;
    auto* gain = d.display->getGainMeter (0)->getLevelParam();
    auto* level = d.display->getLevelMeter (0)->getLevelParam();

    // Hold 0, Decay 0.25, target 1.0: 0.99 moves three quarters of the way.
    EXPECT_NEAR (gain->getNormalisedValue(), 0.99964, 1e-5);
    // The first read moves 0.99 three quarters of the way to 1.0: 0.99 + 0.75 · 0.01 = 0.9975.
    EXPECT_FLOAT_EQ (gain->getLevel(), 0.9975f);
    // Decay 0.9 towards 0.
    level->getNormalisedValue();
    // The first read of the level meter gives 0.01 · 0.9 = 0.009.
    EXPECT_FLOAT_EQ (level->getLevel(), 0.009f);

    // A gain meter follows the deepest reduction of a block.
    const std::vector<float> reduction (64, 0.5f);
    // A block of constant 0.5 followed by one clock tick leaves the gain meter at 0.5, the block's
    // smallest value.
    gain->receiveModulation (reduction.data(), 64, 0, false);
    d.display->clockTick (64);
    EXPECT_FLOAT_EQ (gain->getLevel(), 0.5f);
    // reset returns the gain meter to its resting 0.99.
    d.display->reset();
    EXPECT_FLOAT_EQ (gain->getLevel(), 0.99f);
}

TEST (MultibandDisplay, PublishesAHannWindowedFrameOnThe4097thSample)
{
    Display d;
    auto* m = d.display;
    d.capture (4096, 1.0f, 1.0f);
    // Exactly 4096 samples fill the window but publish nothing; publication waits for the next
    // sample.
    EXPECT_EQ (m->takeSpectrumFrame(), nullptr);
    d.capture (1, 0.25f, 0.25f);
    const float* frame = m->takeSpectrumFrame();
    ASSERT_NE (frame, nullptr);

    // The frame holds only the first 4096 samples, all 1.0, so each bin is exactly the window
    // value, both ends are 0, and the 0.25 sample is not in it.
    EXPECT_EQ (frame[0], 0.0f);
    EXPECT_EQ (frame[4095], 0.0f);
    for (size_t i : { size_t (1), size_t (1000), size_t (2047), size_t (2048), size_t (4094) })
        EXPECT_EQ (frame[i], static_cast<float> (hann (i))) << i;
    EXPECT_NEAR (frame[2048], 1.0f, 1e-6f);
    for (size_t i = 4096; i < 8192; ++i)
        ASSERT_EQ (frame[i], 0.0f) << i;
}

TEST (MultibandDisplay, AFrameWaitingForTheEditorKeepsItsPlaceAndLaterCapturesAreDropped)
{
    Display d;
    auto* m = d.display;
    d.capture (4097, 1.0f, 1.0f);
    // The first frame is published and has not been taken yet.
    ASSERT_TRUE (m->isSpectrumFrameReady());

    // Two more frames' worth of another signal changes nothing while the first waits.
    d.capture (2 * 4096, 0.5f, 0.5f);
    const float* frame = m->takeSpectrumFrame();
    ASSERT_NE (frame, nullptr);
    // The frame still shows the 1.0 signal, so the 8192 samples of 0.5 captured while it waited
    // were dropped rather than written over it.
    EXPECT_EQ (frame[2048], static_cast<float> (hann (2048)));

    // Handed back, the next full capture is published into the same place.
    m->releaseSpectrumFrame();
    // After the frame is released and before the next capture, nothing is offered.
    EXPECT_EQ (m->takeSpectrumFrame(), nullptr);
    d.capture (4096, 0.5f, 0.5f);
    frame = m->takeSpectrumFrame();
    ASSERT_NE (frame, nullptr);
    // After the release, 4096 samples of 0.5 publish a frame scaled by 0.5, so new samples are
    // used again.
    EXPECT_EQ (frame[2048], static_cast<float> (0.5 * hann (2048)));
}

TEST (MultibandDisplay, OppositeChannelsCancelAndTheLatencyProbeChangesNothing)
{
    Display d;
    auto* m = d.display;
    // With null buffers and length 0, onFftIn returns the latency it was given, here 7.
    EXPECT_EQ (m->onFftIn (nullptr, nullptr, 0, 7, false), 7);
    d.capture (4097, 0.8f, -0.8f);
    const float* frame = m->takeSpectrumFrame();
    ASSERT_NE (frame, nullptr);
    // Left 0.8 against right −0.8 gives an all-zero frame, so the channels are combined in a way
    // that makes opposite values cancel before windowing.
    for (size_t i = 0; i < 4096; ++i)
        ASSERT_EQ (frame[i], 0.0f) << i;
    EXPECT_EQ (m->onFftIn (nullptr, nullptr, 0, 3, true), 3);
}
