/*
 * Implements the two panners. A shared template builds the input pin, the stereo output and the
 * "Position" parameter. clockTick turns a new position into a ramp of the left gain, and pan
 * scales each block and pushes the stereo pair out. Panner and PannerS only put their handler's
 * pointers into a channel array for pan, and registerPannerModules binds both classes to the
 * factory.
 */
#include "modules/signal/Panners.h"

#include "modules/signal/ModuleCreator.h"

namespace velta
{

template <typename InForm>
PannerBase<InForm>::PannerBase (int typeId, const std::string& name, double rate, ADspModule* parentModule,
                                typename InForm::Handler handler, const char* helpId, const char* positionHelpId)
    : ADspModule (typeId, name, rate, parentModule, 0, 1)
{
    inPin = new typename InForm::InputPin (this, "In", handler);
    InForm::addInput (*this, inPin);

    outPin = new OutputPinS (this, "Out");
    addOutputPinS (outPin);

    positionParam = new ADspParam (this, "Position", 0.0f, 1.0f, 0.5f, 0, 1);
    addParam (positionParam);
    positionParam->setHelpId (positionHelpId);

    // Valid gains from the start: a block before the first clock tick is panned too.
    clockTick (0);

    signal::joinParamClock (*this);
    setHelpId (helpId);
}

template <typename InForm>
PannerBase<InForm>::~PannerBase()
{
    signal::leaveParamClock (*this);
}

template <typename InForm>
void PannerBase<InForm>::clockTick (int)
{
    const float position = positionParam->getValue (0);
    // An unchanged position returns here, so a ramp that is still running carries on instead of
    // starting over.
    if (position == lastPosition)
        return;

    lastPosition = position;
    // Only the left gain ramps. While it runs, pan uses 1 - g for the right gain; once it stops,
    // pan uses lastPosition. So when p moves from 0.5 to 0.8, left goes 0.5 to 0.2 and right goes
    // 0.5 to 0.8.
    leftGain.moveTo (1.0f - position);
}

template <typename InForm>
int PannerBase<InForm>::pan (const float* const* channels, int numSamples, int latency, bool silent)
{
    // A block of zero samples is the latency probe. It goes on through Out as a stereo probe, with
    // its latency and silent flag unchanged.
    const int n = signal::usableLength (numSamples);
    if (n == 0)
        return signal::forwardProbe<signal::StereoForm> (*outPin, latency, silent);

    const float* inL = channels[0];
    // For a one-channel form this index is 0, so a mono block feeds both sides.
    const float* inR = channels[InForm::numChannels - 1];
    float outL[signal::maxBlockSize];
    float outR[signal::maxBlockSize];

    if (! leftGain.isRunning())
    {
        signal::scaleBlock (inL, outL, n, leftGain.getTarget());
        signal::scaleBlock (inR, outR, n, lastPosition);
    }
    else
    {
        for (int i = 0; i < n; ++i)
        {
            const float g = leftGain.next();
            outL[i] = inL[i] * g;
            outR[i] = static_cast<float> (static_cast<double> (inR[i]) * (1.0 - static_cast<double> (g)));
        }
    }

    return outPin->push (outL, outR, n, latency, silent);
}

// These explicit instantiations match the header's extern declarations, so the template's members
// are compiled only here.
template class PannerBase<signal::MonoForm>;
template class PannerBase<signal::StereoForm>;

//==============================================================================
Panner::Panner (int typeId, const std::string& name, double rate, ADspModule* parentModule)
    : PannerBase (typeId, name, rate, parentModule, MonoInputHandler::bind<&Panner::inputM> (this), "Panner", "PannerA")
{
}

int Panner::inputM (const float* samples, int numSamples, int latency, bool silent)
{
    // pan reads only the first InForm::numChannels entries, so one pointer is enough for the mono
    // form.
    const float* channels[] = { samples };
    return pan (channels, numSamples, latency, silent);
}

PannerS::PannerS (int typeId, const std::string& name, double rate, ADspModule* parentModule)
    : PannerBase (typeId, name, rate, parentModule, StereoInputHandler::bind<&PannerS::inputS> (this), "PannerS", "PannerSA")
{
}

int PannerS::inputS (const float* left, const float* right, int numSamples, int latency, bool silent)
{
    const float* channels[] = { left, right };
    return pan (channels, numSamples, latency, silent);
}

//==============================================================================
void registerPannerModules (DspModuleFactory& factory)
{
    factory.registerClass ("Panner", &signal::createModule<Panner>);
    factory.registerClass ("PannerS", &signal::createModule<PannerS>);
}

} // namespace velta
