/*
 * Sample-by-sample arithmetic modules built on control::combine, which picks one of six operations
 * by index. MathModule1 combines input "A" with "Val", taken either from the parameter's
 * modulation buffer or from a block filled with the value read at the last clock tick. MathModule2
 * copies the blocks from "A" and "B" and combines them once both have arrived, clearing both
 * arrival flags before it pushes. Both modules read their parameters in the constructor and again
 * on each tick of the root's clock, which they join in the constructor and leave in the
 * destructor.
 */
#include "modules/control/MathModules.h"

#include "engine/model/Pins.h"
#include "modules/control/ControlSupport.h"
#include "modules/signal/ModuleCreator.h"

#include <algorithm>
#include <iterator>
#include <limits>

namespace velta
{

namespace
{
    constexpr float largest = std::numeric_limits<float>::max();

    // The order of the names must match combine's indices; index 0 ("A+Val") is combine's default
    // case.
    const char* const valOperations[] = { "A+Val", "A-Val", "Val-A", "A*Val", "A/Val", "Val/A" };
    const char* const pairOperations[] = { "A+B", "A-B", "B-A", "A*B", "A/B", "B/A" };

    // The __restrict pointers require that out overlap neither x nor y; every caller here writes
    // to a local out array.
    template <typename Op>
    void apply (const float* __restrict x, const float* __restrict y, float* __restrict out, int numSamples, Op op) noexcept
    {
        signal::forEachSample (numSamples, [=] (int i) { out[i] = op (x[i], y[i]); });
    }
} // namespace

namespace control
{
void combine (int operation, const float* x, const float* y, float* out, int numSamples) noexcept
{
    // For example, operation 4 with a = 1 and b = 0 gives +infinity. Index 0 and any index outside
    // 1 to 5 fall to the default addition.
    switch (operation)
    {
        case 1: apply (x, y, out, numSamples, [] (float a, float b) { return a - b; }); break;
        case 2: apply (x, y, out, numSamples, [] (float a, float b) { return b - a; }); break;
        case 3: apply (x, y, out, numSamples, [] (float a, float b) { return a * b; }); break;
        case 4: apply (x, y, out, numSamples, [] (float a, float b) { return a / b; }); break;
        case 5: apply (x, y, out, numSamples, [] (float a, float b) { return b / a; }); break;
        default: apply (x, y, out, numSamples, [] (float a, float b) { return a + b; }); break;
    }
}
} // namespace control

//==============================================================================
MathModule1::MathModule1 (int typeId, const std::string& name, double rate, ADspModule* parentModule)
    : ADspModule (typeId, name, rate, parentModule, 0, 1)
{
    setClassName ("MathModule1");
    setHelpId ("MathModule1");

    aPin = new InputPinM (this, "A", MonoInputHandler::bind<&MathModule1::receiveA> (this));
    addInputPinM (aPin);
    outPin = new OutputPinM (this, "Out");
    addOutputPinM (outPin);
    operationParam = new EnumParam (this, "Operation", valOperations, static_cast<int> (std::size (valOperations)));
    addParam (operationParam);
    // The hard limits span every finite float, so any value can be set, while setRange narrows the
    // range to plus or minus 10000.
    valParam = new ADspParam (this, "Val", -largest, largest, 1.0f, 0, control::smoothed);
    valParam->setRange (-10000.0f, 10000.0f);
    addParam (valParam);

    operationParam->setHelpId ("MathModule1A");
    valParam->setHelpId ("MathModule1B");

    // Reads the operation and value once here, so the first block is correct even before the first
    // clock tick.
    takeParams();
    signal::joinParamClock (*this);
}

MathModule1::~MathModule1()
{
    signal::leaveParamClock (*this);
}

void MathModule1::takeParams()
{
    operation = operationParam->getIndex (true);
    val = valParam->getValue (0);
}

void MathModule1::clockTick (int)
{
    takeParams();
}

int MathModule1::receiveA (const float* samples, int numSamples, int latency, bool silent)
{
    const int n = signal::usableLength (numSamples);
    // With no usable samples, an empty push still passes the latency and the silent flag on.
    if (n == 0)
        return outPin->push (nullptr, 0, latency, silent);

    // A modulated "Val" as its source sent it: neither clamped nor added to the value.
    float constant[signal::maxBlockSize];
    const float* y = valParam->getModulationBuffer();
    if (! valParam->isModulated())
    {
        // Only the first n frames of constant are filled, which are all that combine reads.
        std::fill (constant, constant + n, val);
        y = constant;
    }

    float out[signal::maxBlockSize];
    control::combine (operation, samples, y, out, n);
    return outPin->push (out, n, latency, silent);
}

//==============================================================================
MathModule2::MathModule2 (int typeId, const std::string& name, double rate, ADspModule* parentModule)
    : ADspModule (typeId, name, rate, parentModule, 0, 1)
{
    setClassName ("MathModule2");
    setHelpId ("MathModule2");

    aPin = new InputPinM (this, "A", MonoInputHandler::bind<&MathModule2::receiveA> (this));
    addInputPinM (aPin);
    bPin = new InputPinM (this, "B", MonoInputHandler::bind<&MathModule2::receiveB> (this));
    addInputPinM (bPin);
    outPin = new OutputPinM (this, "Out");
    addOutputPinM (outPin);
    operationParam = new EnumParam (this, "Operation", pairOperations, static_cast<int> (std::size (pairOperations)));
    addParam (operationParam);
    operationParam->setHelpId ("MathModule2A");

    operation = operationParam->getIndex (true);
    signal::joinParamClock (*this);
}

MathModule2::~MathModule2()
{
    signal::leaveParamClock (*this);
}

void MathModule2::clockTick (int)
{
    operation = operationParam->getIndex (true);
}

void MathModule2::reset()
{
    aArrived = false;
    bArrived = false;
}

int MathModule2::receiveA (const float* samples, int numSamples, int latency, bool silent)
{
    // "A" always passes aBlock and "B" always passes bBlock, so combine always gets A as x and B
    // as y, whichever input arrives later.
    return receive (aBlock, aArrived, bArrived, samples, numSamples, latency, silent);
}

int MathModule2::receiveB (const float* samples, int numSamples, int latency, bool silent)
{
    return receive (bBlock, bArrived, aArrived, samples, numSamples, latency, silent);
}

int MathModule2::receive (Block& own, bool& ownArrived, bool otherArrived, const float* samples, int numSamples,
                          int latency, bool silent)
{
    const int n = signal::usableLength (numSamples);
    // An empty block leaves both arrival flags as they were.
    if (n == 0)
        return outPin->push (nullptr, 0, latency, silent);

    ownArrived = true;
    // Copied so the data outlives this call, because the combine may run later, when the other
    // input arrives.
    std::copy (samples, samples + n, own.begin());
    // The first input of a pair only stores its block; nothing is pushed until the other arrives.
    if (! otherArrived)
        return 0;

    float out[signal::maxBlockSize];
    // The length n is that of the later block. For example, with operation 2 ("B-A"), a = 3 and b
    // = 5 give 2.
    control::combine (operation, aBlock.data(), bBlock.data(), out, n);

    // Before the push: a module downstream may lead back into ours.
    aArrived = false;
    bArrived = false;
    outPin->push (out, n, latency, silent);
    // Returns 0 whatever the push returned.
    return 0;
}

//==============================================================================
void registerMathModules (DspModuleFactory& factory)
{
    // Binds each class name to the creator for that class.
    factory.registerClass ("MathModule1", &signal::createModule<MathModule1>);
    factory.registerClass ("MathModule2", &signal::createModule<MathModule2>);
}

} // namespace velta
