#pragma once

// Saturate (type ids 28 mono, 40 stereo, "Saturation"): a memoryless waveshaper that bends
// the signal towards plus and minus 1. Curve "A" is y = (k + 1) x / (k |x| + 1) (small
// signals gain k + 1), curve "B" is y = (k |x| + 1) x / (k x^2 + 1) (small signals pass
// unchanged); both keep plus and minus 1 where they are. The drive k follows "Amount" a:
// a 10 / (1 - a) for "A", a 40 / (1 - a) for "B", taken at the root ParamClock's tick.
// Built and destroyed on the message thread; blocks and clock ticks on the audio thread.

#include "modules/signal/FilterStage.h"

#include <string>

namespace velta
{

class ADspParam;
class DspModuleFactory;
class EnumParam;

class Saturate final : public signal::FilterStage
{
public:
    // variant: 1 for the stereo id, 0 for the mono one.
    Saturate (int typeId, const std::string& name, double sampleRate, int variant, ADspModule* parent);

    // Leaves the ParamClock.
    ~Saturate() override;

    // Recomputes the drive when "Amount" or "Type" changed. Audio thread.
    void clockTick (int numSamples) override;

    ADspParam* getAmountParam() const noexcept { return amount; }
    EnumParam* getTypeParam() const noexcept { return type; }
    float getDrive() const noexcept { return drive; }

private:
    void processBlock (float* const* channels, int numSamples) override;

    ADspParam* amount = nullptr;
    EnumParam* type = nullptr;

    float drive = 0.0f;
    float lastAmount = -1.0f;
    int lastType = 0;
};

// Binds Saturate to its factory rows.
void registerSaturateModules (DspModuleFactory& factory);

} // namespace velta
