/*
 * Captures audio passing through either input into per-channel oscilloscope frames. capture looks
 * for the first rise through the trigger level and records each sample into a triggered or a
 * free-running buffer. Once frameLength samples are in, completeFrame copies the chosen buffer
 * into the display under a version counter that is odd while the copy runs. readDisplay, on the
 * message thread, trusts its own copy only when it saw an even version that did not change
 * meanwhile. clockTick turns the enum parameters into scale values through tables parsed once at
 * construction, and the connection callbacks keep only one input in use.
 */
#include "modules/control/OscilloscopeModule.h"

#include "modules/signal/SignalSupport.h"
#include "engine/files/TextNumbers.h"
#include "engine/model/ParamKinds.h"
#include "engine/model/Pins.h"

#include <algorithm>
#include <cmath>

namespace velta
{

namespace
{
    constexpr int smoothed = 1;         // parameter flag: joins the root clock's smoothing
    constexpr float frameRate = 44100.0f; // frames are counted at this rate, whatever the engine's
    constexpr int indicatorHold = 44100;  // free-running samples before the indicator goes out
    constexpr int readAttempts = 4;       // copies tried while the audio thread rewrites a frame

    // Milliseconds per division; index 4, "0.1", is the default and matches the header's initial
    // timePerDivision and lastXScale.
    const char* const xScaleItems[] = { "0.005", "0.01", "0.02", "0.05", "0.1", "0.2", "0.5", "1", "2", "5" };
    const char* const offOnItems[] = { "OFF", "ON" };
    const char* const channelModeItems[] = { "Left", "Overlaid", "Right" };
    // Signal units per division; index 7, "0.25", is the default and matches the header's initial
    // amplitudePerDivision and lastYScale.
    const char* const yScaleItems[] = { "0.001", "0.0025", "0.005", "0.01", "0.025", "0.05", "0.1", "0.25", "0.5", "1",
                                        "2.5", "5", "10", "25", "50", "100", "250", "500", "1250", "2500" };

    // Item indices: X Scale "0.1", Y Scale "0.25", Channel Mode "Overlaid", Trigger Status "ON".
    constexpr int defaultXScale = 4, defaultYScale = 7, defaultChannelMode = 1, defaultTriggerStatus = 1;

    // The first i in from..n-2 where the signal rises through t (x[i] <= t < x[i + 1]);
    // -1 when there is none.
    int findTrigger (const float* x, int from, int n, float t) noexcept
    {
        // The loop stops at n - 2 so that x[i + 1] stays in range; with fewer than two samples it
        // finds nothing. A sample equal to t counts as below the level: for {0, 0.5} and t = 0 the
        // result is 0.
        for (int i = from; i < n - 1; ++i)
            if (x[i] <= t && t < x[i + 1])
                return i;
        return -1;
    }

