#pragma once

// What the script engine hands the audio thread for one start: the scripts it plays,
// and for each lighting command the parameters of the channel strips it sets with the
// values it sets them to. Strips are found and every name, function word and item
// label is compared here, on the message thread, so playing a command only sets
// values. Immutable once built.
//
// A channel strip is a compound module anywhere below the engine root whose
// parameters include "OscOn" and "OscLevel": a DMX channel (its "Function" text names
// what the channel does, its value parameter carries the channel value's host index)
// grouped with an oscillator.

#include "dmx/script/DmxMacro.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velta
{

class ADspModule;
class ADspParam;
class CompoundModule;

struct ChannelStrip
{
    CompoundModule* module = nullptr;
    std::vector<ADspParam*> params;  // the strip's parameters as they were when found
};

// The strips below root in creation order, depth first; the insides of a strip are not
// searched. Message thread.
std::vector<ChannelStrip> collectStrips (ADspModule& root);

// Of each strip whose "Function" text is function (exactly), the parameter named word,
// or for "Value" also the channel value parameter; strips without one give nothing.
std::vector<ADspParam*> selectStripParams (const std::vector<ChannelStrip>& strips, const std::string& function,
                                           const std::string& word);

// The parameter named name of the first strip whose channel value parameter is named
// strip; null when none.
ADspParam* findStripParam (const std::vector<ChannelStrip>& strips, const std::string& name, const std::string& strip);

class ScriptProgram
{
public:
    // One value for one parameter; a timed one is the "osc" cycle time in milliseconds,
    // worked out at the tempo of the moment it is set.
    struct Setting
    {
        ADspParam* param = nullptr;
        float value = 0.0f;
        bool timed = false;
    };

    // What one command sets: "fade", "pan", "tilt" give targets (each set to value),
    // "colour", "gobo" and "osc" give settings, in order.
    struct Plan
    {
        uint32_t first = 0;
        uint32_t count = 0;
        float value = 0.0f;
    };

    // Plans every command of scripts against strips. generation is the count of strip
    // parameters destroyed so far: a program is good only while no more are. Message thread.
    ScriptProgram (std::shared_ptr<const ScriptSet> scripts, const std::vector<ChannelStrip>& strips, uint32_t generation);

    const std::shared_ptr<const ScriptSet>& getScripts() const noexcept { return scripts; }
    uint32_t getGeneration() const noexcept { return generation; }

    // The plan of a command of this program's scripts. Any thread.
    const Plan& getPlan (const DmxCommand& command) const noexcept { return plans[command.getIndex()]; }
    ADspParam* const* getTargets (const Plan& plan) const noexcept { return targets.data() + plan.first; }
    const Setting* getSettings (const Plan& plan) const noexcept { return settings.data() + plan.first; }

private:
    void planTargets (const DmxCommand& command, const std::vector<ChannelStrip>& strips);
    void planChoice (const DmxCommand& command, const std::vector<ChannelStrip>& strips);
    void planOscillator (const DmxCommand& command, const std::vector<ChannelStrip>& strips);

    std::shared_ptr<const ScriptSet> scripts;
    uint32_t generation = 0;
    std::vector<Plan> plans;  // by DmxCommand::getIndex
    std::vector<ADspParam*> targets;
    std::vector<Setting> settings;
};

} // namespace velta
