/*
 * Implements the two-input crossfader for mono and stereo signals through one template over the
 * Form type. Each input's handler calls receive, which scales the block by that input's gain and
 * adds it into mixSum. The arrival that reaches the count of connected inputs pushes the sum to
 * Out and restarts the count. The connect and disconnect callbacks keep connectedInputs current,
 * and clockTick derives both gains from Balance. A block with no usable length is treated as a
 * probe and goes to Out at most once per input, until resetLatencyProbe or reset clears the flags.
 */
#include "modules/signal/Crossfaders.h"

#include "modules/signal/ModuleCreator.h"

namespace velta
{

template <typename Form>
CrossfaderBase<Form>::CrossfaderBase (int typeId, const std::string& name, double rate, ADspModule* parentModule,
                                      typename Form::Handler handler1, typename Form::Handler handler2,
                                      const char* helpId, const char* balanceHelpId)
    : ADspModule (typeId, name, rate, parentModule, 0, 1)
{
    in1 = new typename Form::InputPin (this, "In 1", handler1);
    Form::addInput (*this, in1);
    in2 = new typename Form::InputPin (this, "In 2", handler2);
    Form::addInput (*this, in2);

    outPin = new typename Form::OutputPin (this, "Out");
    Form::addOutput (*this, outPin);

    balanceParam = new ADspParam (this, "Balance", 0.0f, 1.0f, 0.5f, 0, 1);
    addParam (balanceParam);

    // Zero until a connect callback recounts; at zero, any arrival reaches the count at once and
    // pushes.
    connectedInputs = 0;
    // The gains are set before the clock is joined, so a block arriving before the first tick is
    // still weighted. reset then starts with an empty sum and no arrivals.
    clockTick (0);
    reset();

    signal::joinParamClock (*this);
    setHelpId (helpId);
    balanceParam->setHelpId (balanceHelpId);
}

template <typename Form>
CrossfaderBase<Form>::~CrossfaderBase()
{
    signal::leaveParamClock (*this);
}

template <typename Form>
void CrossfaderBase<Form>::countConnectedInputs() noexcept
{
    connectedInputs = (in1->isConnected() ? 1 : 0) + (in2->isConnected() ? 1 : 0);
}

template <typename Form>
int CrossfaderBase<Form>::receive (int input, const float* const* channels, int numSamples, int latency, bool silent)
{
    const int n = signal::usableLength (numSamples);

    if (n == 0)
    {
        // A second probe through the same input returns -1 instead of going out again.
        bool& probed = input == 0 ? probedIn1 : probedIn2;
        if (probed)
            return -1;

        probed = true;
        return signal::forwardProbe<Form> (*outPin, latency, silent);
    }

    // Every block is added, whatever its silent flag. At or past the count, not only at
    // it: a count lowered while a sum was pending must not leave the crossfader waiting
    // for ever.
    const float g = input == 0 ? gainIn1 : gainIn2;
    // Example: with both inputs connected, the first arrival only adds and returns, and the second
    // makes arrivals 2, adds its block and pushes. With one input connected, every arrival pushes.
    if (++arrivals < connectedInputs)
    {
        mixSum.add (channels, n, g);
        return latency;
    }

    arrivals = 0;
    // The pushed block carries the latency and silent flag of the arrival that completed it.
    mixSum.addAndPush (*outPin, channels, n, g, latency, silent);
    return latency;
}

template <typename Form>
void CrossfaderBase<Form>::reset()
{
    mixSum.clear();
    arrivals = 0;
    probedIn1 = false;
    probedIn2 = false;
}

template <typename Form>
void CrossfaderBase<Form>::resetLatencyProbe()
{
    probedIn1 = false;
    probedIn2 = false;
}

template <typename Form>
void CrossfaderBase<Form>::clockTick (int)
{
    // Example: balance 0.25 gives In 1 a gain of 0.25 and In 2 a gain of 0.75, and the default 0.5
    // weighs them equally; the gains hold for the whole sub-block.
    const double balance = balanceParam->getValue (0);
    gainIn1 = static_cast<float> (balance);
    gainIn2 = static_cast<float> (1.0 - balance);
}

// The members are defined in this file, so both forms are instantiated here for CrossfaderM and
// CrossfaderS.
template class CrossfaderBase<signal::MonoForm>;
template class CrossfaderBase<signal::StereoForm>;

//==============================================================================
CrossfaderM::CrossfaderM (int typeId, const std::string& name, double rate, ADspModule* parentModule)
    : CrossfaderBase (typeId, name, rate, parentModule,
                      MonoInputHandler::bind<&CrossfaderM::inputM<0>> (this),
                      MonoInputHandler::bind<&CrossfaderM::inputM<1>> (this),
                      "CrossfaderM", "CrossfaderMA")
{
}

// The count is taken again from both pins' state on every change, so a repeated callback cannot
// push it out of step.
void CrossfaderM::monoInputConnected (InputPinM*) { countConnectedInputs(); }
void CrossfaderM::monoInputDisconnected (InputPinM*) { countConnectedInputs(); }

CrossfaderS::CrossfaderS (int typeId, const std::string& name, double rate, ADspModule* parentModule)
    : CrossfaderBase (typeId, name, rate, parentModule,
                      StereoInputHandler::bind<&CrossfaderS::inputS<0>> (this),
                      StereoInputHandler::bind<&CrossfaderS::inputS<1>> (this),
                      "CrossfaderS", "CrossfaderSA")
{
}

void CrossfaderS::stereoInputConnected (InputPinS*) { countConnectedInputs(); }
void CrossfaderS::stereoInputDisconnected (InputPinS*) { countConnectedInputs(); }

//==============================================================================
void registerCrossfaderModules (DspModuleFactory& factory)
{
    factory.registerClass ("CrossfaderM", &signal::createModule<CrossfaderM>);
    factory.registerClass ("CrossfaderS", &signal::createModule<CrossfaderS>);
}

} // namespace velta
