#pragma once

// CrossfaderM and CrossfaderS blend "In 1" and "In 2" into "Out" under "Balance" b:
// out = b * In 1 + (1 - b) * In 2. Driven by pushes like the mixers: the weighted blocks
// are summed and the sum goes out from the handler call of the last connected input, so
// the crossfader adds no latency. Built and connected on the message thread while no
// block runs; handlers and clock ticks on the audio thread inside the engine's block.

#include "engine/graph/ADspModule.h"
#include "engine/model/ADspParam.h"
#include "modules/signal/SignalSupport.h"

#include <string>

namespace velta
{

class DspModuleFactory;

// What both crossfaders share; Form is signal::MonoForm or signal::StereoForm.
template <typename Form>
class CrossfaderBase : public ADspModule, public signal::NumberedInputs<CrossfaderBase<Form>>
{
public:
    // Leaves the ParamClock.
    ~CrossfaderBase() override;

    // Clears the sums, the arrivals and the probe flags; the connection count and the
    // gains stay.
    void reset() override;
    void resetLatencyProbe() override;

    // Takes the gains from "Balance", as a step. Audio thread.
    void clockTick (int numSamples) override;

    ADspParam* getBalanceParam() const noexcept { return balanceParam; }
    typename Form::InputPin* getInputPin (int index) const noexcept { return index == 0 ? in1 : (index == 1 ? in2 : nullptr); }
    typename Form::OutputPin* getOutPin() const noexcept { return outPin; }
    float getGain (int index) const noexcept { return index == 0 ? gainIn1 : gainIn2; }
    int getConnectedInputs() const noexcept { return connectedInputs; }

protected:
    CrossfaderBase (int typeId, const std::string& name, double sampleRate, ADspModule* parent,
                    typename Form::Handler handler1, typename Form::Handler handler2, const char* helpId, const char* balanceHelpId);

    // Counts the inputs that have a source, from the pins themselves, so a repeated or
    // unmatched connection callback cannot make the count drift. Message thread.
    void countConnectedInputs() noexcept;

    // One block at input index (0 for "In 1"). Returns the received latency for a
    // block; for the probe what the output's push returned, or -1 when this input
    // already passed the probe in this run.
    int receive (int input, const float* const* channels, int numSamples, int latency, bool silent);

private:
    friend class signal::NumberedInputs<CrossfaderBase>;

    typename Form::InputPin* in1 = nullptr;
    typename Form::InputPin* in2 = nullptr;
    typename Form::OutputPin* outPin = nullptr;
    ADspParam* balanceParam = nullptr;
    signal::RunningSum<Form> mixSum;
    float gainIn1 = 0.5f;
    float gainIn2 = 0.5f;
    int arrivals = 0;
    int connectedInputs = 0;
    bool probedIn1 = false;
    bool probedIn2 = false;
};

extern template class CrossfaderBase<signal::MonoForm>;
extern template class CrossfaderBase<signal::StereoForm>;

// Type id 6, "Crossfader".
class CrossfaderM final : public CrossfaderBase<signal::MonoForm>
{
public:
    CrossfaderM (int typeId, const std::string& name, double sampleRate, ADspModule* parent);

    void monoInputConnected (InputPinM* pin) override;
    void monoInputDisconnected (InputPinM* pin) override;

    // inputM<0> and inputM<1> are the handlers of "In 1" and "In 2".
};

// Type id 21, "Crossfader".
class CrossfaderS final : public CrossfaderBase<signal::StereoForm>
{
public:
    CrossfaderS (int typeId, const std::string& name, double sampleRate, ADspModule* parent);

    void stereoInputConnected (InputPinS* pin) override;
    void stereoInputDisconnected (InputPinS* pin) override;

    // inputS<0> and inputS<1> are the handlers of "In 1" and "In 2".
};

// Binds "CrossfaderM" and "CrossfaderS" to their factory rows.
void registerCrossfaderModules (DspModuleFactory& factory);

} // namespace velta
