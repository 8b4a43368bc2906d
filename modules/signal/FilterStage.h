#pragma once

// The frame of a module with one "In" and one "Out" of the same form, mono or stereo as
// chosen at construction: each block is copied into working buffers, transformed there
// by the module and pushed on with its latency and silent flag; the latency probe is
// forwarded with the module's own delay added. The filters, the EQ bands, the envelope
// follower and the saturation are built on it.
// Built and destroyed on the message thread; blocks on the audio thread.

#include "engine/graph/ADspModule.h"
#include "modules/signal/SignalSupport.h"

#include <string>

namespace velta::signal
{

class FilterStage : public ADspModule
{
public:
    bool isStereo() const noexcept { return numChannels == 2; }
    int getNumChannels() const noexcept { return numChannels; }

    // The pins of the module's form; the other form's are null.
    InputPinM* getMonoIn() const noexcept { return monoIn; }
    InputPinS* getStereoIn() const noexcept { return stereoIn; }
    OutputPinM* getMonoOut() const noexcept { return monoOut; }
    OutputPinS* getStereoOut() const noexcept { return stereoOut; }

protected:
    FilterStage (int typeId, const std::string& name, double sampleRate, bool stereo, ADspModule* parent,
                 uint8_t flagA, uint8_t flagB);

    // Creates "In" and then "Out" of the module's form; the constructor calls it where the
    // pins belong in the module's lists.
    void addPins();

    // Transforms numSamples (1 to 64) of each channel in place. Audio thread.
    virtual void processBlock (float* const* channels, int numSamples) = 0;

    // The delay the module adds to a latency probe; it may first take up its parameters.
    // Audio thread (or the host's prepare call, under the block lock).
    virtual int getProbeDelay() { return 0; }

    // Whether a block left a recursive state that is no longer finite: a NaN or an
    // infinity in a block stays in such a state and reaches every later output sample,
    // so the last sample of each channel tells.
    bool isBlownUp (const float* const* channels, int numSamples) const noexcept;

    // Zeroes the block of every channel.
    void silence (float* const* channels, int numSamples) const noexcept;

private:
    int handleMono (const float* samples, int numSamples, int latency, bool silent);
    int handleStereo (const float* left, const float* right, int numSamples, int latency, bool silent);
    int handle (const float* const* in, int numSamples, int latency, bool silent);

    int numChannels = 1;
    InputPinM* monoIn = nullptr;
    InputPinS* stereoIn = nullptr;
    OutputPinM* monoOut = nullptr;
    OutputPinS* stereoOut = nullptr;
};

} // namespace velta::signal
