#pragma once

// Modules that change a signal's channel layout: StereoMono, MonoStereo, StereoSplitter,
// MonoCombiner, the mid-side pair MSEncoder and MSDecoder, and InvertPhase (mono, or
// stereo with a choice of side). Each works when a block arrives, passes the latency
// and silent flag on and adds no delay. Built on the message thread; blocks and clock
// ticks on the audio thread inside the engine's block.

#include "engine/graph/ADspModule.h"
#include "engine/model/ParamKinds.h"
#include "modules/signal/SignalSupport.h"

#include <array>
#include <string>

namespace velta
{

class DspModuleFactory;

namespace signal
{
// The join of two mono inputs: the first block of a sub-block waits in its buffer until
// the other input's block arrives, whichever comes first. Audio thread.
class MonoPair
{
public:
    // Stores a block of input side (0 or 1); true when it completes the pair, which
    // clears both arrival flags.
    bool store (int side, const float* samples, int numSamples) noexcept;

    const float* get (int side) const noexcept { return buffers[static_cast<size_t> (side)].data(); }
    bool hasArrived (int side) const noexcept { return arrived[static_cast<size_t> (side)]; }

    void clearBuffers() noexcept;
    void clearArrivals() noexcept { arrived = {}; }

private:
    std::array<std::array<float, maxBlockSize>, 2> buffers {};
    std::array<bool, 2> arrived {};
};
} // namespace signal

// Type id 47, "Converter": out = (L + R) / 2.
class StereoMono final : public ADspModule
{
public:
    StereoMono (int typeId, const std::string& name, double sampleRate, ADspModule* parent);

    int inputS (const float* left, const float* right, int numSamples, int latency, bool silent);

    InputPinS* getInPin() const noexcept { return inPin; }
    OutputPinM* getOutPin() const noexcept { return outPin; }

private:
    InputPinS* inPin = nullptr;
    OutputPinM* outPin = nullptr;
};

// Type id 48, "Converter": the mono block goes out as both left and right.
class MonoStereo final : public ADspModule
{
public:
    MonoStereo (int typeId, const std::string& name, double sampleRate, ADspModule* parent);

    int inputM (const float* samples, int numSamples, int latency, bool silent);

    InputPinM* getInPin() const noexcept { return inPin; }
    OutputPinS* getOutPin() const noexcept { return outPin; }

private:
    InputPinM* inPin = nullptr;
    OutputPinS* outPin = nullptr;
};

// Type id 31, "Converter": left out through "Out L", then right through "Out R".
class StereoSplitter final : public ADspModule
{
public:
    StereoSplitter (int typeId, const std::string& name, double sampleRate, ADspModule* parent);

    // Returns the smaller of the two push results, -1 only when neither output leads
    // anywhere.
    int inputS (const float* left, const float* right, int numSamples, int latency, bool silent);

    InputPinS* getInPin() const noexcept { return inPin; }
    OutputPinM* getLeftOut() const noexcept { return outLeft; }
    OutputPinM* getRightOut() const noexcept { return outRight; }

private:
    InputPinS* inPin = nullptr;
    OutputPinM* outLeft = nullptr;
    OutputPinM* outRight = nullptr;
};

// Type id 32, "Converter": "In L" and "In R" joined into a stereo "Out"; nothing goes
// out until both inputs of a sub-block have arrived.
class MonoCombiner final : public ADspModule
{
public:
    MonoCombiner (int typeId, const std::string& name, double sampleRate, ADspModule* parent);

    // Clears the buffers; an input that already arrived stays arrived.
    void reset() override;

    // The handlers of "In L" (side 0) and "In R" (side 1); they return the received
    // latency, or for the probe what Out returned.
    template <int side>
    int inputM (const float* samples, int numSamples, int latency, bool silent)
    {
        return receive (side, samples, numSamples, latency, silent);
    }

    InputPinM* getLeftIn() const noexcept { return inLeft; }
    InputPinM* getRightIn() const noexcept { return inRight; }
    OutputPinS* getOutPin() const noexcept { return outPin; }
    const signal::MonoPair& getPair() const noexcept { return pair; }

private:
    int receive (int side, const float* samples, int numSamples, int latency, bool silent);

    InputPinM* inLeft = nullptr;
    InputPinM* inRight = nullptr;
    OutputPinS* outPin = nullptr;
    signal::MonoPair pair;
};

// Type id 98, "M-S Encoder": mid = (L + R) / 2 through "Mid", then side = (L - R) / 2
// through "Side".
class MSEncoder final : public ADspModule
{
public:
    MSEncoder (int typeId, const std::string& name, double sampleRate, ADspModule* parent);

    // Returns the smaller of the two push results, as StereoSplitter.
    int inputS (const float* left, const float* right, int numSamples, int latency, bool silent);

    InputPinS* getInPin() const noexcept { return inPin; }
    OutputPinM* getMidOut() const noexcept { return outMid; }
    OutputPinM* getSideOut() const noexcept { return outSide; }

private:
    InputPinS* inPin = nullptr;
    OutputPinM* outMid = nullptr;
    OutputPinM* outSide = nullptr;
};

// Type id 99, "M-S Decoder": "Mid" and "Side" joined as MonoCombiner does, then
// left = M + S and right = M - S through "Out".
class MSDecoder final : public ADspModule
{
public:
    MSDecoder (int typeId, const std::string& name, double sampleRate, ADspModule* parent);

    // Clears both arrivals.
    void reset() override;

    // The handlers of "Mid" (side 0) and "Side" (side 1).
    template <int side>
    int inputM (const float* samples, int numSamples, int latency, bool silent)
    {
        return receive (side, samples, numSamples, latency, silent);
    }

    InputPinM* getMidIn() const noexcept { return inMid; }
    InputPinM* getSideIn() const noexcept { return inSide; }
    OutputPinS* getOutPin() const noexcept { return outPin; }

private:
    int receive (int side, const float* samples, int numSamples, int latency, bool silent);

    InputPinM* inMid = nullptr;
    InputPinM* inSide = nullptr;
    OutputPinS* outPin = nullptr;
    signal::MonoPair pair;
};

// Type id 49 (mono, always negates) and 50 (stereo, "Invert" chooses "Left", "Right"
// or "Both"), "Phase Invert".
class InvertPhase final : public ADspModule
{
public:
    // stereo: the variant flag (0 mono, 1 stereo).
    InvertPhase (int typeId, const std::string& name, double sampleRate, ADspModule* parent, bool stereo);

    // Leaves the ParamClock.
    ~InvertPhase() override;

    // Takes the mode from "Invert" (stereo variant). Audio thread.
    void clockTick (int numSamples) override;

    int inputM (const float* samples, int numSamples, int latency, bool silent);
    int inputS (const float* left, const float* right, int numSamples, int latency, bool silent);

    bool isStereo() const noexcept { return stereo; }
    int getMode() const noexcept { return mode; }
    EnumParam* getInvertParam() const noexcept { return invertParam; }

private:
    bool stereo = false;
    InputPinM* monoIn = nullptr;
    OutputPinM* monoOut = nullptr;
    InputPinS* stereoIn = nullptr;
    OutputPinS* stereoOut = nullptr;
    EnumParam* invertParam = nullptr;
    int mode = 0;
};

// Binds the converters and InvertPhase (both variants) to their factory rows.
void registerChannelConverterModules (DspModuleFactory& factory);

} // namespace velta
