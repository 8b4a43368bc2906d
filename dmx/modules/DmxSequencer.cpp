#include "dmx/modules/DmxSequencer.h"

#include "engine/model/ParamKinds.h"
#include "engine/model/Pins.h"

#include <algorithm>

namespace velta
{

namespace
{
const std::vector<std::string> typeItems { "OFF", "Up", "Down", "PingPong", "Random" };

// The engine's sub-block: the longest block the outputs are built for.
constexpr int maxBlock = 64;

// Step lengths a broken "Speed" range cannot push past; the longest real step (10 s at
// 192 kHz) is far below.
constexpr float longestStep = 1.0e9f;
} // namespace

DmxSequencer::DmxSequencer (int id, const std::string& name, double rate, ADspModule* parentModule, int)
    : ADspModule (id, name, rate, parentModule, 1, 1)
{
    setClassName ("DmxSequencer");

    for (int i = 0; i < numSteps; ++i)
        addOutputPinM (new OutputPinM (this, "Output " + std::to_string (i)));

    speed = new ADspParam (this, "Speed", 10.0f, 10000.0f, 250.0f);
    type = new EnumParam (this, "Type", typeItems);
    addParam (speed);
    addParam (type);

    if (ParamClock* clock = getParamClock())
        clock->addObserver (this);
}

DmxSequencer::~DmxSequencer()
{
    if (ParamClock* clock = getParamClock())
        clock->removeObserver (this);
}

void DmxSequencer::clockTick (int)
{
    const float newSpeed = speed->getValue (0);
    if (newSpeed != lastSpeed)
    {
        lastSpeed = newSpeed;
        // At least one sample, so that a broken range still steps once per block.
        stepLength = static_cast<int> (std::clamp (getSampleRate() * newSpeed / 1000.0f, 1.0f, longestStep));
    }

    const int item = type->getIndex (true);
    if (item != mode)
    {
        mode = item;
        sampleCounter = stepLength;
        step = 0;
        // Only the new chase's step may be lit, whatever the old one had lit.
        levels.fill (0.0f);
    }
}

void DmxSequencer::advance()
{
    levels[(size_t) step] = 0.0f;

    switch (mode)
    {
        case off:
            levels.fill (0.0f);
            return;

        case up:
            step = (step + 1) % numSteps;
            break;

        case down:
            step = (step + numSteps - 1) % numSteps;
            break;

        case pingPong:
            if (goingUp)
            {
                if (++step == numSteps)
                {
                    step = numSteps - 2;
                    goingUp = false;
                }
            }
            else if (--step < 0)
            {
                step = 1;
                goingUp = true;
            }
            break;

        case random:
        {
            std::uniform_int_distribution<int> draw (0, numSteps - 1);
            int next = step;
            while (next == step)
                next = draw (generator);
            step = next;
            break;
        }

        default:
            return;
    }

    levels[(size_t) step] = 1.0f;
}

void DmxSequencer::process (int numSamples)
{
    const int n = std::clamp (numSamples, 0, maxBlock);

    // Until the first clock tick nothing counts.
    if (mode >= 0)
    {
        sampleCounter += n;
        if (sampleCounter >= stepLength)
        {
            sampleCounter -= stepLength;
            advance();
        }
    }

    float block[maxBlock];
    const auto& outputs = getMonoOutputs();
    for (int i = 0; i < numSteps && i < static_cast<int> (outputs.size()); ++i)
    {
        std::fill (block, block + n, levels[(size_t) i]);
        outputs[(size_t) i]->push (n > 0 ? block : nullptr, n, 0, false);
    }
}

} // namespace velta
