#pragma once

// The compressor and expander modules, each mono or stereo around one Compressor:
// CompressorModule and GateModule (the expander) detect their own input;
// CompressorScModule and GateScModule detect a separate "Sidechain" input, whose block
// must reach the module before the main block of the same engine block (otherwise the
// previous block's side-chain samples are used). "Gain" carries the gain applied per
// sample, without the make-up gain. Parameters are taken at the root ParamClock's tick;
// the gain table is rebuilt by idle. The modules add no latency.
// Built and destroyed on the message thread; blocks, clock ticks and reset on the audio
// thread (reset also in the host's prepare call); idle on the message thread.

#include "engine/graph/ADspModule.h"
#include "modules/control/Compressor.h"
#include "modules/signal/SignalSupport.h"

#include <array>
#include <initializer_list>
#include <memory>
#include <string>

namespace velta
{

class ADspParam;
class DspModuleFactory;
class EnumParam;
class RatioParam;
class TimeParam;
class VolParam;

// What the four share: the pins of the variant, the side-chain buffers and the
// Compressor.
class DynamicsModule : public ADspModule
{
public:
    // Leaves the ParamClock.
    ~DynamicsModule() override;

    DynamicsModule (const DynamicsModule&) = delete;
    DynamicsModule& operator= (const DynamicsModule&) = delete;

    // Rebuilds the gain table after a change. Message thread.
    void idle() override;

    // Clears the detector and the side-chain buffers; the gain and the hold stay.
    void reset() override;

    bool isStereo() const noexcept { return stereo; }
    bool hasSidechain() const noexcept { return withSidechain; }
    Compressor& getCompressor() noexcept { return *compressor; }
    const Compressor& getCompressor() const noexcept { return *compressor; }

    // The linear floor the side-chained expander keeps the gain above (0 elsewhere).
    float getFloorGain() const noexcept { return floorGain; }

    // The pins of the variant; null where the module has none.
    InputPinM* getMonoIn() const noexcept { return monoIn; }
    InputPinS* getStereoIn() const noexcept { return stereoIn; }
    InputPinM* getMonoSidechain() const noexcept { return monoSidechain; }
    InputPinS* getStereoSidechain() const noexcept { return stereoSidechain; }
    OutputPinM* getMonoOut() const noexcept { return monoOut; }
    OutputPinS* getStereoOut() const noexcept { return stereoOut; }
    OutputPinM* getGainOut() const noexcept { return gainOut; }

protected:
    // Creates "In", "Sidechain" (when asked), "Out" and "Gain" (when asked).
    DynamicsModule (int typeId, const std::string& name, double sampleRate, int variant, ADspModule* parent,
                    bool sidechain, bool gainOutput);

    // The compressors' first six parameters ("Attack" narrowed to attackMin .. 50 ms), or
    // the expanders' first five.
    void addCompressorParams (float attackMin);
    void addExpanderParams();

    // After the parameters: builds the Compressor from their values, clears the detector
    // and joins the ParamClock.
    void start (bool expander);

    // Clock tick steps: the compressors' six settings, or the expanders' five.
    void takeCompressorSettings();
    void takeExpanderSettings();

    // Help ids of the module, its parameters in order and its pins in order In,
    // Sidechain, Out, Gain; null leaves one as it is.
    void setHelpIds (const char* moduleId, std::initializer_list<const char*> paramIds,
                     std::initializer_list<const char*> pinIds = {});

    std::unique_ptr<Compressor> compressor;
    float floorGain = 0.0f;

    VolParam* thresh = nullptr;
    RatioParam* ratio = nullptr;
    TimeParam* attack = nullptr;
    TimeParam* release = nullptr;
    ADspParam* knee = nullptr;        // compressors
    EnumParam* autoGain = nullptr;    // compressors
    TimeParam* hold = nullptr;        // expanders

private:
    int handleMono (const float* samples, int numSamples, int latency, bool silent);
    int handleStereo (const float* left, const float* right, int numSamples, int latency, bool silent);
    int sidechainMono (const float* samples, int numSamples, int latency, bool silent);
    int sidechainStereo (const float* left, const float* right, int numSamples, int latency, bool silent);
    int forwardProbe (int latency, bool silent);

    bool stereo = false;
    bool withSidechain = false;
    InputPinM* monoIn = nullptr;
    InputPinS* stereoIn = nullptr;
    InputPinM* monoSidechain = nullptr;
    InputPinS* stereoSidechain = nullptr;
    OutputPinM* monoOut = nullptr;
    OutputPinS* stereoOut = nullptr;
    OutputPinM* gainOut = nullptr;

    std::array<std::array<float, signal::maxBlockSize>, 2> sidechainBuffers {};
};

// Type ids 27 mono, 37 stereo, "Compressor": detects "In" over "RMS Time".
class CompressorModule final : public DynamicsModule
{
public:
    // variant: 1 for the stereo id, 0 for the mono one.
    CompressorModule (int typeId, const std::string& name, double sampleRate, int variant, ADspModule* parent);

    // Passes changed settings to the Compressor. Audio thread.
    void clockTick (int numSamples) override;

private:
    TimeParam* rmsTime = nullptr;
};

// Type ids 92 mono, 93 stereo, "S/C Compressor": detects "Sidechain" over a window as
// long as "Attack" (an attack of 0 follows peaks), and holds a lowered gain for
// min (20, max ("Attack", "Release")) ms.
class CompressorScModule final : public DynamicsModule
{
public:
    CompressorScModule (int typeId, const std::string& name, double sampleRate, int variant, ADspModule* parent);

    void clockTick (int numSamples) override;
};

// Type ids 51 mono, 52 stereo, "Expander": a downward expander on "In" (1 ms window),
// holding an opened gain for "Hold" ms.
class GateModule final : public DynamicsModule
{
public:
    GateModule (int typeId, const std::string& name, double sampleRate, int variant, ADspModule* parent);

    void clockTick (int numSamples) override;
};

// Type ids 156 mono, 157 stereo, "S/C Expander": the expander detecting "Sidechain",
// never closing below "Floor".
class GateScModule final : public DynamicsModule
{
public:
    GateScModule (int typeId, const std::string& name, double sampleRate, int variant, ADspModule* parent);

    void clockTick (int numSamples) override;

private:
    VolParam* floor = nullptr;
};

// Binds CompressorModule, CompressorScModule, GateModule and GateScModule to their
// factory rows.
void registerCompressorModules (DspModuleFactory& factory);

} // namespace velta
