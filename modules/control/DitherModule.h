#pragma once

// The dither module ("Dither": type id 13): a stereo Dither whose "Type" ("OFF",
// "NORMAL", "SHAPED") switches it off or on; "SHAPED" dithers exactly as "NORMAL" does.
// "Type" reaches the Dither at the root ParamClock's slow tick. Built on the message
// thread; the input handler and clockTick run on the audio thread. No latency.

#include "engine/graph/ADspModule.h"
#include "modules/control/Dither.h"

#include <memory>

namespace velta
{

class DspModuleFactory;
class EnumParam;

class DitherModule : public ADspModule
{
public:
    static constexpr int typeId = 13;

    DitherModule (int typeId, const std::string& name, double sampleRate, ADspModule* parent);
    ~DitherModule() override;

    DitherModule (const DitherModule&) = delete;
    DitherModule& operator= (const DitherModule&) = delete;

    // Applies a changed "Type". Audio thread.
    void clockTick (int numSamples) override;

    EnumParam* getTypeParam() const noexcept { return type; }
    Dither& getDither() noexcept { return *dither; }

private:
    int handleInput (const float* left, const float* right, int numSamples, int latency, bool silent);

    OutputPinS* out = nullptr;
    EnumParam* type = nullptr;
    std::unique_ptr<Dither> dither;
};

// Binds "DitherModule" (13).
void registerDitherModules (DspModuleFactory& factory);

} // namespace velta
