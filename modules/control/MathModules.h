#pragma once

// Sample-by-sample arithmetic on mono signals, audio or control, in single precision;
// a division by zero sends its infinity or NaN as it comes.
// - MathModule1 (70, "1-Op Math"): "Out" = "A" op "Val" ("A+Val", "A-Val", "Val-A",
//   "A*Val", "A/Val", "Val/A"). A modulated "Val" is used sample by sample as its
//   source sends it, beyond the parameter's range too.
// - MathModule2 (81, "2-Op Math"): "Out" = "A" op "B" ("A+B", "A-B", "B-A", "A*B", "A/B",
//   "B/A"), one block each time both inputs have delivered since the last, sent at the
//   arrival of the later one.
// "Operation" (and "Val") take effect at the root ParamClock's tick. Built and destroyed
// on the message thread; handlers and clock ticks on the audio thread.

#include "engine/graph/ADspModule.h"
#include "engine/model/ParamKinds.h"
#include "modules/signal/SignalSupport.h"

#include <array>
#include <string>

namespace velta
{

class DspModuleFactory;

namespace control
{
// The six operations by index, x the first operand and y the second: x + y, x - y,
// y - x, x * y, x / y, y / x; any other index gives x + y.
void combine (int operation, const float* x, const float* y, float* out, int numSamples) noexcept;
} // namespace control

//==============================================================================
class MathModule1 final : public ADspModule
{
public:
    MathModule1 (int typeId, const std::string& name, double sampleRate, ADspModule* parent);
    ~MathModule1() override;

    // Takes "Operation" and "Val". Audio thread.
    void clockTick (int numSamples) override;

    // "A"'s handler. Audio thread.
    int receiveA (const float* samples, int numSamples, int latency, bool silent);

    InputPinM* getAPin() const noexcept { return aPin; }
    OutputPinM* getOutPin() const noexcept { return outPin; }
    EnumParam* getOperationParam() const noexcept { return operationParam; }
    ADspParam* getValParam() const noexcept { return valParam; }

private:
    void takeParams();

    InputPinM* aPin = nullptr;
    OutputPinM* outPin = nullptr;
    EnumParam* operationParam = nullptr;
    ADspParam* valParam = nullptr;

    int operation = 0;
    float val = 1.0f;
};

//==============================================================================
class MathModule2 final : public ADspModule
{
public:
    MathModule2 (int typeId, const std::string& name, double sampleRate, ADspModule* parent);
    ~MathModule2() override;

    // Takes "Operation". Audio thread.
    void clockTick (int numSamples) override;

    // Forgets which inputs have delivered (the blocks stay).
    void reset() override;

    // The handlers of "A" and "B". Audio thread.
    int receiveA (const float* samples, int numSamples, int latency, bool silent);
    int receiveB (const float* samples, int numSamples, int latency, bool silent);

    InputPinM* getAPin() const noexcept { return aPin; }
    InputPinM* getBPin() const noexcept { return bPin; }
    OutputPinM* getOutPin() const noexcept { return outPin; }
    EnumParam* getOperationParam() const noexcept { return operationParam; }

private:
    using Block = std::array<float, signal::maxBlockSize>;

    // Stores the arriving block and, when the other input has delivered too, sends.
    int receive (Block& own, bool& ownArrived, bool otherArrived, const float* samples, int numSamples, int latency,
                 bool silent);

    InputPinM* aPin = nullptr;
    InputPinM* bPin = nullptr;
    OutputPinM* outPin = nullptr;
    EnumParam* operationParam = nullptr;

    int operation = 0;
    bool aArrived = false;
    bool bArrived = false;
    Block aBlock {};
    Block bBlock {};
};

// Binds MathModule1 and MathModule2 to their factory rows.
void registerMathModules (DspModuleFactory& factory);

} // namespace velta
