#pragma once

// "In" and "Out" of a module that is built mono or stereo by a flag (one class for two
// factory rows): the pins of the chosen form, and the push of one or two channels through
// "Out". Pins are added on the message thread; push runs on the audio thread.

#include "engine/graph/ADspModule.h"
#include "engine/model/Pins.h"

namespace velta::signal
{

struct VariantPins
{
    // Adds "In" of the form, bound to that form's handler, then "Out".
    void add (ADspModule& module, bool isStereo, MonoInputHandler monoHandler, StereoInputHandler stereoHandler)
    {
        stereo = isStereo;
        if (stereo)
        {
            stereoIn = new InputPinS (&module, "In", stereoHandler);
            module.addInputPinS (stereoIn);
            stereoOut = new OutputPinS (&module, "Out");
            module.addOutputPinS (stereoOut);
        }
        else
        {
            monoIn = new InputPinM (&module, "In", monoHandler);
            module.addInputPinM (monoIn);
            monoOut = new OutputPinM (&module, "Out");
            module.addOutputPinM (monoOut);
        }
    }

    // Pushes channels[0] (and channels[1], stereo) through "Out"; a block of 0 samples is
    // the latency probe, passed on without samples.
    int push (const float* const* channels, int numSamples, int latency, bool silent) const
    {
        const bool probe = numSamples == 0;
        if (stereo)
            return stereoOut->push (probe ? nullptr : channels[0], probe ? nullptr : channels[1], numSamples, latency, silent);
        return monoOut->push (probe ? nullptr : channels[0], numSamples, latency, silent);
    }

    int numChannels() const noexcept { return stereo ? 2 : 1; }

    bool stereo = false;
    InputPinM* monoIn = nullptr;
    OutputPinM* monoOut = nullptr;
    InputPinS* stereoIn = nullptr;
    OutputPinS* stereoOut = nullptr;
};

} // namespace velta::signal
