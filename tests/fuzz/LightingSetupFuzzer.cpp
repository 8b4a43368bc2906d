// Any bytes given to the readers of a show's lighting set-up: the first byte picks the
// reader (a fixture file, a patch text, the patch file's XML or a stored fixture path),
// the rest is its text.
// No crash, hang, leak or undefined behaviour, and:
// - a fixture file gives at most the channels asked for, each with 256 value names and
//   a blackout value within -1..255, or a refusal with a reason and nothing else;
// - an accepted patch holds channel numbers, installs only output patches within
//   1..512 and reads back from its own text; a refused one says one of its messages;
// - an accepted patch file writes a text that reads back to the same set-up;
// - a stored fixture path resolves inside the fixture library, or to nothing.

#include "dmx/setup/DmxConfigFile.h"
#include "dmx/setup/FixtureFile.h"
#include "dmx/setup/PatchText.h"
#include "platform/Folders.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace
{
void fuzzFixture (std::string_view text)
{
    // Small limits, so short inputs reach them.
    velta::FixtureLimits limits;
    limits.maxNameBytes = 256 * 1024;
    const int maxChannels = text.empty() ? 0 : 1 + static_cast<unsigned char> (text[0]) % 512;

    std::vector<velta::FixtureChannel> channels;
    std::string reason;
    if (! velta::FixtureFile::parse (text, maxChannels, channels, reason, limits))
    {
        if (reason.empty() || ! channels.empty())
            __builtin_trap();
        return;
    }

    if (static_cast<int> (channels.size()) > maxChannels)
        __builtin_trap();
    for (const auto& channel : channels)
        if (channel.valueNames.size() != 256 || (channel.blackout && (*channel.blackout < -1 || *channel.blackout > 255)))
            __builtin_trap();
}

void fuzzPatch (std::string_view text)
{
    velta::DmxChannelPatch record;
    std::string message;
    if (! velta::PatchText::parse (text, record, message))
    {
        for (const char* known : { velta::PatchText::invalidCharacters, velta::PatchText::colonMissing,
                                   velta::PatchText::rangeFormat, velta::PatchText::rangeNumbers,
                                   velta::PatchText::singleFormat, velta::PatchText::singleNumbers })
            if (message == known)
                return;
        __builtin_trap();
    }

    const auto isChannel = [] (int n) { return n >= 1 && n <= 512; };
    if (! isChannel (record.startFader) || ! isChannel (record.targetCh) || ! (record.endFader == -1 || isChannel (record.endFader)))
        __builtin_trap();

    velta::PatchText::forEachOutputPatch (record, [&] (int source, int destination) {
        if (! isChannel (source) || ! isChannel (destination))
            __builtin_trap();
    });

    velta::DmxChannelPatch back;
    if (! velta::PatchText::parse (record.toText(), back, message) || back != record)
        __builtin_trap();
}

void fuzzConfig (std::string_view text)
{
    velta::DmxConfig config;
    std::string reason;
    if (! velta::DmxConfigFile::parse (text, config, reason))
    {
        if (reason.empty())
            __builtin_trap();
        return;
    }

    const auto limit = velta::DmxConfig::maxRecordsPerList;
    if (config.patches.size() > limit || config.fixtures.size() > limit || config.zones.size() > limit)
        __builtin_trap();

    velta::DmxConfig back;
    if (! velta::DmxConfigFile::parse (velta::DmxConfigFile::format (config), back, reason) || ! (back == config))
        __builtin_trap();
}
void fuzzFixturePath (std::string_view text)
{
    static const bool installed = [] {
        velta::setInstallFolder ("/opt/VELTA");
        return true;
    }();
    (void) installed;

    const std::string library = "/opt/VELTA/DmxLibrary/";
    const std::string path = velta::FixtureFile::resolvePath (std::string (text));
    if (path.empty())
        return;
    if (path.compare (0, library.size(), library) != 0 || path.find ("/../") != std::string::npos
        || path.find ("/./") != std::string::npos || path.size() == library.size() || path.back() == '/')
        __builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;

    const std::string_view text (reinterpret_cast<const char*> (data) + 1, size - 1);
    switch (data[0] % 4)
    {
        case 0: fuzzFixture (text); break;
        case 1: fuzzPatch (text); break;
        case 2: fuzzConfig (text); break;
        default: fuzzFixturePath (text); break;
    }
    return 0;
}
