#pragma once

// The settings every universe channel has besides its value: its oscillator (type,
// amount, chase, speed, time, shape), its output (invert, enabled) and its sound-to-light
// follower (attack, release, gain, direction, band). One table describes each: whether it
// is a whole number, its default, its attribute in a preset's universe state, the Global
// Fade control that sets it on the selected channels, and its macro functions with the
// range their setter allows. The universe, its state in presets, Global Fade, the macro
// functions and their Python bindings all work from this table, so adding or changing a
// setting starts here. Any thread.

#include <array>
#include <cstddef>

namespace velta
{

// In the order of the state's attributes.
enum class ChannelSetting : int
{
    oscType,       // 0 none; 1..5 "Sine", "Square", "Triangle", "Saw Up", "Saw Dn"
    oscAmount,     // the oscillator's level
    oscChase,      // the oscillator's phase offset
    oscSpeed,      // index 0..20 into the bar-length table
    oscTime,       // cycle time in seconds
    oscShape,      // the oscillator's symmetry
    invert,
    enabled,
    stlAttack,
    stlRelease,
    stlGain,       // above 0: the channel follows the music
    stlDirection,  // 0 "Up", 1 "Down"
    stlBand        // 0 "Sub", 1 "Lo", 2 "Mid", 3 "Hi"
};

constexpr int numChannelSettings = 13;

struct ChannelSettingInfo
{
    ChannelSetting setting;
    bool isInteger;       // an int; the others are floats
    double defaultValue;
    const char* attribute;      // of a "c" element of the universe's state
    const char* control;        // the Global Fade control, by the name it is built with
    const char* setFunction;    // the macro functions; null where the macro API has none
    const char* getFunction;
    double minimum = 1.0;       // the macro setter clamps into minimum..maximum; no clamp
    double maximum = 0.0;       // while minimum is above maximum

    constexpr bool isClamped() const { return minimum <= maximum; }
};

inline constexpr std::array<ChannelSettingInfo, numChannelSettings> channelSettings { {
    { ChannelSetting::oscType, true, 0.0, "t", "ModType", "SetOscType", "GetOscType", 0.0, 20.0 },
    { ChannelSetting::oscAmount, false, 0.5, "a", "ModAmount", "SetOscAmount", "GetOscAmount" },
    { ChannelSetting::oscChase, false, 0.0, "p", "ModPhase", "SetOscChase", "GetOscChase" },
    { ChannelSetting::oscSpeed, true, 7.0, "s", "ModSpeed", "SetOscSpeed", "GetOscSpeed", 0.0, 20.0 },
    { ChannelSetting::oscTime, false, 10.0, "tm", "ModTime", nullptr, nullptr },
    { ChannelSetting::oscShape, false, 0.5, "sh", "ModShape", "SetOscShape", "GetOscShape" },
    { ChannelSetting::invert, true, 0.0, "i", "Invert", "SetChInvert", "GetChInvert" },
    { ChannelSetting::enabled, true, 1.0, "en", "Enabled", "SetChEnabled", "GetChEnabled" },
    { ChannelSetting::stlAttack, false, 1.0, "fa", "StlAttack", "SetStAttack", "GetStAttack", 0.0, 10.0 },
    { ChannelSetting::stlRelease, false, 50.0, "fr", "StlRelease", "SetStRelease", "GetStRelease", 0.0, 250.0 },
    { ChannelSetting::stlGain, false, 0.0, "fg", "StlGain", "SetStLevel", "GetStLevel", 0.0, 5.0 },
    { ChannelSetting::stlDirection, true, 0.0, "fd", "StlDir", "SetStDir", "GetStDir", 0.0, 1.0 },
    { ChannelSetting::stlBand, true, 0.0, "ff", "StlFreq", "SetStBand", "GetStBand", 0.0, 3.0 },
} };

constexpr const ChannelSettingInfo& getChannelSettingInfo (ChannelSetting setting)
{
    return channelSettings[static_cast<std::size_t> (setting)];
}

} // namespace velta
