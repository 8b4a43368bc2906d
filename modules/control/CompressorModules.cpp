/*
 * Wraps Compressor in four dynamics modules: a compressor, a side-chained compressor, a gate and a
 * side-chained gate. DynamicsModule builds the pins for the mono or stereo variant, owns the
 * Compressor and routes pushed blocks through it. Each subclass adds its parameters; start then
 * creates the Compressor from their values and joins the parameter clock. On each clock tick the
 * subclass passes the parameter values to the setters. idle rebuilds the gain table on the message
 * thread, and the side-chain handlers store blocks that the next main-input block detects on.
 */
#include "modules/control/CompressorModules.h"

#include "engine/model/ParamKinds.h"
#include "engine/model/Pins.h"
#include "modules/signal/ModuleCreator.h"

#include <algorithm>

namespace velta
{

namespace
{
    // Indexed by the AutoGain parameter: 0 is off and 1 is on.
    const char* const autoGainItems[] = { "OFF", "ON" };

    // The side-chained compressor never holds longer than this, ms.
    constexpr float longestScHold = 20.0f;
} // namespace

//==============================================================================
DynamicsModule::DynamicsModule (int typeId, const std::string& name, double rate, int variant, ADspModule* parentModule,
                                bool sidechain, bool gainOutput)
    : ADspModule (typeId, name, rate, parentModule, 1, 1),
      stereo (variant == 1),
      withSidechain (sidechain)
{
    // Variant 1 is stereo; any other variant builds mono pins.
    if (stereo)
    {
        stereoIn = new InputPinS (this, "In", StereoInputHandler::bind<&DynamicsModule::handleStereo> (this));
        addInputPinS (stereoIn);
        if (sidechain)
        {
            stereoSidechain = new InputPinS (this, "Sidechain", StereoInputHandler::bind<&DynamicsModule::sidechainStereo> (this));
            addInputPinS (stereoSidechain);
        }
        stereoOut = new OutputPinS (this, "Out");
        addOutputPinS (stereoOut);
    }
    else
    {
        monoIn = new InputPinM (this, "In", MonoInputHandler::bind<&DynamicsModule::handleMono> (this));
        addInputPinM (monoIn);
        if (sidechain)
        {
            monoSidechain = new InputPinM (this, "Sidechain", MonoInputHandler::bind<&DynamicsModule::sidechainMono> (this));
            addInputPinM (monoSidechain);
        }
        monoOut = new OutputPinM (this, "Out");
        addOutputPinM (monoOut);
    }

    // Only the modules that pass gainOutput get a Gain pin, which carries each sample's gain
    // without the make-up gain.
    if (gainOutput)
    {
        gainOut = new OutputPinM (this, "Gain");
        addOutputPinM (gainOut);
    }
}

DynamicsModule::~DynamicsModule()
{
    // Pairs with the joinParamClock call in start.
    signal::leaveParamClock (*this);
}

void DynamicsModule::addCompressorParams (float attackMin)
{
    // The order of addParam here sets the indices that setHelpIds uses: thresh, ratio, attack,
    // release, knee, autoGain.
    thresh = new VolParam (this, "Thresh", -60.0f, 0.0f, -6.0f);
    ratio = new RatioParam (this, "Ratio", 1.0f, 0.01f, 0.5f);
    attack = new TimeParam (this, "Attack", 0.0f, 1000.0f, 0.1f);
    release = new TimeParam (this, "Release", 0.1f, 60000.0f, 100.0f);
    knee = new ADspParam (this, "Knee", 0.0f, 40.0f, 0.0f);
    autoGain = new EnumParam (this, "AutoGain", autoGainItems, 2);
    for (auto* param : std::initializer_list<ADspParam*> { thresh, ratio, attack, release, knee, autoGain })
        addParam (param);
    // The construction ranges are narrowed here: attack to attackMin through 50 ms, and release to
    // 0.1 through 1000 ms.
    attack->setMin (attackMin);
    attack->setMax (50.0f);
    release->setMin (0.1f);
    release->setMax (1000.0f);
}

void DynamicsModule::addExpanderParams()
{
    thresh = new VolParam (this, "Thresh", -60.0f, 0.0f, -6.0f);
    // An expander ratio runs from 0.01 to 1; Compressor turns it into a slope of 1/ratio below the
    // threshold.
    ratio = new RatioParam (this, "Ratio", 0.01f, 1.0f, 0.5f);
    attack = new TimeParam (this, "Attack", 0.1f, 600000.0f, 0.1f);
    release = new TimeParam (this, "Release", 0.1f, 60000.0f, 0.5f);
    hold = new TimeParam (this, "Hold", 0.0f, 100.0f, 0.0f);
    for (auto* param : std::initializer_list<ADspParam*> { thresh, ratio, attack, release, hold })
        addParam (param);
    attack->setMin (0.1f);
    attack->setMax (50.0f);
    release->setMin (0.5f);
    release->setMax (1000.0f);
}

void DynamicsModule::start (bool expander)
{
    // The expanders have no knee and no auto gain.
    compressor = std::make_unique<Compressor> (getSampleRateDouble(), signal::decibelsToGain (thresh->getValue (0)),
                                               ratio->getValue (0), attack->getValue (0), release->getValue (0),
                                               expander ? 0.0f : knee->getValue (0),
                                               ! expander && autoGain->getValue (0) > 0.5f, expander);
    // reset clears the detector and the side-chain buffers before the module joins the clock. The
    // Compressor constructor takes a linear threshold, while setThreshold later takes dB.
    reset();
    signal::joinParamClock (*this);
}

void DynamicsModule::takeCompressorSettings()
{
    Compressor& c = *compressor;
    // The setters ignore unchanged values, so calling them every tick only runs updateTimes when a
    // parameter moved. The threshold goes in as dB here.
    c.setThreshold (thresh->getValue (0));
    c.setRatio (ratio->getValue (0));
    c.setKnee (knee->getValue (0));
    c.setAttack (attack->getValue (0));
    c.setRelease (release->getValue (0));
    c.setAutoGain (autoGain->getIndex (true) != 0);
}

void DynamicsModule::takeExpanderSettings()
{
    Compressor& c = *compressor;
    c.setThreshold (thresh->getValue (0));
    c.setRatio (ratio->getValue (0));
    c.setAttack (attack->getValue (0));
    c.setRelease (release->getValue (0));
    c.setHold (hold->getValue (0));
}

void DynamicsModule::setHelpIds (const char* moduleId, std::initializer_list<const char*> paramIds,
                                 std::initializer_list<const char*> pinIds)
{
    setHelpId (moduleId);

    // Help ids go to parameters by position; a nullptr leaves that parameter's id unset.
    int i = 0;
    for (const char* id : paramIds)
    {
        if (id != nullptr)
            getParam (i)->setHelpId (id);
        ++i;
    }

    // The rows are In, Sidechain, Out and Gain, and each id goes to whichever of the row's mono
    // and stereo pins exists. For example, CompressorModule's list names only the Gain pin.
    ADspConnectable* const pins[][2] = { { monoIn, stereoIn }, { monoSidechain, stereoSidechain }, { monoOut, stereoOut }, { gainOut, nullptr } };
    size_t p = 0;
    for (const char* id : pinIds)
    {
        for (auto* pin : pins[p])
            if (pin != nullptr && id != nullptr)
                pin->setHelpId (id);
        ++p;
    }
}

void DynamicsModule::idle()
{
    // Builds the gain table when a setting changed and the audio side has taken up the last table;
    // otherwise the rebuild waits for a later idle.
    compressor->rebuildIfDirty();
}

void DynamicsModule::reset()
{
    compressor->clearDetector();
    for (auto& buffer : sidechainBuffers)
        buffer.fill (0.0f);
}

//==============================================================================
int DynamicsModule::forwardProbe (int latency, bool silent)
{
    // With no samples, a zero-length push on each output passes the latency and silence flags
    // downstream.
    const int result = stereo ? stereoOut->push (nullptr, nullptr, 0, latency, silent) : monoOut->push (nullptr, 0, latency, silent);
    if (gainOut != nullptr)
        gainOut->push (nullptr, 0, latency, silent);
    return result;
}

int DynamicsModule::handleStereo (const float* left, const float* right, int numSamples, int latency, bool silent)
{
    const int n = signal::usableLength (numSamples);
    if (n == 0)
        return forwardProbe (latency, silent);

    // The input is const, so it is copied into stack buffers that the block methods change in
    // place.
    float l[signal::maxBlockSize], r[signal::maxBlockSize], gains[signal::maxBlockSize];
    std::copy (left, left + n, l);
    std::copy (right, right + n, r);

    // The side-chain forms read the buffers the side-chain handlers last filled (zeros after
    // reset) and keep the gain at floorGain or above.
    if (withSidechain)
        compressor->processStereoSidechainBlock (l, r, sidechainBuffers[0].data(), sidechainBuffers[1].data(), floorGain, gains, n);
    else
        compressor->processStereoBlock (l, r, gains, n);

    const int result = stereoOut->push (l, r, n, latency, silent);
    if (gainOut != nullptr)
        gainOut->push (gains, n, latency, silent);
    return result;
}

int DynamicsModule::handleMono (const float* samples, int numSamples, int latency, bool silent)
{
    const int n = signal::usableLength (numSamples);
    if (n == 0)
        return forwardProbe (latency, silent);

    float s[signal::maxBlockSize], gains[signal::maxBlockSize];
    std::copy (samples, samples + n, s);

    if (withSidechain)
        compressor->processMonoSidechainBlock (s, sidechainBuffers[0].data(), floorGain, gains, n);
    else
        compressor->processMonoBlock (s, gains, n);

    const int result = monoOut->push (s, n, latency, silent);
    if (gainOut != nullptr)
        gainOut->push (gains, n, latency, silent);
    return result;
}

int DynamicsModule::sidechainStereo (const float* left, const float* right, int numSamples, int, bool)
{
    const int n = signal::usableLength (numSamples);
    // Only stores the block and pushes nothing; the next main block detects on it. A shorter block
    // leaves the older samples past n in place.
    std::copy (left, left + n, sidechainBuffers[0].begin());
    std::copy (right, right + n, sidechainBuffers[1].begin());
    return -1;
}

int DynamicsModule::sidechainMono (const float* samples, int numSamples, int, bool)
{
    const int n = signal::usableLength (numSamples);
    std::copy (samples, samples + n, sidechainBuffers[0].begin());
    return -1;
}

//==============================================================================
CompressorModule::CompressorModule (int typeId, const std::string& name, double rate, int variant, ADspModule* parentModule)
    : DynamicsModule (typeId, name, rate, variant, parentModule, false, true)
{
    addCompressorParams (0.1f);
    // Added after the six common parameters, so it is parameter 6 and takes the seventh help id.
    rmsTime = new TimeParam (this, "RMS Time", 0.0f, 50.0f, 1.0f);
    addParam (rmsTime);
    start (false);

    setHelpIds ("CompressorModule", { "CompressorModuleA", "CompressorModuleB", "CompressorModuleC", "CompressorModuleD",
                                      "CompressorModuleE", "CompressorModuleF", "CompressorModuleH" },
                { nullptr, nullptr, nullptr, "CompressorModuleG" });
}

void CompressorModule::clockTick (int)
{
    takeCompressorSettings();
    // Only the plain compressor sets its RMS window from a parameter of its own.
    compressor->setRmsTime (rmsTime->getValue (0));
}

CompressorScModule::CompressorScModule (int typeId, const std::string& name, double rate, int variant, ADspModule* parentModule)
    : DynamicsModule (typeId, name, rate, variant, parentModule, true, true)
{
    // Attack may reach 0 here, which gives a one-sample RMS window.
    addCompressorParams (0.0f);
    start (false);

    setHelpIds ("CompressorScModule", { "CompressorScModuleA", "CompressorScModuleB", "CompressorScModuleC",
                                        "CompressorScModuleD", "CompressorScModuleE", "CompressorScModuleF" },
                { "CompressorScModuleG", "CompressorScModuleH", "CompressorScModuleI", "CompressorScModuleJ" });
}

void CompressorScModule::clockTick (int)
{
    takeCompressorSettings();

    // The window follows the attack (0 detects single samples); the hold the longer time.
    const float attackMs = attack->getValue (0);
    compressor->setRmsTime (attackMs);
    compressor->setHold (std::min (longestScHold, std::max (attackMs, release->getValue (0))));
}

GateModule::GateModule (int typeId, const std::string& name, double rate, int variant, ADspModule* parentModule)
    : DynamicsModule (typeId, name, rate, variant, parentModule, false, false)
{
    // No side-chain and no Gain pin. setRmsTime is never called, so the window keeps Compressor's
    // 1 ms default.
    addExpanderParams();
    start (true);

    setHelpIds ("GateModule", { "GateModuleA", "GateModuleB", "GateModuleC", "GateModuleD", "GateModuleE" });
}

void GateModule::clockTick (int)
{
    takeExpanderSettings();
}

GateScModule::GateScModule (int typeId, const std::string& name, double rate, int variant, ADspModule* parentModule)
    : DynamicsModule (typeId, name, rate, variant, parentModule, true, true)
{
    addExpanderParams();
    // Added after the five expander parameters; the floor defaults to -144 dB.
    floor = new VolParam (this, "Floor", -144.0f, 0.0f, -144.0f);
    addParam (floor);
    start (true);

    setHelpIds ("GateScModule", { "GateScModuleA", "GateScModuleB", "GateScModuleC", "GateScModuleD", "GateScModuleE" },
                { "GateScModuleF", "GateScModuleG", "GateScModuleH", "CompressorScModuleJ" });
}

void GateScModule::clockTick (int)
{
    takeExpanderSettings();
    // The floor is stored as a linear gain for the side-chain gain steps.
    floorGain = signal::decibelsToGain (floor->getValue (0));
}

//==============================================================================
void registerCompressorModules (DspModuleFactory& factory)
{
    using signal::createVariantModule;

    factory.registerClass ("CompressorModule", &createVariantModule<CompressorModule>);
    factory.registerClass ("CompressorScModule", &createVariantModule<CompressorScModule>);
    factory.registerClass ("GateModule", &createVariantModule<GateModule>);
    factory.registerClass ("GateScModule", &createVariantModule<GateScModule>);
}

} // namespace velta
