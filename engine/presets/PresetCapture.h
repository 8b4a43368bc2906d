#pragma once

// The values-only capture of a compound's present state, from which the algorithm
// readers make factory presets. Message thread.

namespace velta
{

class CmPreset;
class CompoundModule;

// A new preset "Current Preset" (the caller's) with one stored value per published
// parameter of the compound, in order: a text parameter stores its text, a meter
// nothing, any other the value it is heading for with its MIDI assignment. The
// algorithm name is the compound's name; no module state, no bank.
CmPreset* makeValuesPreset (const CompoundModule& compound);

} // namespace velta
