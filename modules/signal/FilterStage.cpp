/*
 * Turns each block that reaches the module's "In" into a transformed block on its "Out". The mono
 * and stereo handlers wrap their channel pointers into an array and meet in handle. handle copies
 * the usable samples into stack buffers, lets the subclass's processBlock change them in place,
 * and pushes them on with the caller's latency and silent flag. A zero-length call is a latency
 * probe: it is passed on empty with getProbeDelay added. addPins must have run first, so that the
 * output pin of the module's form exists.
 */
#include "modules/signal/FilterStage.h"

#include "engine/model/Pins.h"

#include <algorithm>
#include <cmath>

namespace velta::signal
{

// numChannels is fixed here. It decides the pin form in addPins and the loop count in every other
// method.
FilterStage::FilterStage (int typeId, const std::string& name, double rate, bool stereo, ADspModule* parentModule,
                          uint8_t flagA, uint8_t flagB)
    : ADspModule (typeId, name, rate, parentModule, flagA, flagB),
      numChannels (stereo ? 2 : 1)
{
}

void FilterStage::addPins()
{
    if (isStereo())
    {
        stereoIn = new InputPinS (this, "In", StereoInputHandler::bind<&FilterStage::handleStereo> (this));
        addInputPinS (stereoIn);
        stereoOut = new OutputPinS (this, "Out");
        addOutputPinS (stereoOut);
    }
    else
    {
        monoIn = new InputPinM (this, "In", MonoInputHandler::bind<&FilterStage::handleMono> (this));
        addInputPinM (monoIn);
        monoOut = new OutputPinM (this, "Out");
        addOutputPinM (monoOut);
    }
}

bool FilterStage::isBlownUp (const float* const* channels, int numSamples) const noexcept
{
    // Only the last sample of each channel is read, so numSamples must be at least 1.
    for (int c = 0; c < numChannels; ++c)
        if (! std::isfinite (channels[c][numSamples - 1]))
            return true;
    return false;
}

void FilterStage::silence (float* const* channels, int numSamples) const noexcept
{
    for (int c = 0; c < numChannels; ++c)
        std::fill (channels[c], channels[c] + numSamples, 0.0f);
}

int FilterStage::handleMono (const float* samples, int numSamples, int latency, bool silent)
{
    const float* in[] = { samples };
    return handle (in, numSamples, latency, silent);
}

int FilterStage::handleStereo (const float* left, const float* right, int numSamples, int latency, bool silent)
{
    const float* in[] = { left, right };
    return handle (in, numSamples, latency, silent);
}

int FilterStage::handle (const float* const* in, int numSamples, int latency, bool silent)
{
    // n is 0 when there are no samples to process; that case is forwarded as a probe.
    const int n = usableLength (numSamples);

    if (n == 0)
    {
        // The probe carries the upstream latency plus this module's own delay.
        const int delayed = latency + getProbeDelay();
        return isStereo() ? stereoOut->push (nullptr, nullptr, 0, delayed, silent)
                          : monoOut->push (nullptr, 0, delayed, silent);
    }

    // Two buffers even in mono, but only the first numChannels are filled and read. Copying leaves
    // the source's block untouched while processBlock works in place.
    float buffers[2][maxBlockSize];
    float* channels[] = { buffers[0], buffers[1] };
    for (int c = 0; c < numChannels; ++c)
        std::copy (in[c], in[c] + n, channels[c]);

    processBlock (channels, n);

    // The output pin's return value goes back to the caller unchanged.
    return isStereo() ? stereoOut->push (channels[0], channels[1], n, latency, silent)
                      : monoOut->push (channels[0], n, latency, silent);
}

} // namespace velta::signal