    void setIndex (EnumParam& param, int index)
    {
        // The index goes through indicateToValue's counterpart, indexToValue, so the parameter
        // stores the value that stands for that item, and observers hear of the change.
        param.setValue (param.indexToValue (index), Notification::valueChanged);
    }
} // namespace

// The capture and display buffers are sized to maxFrameLength, the most that setXScaleValue lets
// frameLength reach, so record and completeFrame stay inside them.
OscilloscopeModule::Channel::Channel()
    : triggeredBuffer (maxFrameLength, 0.0f), freeBuffer (maxFrameLength, 0.0f), display (maxFrameLength)
{
}

OscilloscopeModule::OscilloscopeModule (int id, const std::string& name, double rate, ADspModule* parentModule)
    : ADspModule (id, name, rate, parentModule, 0, 1)
{
    setClassName ("OscilloscopeModule");

    stereoIn = new InputPinS (this, "In", StereoInputHandler::bind<&OscilloscopeModule::onStereoIn> (this));
    addInputPinS (stereoIn);
    stereoOut = new OutputPinS (this, "Out");
    addOutputPinS (stereoOut);
    monoIn = new InputPinM (this, "In", MonoInputHandler::bind<&OscilloscopeModule::onMonoIn> (this));
    addInputPinM (monoIn);
    monoOut = new OutputPinM (this, "Out");
    addOutputPinM (monoOut);

    xScale = new EnumParam (this, "X Scale", xScaleItems, numXScales);
    addParam (xScale);
    triggerValue = new ADspParam (this, "Trigger Value", -1.0f, 1.0f, 0.0f, 0, smoothed);
    addParam (triggerValue);
    triggerStatus = new EnumParam (this, "Trigger Status", offOnItems, 2);
    addParam (triggerStatus);
    channelModeParam = new EnumParam (this, "Channel Mode", channelModeItems, 3);
    addParam (channelModeParam);
    yScale = new EnumParam (this, "Y Scale", yScaleItems, numYScales);
    addParam (yScale);
    yPos = new ADspParam (this, "Y-Pos", -1.0f, 1.0f, 0.0f, 0, smoothed);
    addParam (yPos);

    setIndex (*xScale, defaultXScale);
    setIndex (*triggerStatus, defaultTriggerStatus);
    setIndex (*channelModeParam, defaultChannelMode);
    setIndex (*yScale, defaultYScale);

    // Each item text is parsed once: for example "0.005" becomes 0.005f and "1250" becomes 1250f.
    for (size_t i = 0; i < xScaleValues.size(); ++i)
        xScaleValues[i] = parseNumber (xScaleItems[i]);
    for (size_t i = 0; i < yScaleValues.size(); ++i)
        yScaleValues[i] = parseNumber (yScaleItems[i]);

    // With the defaults the frame is 10 x 0.1 x 44100 / 1000 = 44.1, truncated to 44 samples, and
    // the amplitude factor is 1 / (4 x 0.25) = 1.
    setXScaleValue (xScaleValues[defaultXScale]);
    setYScaleValue (yScaleValues[defaultYScale]);
    // Before the first completed frame, readDisplay therefore copies 44 zeros.
    for (auto& channel : channels)
        channel.displayLength = frameLength.get();

    // Without a root clock nothing joins it, and clockTick is never called for this module.
    if (auto* clock = getParamClock())
        clock->addObserver (this);
}

OscilloscopeModule::~OscilloscopeModule()
{
    if (auto* clock = getParamClock())
        clock->removeObserver (this);
}

//==============================================================================
int OscilloscopeModule::setXScaleValue (float msPerDivision) noexcept
{
    timePerDivision = msPerDivision;
    // For example, "5" ms per division gives 10 x 5 x 44100 / 1000 = 2205 samples, and 200 ms
    // would give 88200, which is cut to 44100.
    const float samples = static_cast<float> (horizontalDivisions.get()) * msPerDivision * frameRate / 1000.0f;
    // Outside the capture buffers (or not a number) the frame is cut to fit.
    const int length = samples >= 1.0f ? (samples < static_cast<float> (maxFrameLength) ? static_cast<int> (samples) : maxFrameLength) : 1;
    frameLength = length;
    return length;
}

void OscilloscopeModule::setYScaleValue (float unitsPerDivision) noexcept
{
    amplitudePerDivision = unitsPerDivision;
    // For example, "2500" units per division with 4 divisions gives 1 / 10000.
    amplitudeFactor = 1.0f / (static_cast<float> (verticalDivisions.get()) * unitsPerDivision);
}

float OscilloscopeModule::parseNumber (std::string_view text)
{
    return static_cast<float> (parseDouble (text));
}

const OscilloscopeModule::Channel* OscilloscopeModule::channelAt (int channel) const noexcept
{
    // Only 0 and 1 name a channel; for any other number the callers return false, 0 or nothing
    // copied.
    return channel == 0 || channel == 1 ? &channels[static_cast<size_t> (channel)] : nullptr;
}

bool OscilloscopeModule::isTriggerIndicatorOn (int channel) const noexcept
{
    const auto* c = channelAt (channel);
    return c != nullptr && c->indicator.get();
}

uint32_t OscilloscopeModule::getNumFramesShown (int channel) const noexcept
{
    const auto* c = channelAt (channel);
    // Each completed frame adds 2 to the version, one step before the copy and one after. A
    // version of 7 therefore means 3 frames are done and a fourth is being written.
    return c != nullptr ? c->version.load (std::memory_order_acquire) / 2 : 0;
}

int OscilloscopeModule::readDisplay (int channel, float* destination, int capacity) const
{
    const auto* c = channelAt (channel);
    if (c == nullptr || destination == nullptr || capacity <= 0)
        return 0;

    int copied = 0;
    // At most readAttempts copies are tried, stopping at the first one taken while no frame was
    // being written.
    for (int attempt = 0; attempt < readAttempts; ++attempt)
    {
        const auto before = c->version.load (std::memory_order_acquire);
        // The length is re-read on each try because a frame completed in between may have a
        // different length.
        copied = std::min (capacity, c->displayLength.get());
        for (int i = 0; i < copied; ++i)
            destination[i] = c->display[static_cast<size_t> (i)].get();
        // The fence keeps the display reads ahead of the second version load, so a write that
        // overlapped the copy shows up as a changed version.
        std::atomic_thread_fence (std::memory_order_acquire);
        if ((before & 1u) == 0 && c->version.load (std::memory_order_relaxed) == before)
            break;
    }
    return copied;
}

void OscilloscopeModule::clearCaptureBuffers()
{
    // Only the capture buffers are cleared; the display keeps the last completed frame.
    for (auto& channel : channels)
    {
        std::fill (channel.triggeredBuffer.begin(), channel.triggeredBuffer.end(), 0.0f);
        std::fill (channel.freeBuffer.begin(), channel.freeBuffer.end(), 0.0f);
    }
}

//==============================================================================
void OscilloscopeModule::startFrame (Channel& channel) noexcept
{
    // Any free-running samples collected so far are dropped, and the frame restarts at the trigger
    // point.
    channel.triggered = true;
    channel.triggeredIndex = 0;
    channel.freeIndex = 0;
    channel.frameCount = 0;
}

void OscilloscopeModule::record (Channel& channel, float sample) noexcept
{
    // Triggered samples keep the indicator lit. Free-running samples count up to indicatorHold
    // before they switch it off; that count is in samples, whatever the engine's rate.
    if (channel.triggered)
    {
        channel.triggeredBuffer[static_cast<size_t> (channel.triggeredIndex++)] = sample;
        channel.indicator = true;
        channel.sinceTrigger = 0;
        return;
    }

    channel.freeBuffer[static_cast<size_t> (channel.freeIndex++)] = sample;
    if (channel.sinceTrigger >= indicatorHold)
        channel.indicator = false;
    else
        ++channel.sinceTrigger;
}

void OscilloscopeModule::completeFrame (Channel& channel, int length) noexcept
{
    // A frame that began at a trigger shows the triggered buffer; otherwise it shows the
    // free-running one.
    const auto& source = channel.triggered ? channel.triggeredBuffer : channel.freeBuffer;

    // The first increment makes the version odd, and the release fence orders it ahead of the
    // display writes. The second increment, with release, makes it even again only after the
    // writes and the new length.
    channel.version.fetch_add (1, std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_release);
    for (int i = 0; i < length; ++i)
        channel.display[static_cast<size_t> (i)] = source[static_cast<size_t> (i)];
    channel.displayLength = length;
    channel.version.fetch_add (1, std::memory_order_release);

    // The next frame runs free until a trigger point is found.
    channel.triggered = false;
    channel.triggeredIndex = 0;
    channel.freeIndex = 0;
    channel.frameCount = 0;
}

void OscilloscopeModule::capture (Channel& channel, const float* x, int n)
{
    const float t = triggerValue->getValue (0);
    // The length is read once per block, so a change made by clockTick takes effect from the next
    // block.
    const int length = frameLength.get();

    // Only the first trigger point of the block counts, and only when no triggered frame
    // runs on from the previous block.
    int a = 0;
    // A triggered frame that is still running carries on from sample 0 of this block.
    if (n > 1 && ! channel.triggered)
    {
        const int i = findTrigger (x, 0, n, t);
        if (i >= 0)
        {
            startFrame (channel);
            // This frame begins with x[i], the last sample at or below the level, unlike the later
            // frames in the block.
            a = i;
        }
    }

    while (a < n)
    {
        record (channel, x[a]);
        if (++channel.frameCount < length)
        {
            ++a;
            continue;
        }

        completeFrame (channel, length);

        // The next frame starts at the next rise, with its first sample above the level.
        if (a < n - 1)
        {
            // The search starts at a, the frame's last sample, so a rise between x[a] and x[a + 1]
            // still counts. For example, with a length of 44 and a trigger at 3, the frame holds
            // x[3..46], completes at a = 46, and the search starts there.
            const int c = findTrigger (x, a, n, t);
            if (c >= 0)
            {
                startFrame (channel);
                a = c + 1;
                continue;
            }
        }
        // With no later rise in the block, the following samples go into a free-running frame.
        ++a;
    }
}

int OscilloscopeModule::onStereoIn (const float* left, const float* right, int numSamples, int latency, bool silent)
{
    // The left signal goes into channel 0 and the right into channel 1. The block is passed on
    // even when nothing was captured.
    const int n = signal::usableLength (numSamples);
    if (n > 0 && left != nullptr && right != nullptr)
    {
        capture (channels[0], left, n);
        capture (channels[1], right, n);
    }
    return stereoOut->push (left, right, n, latency, silent);
}

int OscilloscopeModule::onMonoIn (const float* samples, int numSamples, int latency, bool silent)
{
    const int n = signal::usableLength (numSamples);
    if (n > 0 && samples != nullptr)
        capture (channels[0], samples, n);
    return monoOut->push (samples, n, latency, silent);
}

//==============================================================================
void OscilloscopeModule::clockTick (int)
{
    const int x = xScale->getIndex();
    // The scale is recomputed only when the index changes. The clamp keeps an out-of-range index
    // inside the value table.
    if (x != lastXScale)
    {
        lastXScale = x;
        setXScaleValue (xScaleValues[static_cast<size_t> (std::clamp (x, 0, numXScales - 1))]);
    }

    const float position = yPos->getValue (0);
    // Position and mode are stored only when they differ from the current values.
    if (position != verticalPosition.get())
        verticalPosition = position;

    const int mode = channelModeParam->getIndex();
    if (mode != channelMode.get())
        channelMode = mode;

    const int y = yScale->getIndex();
    if (y != lastYScale)
    {
        lastYScale = y;
        setYScaleValue (yScaleValues[static_cast<size_t> (std::clamp (y, 0, numYScales - 1))]);
    }
}

void OscilloscopeModule::monoInputConnected (InputPinM* pin)
{
    // Only this module's own mono input is tracked. Connecting it marks the module as mono and
    // disconnects the stereo input if that has any connection.
    if (pin != monoIn)
        return;
    if (++monoCount > 0)
        stereo = false;
    if (stereoCount > 0)
        stereoIn->disconnect();
}

void OscilloscopeModule::monoInputDisconnected (InputPinM* pin)
{
    if (pin == monoIn)
        --monoCount;
}

void OscilloscopeModule::stereoInputConnected (InputPinS* pin)
{
    // The mirror of monoInputConnected: a stereo connection marks the module as stereo and
    // disconnects the mono input if it is in use.
    if (pin != stereoIn)
        return;
    if (++stereoCount > 0)
        stereo = true;
    if (monoCount > 0)
        monoIn->disconnect();
}

void OscilloscopeModule::stereoInputDisconnected (InputPinS* pin)
{
    if (pin == stereoIn)
        --stereoCount;
}

} // namespace velta
