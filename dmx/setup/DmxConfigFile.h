#pragma once

// The text of a show's patch file, "DmxConfig.xml": the channel patches, the placed
// fixtures, the zones, the MIDI assignment of every engine parameter and the foot-switch
// settings. Reading accepts a file with or without XML declaration, with one or several
// top-level elements and with or without the "DmxUniverse" element around the sections;
// names compare exactly. Writing gives UTF-8 with the declaration and CR LF line ends.
// Pure text work; the universe reads and writes the file. Any thread.

#include "dmx/setup/DmxRecords.h"
#include "output/FootswitchSettings.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velta
{

struct DmxConfig
{
    // One "Param" element: the stored numbers as they stand in the file (the reader of
    // the universe cuts them to their fields).
    struct MidiAssignment
    {
        std::string name;
        int val = 0;      // controller byte as a signed 8-bit number: -1 none, -128..-1 notes
        int nrpn = 0;     // NRPN as a signed 16-bit number, -1 none
        int channel = 0;  // channel byte as a signed 8-bit number, -128 any channel

        bool operator== (const MidiAssignment& o) const
        {
            return name == o.name && val == o.val && nrpn == o.nrpn && channel == o.channel;
        }
    };

    // The foot-switch attributes, each with the setting it stands for.
    struct FootswitchField
    {
        const char* attribute;
        int FootswitchSettings::* setting;
    };
    static constexpr int numFootswitchFields = 10;
    static const std::array<FootswitchField, numFootswitchFields> footswitchFields;

    // Files hold far fewer (512 channels); more records are not read, so that a damaged
    // or hostile file cannot make placing and patching cost without end.
    static constexpr size_t maxRecordsPerList = 1024;

    std::vector<DmxChannelPatch> patches;
    std::vector<DmxFixtureMapping> fixtures;
    std::vector<DmxZone> zones;
    std::vector<MidiAssignment> midiAssignments;
    // The "FswHandler" attributes, in the order of footswitchFields; nothing for one
    // that is absent (the setting then stays as it is).
    std::array<std::optional<int>, numFootswitchFields> footswitch {};

    void setFootswitch (const FootswitchSettings& settings);
    // settings with every present attribute applied.
    void applyFootswitch (FootswitchSettings& settings) const;

    bool operator== (const DmxConfig& o) const
    {
        return patches == o.patches && fixtures == o.fixtures && zones == o.zones
            && midiAssignments == o.midiAssignments && footswitch == o.footswitch;
    }
};

namespace DmxConfigFile
{
    // config := what the text holds. False, with reason, when the text is not XML the
    // checked reader accepts; config is then empty.
    bool parse (std::string_view text, DmxConfig& config, std::string& reason);

    // The file's text.
    std::string format (const DmxConfig& config);
} // namespace DmxConfigFile

} // namespace velta
