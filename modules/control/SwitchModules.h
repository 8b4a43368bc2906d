#pragma once

// The switch modules, each in a mono and a stereo form, routing audio by "State".
//
// Switch1N ("Switch": type ids 102 to 115) sends "In" to one of N outputs "Out 0" to
// "Out N-1". A change of choice crossfades linearly from the old output to the new one
// over "Smooth" milliseconds; old and new gains add up to 1 through the fade.
// SwitchN1 ("Switch": 120 to 133, 168 to 171) passes one of N inputs "In 1" to "In N"
// to "Output" and drops the blocks of the others.
// Switch2 ("2-Way Switch": 90, 91) passes "On" while "State" is "ON", else "Off".
//
// The items of "State" of Switch1N and SwitchN1 are the names of the switched pins and
// follow a rename. The switched pins' silent flags follow the route, so modules
// downstream can skip what carries nothing. "State" and "Smooth" are read at the root
// ParamClock's slow tick (every block once one is modulated).
//
// Threads: handlers, clockTick, silenceChanged, reset and resetLatencyProbe run on the
// audio thread (reset also in the host's prepare call); update runs on the thread that
// renames a pin (the algorithm loader); construction on the message thread.

#include "engine/graph/ADspModule.h"
#include "engine/model/Pins.h"

#include <array>
#include <utility>
#include <vector>

namespace velta
{

class DspModuleFactory;
class EnumParam;
class TimeParam;

class Switch1N : public ADspModule, public Observer
{
public:
    static constexpr int maxOutputs = 8;

    // variant 1 is stereo, 0 mono; numOutputs 1..8.
    Switch1N (int typeId, const std::string& name, double sampleRate, int variant, ADspModule* parent, int numOutputs);
    ~Switch1N() override;

    Switch1N (const Switch1N&) = delete;
    Switch1N& operator= (const Switch1N&) = delete;

    // Takes the fade length from "Smooth" and starts a fade when "State" chose another
    // output; ends a fade at once after a reset or a latency probe.
    void clockTick (int numSamples) override;

    // The input's silent flag reaches the routed outputs only.
    void silenceChanged (ADspConnectable* pin, bool silent) override;

    // Every output's silent flag is sent again at the next change.
    void connectionsChanged() override;

    // No output until the next clock tick, which chooses without a fade.
    void reset() override;
    void resetLatencyProbe() override;

    // A renamed output renames its item of "State".
    void update (Observable* source, int code) override;

    bool isStereo() const noexcept { return stereo; }
    int getNumOutputs() const noexcept { return numOutputs; }
    EnumParam* getStateParam() const noexcept { return state; }
    TimeParam* getSmoothParam() const noexcept { return smooth; }
    ADspConnectable* getOutput (int index) const noexcept;

    int getCurrent() const noexcept { return current; }
    int getPrevious() const noexcept { return previous; }
    int getRemaining() const noexcept { return remaining; }
    int getFadeLength() const noexcept { return fadeLength; }

private:
    int handleMono (const float* samples, int numSamples, int latency, bool silent);
    int handleStereo (const float* left, const float* right, int numSamples, int latency, bool silent);
    int route (const float* const* channels, int numSamples, int latency, bool silent);
    int pushTo (int output, const float* const* channels, int numSamples, int latency, bool silent);
    void updateSilence();
    void updateItems();

    int numOutputs = 0;
    bool stereo = false;
    std::vector<OutputPinM*> monoOutputList;
    std::vector<OutputPinS*> stereoOutputList;
    EnumParam* state = nullptr;
    TimeParam* smooth = nullptr;

    int current = -1;
    int previous = -1;
    int remaining = 0;
    float oldGain = 1.0f;
    float newGain = 1.0f;
    float gainStep = 1.0f;
    int fadeLength = 0;
    bool jumpPending = false;
    bool inputSilent = false;
    std::array<int, maxOutputs> outputSilent {};   // -1: none sent yet
};

//==============================================================================
class SwitchN1 : public ADspModule, public Observer
{
public:
    static constexpr int maxMonoInputs = 12;
    static constexpr int maxStereoInputs = 8;

    // variant 1 is stereo, 0 mono; numInputs 1..12 mono, 1..8 stereo.
    SwitchN1 (int typeId, const std::string& name, double sampleRate, int variant, ADspModule* parent, int numInputs);
    ~SwitchN1() override;

    SwitchN1 (const SwitchN1&) = delete;
    SwitchN1& operator= (const SwitchN1&) = delete;

    // Chooses the input of "State".
    void clockTick (int numSamples) override;

    // "Output" is silent exactly when the selected input is.
    void silenceChanged (ADspConnectable* pin, bool silent) override;

    // A renamed input renames its item of "State".
    void update (Observable* source, int code) override;

    bool isStereo() const noexcept { return stereo; }
    int getNumInputs() const noexcept { return numInputs; }
    EnumParam* getStateParam() const noexcept { return state; }
    ADspConnectable* getInput (int index) const noexcept;
    int getSelected() const noexcept { return selected; }

private:
    template <int input>
    int inputM (const float* samples, int numSamples, int latency, bool silent);
    template <int input>
    int inputS (const float* left, const float* right, int numSamples, int latency, bool silent);

    template <size_t... index>
    std::array<MonoInputHandler, sizeof... (index)> bindMono (std::index_sequence<index...>)
    {
        return { { MonoInputHandler::bind<&SwitchN1::inputM<static_cast<int> (index)>> (this)... } };
    }
    template <size_t... index>
    std::array<StereoInputHandler, sizeof... (index)> bindStereo (std::index_sequence<index...>)
    {
        return { { StereoInputHandler::bind<&SwitchN1::inputS<static_cast<int> (index)>> (this)... } };
    }

    int receive (int input, const float* const* channels, int numSamples, int latency, bool silent);
    void updateSilence();
    void updateItems();

    int numInputs = 0;
    bool stereo = false;
    std::vector<ADspConnectable*> inputList;
    OutputPinM* monoOut = nullptr;
    OutputPinS* stereoOut = nullptr;
    EnumParam* state = nullptr;

    int selected = 0;
    std::array<int, maxMonoInputs> inputSilent {};
    int outputSilent = -1;   // -1: none sent yet
};

//==============================================================================
class Switch2 : public ADspModule
{
public:
    // variant 1 is stereo, 0 mono.
    Switch2 (int typeId, const std::string& name, double sampleRate, int variant, ADspModule* parent);
    ~Switch2() override;

    Switch2 (const Switch2&) = delete;
    Switch2& operator= (const Switch2&) = delete;

    // "ON" passes "On", "OFF" passes "Off".
    void clockTick (int numSamples) override;

    bool isStereo() const noexcept { return stereo; }
    bool isOn() const noexcept { return on; }
    EnumParam* getStateParam() const noexcept { return state; }

private:
    int inputOnM (const float* samples, int numSamples, int latency, bool silent);
    int inputOffM (const float* samples, int numSamples, int latency, bool silent);
    int inputOnS (const float* left, const float* right, int numSamples, int latency, bool silent);
    int inputOffS (const float* left, const float* right, int numSamples, int latency, bool silent);

    bool stereo = false;
    OutputPinM* monoOut = nullptr;
    OutputPinS* stereoOut = nullptr;
    EnumParam* state = nullptr;
    bool on = false;
};

// Binds "Switch1N" (102 to 115), "SwitchN1" (120 to 133, 168 to 171) and "Switch2"
// (90, 91).
void registerSwitchModules (DspModuleFactory& factory);

} // namespace velta
