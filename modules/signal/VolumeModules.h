#pragma once

// Volume (mono) and VolumeSt (stereo): scale a signal by a level in dB. A new level is
// taken at the module's ParamClock tick and reached over 20 samples, never as a jump.
// The host's main output runs through a VolumeSt in the shipped algorithm.
// Built and destroyed on the message thread; blocks and clock ticks on the audio
// thread inside the engine's block. "Vol" may be set from any thread: it is read only
// in the clock tick.

#include "engine/graph/ADspModule.h"
#include "engine/model/ParamKinds.h"
#include "modules/signal/SignalSupport.h"

#include <string>

namespace velta
{

class DspModuleFactory;

// What both volume modules share; Form is signal::MonoForm or signal::StereoForm.
template <typename Form>
class VolumeStage : public ADspModule
{
public:
    // Leaves the ParamClock.
    ~VolumeStage() override;

    // Reads "Vol" and, when it changed, sets the new gain (ramped unless it is the
    // first). Audio thread.
    void clockTick (int numSamples) override;

    VolParam* getVolParam() const noexcept { return volParam; }
    typename Form::InputPin* getInPin() const noexcept { return inPin; }
    typename Form::OutputPin* getOutPin() const noexcept { return outPin; }

    // The gain outside a ramp, and the ramp. Audio thread (tests read them between blocks).
    float getTargetGain() const noexcept { return gain.getTarget(); }
    const signal::GainRamp& getRamp() const noexcept { return gain; }

protected:
    // Builds In (bound to handler), Out and "Vol" (-30..30 dB within -100..100), takes
    // the default level (gain 1.0, no ramp) and joins the ParamClock.
    VolumeStage (int typeId, const std::string& name, double sampleRate, ADspModule* parent, typename Form::Handler handler);

    // Scales a block into the working buffers and pushes it through Out; a block of 0
    // samples is the latency probe, passed on unchanged (no delay of our own).
    int scaleAndPush (const float* const* channels, int numSamples, int latency, bool silent);

    signal::GainRamp gain;

private:
    typename Form::InputPin* inPin = nullptr;
    typename Form::OutputPin* outPin = nullptr;
    VolParam* volParam = nullptr;
    float lastLevel = signal::unsetGain;
};

extern template class VolumeStage<signal::MonoForm>;
extern template class VolumeStage<signal::StereoForm>;

// Type id 2, "Vol Mono".
class Volume final : public VolumeStage<signal::MonoForm>
{
public:
    Volume (int typeId, const std::string& name, double sampleRate, ADspModule* parent);

    // In's handler. Audio thread.
    int inputM (const float* samples, int numSamples, int latency, bool silent);
};

// Type id 3, "Vol Stereo". One gain and one ramp for both channels.
class VolumeSt final : public VolumeStage<signal::StereoForm>
{
public:
    VolumeSt (int typeId, const std::string& name, double sampleRate, ADspModule* parent);

    // Ends a running ramp: the next block is scaled by the target gain.
    void reset() override;

    // In's handler. Audio thread.
    int inputS (const float* left, const float* right, int numSamples, int latency, bool silent);
};

// Binds "Volume" and "VolumeSt" to their factory rows.
void registerVolumeModules (DspModuleFactory& factory);

} // namespace velta
