#pragma once

// The graph's boundary modules. A Terminator (mono) or TerminatorS (stereo) is a graph
// input or output that passes every block, silence and latency probe unchanged from its
// input pin to its output pin. DestBus is the engine root's output collector: its inputs
// copy what reaches the end of the graph into the output buffers of the running block,
// and it ends the latency probe. Built on the message thread; the handlers run on the
// audio thread inside the engine's block lock.

#include "engine/graph/ADspModule.h"
#include "engine/model/ADspParam.h"
#include "engine/model/Pins.h"

namespace velta
{

class Terminator : public ADspModule
{
public:
    // isInput: a graph input ("Mono In" is the outward pin) or a graph output.
    Terminator (int typeId, const std::string& name, double sampleRate, bool isInput, ADspModule* parent);

    // True when "IsInput" holds exactly 1.
    bool isInput() const noexcept;

    InputPinM* getInPin() const noexcept { return inPin; }
    OutputPinM* getOutPin() const noexcept { return outPin; }
    ADspParam* getIsInputParam() const noexcept { return isInputParam; }

private:
    int handleInput (const float* samples, int numSamples, int latency, bool silent);

    InputPinM* inPin = nullptr;
    OutputPinM* outPin = nullptr;
    ADspParam* isInputParam = nullptr;
};

class TerminatorS : public ADspModule
{
public:
    TerminatorS (int typeId, const std::string& name, double sampleRate, bool isInput, ADspModule* parent);

    bool isInput() const noexcept;

    InputPinS* getInPin() const noexcept { return inPin; }
    OutputPinS* getOutPin() const noexcept { return outPin; }
    ADspParam* getIsInputParam() const noexcept { return isInputParam; }

private:
    int handleInput (const float* left, const float* right, int numSamples, int latency, bool silent);

    InputPinS* inPin = nullptr;
    OutputPinS* outPin = nullptr;
    ADspParam* isInputParam = nullptr;
};

// Carries both forms' inputs ("In L" and "In R", and the stereo "In"), so whichever
// form the graph's output takes, its connection has a pin to land on.
class DestBus : public ADspModule
{
public:
    DestBus (const std::string& name, double sampleRate);

    // The write window of the running block; either buffer may be null, and a size of
    // 0 or less writes nothing. Both positions restart at 0. Audio thread only.
    int setBuffers (float* left, float* right, int size) noexcept;

    InputPinM* getLeftInput() const noexcept { return inLeft; }
    InputPinM* getRightInput() const noexcept { return inRight; }
    InputPinS* getStereoInput() const noexcept { return inStereo; }

    int getLeftPosition() const noexcept { return leftPosition; }
    int getRightPosition() const noexcept { return rightPosition; }

private:
    int handleLeft (const float* samples, int numSamples, int latency, bool silent);
    int handleRight (const float* samples, int numSamples, int latency, bool silent);
    int handleStereo (const float* left, const float* right, int numSamples, int latency, bool silent);

    // Copies up to the end of the window and advances position, which stays inside it.
    void write (float* target, int position, const float* samples, int numSamples) const noexcept;
    void advance (int& position, int numSamples) const noexcept;

    float* leftBuffer = nullptr;
    float* rightBuffer = nullptr;
    int bufferSize = 0;
    InputPinM* inLeft = nullptr;
    InputPinM* inRight = nullptr;
    InputPinS* inStereo = nullptr;
    int leftPosition = 0;
    int rightPosition = 0;
};

} // namespace velta
