/*
 * Records the stereo input into fixed buffers from the moment "Power" turns on and plays the
 * recording back at a speed that shrinks step by step. update stores the new power state and
 * factor in atomics from any thread. handleInput picks up a start, resets recording and playback,
 * and then writes and reads the buffers in each block.
 */
#include "modules/control/TapeStop.h"

#include "engine/graph/DspModuleFactory.h"
#include "engine/model/ParamKinds.h"
#include "engine/model/Pins.h"
#include "modules/control/ControlSupport.h"
#include "modules/signal/ModuleCreator.h"
#include "modules/signal/SignalSupport.h"

#include <algorithm>
#include <cmath>

namespace velta
{

namespace
{
    // Once a multiply takes the speed below this, the speed is set to exactly 0. Example with
    // factor 0.5: 0.5^34 is under 1e-10, so the 34th step, 34 × 46 = 1564 samples in, stops
    // playback after it has moved about 92 samples through the recording.
    constexpr double stoppedSpeed = 1.0e-10;    // below this the playback stands still
} // namespace

TapeStop::TapeStop (int typeId, const std::string& name, double rate, ADspModule* parentModule)
    : ADspModule (typeId, name, rate, parentModule, 1, 1)
{
    addInputPinS (new InputPinS (this, "In", StereoInputHandler::bind<&TapeStop::handleInput> (this)));
    out = new OutputPinS (this, "Out");
    addOutputPinS (out);

    power = new IntegerParam (this, "Power", 0.0f, 1.0f, 0.0f, 0, control::smoothed);
    addParam (power);
    power->addObserver (this);
    stopFactor = new ADspParam (this, "StopFactor", 0.0f, 1.0f, 0.5f, 0, control::smoothed);
    addParam (stopFactor);
    stopFactor->addObserver (this);

    bufferL.assign (bufferLength, 0.0f);
    bufferR.assign (bufferLength, 0.0f);
}

TapeStop::~TapeStop()
{
    power->removeObserver (this);
    stopFactor->removeObserver (this);
}

void TapeStop::update (Observable* source, int)
{
    // Power on stores starting rather than running, so handleInput restarts the buffers itself;
    // power off stores off, which the next block sees.
    if (source == power)
        state.store (power->getValue (0) != 0.0f ? starting : off, std::memory_order_relaxed);
    else if (source == stopFactor)
        decay = stopFactor->getValue (0);
}

float TapeStop::readAt (const std::vector<float>& buffer, int index, float fraction) noexcept
{
    // The last slot interpolates toward slot 0.
    const int next = index + 1 < bufferLength ? index + 1 : 0;
    return fraction * buffer[static_cast<size_t> (next)] + (1.0f - fraction) * buffer[static_cast<size_t> (index)];
}

int TapeStop::handleInput (const float* left, const float* right, int numSamples, int latency, bool silent)
{
    int current = state.load (std::memory_order_relaxed);

    // A start takes the state from starting to running here, so that a switch-off
    // arriving meanwhile is never overwritten.
    while (current == starting)
    {
        if (state.compare_exchange_weak (current, running, std::memory_order_relaxed))
        {
            current = running;
            writeIndex = 0;
            readPosition = 0.0f;
            speed = 1.0f;
            decayCounter = 0;
        }
    }

    // Off passes the block on unchanged, numSamples included, and keeps the speed at 1.
    if (current == off)
    {
        speed = 1.0f;
        return out->push (left, right, numSamples, latency, silent);
    }

    const int n = signal::usableLength (numSamples);
    if (n == 0)
        return out->push (nullptr, nullptr, 0, latency, silent);

    // Recording stops once the speed reaches 0 or the buffer is full. Example: writeIndex 44000
    // and n 128 copy only 100 samples.
    if (speed > 0.0f && writeIndex < bufferLength)
    {
        const int take = std::min (n, bufferLength - writeIndex);
        std::copy (left, left + take, bufferL.begin() + writeIndex);
        std::copy (right, right + take, bufferR.begin() + writeIndex);
        writeIndex += take;
    }

    float outL[signal::maxBlockSize], outR[signal::maxBlockSize];
    int i = 0;

    // The speed starts at 1 and is only multiplied by the factor, so with a factor of at most 1
    // the read position never overtakes the samples written so far.
    for (; i < n && readPosition < static_cast<float> (bufferLength); ++i)
    {
        const float p = readPosition;
        const int index = static_cast<int> (p);
        const float fraction = p - std::floor (p);
        outL[i] = readAt (bufferL, index, fraction);
        outR[i] = readAt (bufferR, index, fraction);

        readPosition = p + speed;

        // At speed 0 the position stops moving, and the same interpolated value repeats until
        // "Power" changes.
        if (++decayCounter == samplesPerSpeedStep)
        {
            // The factor is read at each step, so a new "StopFactor" takes effect at the next
            // multiply.
            speed *= decay.get();
            decayCounter = 0;
            if (static_cast<double> (speed) < stoppedSpeed)
                speed = 0.0f;
        }
    }

    // Past the end of the recording.
    std::fill (outL + i, outL + n, 0.0f);
    std::fill (outR + i, outR + n, 0.0f);

    return out->push (outL, outR, n, latency, silent);
}

//==============================================================================
void registerTapeStopModules (DspModuleFactory& factory)
{
    factory.registerClass ("TapeStop", &signal::createModule<TapeStop>);
}

} // namespace velta
