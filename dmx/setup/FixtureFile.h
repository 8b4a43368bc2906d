#pragma once

// Fixture files (".dmx"): one block per DMX channel of a kind of fixture, in channel
// order. A block is a channel name line followed by value lines
// "type,from,to[,label]" that name ranges of the channel's 256 values:
//   "D"  percent names, the grand master dims the channel
//   "V"  percent names, not dimmed
//   "B"  the label; from is the value a blackout sends
//   any other type: the label, and the channel steps instead of gliding in a crossfade.
// A block ends after the first value line whose upper bound is 255 (or above), or at the
// end of the file. Reading turns the text into what placing the fixture sets on each
// channel; the universe applies it. Any thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velta
{

struct FixtureChannel
{
    std::string label;                    // the channel name line, untrimmed
    std::vector<std::string> valueNames;  // names of values 0..255
    bool stepped = false;                 // a "B" line or another type named a value
    std::optional<bool> dimmer;           // set by the block's last line with three fields
    std::optional<int> blackout;          // from the block's last "B" line, -1..255
};

struct FixtureLimits
{
    // Fixture files are a few kilobytes; a file the size of a whole rig stays far below this.
    size_t maxFileBytes = 1024 * 1024;
    // Every value line copies its label into up to 256 names; a file that would build
    // more than this is refused rather than filling the memory.
    size_t maxNameBytes = 32 * 1024 * 1024;
};

namespace FixtureFile
{
    // The blocks of a fixture text, at most maxChannels of them (the channels left up to
    // 512): lines end at LF, CR or CR LF; lines empty after trimming are skipped where a
    // block starts. False, with reason, when the names would pass the limit.
    bool parse (std::string_view text, int maxChannels, std::vector<FixtureChannel>& channels,
                std::string& reason, const FixtureLimits& limits = {});

    // Reads the file (a regular file within the size limit) and parses it. False, with
    // reason and no channels, when it is missing, unreadable or refused.
    bool read (const std::string& path, int maxChannels, std::vector<FixtureChannel>& channels,
               std::string& reason, const FixtureLimits& limits = {});

    // Where a stored fixture path lies on this system: always inside the installation
    // folder's "DmxLibrary". A path into it stays as it is; the stored form
    // "DmxLibrary/Spots/Spot.dmx" resolves by what follows its first part; any other (a
    // Windows path "C:\...\DmxLibrary\Spots\Spot.dmx", an absolute path from another
    // machine or user) by what follows its last "DmxLibrary" folder, else by its file
    // name. Empty when a part is not a safe name or there is no installation folder.
    std::string resolvePath (const std::string& stored);

    // How a show stores the path of a fixture file it places: a file inside the
    // installation folder's "DmxLibrary" as "DmxLibrary/" and its path below it, so the
    // show still finds it under another user's or machine's installation folder; any
    // other path as it is.
    std::string storedPath (const std::string& path);

    // The names "0".."255" of a channel without fixture.
    std::vector<std::string> numberNames();

    // Names values first..last (within 0..255) in percent steps, as "D" and "V" lines do:
    // step = 100 / (last - first - 1) in single precision, a running percentage from 0
    // that stops at 100, each name the label, a blank and the percentage truncated ("Speed
    // 11"), or the number alone for an empty label. The last two values read 100.
    void namePercentRange (std::vector<std::string>& names, int first, int last, const std::string& label);
} // namespace FixtureFile

} // namespace velta
