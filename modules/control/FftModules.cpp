/*
 * Builds the analyser module and its collector sink. FFTModule's variant chooses either a stereo
 * or a mono in/out pin pair; both handlers push their input on unchanged, and only handleMono also
 * copies it into frame. clockTick turns "Sample Size" into sizeIndex, which getFrameLength reads.
 * Each time frame fills, analyse windows it, transforms it in place and writes the magnitudes to
 * spectrum. FFTCollector's two inputs only return the latency they receive.
 */
#include "modules/control/FftModules.h"

#include "engine/graph/DspModuleFactory.h"
#include "engine/model/ParamKinds.h"
#include "engine/model/Pins.h"
#include "modules/control/FftTransform.h"
#include "modules/signal/ModuleCreator.h"
#include "modules/signal/SignalSupport.h"

#include <algorithm>

namespace velta
{

namespace
{
    const char* const sizeItems[] = { "32", "64", "128", "256", "512", "1024", "2048", "4096", "8192" };
    const char* const windowItems[] = { "None", "Hann" };
    const char* const channelItems[] = { "Left", "Stereo", "Right" };
    const char* const windowingItems[] = { "Off", "ON" };

    // Channel Mode's default: "Stereo" for the stereo variant, "Left" for mono.
    constexpr int stereoChannelMode = 1;
    constexpr int leftChannelMode = 0;

    // The window has a zero at each end, which the frame does not use.
    constexpr int windowEnds = 2;
} // namespace

FFTModule::FFTModule (int typeId, const std::string& name, double rate, int variant, ADspModule* parentModule)
    : ADspModule (typeId, name, rate, parentModule, 1, 1),
      stereo (variant == 1)
{
    if (stereo)
    {
        addInputPinS (new InputPinS (this, "In", StereoInputHandler::bind<&FFTModule::handleStereo> (this)));
        stereoOut = new OutputPinS (this, "Out");
        addOutputPinS (stereoOut);
    }
    else
    {
        addInputPinM (new InputPinM (this, "In", MonoInputHandler::bind<&FFTModule::handleMono> (this)));
        monoOut = new OutputPinM (this, "Out");
        addOutputPinM (monoOut);
    }

    sampleSize = new EnumParam (this, "Sample Size", sizeItems, numSizes);
    window = new EnumParam (this, "Window", windowItems, 2);
    channelMode = new EnumParam (this, "Channel Mode", channelItems, 3);
    addParam (sampleSize);
    addParam (window);
    addParam (channelMode);
    // Index 8 is 8192 samples, matching sizeIndex's initial value.
    sampleSize->setIndex (numSizes - 1);
    channelMode->setIndex (stereo ? stereoChannelMode : leftChannelMode);

    // Every buffer gets the longest frame's size (8192, and 8194 for the window), so no later size
    // change reallocates.
    frame.assign (longestFrame, 0.0);
    imaginary.assign (longestFrame, 0.0);
    windowBuffer.assign (longestFrame + windowEnds, 0.0);
    spectrum.assign (longestFrame, 0.0f);

    signal::joinParamClock (*this);
}

FFTModule::~FFTModule()
{
    signal::leaveParamClock (*this);
}

void FFTModule::clockTick (int)
{
    // The clamp keeps the shift at 0..8, so the frame length stays 32..8192 and within the
    // buffers.
    sizeIndex = std::clamp (sampleSize->getIndex (true), 0, numSizes - 1);
}

int FFTModule::handleMono (const float* samples, int numSamples, int latency, bool silent)
{
    // Each pass copies at most up to the end of the current frame, so no chunk crosses a frame
    // boundary.
    for (int done = 0; done < numSamples;)
    {
        const int length = getFrameLength();

        // A size chosen mid-frame that this frame has already reached or passed.
        if (writePosition >= length)
        {
            // For example, with 512 samples written and the size switched from 1024 to 256, the
            // partial frame is dropped; had exactly 256 been written, that frame is complete and
            // is analysed first.
            if (writePosition == length)
                analyse (length);
            writePosition = 0;
        }

        // For example, a 64-sample block with a 32-sample frame and nothing written takes 32,
        // analyses, then takes the other 32 and analyses again.
        const int take = std::min (numSamples - done, length - writePosition);
        std::copy (samples + done, samples + done + take, frame.begin() + writePosition);
        writePosition += take;
        done += take;

        if (writePosition == length)
        {
            analyse (length);
            writePosition = 0;
        }
    }

    // The output is the untouched input, with no delay added.
    return monoOut->push (samples, numSamples, latency, silent);
}

int FFTModule::handleStereo (const float* left, const float* right, int numSamples, int latency, bool silent)
{
    return stereoOut->push (left, right, numSamples, latency, silent);
}

void FFTModule::analyse (int length) noexcept
{
    // The previous transform left its results here, and forwardTransform reads im as input.
    std::fill (imaginary.begin(), imaginary.begin() + length, 0.0);

    // The window is only rebuilt when the frame length changes: a 32-sample frame uses a 34-point
    // Hann window, entries 1..32, which skips the zero at each end.
    if (windowLength != length + windowEnds)
    {
        windowLength = length + windowEnds;
        fft::hannWindow (windowBuffer.data(), windowLength);
    }

    // Windowing and the transform overwrite frame in place; this is harmless because writePosition
    // goes back to 0 after every analysis.
    for (int i = 0; i < length; ++i)
        frame[static_cast<size_t> (i)] *= windowBuffer[static_cast<size_t> (i + 1)];

    fft::forwardTransform (frame.data(), imaginary.data(), length);
    // All length bins are written, both halves of the spectrum, before spectrumLength marks them
    // valid.
    fft::magnitudes (frame.data(), imaginary.data(), length, spectrum.data());
    spectrumLength = length;
    ++numFramesAnalysed;
}

//==============================================================================
FFTCollector::FFTCollector (int typeId, const std::string& name, double rate, ADspModule* parentModule)
    : ADspModule (typeId, name, rate, parentModule, 1, 1)
{
    addInputPinS (new InputPinS (this, "In", StereoInputHandler::bind<&FFTCollector::handleStereo> (this)));
    addInputPinM (new InputPinM (this, "In", MonoInputHandler::bind<&FFTCollector::handleMono> (this)));

    windowing = new EnumParam (this, "Windowing", windowingItems, 2);
    addParam (windowing);
    // Windowing starts at "ON".
    windowing->setIndex (1);

    signal::joinParamClock (*this);
}

FFTCollector::~FFTCollector()
{
    signal::leaveParamClock (*this);
}

int FFTCollector::handleStereo (const float*, const float*, int, int latency, bool)
{
    return latency;
}

int FFTCollector::handleMono (const float*, int, int latency, bool)
{
    return latency;
}

//==============================================================================
void registerFftModules (DspModuleFactory& factory)
{
    // The variant creator passes the variant number that selects mono or stereo.
    factory.registerClass ("FFTModule", &signal::createVariantModule<FFTModule>);
    factory.registerClass ("FFTCollector", &signal::createModule<FFTCollector>);
}

} // namespace velta
