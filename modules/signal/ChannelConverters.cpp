/*
 * Implements the modules that move audio between mono and stereo layouts. StereoMono averages the
 * two sides, MonoStereo feeds one block to both sides, StereoSplitter sends each side to its own
 * mono output, and MSEncoder turns left and right into mid and side. MonoCombiner and MSDecoder
 * each collect their two mono inputs in a MonoPair and push only once both halves of a block have
 * arrived. InvertPhase negates one or both sides, and its stereo variant reads its mode from the
 * parameter clock. Every handler clamps the block length with usableLength, and a handler that
 * feeds two outputs returns the smaller of the two latencies.
 */
#include "modules/signal/ChannelConverters.h"

#include "modules/signal/ModuleCreator.h"

#include <algorithm>
#include <vector>

namespace velta
{

namespace signal
{
// Copies the side's block (side 0 or 1) into that side's buffer and marks it arrived. It returns
// true only once the other side has arrived too, then clears both flags. Example: side 0 arrives
// and gets false; side 1 arrives and gets true, with both buffers ready. If one side arrives twice
// first, its buffer is overwritten and the pair still waits.
bool MonoPair::store (int side, const float* samples, int numSamples) noexcept
{
    std::copy (samples, samples + numSamples, buffers[static_cast<size_t> (side)].begin());
    arrived[static_cast<size_t> (side)] = true;

    if (! arrived[static_cast<size_t> (1 - side)])
        return false;

    // Clearing both flags starts the next pair from nothing.
    arrived = {};
    return true;
}

// Zeroes the samples but leaves the arrival flags as they are.
void MonoPair::clearBuffers() noexcept
{
    for (auto& buffer : buffers)
        buffer.fill (0.0f);
}
} // namespace signal

//==============================================================================
StereoMono::StereoMono (int typeId, const std::string& name, double rate, ADspModule* parentModule)
    : ADspModule (typeId, name, rate, parentModule, 0, 1)
{
    inPin = new InputPinS (this, "In", StereoInputHandler::bind<&StereoMono::inputS> (this));
    addInputPinS (inPin);
    outPin = new OutputPinM (this, "Out");
    addOutputPinM (outPin);
    outPin->setHelpId ("StereoMonoA");
    setHelpId ("StereoMono");
}

int StereoMono::inputS (const float* left, const float* right, int numSamples, int latency, bool silent)
{
    // A block of zero usable length is still pushed, empty, so the latency and the silent flag
    // reach the output.
    const int n = signal::usableLength (numSamples);
    if (n == 0)
        return outPin->push (nullptr, 0, latency, silent);

    // This stack buffer relies on usableLength keeping n within maxBlockSize.
    float out[signal::maxBlockSize];
    // The average is taken in double and rounded back to float: for example, left 1.0 and right
    // 0.5 give 0.75.
    for (int i = 0; i < n; ++i)
        out[i] = static_cast<float> (static_cast<double> (left[i]) * 0.5 + static_cast<double> (right[i]) * 0.5);

    return outPin->push (out, n, latency, silent);
}

//==============================================================================
MonoStereo::MonoStereo (int typeId, const std::string& name, double rate, ADspModule* parentModule)
    : ADspModule (typeId, name, rate, parentModule, 0, 1)
{
    inPin = new InputPinM (this, "In", MonoInputHandler::bind<&MonoStereo::inputM> (this));
    addInputPinM (inPin);
    outPin = new OutputPinS (this, "Out");
    addOutputPinS (outPin);
    outPin->setHelpId ("MonoStereoA");
    setHelpId ("MonoStereo");
}

int MonoStereo::inputM (const float* samples, int numSamples, int latency, bool silent)
{
    // The block itself feeds both sides: nothing to copy.
    return outPin->push (samples, samples, signal::usableLength (numSamples), latency, silent);
}

//==============================================================================
StereoSplitter::StereoSplitter (int typeId, const std::string& name, double rate, ADspModule* parentModule)
    : ADspModule (typeId, name, rate, parentModule, 0, 1)
{
    inPin = new InputPinS (this, "In", StereoInputHandler::bind<&StereoSplitter::inputS> (this));
    addInputPinS (inPin);
    outLeft = new OutputPinM (this, "Out L");
    addOutputPinM (outLeft);
    outRight = new OutputPinM (this, "Out R");
    addOutputPinM (outRight);
    setHelpId ("StereoSplitter");
}

// No zero-length branch here: the input pointers pass straight through with whatever n
// usableLength gives.
int StereoSplitter::inputS (const float* left, const float* right, int numSamples, int latency, bool silent)
{
    const int n = signal::usableLength (numSamples);
    const int resultLeft = outLeft->push (left, n, latency, silent);
    const int resultRight = outRight->push (right, n, latency, silent);
    // Of the two pushes, the result reported upstream is the smaller latency.
    return signal::smallerLatency (resultLeft, resultRight);
}

//==============================================================================
MonoCombiner::MonoCombiner (int typeId, const std::string& name, double rate, ADspModule* parentModule)
    : ADspModule (typeId, name, rate, parentModule, 0, 1)
{
    // Each input pin binds its own instantiation of inputM: 0 for "In L" and 1 for "In R".
    inLeft = new InputPinM (this, "In L", MonoInputHandler::bind<&MonoCombiner::inputM<0>> (this));
    addInputPinM (inLeft);
    inRight = new InputPinM (this, "In R", MonoInputHandler::bind<&MonoCombiner::inputM<1>> (this));
    addInputPinM (inRight);
    outPin = new OutputPinS (this, "Out");
    addOutputPinS (outPin);
    setHelpId ("MonoCombiner");
}

void MonoCombiner::reset()
{
    // Only the samples are zeroed; a side that arrived before the reset still counts toward the
    // next pair.
    pair.clearBuffers();
}

// The stereo block goes out from within the call that completes the pair, using that call's
// latency and silent flag. The call that only stores a side pushes nothing. Either way the
// caller's own latency is returned, not the push result.
int MonoCombiner::receive (int side, const float* samples, int numSamples, int latency, bool silent)
{
    const int n = signal::usableLength (numSamples);
    if (n == 0)
        return outPin->push (nullptr, nullptr, 0, latency, silent);

    if (pair.store (side, samples, n))
        outPin->push (pair.get (0), pair.get (1), n, latency, silent);

    return latency;
}

//==============================================================================
MSEncoder::MSEncoder (int typeId, const std::string& name, double rate, ADspModule* parentModule)
    : ADspModule (typeId, name, rate, parentModule, 0, 1)
{
    inPin = new InputPinS (this, "In", StereoInputHandler::bind<&MSEncoder::inputS> (this));
    addInputPinS (inPin);
    outMid = new OutputPinM (this, "Mid");
    addOutputPinM (outMid);
    outSide = new OutputPinM (this, "Side");
    addOutputPinM (outSide);

    setHelpId ("MSEncoder");
    inPin->setHelpId ("MSEncoderA");
    outMid->setHelpId ("MSEncoderB");
    outSide->setHelpId ("MSEncoderC");
}

int MSEncoder::inputS (const float* l, const float* r, int numSamples, int latency, bool silent)
{
    const int n = signal::usableLength (numSamples);
    if (n == 0)
        return signal::smallerLatency (outMid->push (nullptr, 0, latency, silent), outSide->push (nullptr, 0, latency, silent));

    float mid[signal::maxBlockSize];
    float side[signal::maxBlockSize];
    for (int i = 0; i < n; ++i)
    {
        // Each sum or difference is formed in float, and only the halving is done in double. For
        // example, l = 1.0 and r = 0.5 give mid 0.75 and side 0.25.
        mid[i] = static_cast<float> (static_cast<double> (l[i] + r[i]) * 0.5);
        side[i] = static_cast<float> (static_cast<double> (l[i] - r[i]) * 0.5);
    }

    const int resultMid = outMid->push (mid, n, latency, silent);
    const int resultSide = outSide->push (side, n, latency, silent);
    return signal::smallerLatency (resultMid, resultSide);
}

//==============================================================================
MSDecoder::MSDecoder (int typeId, const std::string& name, double rate, ADspModule* parentModule)
    : ADspModule (typeId, name, rate, parentModule, 0, 1)
{
    inMid = new InputPinM (this, "Mid", MonoInputHandler::bind<&MSDecoder::inputM<0>> (this));
    addInputPinM (inMid);
    inSide = new InputPinM (this, "Side", MonoInputHandler::bind<&MSDecoder::inputM<1>> (this));
    addInputPinM (inSide);
    outPin = new OutputPinS (this, "Out");
    addOutputPinS (outPin);

    setHelpId ("MSDecoder");
    outPin->setHelpId ("MSDecoderA");
    inMid->setHelpId ("MSDecoderB");
    inSide->setHelpId ("MSDecoderC");
}

void MSDecoder::reset()
{
    // Clearing the arrivals drops a half-collected pair, so the pairing starts over; the buffers
    // keep their samples.
    pair.clearArrivals();
}

int MSDecoder::receive (int side, const float* samples, int numSamples, int latency, bool silent)
{
    const int n = signal::usableLength (numSamples);
    if (n == 0)
        return outPin->push (nullptr, nullptr, 0, latency, silent);

    if (pair.store (side, samples, n))
    {
        const float* m = pair.get (0);
        const float* s = pair.get (1);
        float left[signal::maxBlockSize];
        float right[signal::maxBlockSize];
        for (int i = 0; i < n; ++i)
        {
            // Undoes the encoder: mid 0.75 and side 0.25 give left 1.0 and right 0.5 again.
            left[i] = m[i] + s[i];
            right[i] = m[i] - s[i];
        }
        outPin->push (left, right, n, latency, silent);
    }

    return latency;
}

//==============================================================================
InvertPhase::InvertPhase (int typeId, const std::string& name, double rate, ADspModule* parentModule, bool isStereo)
    : ADspModule (typeId, name, rate, parentModule, 0, 1), stereo (isStereo)
{
    // The mono variant always inverts and has no parameter, so invertParam stays null and the
    // module never joins the clock.
    if (! stereo)
    {
        monoIn = new InputPinM (this, "In", MonoInputHandler::bind<&InvertPhase::inputM> (this));
        addInputPinM (monoIn);
        monoOut = new OutputPinM (this, "Out");
        addOutputPinM (monoOut);
        setHelpId ("InvertPhaseB");
        return;
    }

    stereoIn = new InputPinS (this, "In", StereoInputHandler::bind<&InvertPhase::inputS> (this));
    addInputPinS (stereoIn);
    stereoOut = new OutputPinS (this, "Out");
    addOutputPinS (stereoOut);

    // Index 0 is Left, 1 is Right and 2 is Both; inputS reads the index as the mode.
    invertParam = new EnumParam (this, "Invert", std::vector<std::string> { "Left", "Right", "Both" });
    addParam (invertParam);
    invertParam->setHelpId ("InvertPhaseA");

    // The destructor leaves the clock, and it does so for both variants.
    signal::joinParamClock (*this);
    setHelpId ("InvertPhase");
}

InvertPhase::~InvertPhase()
{
    signal::leaveParamClock (*this);
}

void InvertPhase::clockTick (int)
{
    // The null check keeps the mono variant's mode unchanged.
    if (invertParam != nullptr)
        mode = invertParam->getIndex (true);
}

int InvertPhase::inputM (const float* samples, int numSamples, int latency, bool silent)
{
    const int n = signal::usableLength (numSamples);
    if (n == 0)
        return monoOut->push (nullptr, 0, latency, silent);

    // 0 - x, not -x: silence stays +0.
    float out[signal::maxBlockSize];
    for (int i = 0; i < n; ++i)
        out[i] = 0.0f - samples[i];

    return monoOut->push (out, n, latency, silent);
}

int InvertPhase::inputS (const float* l, const float* r, int numSamples, int latency, bool silent)
{
    const int n = signal::usableLength (numSamples);
    if (n == 0)
        return stereoOut->push (nullptr, nullptr, 0, latency, silent);

    // Mode 0 inverts only the left side, mode 1 only the right, and mode 2 inverts both.
    const bool invertLeft = mode != 1;
    const bool invertRight = mode != 0;
    float outL[signal::maxBlockSize];
    float outR[signal::maxBlockSize];

    for (int i = 0; i < n; ++i)
    {
        outL[i] = invertLeft ? 0.0f - l[i] : l[i];
        outR[i] = invertRight ? 0.0f - r[i] : r[i];
    }

    return stereoOut->push (outL, outR, n, latency, silent);
}

//==============================================================================
void registerChannelConverterModules (DspModuleFactory& factory)
{
    using signal::createModule;

    // These six modules use the shared creator; only InvertPhase needs its own factory lambda
    // below.
    factory.registerClass ("StereoMono", &createModule<StereoMono>);
    factory.registerClass ("MonoStereo", &createModule<MonoStereo>);
    factory.registerClass ("StereoSplitter", &createModule<StereoSplitter>);
    factory.registerClass ("MonoCombiner", &createModule<MonoCombiner>);
    factory.registerClass ("MSEncoder", &createModule<MSEncoder>);
    factory.registerClass ("MSDecoder", &createModule<MSDecoder>);

    // The row's stereo flag picks the variant: 0 for id 49, 1 for id 50.
    factory.registerClass ("InvertPhase", [] (const ModuleTypeInfo& info, CompoundModule* parent, unsigned rate) -> ADspModule* {
        // A stereo flag of 1 builds the stereo variant; any other value builds the mono one.
        return new InvertPhase (info.typeId, info.defaultName, static_cast<double> (rate), parent, info.stereo == 1);
    });
}

} // namespace velta
