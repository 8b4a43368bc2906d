/*
 * Builds the boundary modules' pins and parameters and implements their input handlers. A
 * terminator forwards each block to its output pin. The destination bus copies each block into the
 * running block's output buffers at a write position per channel.
 */
#include "engine/graph/Terminator.h"

#include <algorithm>

namespace velta
{

// Creation flags of every boundary module.
static constexpr uint8_t boundaryFlagA = 0;
static constexpr uint8_t boundaryFlagB = 1;

Terminator::Terminator (int typeId, const std::string& name, double rate, bool isInput, ADspModule* parentModule)
    : ADspModule (typeId, name, rate, parentModule, boundaryFlagA, boundaryFlagB)
{
    setHelpId (isInput ? "Terminator" : "TerminatorA");

    // The outward pin has kind 1: the input pin of a graph input, the output pin of a graph output.
    inPin = new InputPinM (this, "Mono In", MonoInputHandler::bind<&Terminator::handleInput> (this), isInput ? 1 : 0);
    outPin = new OutputPinM (this, "Mono Out", isInput ? 0 : 1);
    // "IsInput" holds 1 for a graph input and 0 for a graph output; isInput reads it back.
    isInputParam = new ADspParam (this, "IsInput", 0.0f, 1.0f, isInput ? 1.0f : 0.0f, 1, 0);

    addInputPinM (inPin);
    addOutputPinM (outPin);
    addParam (isInputParam);
}

bool Terminator::isInput() const noexcept
{
    // This is an exact float compare, so any other value, such as 0.5, reads as a graph output.
    return isInputParam->getValue (0) == 1.0f;
}

int Terminator::handleInput (const float* samples, int numSamples, int latency, bool silent)
{
    // The output pin's result is returned as is, so a latency probe's answer from downstream comes
    // back through the terminator.
    return outPin->push (samples, numSamples, latency, silent);
}

TerminatorS::TerminatorS (int typeId, const std::string& name, double rate, bool isInput, ADspModule* parentModule)
    : ADspModule (typeId, name, rate, parentModule, boundaryFlagA, boundaryFlagB)
{
    setHelpId (isInput ? "TerminatorS" : "TerminatorSA");

    inPin = new InputPinS (this, "St In", StereoInputHandler::bind<&TerminatorS::handleInput> (this), isInput ? 1 : 0);
    outPin = new OutputPinS (this, "St Out", isInput ? 0 : 1);
    isInputParam = new ADspParam (this, "IsInput", 0.0f, 1.0f, isInput ? 1.0f : 0.0f, 1, 0);

    addInputPinS (inPin);
    addOutputPinS (outPin);
    addParam (isInputParam);
}

bool TerminatorS::isInput() const noexcept
{
    return isInputParam->getValue (0) == 1.0f;
}

int TerminatorS::handleInput (const float* left, const float* right, int numSamples, int latency, bool silent)
{
    return outPin->push (left, right, numSamples, latency, silent);
}

//==============================================================================
DestBus::DestBus (const std::string& name, double rate)
    : ADspModule (0, name, rate, nullptr, boundaryFlagA, boundaryFlagB)
{
    inLeft = new InputPinM (this, "In L", MonoInputHandler::bind<&DestBus::handleLeft> (this), 0);
    inRight = new InputPinM (this, "In R", MonoInputHandler::bind<&DestBus::handleRight> (this), 0);
    inStereo = new InputPinS (this, "In", StereoInputHandler::bind<&DestBus::handleStereo> (this), 0);

    addInputPinM (inLeft);
    addInputPinM (inRight);
    addInputPinS (inStereo);
}

int DestBus::setBuffers (float* left, float* right, int size) noexcept
{
    leftBuffer = left;
    rightBuffer = right;
    bufferSize = size;
    leftPosition = 0;
    rightPosition = 0;
    return 0;
}

void DestBus::write (float* target, int position, const float* samples, int numSamples) const noexcept
{
    // With a 512-sample window, position 500 and 32 samples, count is 12, so only the 12 samples
    // that fit are copied.
    const int count = std::min (numSamples, bufferSize - position);
    if (count > 0)
        std::copy (samples, samples + count, target + position);
}

void DestBus::advance (int& position, int numSamples) const noexcept
{
    position += numSamples;
    // After an overrun the position is clamped to the last sample, so the next write lands on the
    // window's final sample. For example, 500 + 32 gives 532, which is clamped to 511.
    if (position >= bufferSize)
        position = bufferSize - 1;
}

int DestBus::handleLeft (const float* samples, int numSamples, int latency, bool)
{
    // Each handler returns the latency it received, unchanged, and ignores the silence flag. A
    // missing buffer or an empty window drops the block.
    if (numSamples <= 0 || samples == nullptr || leftBuffer == nullptr || bufferSize <= 0)
        return latency;

    write (leftBuffer, leftPosition, samples, numSamples);
    advance (leftPosition, numSamples);
    return latency;
}

int DestBus::handleRight (const float* samples, int numSamples, int latency, bool)
{
    if (numSamples <= 0 || samples == nullptr || rightBuffer == nullptr || bufferSize <= 0)
        return latency;

    write (rightBuffer, rightPosition, samples, numSamples);
    advance (rightPosition, numSamples);
    return latency;
}

int DestBus::handleStereo (const float* left, const float* right, int numSamples, int latency, bool)
{
    if (numSamples <= 0 || left == nullptr || leftBuffer == nullptr || bufferSize <= 0)
        return latency;

    write (leftBuffer, leftPosition, left, numSamples);
    // The right channel is written at the left position, and only the left position advances, so
    // the stereo input tracks a single position for both buffers. A null right buffer or right
    // input drops only that half.
    if (rightBuffer != nullptr && right != nullptr)
        write (rightBuffer, leftPosition, right, numSamples);

    advance (leftPosition, numSamples);
    return latency;
}

} // namespace velta
