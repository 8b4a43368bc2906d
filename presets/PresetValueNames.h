#pragma once

// The names of the values a preset keeps when it is read for an engine: those of the
// parameters the engine root publishes, compared exactly, as a preset's values are
// matched when it is applied. A value of any other name would never be applied (the
// algorithm that saved it published a parameter this one lacks or no longer publishes),
// so a reader leaves it out; and a name given again takes the place of its earlier
// value, as applying the values in order would. A preset read this way never holds
// more values than the engine has parameters, whatever the file holds.
// Unchanged once built; any thread.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace velta
{

class CmPreset;

class PresetValueNames
{
public:
    // Each name once (a name given twice keeps its first index).
    explicit PresetValueNames (const std::vector<std::string>& names);

    // 0..size()-1 for one of the names, -1 for any other.
    int indexOf (const std::string& name) const;
    size_t size() const noexcept { return indices.size(); }

private:
    std::unordered_map<std::string, int> indices;
};

// Takes the values a reader finds, in file order, into preset: all of them without
// names; with names, only theirs, each name once, holding its last value in the place
// of its first.
class PresetValueSink
{
public:
    PresetValueSink (CmPreset& target, const PresetValueNames* keptNames);

    void add (const std::string& name, float value, uint8_t channel, uint8_t controller, int16_t nrpn);

private:
    CmPreset& preset;
    const PresetValueNames* names;
    std::vector<int> places;  // per name, where its value stands in the preset; -1 for none yet
};

} // namespace velta
