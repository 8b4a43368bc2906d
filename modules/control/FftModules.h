#pragma once

// The spectrum analyser and its collector.
//
// FFTModule ("FFT": type id 158 mono, 159 stereo) passes its input to "Out" unchanged
// and without delay. The mono form also cuts the input into frames of "Sample Size"
// samples, windows each with a Hann window and keeps the magnitude spectrum of the last
// complete frame; the stereo form analyses nothing. "Window" and "Channel Mode" change
// nothing. A size chosen while a frame is being filled applies to that frame when the
// frame has not passed it yet, and restarts the frame otherwise.
//
// FFTCollector ("FFT Collector": type id 161) is a sink with a stereo and a mono "In"
// that does nothing with what reaches it.
//
// Built on the message thread with every buffer at its largest size; input handlers and
// clockTick run on the audio thread and allocate nothing.

#include "engine/graph/ADspModule.h"

#include <vector>

namespace velta
{

class DspModuleFactory;
class EnumParam;

class FFTModule : public ADspModule
{
public:
    static constexpr int typeIdMono = 158;
    static constexpr int typeIdStereo = 159;

    // "Sample Size" offers 32 << i samples for item i = 0..8.
    static constexpr int numSizes = 9;
    static constexpr int shortestFrame = 32;
    static constexpr int longestFrame = shortestFrame << (numSizes - 1);

    // variant 1 is stereo, 0 mono.
    FFTModule (int typeId, const std::string& name, double sampleRate, int variant, ADspModule* parent);
    ~FFTModule() override;

    FFTModule (const FFTModule&) = delete;
    FFTModule& operator= (const FFTModule&) = delete;

    // Takes the frame length from "Sample Size". Audio thread.
    void clockTick (int numSamples) override;

    bool isStereo() const noexcept { return stereo; }
    EnumParam* getSampleSizeParam() const noexcept { return sampleSize; }
    EnumParam* getWindowParam() const noexcept { return window; }
    EnumParam* getChannelModeParam() const noexcept { return channelMode; }

    // The frame length in use, and how much of the current frame is filled.
    int getFrameLength() const noexcept { return shortestFrame << sizeIndex; }
    int getWritePosition() const noexcept { return writePosition; }

    // The magnitudes of all bins of the last complete frame (both halves of the
    // spectrum), getSpectrumLength() of them; 0 before the first frame. Audio thread, or
    // any thread while no block runs.
    const float* getSpectrum() const noexcept { return spectrum.data(); }
    int getSpectrumLength() const noexcept { return spectrumLength; }
    int getNumFramesAnalysed() const noexcept { return numFramesAnalysed; }

private:
    int handleMono (const float* samples, int numSamples, int latency, bool silent);
    int handleStereo (const float* left, const float* right, int numSamples, int latency, bool silent);

    // Windows, transforms and measures the frame of the first length samples.
    void analyse (int length) noexcept;

    bool stereo = false;
    OutputPinM* monoOut = nullptr;
    OutputPinS* stereoOut = nullptr;

    EnumParam* sampleSize = nullptr;
    EnumParam* window = nullptr;
    EnumParam* channelMode = nullptr;

    int sizeIndex = numSizes - 1;
    int writePosition = 0;
    int windowLength = 0;       // the length windowBuffer was computed for
    int spectrumLength = 0;
    int numFramesAnalysed = 0;

    std::vector<double> frame;
    std::vector<double> imaginary;
    std::vector<double> windowBuffer;
    std::vector<float> spectrum;
};

//==============================================================================
class FFTCollector : public ADspModule
{
public:
    static constexpr int typeId = 161;

    FFTCollector (int typeId, const std::string& name, double sampleRate, ADspModule* parent);
    ~FFTCollector() override;

    FFTCollector (const FFTCollector&) = delete;
    FFTCollector& operator= (const FFTCollector&) = delete;

    EnumParam* getWindowingParam() const noexcept { return windowing; }

private:
    // Both answer the latency they receive. Audio thread.
    int handleStereo (const float* left, const float* right, int numSamples, int latency, bool silent);
    int handleMono (const float* samples, int numSamples, int latency, bool silent);

    EnumParam* windowing = nullptr;
};

// Binds "FFTModule" (158 mono, 159 stereo) and "FFTCollector" (161).
void registerFftModules (DspModuleFactory& factory);

} // namespace velta
