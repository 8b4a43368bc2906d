/*
 * Builds the parameters, pins and meters of the editor's multiband view and drives them from the
 * audio thread. The constructor makes six MultibandMeter objects, the display's own parameters,
 * and eleven output pins, each paired by index with the parameter it mirrors in outputSources; it
 * then joins the root clock as a fast observer, which the destructor leaves before releasing the
 * meters. On the audio thread onFftIn feeds captureSample, which fills capture and, once full,
 * hands it to publishFrame for windowing and copying into transfer, with frameReady deciding who
 * owns transfer. Each clockTick pushes every source's current value as a constant block, then lets
 * each meter scan the block.
 */
#include "modules/control/MultibandDisplay.h"

#include "modules/control/LevelParams.h"
#include "modules/signal/SignalSupport.h"
#include "engine/model/ParamKinds.h"
#include "engine/model/Pins.h"

#include <algorithm>
#include <cmath>

namespace velta
{

namespace
{
    // Passed as the last constructor argument of F1, F2, the limits and the volumes; the meter
    // settings pass 0 instead.
    constexpr int smoothed = 1;     // parameter flag: joins the root clock's smoothing
    const char* const directionItems[] = { "Up", "Down" };
    const char* const offOnItems[] = { "OFF", "ON" };

    // Given as decayValue to the meter's Decay, whose range is 0..0.9, so the level meters start
    // at the range's top.
    constexpr float levelDecay = 0.9f;  // level meters fall slowly
    constexpr float gainDecay = 0.25f;  // gain meters follow the reduction closely

    // 0.5 (1 - cos (2 pi i / 4095)), once for the process.
    const std::array<double, MultibandDisplay::frameSize>& hannWindow()
    {
        // A function-local static, built on the first call; the constructor calls hannWindow so
        // the table exists before publishFrame reads it on the audio thread. Dividing by frameSize
        // - 1 makes both ends 0, at i = 0 and i = 4095.
        static const auto window = [] {
            std::array<double, MultibandDisplay::frameSize> w {};
            constexpr double twoPi = 6.283185307179586476925;
            for (size_t i = 0; i < w.size(); ++i)
                w[i] = 0.5 * (1.0 - std::cos (twoPi * static_cast<double> (i) / static_cast<double> (MultibandDisplay::frameSize - 1)));
            return w;
        }();
        return window;
    }

