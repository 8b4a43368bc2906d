/*
 * Maps a fixed list of names to the position of each name's first occurrence, and uses that map to
 * filter the values a reader passes into a preset. A sink built without names hands every value to
 * addParam. One built with names drops unknown names, and for a repeated name it overwrites the
 * value at the place that name first took.
 */
#include "presets/PresetValueNames.h"

#include "engine/presets/CmPreset.h"

namespace velta
{

PresetValueNames::PresetValueNames (const std::vector<std::string>& names)
{
    indices.reserve (names.size());
    for (const auto& name : names)
        indices.emplace (name, static_cast<int> (indices.size()));
}

int PresetValueNames::indexOf (const std::string& name) const
{
    const auto found = indices.find (name);
    return found != indices.end() ? found->second : -1;
}

PresetValueSink::PresetValueSink (CmPreset& target, const PresetValueNames* keptNames)
    : preset (target), names (keptNames), places (keptNames != nullptr ? keptNames->size() : 0, -1)
{
}

void PresetValueSink::add (const std::string& name, float value, uint8_t channel, uint8_t controller, int16_t nrpn)
{
    if (names == nullptr)
    {
        preset.addParam (name, value, channel, controller, nrpn);
        return;
    }

    const int index = names->indexOf (name);
    if (index < 0)
        return;

    auto& params = preset.getParamsRef();
    // places has one slot per name, so any index indexOf returns for a kept name lies within it.
    int& place = places[static_cast<size_t> (index)];
    if (place >= 0)
    {
        params[static_cast<size_t> (place)] = CmPresetParam (name, value, channel, controller, nrpn);
        return;
    }
    place = static_cast<int> (params.size());
    preset.addParam (name, value, channel, controller, nrpn);
}

} // namespace velta
