/*
 * Builds the mono and stereo volume modules from one template over the pin form. The constructor
 * adds In, Out and the "Vol" decibel parameter, computes the first gain and joins the root
 * ParamClock. Each clock tick turns a changed level into a new target for the 20-sample gain ramp.
 * Each input block is scaled, either by the steady gain or sample by sample along the ramp, and
 * then pushed through Out.
 */
#include "modules/signal/VolumeModules.h"

#include "modules/signal/ModuleCreator.h"

namespace velta
{

namespace
{
    constexpr float constructedMinDb = -100.0f; // the widest range an algorithm may open
    constexpr float constructedMaxDb = 100.0f;
    constexpr float workingMinDb = -30.0f;
    constexpr float workingMaxDb = 30.0f;
} // namespace

template <typename Form>
VolumeStage<Form>::VolumeStage (int typeId, const std::string& name, double rate, ADspModule* parentModule, typename Form::Handler handler)
    : ADspModule (typeId, name, rate, parentModule, 0, 1)
{
    inPin = new typename Form::InputPin (this, "In", handler);
    Form::addInput (*this, inPin);

    outPin = new typename Form::OutputPin (this, "Out");
    Form::addOutput (*this, outPin);

    // Constructed over -100..100 dB, then narrowed to the working range -30..30; 0 dB is a gain of
    // 1.
    volParam = new VolParam (this, "Vol", constructedMinDb, constructedMaxDb, 0.0f, 0, 1);
    volParam->setMin (workingMinDb);
    volParam->setMax (workingMaxDb);
    volParam->setHelpId ("VolumeA");
    addParam (volParam);

    // The gain is valid from the start: a block that arrives before the first clock
    // tick must not be scaled by the unset marker.
    clockTick (0);

    // Joined only after the pins, the parameter and the first gain exist, since a tick reads
    // volParam and moves the gain.
    signal::joinParamClock (*this);
    setHelpId ("Volume");
}

template <typename Form>
VolumeStage<Form>::~VolumeStage()
{
    signal::leaveParamClock (*this);
}

template <typename Form>
void VolumeStage<Form>::clockTick (int)
{
    // A NaN level never compares equal and counts as a change.
    const float level = volParam->getValue (0);
    // An unchanged level returns here, so it never restarts a ramp.
    if (level == lastLevel)
        return;

    lastLevel = level;
    // Example: a change from 0 to 6 dB ramps the gain from 1 toward about 1.995 in 20 steps of
    // about 0.050.
    gain.moveTo (signal::decibelsToGain (level));
}

template <typename Form>
int VolumeStage<Form>::scaleAndPush (const float* const* channels, int numSamples, int latency, bool silent)
{
    constexpr int numChannels = Form::numChannels;
    const int n = signal::usableLength (numSamples);

    // A zero or negative count is the latency probe, which is forwarded without samples.
    if (n == 0)
        return signal::forwardProbe<Form> (*outPin, latency, silent);

    float buffers[numChannels][signal::maxBlockSize];

    if (! gain.isRunning())
    {
        for (int c = 0; c < numChannels; ++c)
            signal::scaleBlock (channels[c], buffers[c], n, gain.getTarget());
    }
    else
    {
        // One gain per sample, shared by every channel; if 5 ramp samples are left, samples 0-4
        // step and the rest of the block holds the last ramp gain.
        for (int i = 0; i < n; ++i)
        {
            const float g = gain.next();
            for (int c = 0; c < numChannels; ++c)
                buffers[c][i] = channels[c][i] * g;
        }
    }

    const float* scaled[numChannels];
    for (int c = 0; c < numChannels; ++c)
        scaled[c] = buffers[c];

    return Form::push (*outPin, scaled, n, latency, silent);
}

// The member definitions exist only in this file, so both forms are instantiated here.
template class VolumeStage<signal::MonoForm>;
template class VolumeStage<signal::StereoForm>;

//==============================================================================
Volume::Volume (int typeId, const std::string& name, double rate, ADspModule* parentModule)
    : VolumeStage (typeId, name, rate, parentModule, MonoInputHandler::bind<&Volume::inputM> (this))
{
}

int Volume::inputM (const float* samples, int numSamples, int latency, bool silent)
{
    const float* channels[] = { samples };
    return scaleAndPush (channels, numSamples, latency, silent);
}

VolumeSt::VolumeSt (int typeId, const std::string& name, double rate, ADspModule* parentModule)
    : VolumeStage (typeId, name, rate, parentModule, StereoInputHandler::bind<&VolumeSt::inputS> (this))
{
}

// Ends a running ramp, so the next block is scaled directly by the target gain.
void VolumeSt::reset()
{
    gain.stop();
}

int VolumeSt::inputS (const float* left, const float* right, int numSamples, int latency, bool silent)
{
    const float* channels[] = { left, right };
    return scaleAndPush (channels, numSamples, latency, silent);
}

//==============================================================================
void registerVolumeModules (DspModuleFactory& factory)
{
    factory.registerClass ("Volume", &signal::createModule<Volume>);
    factory.registerClass ("VolumeSt", &signal::createModule<VolumeSt>);
}

} // namespace velta
