/*
 * Provides filter modules that wrap a FiltBuilder unit, plus a ladder filter that computes its own
 * samples. For the wrapped units, a subclass constructor calls addParams, creates its unit, then
 * calls start, which binds the unit, runs a first tick and joins the parameter clock. Each
 * clockTick pushes order, frequency or band, and ripple into the unit. processBlock runs the unit,
 * recovers from a blow-up and applies the make-up gain. MultimodeModule switches among eight
 * prepared units; DcFilter has fixed settings and no parameters.
 */
#include "modules/signal/FilterModules.h"

#include "engine/model/ParamKinds.h"
#include "modules/signal/ModuleCreator.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace velta
{

namespace
{
    constexpr int smoothed = 1;     // parameter flag: joins the root clock's smoothing
    constexpr int chebyshevOrder = 2;   // the units' order as built; "Type" may lower it

    // The item index doubles as the order choice: 0 means order 1 and 1 means order 2, both in
    // takeType and in MultimodeModule's unit table.
    const char* const typeItems[] = { "1-pole", "2-pole" };
    // Listed in FiltBuilder kind-code order, since MultimodeModule uses the chosen index as a
    // kind, both to pick its unit and in getProbeDelay.
    const char* const filterItems[] = { "LP", "HP", "BP", "BS" };
} // namespace

//==============================================================================
FilterModule::FilterModule (int typeId, const std::string& name, double rate, int stereo, ADspModule* parentModule)
    : FilterStage (typeId, name, rate, stereo == 1, parentModule, 0, 1)
{
    addPins();
}

FilterModule::~FilterModule()
{
    signal::leaveParamClock (*this);
}

void FilterModule::addParams (bool withFilterChoice, bool withWidth)
{
    if (withFilterChoice)
    {
        filterChoice = new EnumParam (this, "Filter", filterItems, 4);
        addParam (filterChoice);
    }

    freq = new FreqParam (this, "Freq", 20.0f, 20000.0f, 1000.0f, 0, smoothed);
    addParam (freq);

    if (withWidth)
    {
        width = new ADspParam (this, "Width", 20.0f, 10000.0f, 1000.0f, 0, smoothed);
        addParam (width);
    }

    q = new ADspParam (this, "Q", 0.01f, 100.0f, 0.5f, 0, smoothed);
    addParam (q);

    type = new EnumParam (this, "Type", typeItems, 2);
    addParam (type);
    // Every module starts on "2-pole", so units run at order 2 unless 1-pole is chosen.
    type->setIndex (1, Notification::valueChanged);
}

void FilterModule::start (int firstTypeIndex, const char* moduleHelpId, std::initializer_list<const char*> paramHelpIds)
{
    // Only the fixed-kind modules fill holder. MultimodeModule leaves unit null here, and its
    // first tick points it at a prepared unit.
    if (holder != nullptr)
        unit = holder.get();
    // The first tick compares "Type" with this value. 2 matches no item, so LpModule and HpModule
    // set their order then. 1 matches the default, so BpModule and BsModule keep their build
    // order, and MultimodeModule still switches because filterIndex is -1.
    typeIndex = firstTypeIndex;
    clockTick (0);

    signal::joinParamClock (*this);

    setHelpId (moduleHelpId);
    int i = 0;
    for (const char* id : paramHelpIds)
        getParam (i++)->setHelpId (id);
}

void FilterModule::reset()
{
    unit->clearOverflowFlag();
    unit->setSampleRate (getSampleRate());
}

void FilterModule::takeType()
{
    const int index = type->getIndex (true);
    if (index == typeIndex)
        return;

    typeIndex = index;
    unit->setOrder (index == 0 ? 1 : (index == 1 ? 2 : 4));
}

void FilterModule::takeRipple()
{
    const float ripple = q->getValue (0);
    // Q is passed negated, so a Q of 0.5 reaches the unit as -0.5. This is set on every tick,
    // while the gain below changes only with Q.
    unit->setRipple (-ripple);

    // A NaN never compares equal and counts as a change.
    if (hasGain && ! (ripple == currentQ))
    {
        currentQ = ripple;
        // Example: Q 0.5 gives 10^(0.5/20) ≈ 1.059.
        outputGain = signal::decibelsToGain (ripple);
    }
}

void FilterModule::processBlock (float* const* channels, int numSamples)
{
    unit->process (channels, numSamples);

    // Resetting the unit and silencing the block keeps a non-finite state from carrying into later
    // blocks.
    if (isBlownUp (channels, numSamples))
    {
        unit->reset();
        silence (channels, numSamples);
        return;
    }

    // No make-up gain is applied at 1-pole, nor in MultimodeModule, where hasGain is false.
    if (hasGain && typeIndex > 0)
    {
        const float g = outputGain;
        for (int c = 0; c < getNumChannels(); ++c)
        {
            float* samples = channels[c];
            signal::forEachSample (numSamples, [=] (int i) { samples[i] *= g; });
        }
    }
}

int FilterModule::getProbeDelay()
{
    clockTick (0);
    // Reads the index the tick just settled; any index other than 0 uses the 2-pole entry.
    return probeDelays[typeIndex == 0 ? 0 : 1];
}

//==============================================================================
LpModule::LpModule (int typeId, const std::string& name, double rate, int stereo, ADspModule* parentModule)
    : FilterModule (typeId, name, rate, stereo, parentModule)
{
    addParams (false, false);
    probeDelays = { 2, 2 };

    // The unit must exist before start, which binds and ticks it.
    holder = FiltBuilder::create (FiltBuilder::familyChebyshevI, FiltBuilder::kindLowPass, chebyshevOrder, getSampleRate(), getNumChannels());
    start (2, "LpModule", { "LpModuleA", "LpHpModuleB", "LpHpModuleC" });
}

void LpModule::clockTick (int)
{
    takeType();
    unit->setFrequency (freq->getValue (0));
    takeRipple();
}

HpModule::HpModule (int typeId, const std::string& name, double rate, int stereo, ADspModule* parentModule)
    : FilterModule (typeId, name, rate, stereo, parentModule)
{
    addParams (false, false);
    // HpModule reports 1 at 1-pole; the band modules below report twice the order.
    probeDelays = { 1, 2 };

    holder = FiltBuilder::create (FiltBuilder::familyChebyshevI, FiltBuilder::kindHighPass, chebyshevOrder, getSampleRate(), getNumChannels());
    start (2, "HpModule", { "HpModuleA", "LpHpModuleB", "LpHpModuleC" });
}

void HpModule::clockTick (int)
{
    takeType();
    unit->setFrequency (freq->getValue (0));
    takeRipple();
}

BpModule::BpModule (int typeId, const std::string& name, double rate, int stereo, ADspModule* parentModule)
    : FilterModule (typeId, name, rate, stereo, parentModule)
{
    addParams (false, true);
    probeDelays = { 2, 4 };

    holder = std::make_unique<FiltBuilder> (getSampleRate(), chebyshevOrder, FiltBuilder::familyChebyshevI, FiltBuilder::kindBandPass, getNumChannels());
    start (1, "BpModule", { "BpModuleA", "BpModuleB", "BpModuleC", "LpHpModuleC" });
}

void BpModule::clockTick (int)
{
    takeType();
    const float f = freq->getValue (0);
    const float w = width->getValue (0);
    // For Freq 1000 and Width 200, the edges are 900 Hz and 1200 Hz.
    unit->setBand (f - 0.5f * w, w + f);
    takeRipple();
}

BsModule::BsModule (int typeId, const std::string& name, double rate, int stereo, ADspModule* parentModule)
    : FilterModule (typeId, name, rate, stereo, parentModule)
{
    addParams (false, true);
    probeDelays = { 2, 4 };

    holder = std::make_unique<FiltBuilder> (getSampleRate(), chebyshevOrder, FiltBuilder::familyChebyshevI, FiltBuilder::kindBandStop, getNumChannels());
    start (1, "BsModule", { "BsModuleA", "BsModuleB", "BsModuleC", "BsModuleD" });
}

void BsModule::clockTick (int)
{
    takeType();
    const float f = freq->getValue (0);
    // For Freq 1000 and Width 200, the band is 1000 to 1200 Hz.
    unit->setBand (f, f + width->getValue (0));
    takeRipple();
}

//==============================================================================
MultimodeModule::MultimodeModule (int typeId, const std::string& name, double rate, int stereo, ADspModule* parentModule)
    : FilterModule (typeId, name, rate, stereo, parentModule)
{
    addParams (true, true);
    hasGain = false;

    for (int kind = 0; kind < numKinds; ++kind)
        for (int order = 1; order <= numOrders; ++order)
            prepared[(size_t) (kind * numOrders + order - 1)] = FiltBuilder::create (FiltBuilder::familyChebyshevI, kind, order, getSampleRate(), getNumChannels());

    // No filter yet: the first tick chooses the unit.
    filterIndex = -1;
    start (1, "MultimodeModule", { "MultimodeModuleA", "MultimodeModuleB", "MultimodeModuleC", "MultimodeModuleD", "MultimodeModuleE" });
}

void MultimodeModule::reset()
{
    // Every prepared unit gets the new rate, not only the running one, so a later switch finds its
    // unit already set for that rate.
    for (auto& each : prepared)
    {
        each->clearOverflowFlag();
        each->setSampleRate (getSampleRate());
    }
}

void MultimodeModule::clockTick (int)
{
    const int newType = type->getIndex (true);
    const int newFilter = filterChoice->getIndex (true);

    if (newType != typeIndex || newFilter != filterIndex)
    {
        typeIndex = newType;
        filterIndex = newFilter;
        // The "Type" index stands for order - 1. For example, "BS" (3) at "1-pole" (0) selects
        // slot 6.
        unit = prepared[(size_t) (newFilter * numOrders + newType)].get();

        // The unit switched to starts as a new one would.
        unit->reset();
        unit->clearOverflowFlag();
    }

    const float f = freq->getValue (0);
    unit->setBand (f, width->getValue (0) + f);
    takeRipple();
}

int MultimodeModule::getProbeDelay()
{
    clockTick (0);
    const bool band = filterIndex == FiltBuilder::kindBandPass || filterIndex == FiltBuilder::kindBandStop;
    // The probe delay is the order times 2 for a band kind. Band-pass at 2-pole reports 4, and
    // low-pass at 1-pole reports 1.
    return (typeIndex == 0 ? 1 : 2) * (band ? 2 : 1);
}

//==============================================================================
DcFilter::DcFilter (int typeId, const std::string& name, double rate, int stereo, ADspModule* parentModule)
    : FilterStage (typeId, name, rate, stereo == 1, parentModule, 0, 1)
{
    addPins();

    // Built once with the fixed cutoff and ripple. With no parameters, there is no clock to join
    // and nothing to tick.
    unit = std::make_unique<FiltBuilder> (getSampleRate(), chebyshevOrder, FiltBuilder::familyChebyshevI, FiltBuilder::kindHighPass, getNumChannels());
    unit->setFrequency (cutoff);
    unit->setRipple (-rippleDb);

    setHelpId ("DcFilter");
}

void DcFilter::reset()
{
    unit->clearOverflowFlag();
    unit->setSampleRate (getSampleRate());
}

void DcFilter::processBlock (float* const* channels, int numSamples)
{
    unit->process (channels, numSamples);

    if (isBlownUp (channels, numSamples))
    {
        unit->reset();
        silence (channels, numSamples);
    }
}

//==============================================================================
MoogModule::MoogModule (int typeId, const std::string& name, double rate, int stereo, ADspModule* parentModule)
    : FilterStage (typeId, name, rate, stereo == 1, parentModule, 0, 1)
{
    addPins();

    freq = new FreqParam (this, "Freq", 20.0f, 20000.0f, 1000.0f, 0, smoothed);
    addParam (freq);
    q = new ADspParam (this, "Q", 0.01f, 100.0f, 0.5f, 0, smoothed);
    addParam (q);

    clockTick (0);
    signal::joinParamClock (*this);
}

MoogModule::~MoogModule()
{
    signal::leaveParamClock (*this);
}

void MoogModule::clockTick (int)
{
    const float newFreq = freq->getValue (0);
    const float newQ = q->getValue (0);
    // Unchanged values skip the work, while a NaN compares unequal and always recomputes. lastFreq
    // and lastQ start at -1, outside both ranges, so the constructor's tick computes.
    if (newFreq == lastFreq && newQ == lastQ)
        return;

    lastFreq = newFreq;
    lastQ = newQ;

    // Example with Freq 1000 and Q 0.5: f = 0.05, t = 0.95, p = 0.088, k = -0.824, and r = 0.5 ×
    // 3.4244 ≈ 1.712.
    const float f = newFreq / frequencyScale;
    const float t = 1.0f - f;
    p = f + 0.8f * f * t;
    k = 2.0f * p - 1.0f;
    r = newQ * (1.0f + 0.5f * t * (1.0f - t + 5.6f * t * t));
}

void MoogModule::processBlock (float* const* channels, int numSamples)
{
    // 1/6 as the single-precision constant the soft clip has always used.
    constexpr float clipFactor = 0.166667f;

    // Locals: the compiler cannot tell that the samples do not alias the members.
    const float p = this->p, k = this->k, r = this->r;

    for (int c = 0; c < getNumChannels(); ++c)
    {
        Ladder s = ladders[(size_t) c];
        float* samples = channels[c];

        for (int i = 0; i < numSamples; ++i)
        {
            // Feedback: the previous fourth-stage output, scaled by r, is subtracted from the
            // input.
            const float x = samples[i] - r * s.y4;
            // Each stage weights the sum of its new and previous input by p and subtracts its own
            // previous output times k. x0 holds the previous feedback-adjusted input.
            const float y1 = (x + s.x0) * p - s.y1 * k;
            const float y2 = (y1 + s.y1) * p - s.y2 * k;
            const float y3 = (y2 + s.y2) * p - s.y3 * k;
            float y4 = (y3 + s.y3) * p - s.y4 * k;
            // The cubic soft clip is y - y³/6, so an output of 1 becomes about 0.833.
            y4 = y4 - y4 * y4 * y4 * clipFactor;

            // The history is replaced only after all four stages, so each stage reads the previous
            // sample's values.
            s = { x, y1, y2, y3, y4 };
            samples[i] = y4;
        }

        // A ladder that is no longer finite would stay so: it starts again from rest.
        if (! (std::isfinite (s.x0) && std::isfinite (s.y1) && std::isfinite (s.y2) && std::isfinite (s.y3) && std::isfinite (s.y4)))
        {
            s = {};
            std::fill (samples, samples + numSamples, 0.0f);
        }

        ladders[(size_t) c] = s;
    }
}

//==============================================================================
void registerFilterModules (DspModuleFactory& factory)
{
    using signal::createVariantModule;

    factory.registerClass ("LpModule", &createVariantModule<LpModule>);
    factory.registerClass ("HpModule", &createVariantModule<HpModule>);
    factory.registerClass ("BpModule", &createVariantModule<BpModule>);
    factory.registerClass ("BsModule", &createVariantModule<BsModule>);
    factory.registerClass ("MultimodeModule", &createVariantModule<MultimodeModule>);
    factory.registerClass ("DcFilter", &createVariantModule<DcFilter>);
    factory.registerClass ("MoogModule", &createVariantModule<MoogModule>);
}

} // namespace velta
