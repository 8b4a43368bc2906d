#pragma once

// Panner (mono in) and PannerS (stereo balance) place a signal in the stereo field by
// "Position" p, linearly and without centre compensation: left = x * (1 - p),
// right = x * p. A new position is taken at the ParamClock tick and the left gain
// reaches it over 20 samples. Built on the message thread; blocks and clock ticks on the
// audio thread inside the engine's block; "Position" is read only in the clock tick.

#include "engine/graph/ADspModule.h"
#include "engine/model/ADspParam.h"
#include "modules/signal/SignalSupport.h"

#include <string>

namespace velta
{

class DspModuleFactory;

// What both panners share; InForm is the form of "In" (Out is always stereo).
template <typename InForm>
class PannerBase : public ADspModule
{
public:
    // Leaves the ParamClock.
    ~PannerBase() override;

    // Reads "Position" and, when it moved, ramps the left gain to 1 - p. Audio thread.
    void clockTick (int numSamples) override;

    ADspParam* getPositionParam() const noexcept { return positionParam; }
    typename InForm::InputPin* getInPin() const noexcept { return inPin; }
    OutputPinS* getOutPin() const noexcept { return outPin; }

    // The left gain outside a ramp, and the position (the right gain outside a ramp).
    float getLeftGain() const noexcept { return leftGain.getTarget(); }
    float getLastPosition() const noexcept { return lastPosition; }

protected:
    // Builds In (bound to handler), Out and "Position" (0..1, 0.5), takes the position
    // (left gain 0.5, no ramp) and joins the ParamClock.
    PannerBase (int typeId, const std::string& name, double sampleRate, ADspModule* parent,
                typename InForm::Handler handler, const char* helpId, const char* positionHelpId);

    // Pans a block (a mono block feeds both sides) and pushes the pair through Out; a
    // block of 0 samples is the latency probe, passed on unchanged.
    int pan (const float* const* channels, int numSamples, int latency, bool silent);

private:
    typename InForm::InputPin* inPin = nullptr;
    OutputPinS* outPin = nullptr;
    ADspParam* positionParam = nullptr;
    signal::GainRamp leftGain;
    float lastPosition = signal::unsetGain;
};

extern template class PannerBase<signal::MonoForm>;
extern template class PannerBase<signal::StereoForm>;

// Type id 11, "Panner": mono "In", stereo "Out".
class Panner final : public PannerBase<signal::MonoForm>
{
public:
    Panner (int typeId, const std::string& name, double sampleRate, ADspModule* parent);

    // In's handler. Audio thread.
    int inputM (const float* samples, int numSamples, int latency, bool silent);
};

// Type id 139, "Panner": stereo "In" and "Out"; left scaled by 1 - p, right by p.
class PannerS final : public PannerBase<signal::StereoForm>
{
public:
    PannerS (int typeId, const std::string& name, double sampleRate, ADspModule* parent);

    int inputS (const float* left, const float* right, int numSamples, int latency, bool silent);
};

// Binds "Panner" and "PannerS" to their factory rows.
void registerPannerModules (DspModuleFactory& factory);

} // namespace velta
