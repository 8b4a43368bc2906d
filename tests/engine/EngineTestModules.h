#pragma once

// Small modules for engine tests and benchmarks: a stereo stage with a fixed reported
// delay and four gain parameters read per sample, and a generator that counts its
// process and reset calls.

#include "engine/graph/ADspModule.h"
#include "engine/model/ADspParam.h"
#include "engine/model/Pins.h"

#include <array>

namespace velta::test
{

// Stereo in, stereo out: out = in * g1 * g2 * g3 * g4 per sample; answers the latency
// probe once with its delay added (the audio itself is not delayed).
class GainStage : public ADspModule
{
public:
    explicit GainStage (ADspModule* parentModule, int reportedDelay = 0, int typeId = 9999)
        : ADspModule (typeId, "Gain Stage", 44100.0, parentModule, 0, 1), delay (reportedDelay)
    {
        in = new InputPinS (this, "In", StereoInputHandler::bind<&GainStage::handleInput> (this));
        out = new OutputPinS (this, "Out");
        addInputPinS (in);
        addOutputPinS (out);

        const char* names[] = { "G1", "G2", "G3", "G4" };
        for (size_t i = 0; i < gains.size(); ++i)
        {
            gains[i] = new ADspParam (this, names[i], 0.0f, 2.0f, 1.0f, 0, 0);
            addParam (gains[i]);
        }
    }

    void resetLatencyProbe() override { probeArmed = true; }

    InputPinS* in = nullptr;
    OutputPinS* out = nullptr;
    std::array<ADspParam*, 4> gains {};

private:
    int handleInput (const float* left, const float* right, int n, int latency, bool silent)
    {
        if (n == 0)
        {
            if (! probeArmed)
                return -1;
            probeArmed = false;
            return out->push (nullptr, nullptr, 0, latency + delay, silent);
        }

        for (int i = 0; i < n; ++i)
        {
            const float g = gains[0]->getValue (i) * gains[1]->getValue (i) * gains[2]->getValue (i) * gains[3]->getValue (i);
            bufferL[static_cast<size_t> (i)] = left[i] * g;
            bufferR[static_cast<size_t> (i)] = right[i] * g;
        }
        return out->push (bufferL.data(), bufferR.data(), n, latency, silent);
    }

    int delay = 0;
    bool probeArmed = true;
    std::array<float, 64> bufferL {};
    std::array<float, 64> bufferR {};
};

// Runs every sub-block (needsProcess) and counts; has one parameter "Level".
class CountingModule : public ADspModule
{
public:
    explicit CountingModule (ADspModule* parentModule, int typeId = 9998)
        : ADspModule (typeId, "Counter", 44100.0, parentModule, 0, 1)
    {
        level = new ADspParam (this, "Level", 0.0f, 1.0f, 0.5f, 0, 0);
        addParam (level);
    }

    bool needsProcess() override { return true; }
    void process (int) override { ++processCalls; }
    void reset() override { ++resetCalls; }

    ADspParam* level = nullptr;
    int processCalls = 0;
    int resetCalls = 0;
};

} // namespace velta::test
