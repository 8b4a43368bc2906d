#pragma once

// The "Scope module" (type id 160): a pass-through probe that captures its signal into
// frames as an oscilloscope does. It waits for the signal to rise through the trigger
// level, records one screen width from there and hands the finished frame to its
// display buffer; without a trigger for a whole screen it shows a free-running frame.
// The audio passes unchanged. It also keeps the scales a display needs (time and
// amplitude per division, vertical position, which channels to show). Either the stereo
// or the mono input is in use: connecting one disconnects the other.
//
// Threads: built and connected on the message thread; capture and clock ticks on the
// audio thread. A display reads the frames (readDisplay) and scales on the message
// thread without a lock: the frame copy is versioned, so a reader never keeps a frame
// that was being replaced while it read.

#include "engine/graph/ADspModule.h"
#include "engine/model/RelaxedAtomic.h"

#include <array>
#include <atomic>
#include <string>
#include <string_view>
#include <vector>

namespace velta
{

class ADspParam;
class EnumParam;
class InputPinM;
class InputPinS;
class OutputPinM;
class OutputPinS;

class OscilloscopeModule : public ADspModule
{
public:
    static constexpr int typeId = 160;
    static constexpr int maxFrameLength = 44100;    // one second at 44.1 kHz
    static constexpr int numXScales = 10;
    static constexpr int numYScales = 20;

    // Pins "In" (stereo), "Out" (stereo), "In" (mono), "Out" (mono); parameters
    // "X Scale" (ms per division, "0.1"), "Trigger Value" (-1..1, 0), "Trigger Status"
    // ("ON"; read by nothing), "Channel Mode" ("Overlaid"), "Y Scale" (units per
    // division, "0.25") and "Y-Pos" (-1..1, 0). A slow observer of the root clock.
    OscilloscopeModule (int typeId, const std::string& name, double sampleRate, ADspModule* parent);

    // Leaves the root clock.
    ~OscilloscopeModule() override;

    OscilloscopeModule (const OscilloscopeModule&) = delete;
    OscilloscopeModule& operator= (const OscilloscopeModule&) = delete;

    //==============================================================================
    // Scales. The frame length is counted at 44100 Hz whatever the sample rate. Any thread.
    int getHorizontalDivisions() const noexcept { return horizontalDivisions; }
    void resetHorizontalDivisions() noexcept { horizontalDivisions = 10; }
    int getVerticalDivisions() const noexcept { return verticalDivisions; }
    void resetVerticalDivisions() noexcept { verticalDivisions = 4; }

    // Time per division in ms; the frame length becomes the screen's samples at 44.1 kHz
    // (truncated, kept within 1..44100), which is returned.
    int setXScaleValue (float msPerDivision) noexcept;
    float getXScaleValue() const noexcept { return timePerDivision; }

    // Signal units per division; the amplitude factor becomes 1 / (divisions x units).
    void setYScaleValue (float unitsPerDivision) noexcept;
    float getYScaleValue() const noexcept { return amplitudePerDivision; }

    int getFrameLength() const noexcept { return frameLength; }
    float getAmplitudeFactor() const noexcept { return amplitudeFactor; }
    float getVerticalPosition() const noexcept { return verticalPosition; }

    // 0 "Left", 1 "Overlaid", 2 "Right".
    int getChannelMode() const noexcept { return channelMode; }

    // Whether the stereo input is the one in use.
    bool isStereo() const noexcept { return stereo; }

    // channel 0 the left or mono signal, 1 the right one. Set by every triggered sample,
    // cleared after a second of free-running samples.
    bool isTriggerIndicatorOn (int channel) const noexcept;

    // Copies the last completed frame of channel (zeros before the first) into
    // destination, at most capacity samples; returns how many. Message thread.
    int readDisplay (int channel, float* destination, int capacity) const;

    // Counts the frames completed on channel. Any thread.
    uint32_t getNumFramesShown (int channel) const noexcept;

    // Zeroes both channels' capture buffers. Audio thread, or while no block runs.
    void clearCaptureBuffers();

    // The decimal number at the start of an item text; 0 when there is none.
    static float parseNumber (std::string_view text);

    //==============================================================================
    // Capture, then the block goes on unchanged. Audio thread.
    int onStereoIn (const float* left, const float* right, int numSamples, int latency, bool silent);
    int onMonoIn (const float* samples, int numSamples, int latency, bool silent);

    // Applies changed scales, mode and position. Audio thread.
    void clockTick (int numSamples) override;

    // Only one input in use: a new source on one drops the other's.
    void monoInputConnected (InputPinM* pin) override;
    void monoInputDisconnected (InputPinM* pin) override;
    void stereoInputConnected (InputPinS* pin) override;
    void stereoInputDisconnected (InputPinS* pin) override;

private:
    struct Channel
    {
        Channel();

        std::vector<float> triggeredBuffer, freeBuffer;
        std::vector<RelaxedAtomic<float>> display;
        RelaxedAtomic<int> displayLength { 0 };
        std::atomic<uint32_t> version { 0 };    // odd while the display is rewritten
        int triggeredIndex = 0, freeIndex = 0;
        int frameCount = 0;
        bool triggered = false;
        RelaxedAtomic<bool> indicator { false };
        int sinceTrigger = 0;
    };

    void capture (Channel& channel, const float* x, int numSamples);
    void startFrame (Channel& channel) noexcept;
    void record (Channel& channel, float sample) noexcept;
    void completeFrame (Channel& channel, int length) noexcept;
    const Channel* channelAt (int channel) const noexcept;

    InputPinS* stereoIn = nullptr;
    OutputPinS* stereoOut = nullptr;
    InputPinM* monoIn = nullptr;
    OutputPinM* monoOut = nullptr;

    EnumParam* xScale = nullptr;
    ADspParam* triggerValue = nullptr;
    EnumParam* triggerStatus = nullptr;
    EnumParam* channelModeParam = nullptr;
    EnumParam* yScale = nullptr;
    ADspParam* yPos = nullptr;

    // The items' numbers, read once: the audio thread parses no text.
    std::array<float, numXScales> xScaleValues {};
    std::array<float, numYScales> yScaleValues {};

    RelaxedAtomic<int> horizontalDivisions { 10 };
    RelaxedAtomic<int> verticalDivisions { 4 };
    RelaxedAtomic<float> timePerDivision { 0.1f };
    RelaxedAtomic<int> frameLength { 44 };
    RelaxedAtomic<float> amplitudePerDivision { 0.25f };
    RelaxedAtomic<float> amplitudeFactor { 1.0f };
    RelaxedAtomic<float> verticalPosition { 0.0f };
    RelaxedAtomic<int> channelMode { 1 };
    RelaxedAtomic<bool> stereo { true };
    int stereoCount = 0, monoCount = 0;
    int lastXScale = 4, lastYScale = 7;

    std::array<Channel, 2> channels;
};

} // namespace velta
