#pragma once

// The text form of a channel patch, as a user types it: "SRC:DEST" moves one channel to
// another output channel, "START/END:DEST" moves a run of channels to DEST, DEST + 1, ...
// Checking a text and the record it makes; the universe installs accepted patches.
// Any thread.

#include "dmx/setup/DmxRecords.h"

#include <string>
#include <string_view>

namespace velta::PatchText
{

inline constexpr const char* invalidCharacters = "Invalid characters found! (Valid patches include '200:340' and '3/9:35')";
inline constexpr const char* colonMissing = "Character ':' is missing! (Valid patches include '200:340' and '3/9:35')";
inline constexpr const char* rangeFormat = "Format must be START/END:DEST (e.g. 20/26:310)";
inline constexpr const char* rangeNumbers = "All numbers must be between 1 and 512.";
inline constexpr const char* singleFormat = "Format must be SRC:DEST (e.g. 20:310)";
inline constexpr const char* singleNumbers = "Both numbers must be between 1 and 512.";

// White space at both ends is ignored. True with record set to the patch (endFader -1
// for one channel); false with message set to the first check that failed, record
// unchanged. A range may run backwards (END below START): it is accepted and moves
// nothing.
bool parse (std::string_view text, DmxChannelPatch& record, std::string& message);

// Calls f (source, destination) for every output patch the record makes, in order:
// one for a single channel, one per channel of a range. Destinations above 512 are
// left out (the output has no such slot), as are records the parser would refuse.
template <typename Function>
void forEachOutputPatch (const DmxChannelPatch& record, Function&& f)
{
    constexpr int lastChannel = 512;
    const auto isChannel = [] (int n) { return n >= 1 && n <= lastChannel; };
    if (! isChannel (record.startFader) || ! isChannel (record.targetCh))
        return;

    if (record.endFader == -1)
    {
        f (record.startFader, record.targetCh);
        return;
    }

    if (! isChannel (record.endFader))
        return;
    for (int s = record.startFader; s <= record.endFader; ++s)
    {
        const int destination = record.targetCh + (s - record.startFader);
        if (destination > lastChannel)
            break;
        f (s, destination);
    }
}

} // namespace velta::PatchText
