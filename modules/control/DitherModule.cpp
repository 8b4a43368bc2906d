/*
 * Builds the stereo dither module: one stereo input whose handler runs each frame through an owned
 * Dither and pushes the result to one stereo output, and a three-item "Type" EnumParam whose index
 * becomes the Dither's mode. clockTick copies the index across only when it differs, and the
 * module joins the param clock on construction and leaves it on destruction.
 */
#include "modules/control/DitherModule.h"

#include "engine/graph/DspModuleFactory.h"
#include "engine/model/ParamKinds.h"
#include "engine/model/Pins.h"
#include "modules/signal/ModuleCreator.h"
#include "modules/signal/SignalSupport.h"

namespace velta
{

namespace
{
    const char* const typeItems[] = { "OFF", "NORMAL", "SHAPED" };
} // namespace

DitherModule::DitherModule (int typeId, const std::string& name, double rate, ADspModule* parentModule)
    : ADspModule (typeId, name, rate, parentModule, 1, 1)
{
    addInputPinS (new InputPinS (this, "In", StereoInputHandler::bind<&DitherModule::handleInput> (this)));
    out = new OutputPinS (this, "Out");
    addOutputPinS (out);

    type = new EnumParam (this, "Type", typeItems, 3);
    addParam (type);
    type->setHelpId ("DitherModuleA");
    setHelpId ("DitherModule");

    // The Dither takes the module's sample rate and a stream number from
    // PseudoRandom::takeStreamNumber for its noise generator.
    dither = std::make_unique<Dither> (getSampleRate(), PseudoRandom::takeStreamNumber());
    // The Dither starts in mode 0, so this call makes its mode match the parameter's initial index
    // before any block runs.
    clockTick (0);

    signal::joinParamClock (*this);
}

DitherModule::~DitherModule()
{
    signal::leaveParamClock (*this);
}

void DitherModule::clockTick (int)
{
    const int index = type->getIndex (true);
    // update() runs only when the index actually changes, not on every tick.
    if (index != dither->getMode())
    {
        dither->setMode (index);
        dither->update();
    }
}

int DitherModule::handleInput (const float* left, const float* right, int numSamples, int latency, bool silent)
{
    // n bounds both the loop and the push, so it must fit the two stack buffers of
    // signal::maxBlockSize below.
    const int n = signal::usableLength (numSamples);
    // An empty block is still pushed, so the latency and silence flag travel downstream.
    if (n == 0)
        return out->push (nullptr, nullptr, 0, latency, silent);

    // Stack buffers keep the audio thread free of allocation.
    float outL[signal::maxBlockSize], outR[signal::maxBlockSize];
    for (int i = 0; i < n; ++i)
        dither->process (left[i], right[i], outL[i], outR[i]);

    return out->push (outL, outR, n, latency, silent);
}

//==============================================================================
void registerDitherModules (DspModuleFactory& factory)
{
    factory.registerClass ("DitherModule", &signal::createModule<DitherModule>);
}

} // namespace velta
