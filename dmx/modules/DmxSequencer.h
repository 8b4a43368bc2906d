#pragma once

// A chase of one lit step over eight outputs ("8 Step Seq", type id 11003): output i
// carries 1 while step i is lit and 0 otherwise, for example to switch eight lamps in
// turn. "Speed" is the time of one step in milliseconds, "Type" the direction: off,
// up, down, ping-pong or random. The parameter clock picks up changes of both; the
// chase moves once per engine block. Audio thread, apart from construction.

#include "engine/graph/ADspModule.h"

#include <array>
#include <cstdint>
#include <random>
#include <string>

namespace velta
{

class EnumParam;

class DmxSequencer : public ADspModule
{
public:
    static constexpr int typeId = 11003;
    static constexpr const char* defaultName = "8 Step Seq";
    static constexpr int numSteps = 8;

    // Modes: the items of "Type".
    enum Mode
    {
        off = 0,
        up = 1,
        down = 2,
        pingPong = 3,
        random = 4
    };

    // The factory passes a step count; the module always has eight steps. Message thread.
    DmxSequencer (int typeId, const std::string& name, double sampleRate, ADspModule* parent, int steps = numSteps);
    ~DmxSequencer() override;

    DmxSequencer (const DmxSequencer&) = delete;
    DmxSequencer& operator= (const DmxSequencer&) = delete;

    //==============================================================================
    // ADspModule. Audio thread.
    bool needsProcess() override { return true; }

    // Takes at most one step once a step's time has gathered, then pushes every
    // output's level for the block (at most a sub-block; longer blocks are cut).
    void process (int numSamples) override;
    void reset() override {}

    // A new "Speed" gives a new step length from the next step on; a new "Type" restarts
    // the chase from step 0 with the first step due in the next block.
    void clockTick (int numSamples) override;

    //==============================================================================
    ADspParam* getSpeedParam() const noexcept { return speed; }
    EnumParam* getTypeParam() const noexcept { return type; }

    // For tests and the editor, between blocks.
    int getStep() const noexcept { return step; }
    int getStepLength() const noexcept { return stepLength; }
    float getLevel (int output) const noexcept { return levels[(size_t) output]; }

    // Seeds the generator of "Random" (tests).
    void setRandomSeed (uint32_t seed) { generator.seed (seed); }

private:
    void advance();

    ADspParam* speed = nullptr;
    EnumParam* type = nullptr;

    int mode = -1;       // the "Type" item last acted on; -1 until the first clock tick
    int step = 0;
    int64_t sampleCounter = 0;
    int stepLength = 0;  // samples per step
    float lastSpeed = 0.0f;
    std::array<float, numSteps> levels {};
    bool goingUp = true;  // ping-pong direction
    std::minstd_rand generator;
};

} // namespace velta
