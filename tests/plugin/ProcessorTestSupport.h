#pragma once

// A show on disk for the plug-in tests: "Default Show" in the temporary home's data
// folder with one bank of presets that set DMX channels, written as preset XML.

#include "support/TempHome.h"

#include <string>
#include <utility>
#include <vector>

namespace velta::test
{

struct TestPreset
{
    std::string name;
    std::vector<std::pair<int, float>> channels;  // channel number 1..512, value 0..1
};

inline std::string presetXml (const TestPreset& preset)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                       "<VeltaPreset product=\"VELTA\" major=\"1\" minor=\"7\" patch=\"4\" name=\""
                     + preset.name + "\" algoname=\"VELTA\">\r\n  <Params>\r\n";
    for (const auto& [channel, value] : preset.channels)
        text += "    <Param nm=\"" + std::to_string (channel) + "\" v=\"" + std::to_string (value)
              + "\" cc=\"-1\" nrpn=\"-1\" ch=\"-1\"/>\r\n";
    // No crossfade: the channels reach their values on the first tick.
    text += "    <Param nm=\"Crossfade\" v=\"0\" cc=\"-1\" nrpn=\"-1\" ch=\"-1\"/>\r\n";
    text += "  </Params>\r\n</VeltaPreset>\r\n";
    return text;
}

// The bank's presets, named in the order the bank lists them (file-name order).
inline void writeDefaultShow (TempHome& home, const std::string& bank, const std::vector<TestPreset>& presets)
{
    for (const auto& preset : presets)
        home.writeFile ("Documents/TORLEN/VELTA/Presets/" + bank + "/" + preset.name + ".prt", presetXml (preset));
}

inline std::vector<TestPreset> threeTestPresets()
{
    return { { "A Red", { { 1, 1.0f }, { 2, 0.0f }, { 3, 0.0f } } },
             { "B Green", { { 1, 0.0f }, { 2, 1.0f }, { 3, 0.0f } } },
             { "C Blue", { { 1, 0.0f }, { 2, 0.0f }, { 3, 1.0f } } } };
}

} // namespace velta::test