    template <typename Entry>
    Entry bandEntry (const std::array<Entry, MultibandDisplay::numBands>& entries, int band) noexcept
    {
        // Entry must be a pointer type: a band below 0 or above 2 yields nullptr rather than an
        // out-of-bounds read.
        return band >= 0 && band < MultibandDisplay::numBands ? entries[static_cast<size_t> (band)] : nullptr;
    }
} // namespace

//==============================================================================
MultibandMeter::MultibandMeter (ADspModule& display, const std::string& levelName, float decayValue)
{
    setClassName ("MultibandMeter");
    direction = new EnumParam (&display, "Direction", directionItems, 2);
    decay = new ADspParam (&display, "Decay", 0.0f, 0.9f, decayValue, 0, 0);
    hold = new ADspParam (&display, "Hold", 0.0f, 5.0f, 0.0f, 0, 0);

    level = makeMeterLevel (display, levelName, direction, decay, hold);
}

MultibandMeter::~MultibandMeter()
{
    // The settings are released in reverse order of creation; the level is not released here.
    hold->release();
    decay->release();
    direction->release();
}

void MultibandMeter::silenceChanged (ADspConnectable* pin, bool silent)
{
    // The display forwards every silence change to all six meters, so each one ignores pins other
    // than its own level.
    if (pin == level)
        level->setRunning (! silent);
}

void MultibandMeter::reset()
{
    // The level takes the owner's current rate before resetting, so a rate change reaches the
    // meter; without an owner it keeps its old rate but is still reset.
    if (auto* owner = level->getOwner())
        level->setSampleRate (owner->getSampleRateDouble());
    level->resetLevel();
}

void MultibandMeter::scanBlock (int numSamples)
{
    level->scanBlock (numSamples);
}

void MultibandMeter::setDown()
{
    // Item index 1 of directionItems is "Down".
    direction->setValue (direction->indexToValue (1), Notification::valueChanged);
}

//==============================================================================
MultibandDisplay::MultibandDisplay (int id, const std::string& name, double rate, ADspModule* parentModule)
    : ADspModule (id, name, rate, parentModule, 0, 1)
{
    setClassName ("MultibandDisplay");
    // Builds the window table here, on the message thread.
    hannWindow();

    const char* const levelNames[] = { "Low Level", "Mid Level", "High Level" };
    const char* const gainNames[] = { "Low Gain", "Mid Gain", "High Gain" };
    const char* const limitNames[] = { "LimitL", "LimitM", "LimitH" };
    const char* const volumeNames[] = { "VolLow", "VolMid", "VolHigh" };
    const char* const muteNames[] = { "MuteL", "MuteM", "MuteH" };

    // The parameter list ends up as three levels, F1, F2, three gains, three limits, three
    // volumes, three mutes, then FFTDisp.
    for (size_t b = 0; b < numBands; ++b)
    {
        levelMeters[b] = new MultibandMeter (*this, levelNames[b], levelDecay);
        addParam (levelMeters[b]->getLevelParam());
    }

    f1 = new FreqParam (this, "F1", 20.0f, 20000.0f, 200.0f, 0, smoothed);
    f2 = new FreqParam (this, "F2", 20.0f, 20000.0f, 200.0f, 0, smoothed);
    addParam (f1);
    addParam (f2);

    for (size_t b = 0; b < numBands; ++b)
    {
        gainMeters[b] = new MultibandMeter (*this, gainNames[b], gainDecay);
        // Switched to "Down" before the level joins the parameter list.
        gainMeters[b]->setDown();
        addParam (gainMeters[b]->getLevelParam());
    }

    for (size_t b = 0; b < numBands; ++b)
    {
        limits[b] = new VolParam (this, limitNames[b], -30.0f, 0.0f, 0.0f, 0, smoothed);
        addParam (limits[b]);
    }

    for (size_t b = 0; b < numBands; ++b)
    {
        volumes[b] = new VolParam (this, volumeNames[b], -100.0f, 100.0f, 0.0f, 0, smoothed);
        addParam (volumes[b]);
        volumes[b]->setMin (0.0f);
        volumes[b]->setMax (30.0f);
    }

    for (size_t b = 0; b < numBands; ++b)
    {
        mutes[b] = new EnumParam (this, muteNames[b], offOnItems, 2);
        addParam (mutes[b]);
    }

    fftDisp = new EnumParam (this, "FFTDisp", offOnItems, 2);
    addParam (fftDisp);

    fftIn = new InputPinS (this, "FFT", StereoInputHandler::bind<&MultibandDisplay::onFftIn> (this));
    addInputPinS (fftIn);

    // The two arrays are matched by index: "Out" carries F1, "OutF2" F2, OutL* the limits, OutB*
    // the volumes and OutM* the mutes. Reordering one without the other would send a parameter out
    // of the wrong pin.
    const char* const outputNames[numOutputs] = { "Out", "OutF2", "OutLL", "OutLM", "OutLH", "OutBL", "OutBM", "OutBH", "OutML", "OutMM", "OutMH" };
    ADspParam* const sources[numOutputs] = { f1, f2, limits[0], limits[1], limits[2], volumes[0], volumes[1], volumes[2], mutes[0], mutes[1], mutes[2] };
    for (size_t i = 0; i < numOutputs; ++i)
    {
        outputs[i] = new OutputPinM (this, outputNames[i]);
        addOutputPinM (outputs[i]);
        outputSources[i] = sources[i];
    }

    // Without a param clock no ticks arrive, so the outputs are never pushed and the meters never
    // scanned.
    if (auto* clock = getParamClock())
        clock->addFastObserver (this);

    // Each meter is reset once here so its level starts at the module's sample rate.
    for (auto* meter : levelMeters)
        meter->reset();
    for (auto* meter : gainMeters)
        meter->reset();
}

MultibandDisplay::~MultibandDisplay()
{
    // The clock is left first, so no later tick scans meters that are being released.
    if (auto* clock = getParamClock())
        clock->removeObserver (this);
    for (auto* meter : gainMeters)
        meter->release();
    for (auto* meter : levelMeters)
        meter->release();
}

MultibandMeter* MultibandDisplay::getLevelMeter (int band) const noexcept { return bandEntry (levelMeters, band); }
MultibandMeter* MultibandDisplay::getGainMeter (int band) const noexcept { return bandEntry (gainMeters, band); }
ADspParam* MultibandDisplay::getLimitParam (int band) const noexcept { return bandEntry (limits, band); }
ADspParam* MultibandDisplay::getVolParam (int band) const noexcept { return bandEntry (volumes, band); }
EnumParam* MultibandDisplay::getMuteParam (int band) const noexcept { return bandEntry (mutes, band); }

ADspParam* MultibandDisplay::getFreqParam (int i) const noexcept
{
    return i == 0 ? f1 : (i == 1 ? f2 : nullptr);
}

float* MultibandDisplay::takeSpectrumFrame() noexcept
{
    // The acquire load pairs with the release store in publishFrame, so the editor sees the whole
    // frame written before the flag was set.
    return frameReady.load (std::memory_order_acquire) ? transfer.data() : nullptr;
}

void MultibandDisplay::releaseSpectrumFrame() noexcept
{
    // The release store pairs with the acquire load in captureSample, so the editor's in-place
    // work on transfer is finished before the audio thread writes the next frame.
    frameReady.store (false, std::memory_order_release);
}

//==============================================================================
void MultibandDisplay::publishFrame() noexcept
{
    const auto& window = hannWindow();
    // The window is applied in place to capture, in double, which is safe because captureIndex is
    // reset to 0 right after and capture is refilled from the start.
    for (size_t i = 0; i < capture.size(); ++i)
        capture[i] = static_cast<float> (static_cast<double> (capture[i]) * window[i]);

    std::copy (capture.begin(), capture.end(), transfer.begin());
    // Indices 4096..8191 are zeroed on every publish because the editor may have transformed the
    // frame in place and overwritten them.
    std::fill (transfer.begin() + frameSize, transfer.end(), 0.0f);
    // Set only after every write to transfer, so a frame is never seen half written.
    frameReady.store (true, std::memory_order_release);
}

void MultibandDisplay::captureSample (float x) noexcept
{
    // A full capture is published when the next sample arrives: after 4096 samples captureIndex is
    // 4096, and the 4097th call publishes and then stores its sample at index 0. A dropped capture
    // also restarts at 0.
    if (captureIndex >= frameSize)
    {
        // A frame still waiting for the editor keeps its place; this capture is dropped.
        if (! frameReady.load (std::memory_order_acquire))
            publishFrame();
        captureIndex = 0;
    }
    capture[static_cast<size_t> (captureIndex++)] = x;
}

int MultibandDisplay::onFftIn (const float* left, const float* right, int numSamples, int latency, bool)
{
    // A null channel or an empty block captures nothing and passes the latency through.
    if (numSamples <= 0 || left == nullptr || right == nullptr)
        return latency;

    const int n = signal::usableLength (numSamples);
    // Averages the channels, e.g. left 1 and right 0 give 0.5.
    for (int i = 0; i < n; ++i)
        captureSample ((left[i] + right[i]) * 0.5f);
    return latency;
}

//==============================================================================
void MultibandDisplay::silenceChanged (ADspConnectable* pin, bool silent)
{
    // Nothing is passed to the outputs.
    for (auto* meter : levelMeters)
        meter->silenceChanged (pin, silent);
    for (auto* meter : gainMeters)
        meter->silenceChanged (pin, silent);
}

void MultibandDisplay::reset()
{
    for (auto* meter : levelMeters)
        meter->reset();
    for (auto* meter : gainMeters)
        meter->reset();
}

void MultibandDisplay::clockTick (int numSamples)
{
    // A tick of no samples would read downstream as the latency probe.
    const int n = signal::usableLength (numSamples);
    float block[signal::maxBlockSize];
    // When n is 0 the loop does not run, so no output gets an empty push.
    for (size_t i = 0; i < numOutputs && n > 0; ++i)
    {
        // Only the value at offset 0 is read, so each output holds one constant value for the
        // whole tick.
        std::fill (block, block + n, outputSources[i]->getValue (0));
        outputs[i]->push (block, n, 0, false);
    }

    // The meters scan the tick's full numSamples, not the trimmed n.
    for (auto* meter : levelMeters)
        meter->scanBlock (numSamples);
    for (auto* meter : gainMeters)
        meter->scanBlock (numSamples);
}

} // namespace velta
