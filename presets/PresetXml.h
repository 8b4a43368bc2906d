#pragma once

// The preset XML (root "VeltaPreset"): the form of a preset file for algorithms of
// version 12 and above and of the plug-in's state for the host; and the capture of
// the engine's present state as a preset. The writer does not write a preset's stored
// values: it writes what the engine holds now, under the preset's name and algorithm
// name. Message thread (the macro thread for macros); values and module states are
// read without the block lock, as the engine's own writers do.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace velta
{

// Preset files and texts above this size are refused: far above any real one (a
// preset of 512 channels is about 100 KB), and it bounds what a damaged file costs.
static constexpr size_t maxPresetFileBytes = 16 * 1024 * 1024;

class ADspParam;
class CmPreset;
class CompoundModule;
class PresetValueNames;

// The value a parameter is heading for: the target of a DMX channel's running
// crossfade, else the smoothing target while it smooths, else its value.
float getHeadingValue (const ADspParam& param);

// A new preset "Current Preset" of the engine root's published parameters (a text
// parameter stores its text, a meter nothing, any other the value it is heading for
// with its MIDI assignment), its modules' states, and the engine's name as its
// algorithm name. In no bank.
std::unique_ptr<CmPreset> makeCurrentPreset (CompoundModule& engine);

// The preset XML of the engine root's present values and module states, named after
// preset: UTF-8 text with the XML declaration and CR LF line ends, followed by one zero
// byte (counted in the size, as preset files store it).
std::string writePresetXml (CompoundModule& engine, const CmPreset& preset);

// A new preset "Current" read from preset XML (the text up to its first zero byte,
// which also becomes the module state). Under 10 bytes give that preset empty; null
// when the text is not XML the checked reader accepts. Given keptNames, only the values
// of those names are kept, one per name (PresetValueSink); otherwise every value.
std::unique_ptr<CmPreset> readPresetXml (std::string_view bytes, const PresetValueNames* keptNames = nullptr);

} // namespace velta
