#pragma once

// The capture of a compound's present state, from which the algorithm readers make
// factory presets and the preset store makes the current preset. Message thread.

#include <string>

namespace velta
{

class ADspParam;
class CmPreset;
class CompoundModule;

// A new preset "Current Preset" (the caller's) with one stored value per published
// parameter of the compound, in order: a text parameter stores its text, a meter
// nothing, any other the value it is heading for with its MIDI assignment. The
// algorithm name is the compound's name; no module state, no bank. valueOf, when
// given, says what a parameter is heading for (a higher layer knows of crossfades);
// otherwise its smoothing target or value.
CmPreset* makeValuesPreset (const CompoundModule& compound, float (*valueOf) (const ADspParam&) = nullptr);

// The modules' state elements (each module's writeXml) under a "VeltaPreset" element
// without attributes, as text without the XML declaration.
std::string captureModuleState (CompoundModule& compound);

} // namespace velta
