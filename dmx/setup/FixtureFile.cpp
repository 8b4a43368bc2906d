#include "dmx/setup/FixtureFile.h"

#include "engine/files/TextNumbers.h"
#include "platform/CheckedFile.h"
#include "platform/FileUtil.h"
#include "platform/Folders.h"

#include <algorithm>
#include <filesystem>

namespace velta
{

namespace
{
constexpr const char* libraryFolderName = "DmxLibrary";
constexpr int numValues = 256;
constexpr int topValue = numValues - 1;

bool isWhiteSpace (char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isBlank (std::string_view line)
{
    return std::all_of (line.begin(), line.end(), isWhiteSpace);
}

// Lines ending at LF, CR or CR LF, of any length.
class LineCursor
{
public:
    explicit LineCursor (std::string_view t) : text (t) {}

    bool next (std::string_view& line)
    {
        if (position >= text.size())
            return false;

        const size_t end = text.find_first_of ("\r\n", position);
        if (end == std::string_view::npos)
        {
            line = text.substr (position);
            position = text.size();
            return true;
        }

        line = text.substr (position, end - position);
        position = end + 1;
        if (text[end] == '\r' && position < text.size() && text[position] == '\n')
            ++position;
        return true;
    }

private:
    std::string_view text;
    size_t position = 0;
};
} // namespace

std::vector<std::string> FixtureFile::numberNames()
{
    std::vector<std::string> names;
    names.reserve (numValues);
    for (int v = 0; v < numValues; ++v)
        names.push_back (std::to_string (v));
    return names;
}

void FixtureFile::namePercentRange (std::vector<std::string>& names, int first, int last, const std::string& label)
{
    first = std::max (first, 0);
    last = std::min (last, std::min (topValue, static_cast<int> (names.size()) - 1));
    if (first > last)
        return;

    // A range of two values divides by zero: the infinite step stops at 100 at once.
    const float step = 100.0f / static_cast<float> (last - first - 1);
    float percent = 0.0f;
    for (int v = first; v <= last; ++v)
    {
        const std::string number = std::to_string (static_cast<int> (percent));
        names[(size_t) v] = label.empty() ? number : label + " " + number;
        percent = std::min (100.0f, percent + step);
    }
}

bool FixtureFile::parse (std::string_view text, int maxChannels, std::vector<FixtureChannel>& channels,
                         std::string& reason, const FixtureLimits& limits)
{
    channels.clear();
    LineCursor lines (text);
    std::string_view line;

    // The bounds of the last line that gave them, carried over lines and blocks: a line
    // that gives no upper bound is ended, or not, by the one before it.
    int from = 0;
    int to = 0;
    bool haveUpperBound = false;
    size_t nameBytes = 0;

    while (static_cast<int> (channels.size()) < maxChannels)
    {
        bool found = false;
        while (lines.next (line))
        {
            if (! isBlank (line))
            {
                found = true;
                break;
            }
        }
        if (! found)
            break;

        FixtureChannel channel;
        channel.label = std::string (line);
        channel.valueNames = numberNames();

        while (lines.next (line))
        {
            std::string type, label;
            const int fields = scanText (line, "%[^,\n],%d,%d,%[^,\n]", type, from, to, label);
            if (fields >= 3)
            {
                haveUpperBound = true;
                const bool percent = type == "D" || type == "V";
                channel.dimmer = type == "D";
                if (type == "B")
                    channel.blackout = std::clamp (from, -1, topValue);

                // Values outside 0..255 have no name to give; a range that runs
                // backwards names nothing.
                const int first = std::max (from, 0);
                const int last = std::min (to, topValue);
                if (from <= to && first <= last)
                {
                    const size_t count = static_cast<size_t> (last - first + 1);
                    nameBytes += count * (label.size() + (percent ? 4 : 1));
                    if (nameBytes > limits.maxNameBytes)
                    {
                        channels.clear();
                        reason = "names more values than a fixture file can (line too long or too many lines)";
                        return false;
                    }

                    if (percent)
                    {
                        namePercentRange (channel.valueNames, first, last, label);
                    }
                    else
                    {
                        for (int v = first; v <= last; ++v)
                            channel.valueNames[(size_t) v] = label;
                        channel.stepped = true;
                    }
                }
            }

            if (haveUpperBound && to >= topValue)
                break;
        }

        channels.push_back (std::move (channel));
    }

    return true;
}

bool FixtureFile::read (const std::string& path, int maxChannels, std::vector<FixtureChannel>& channels,
                        std::string& reason, const FixtureLimits& limits)
{
    channels.clear();
    if (path.empty())
    {
        reason = "No fixture file";
        return false;
    }

    std::string text;
    if (readTextFile (path, text, reason, limits.maxFileBytes) != ReadProblem::none)
        return false;

    if (! parse (text, maxChannels, channels, reason, limits))
    {
        reason = "\"" + path + "\" " + reason;
        return false;
    }
    return true;
}

std::string FixtureFile::resolvePath (const std::string& stored)
{
    const std::string install = getInstallFolder();
    if (install.empty())
        return {};
    const std::string library = install + "/" + libraryFolderName;

    // A path into our own library keeps its place below it; any other (a Windows path, a
    // path from another machine, one edited by hand) is looked for in the library too,
    // so a show's file never makes the system read a file outside it.
    const bool inLibrary = stored.compare (0, library.size() + 1, library + "/") == 0;
    const std::string_view rest = std::string_view (stored).substr (inLibrary ? library.size() + 1 : 0);

    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= rest.size())
    {
        const size_t end = std::min (rest.find_first_of ("\\/", start), rest.size());
        parts.emplace_back (rest.substr (start, end - start));
        start = end + 1;
    }

    // The part below the library folder (compared as Windows does, ignoring case): the
    // stored form starts with it; in any other path it is the last one. Else the file
    // name alone.
    const auto isLibraryFolder = [] (const std::string& part) { return normalisePath (part) == "dmxlibrary"; };
    size_t first = inLibrary ? 0 : parts.size() - 1;
    if (! inLibrary && parts.size() > 1 && isLibraryFolder (parts.front()))
    {
        first = 1;
    }
    else
    {
        for (size_t i = parts.size() - 1; ! inLibrary && i-- > 0;)
        {
            if (isLibraryFolder (parts[i]))
            {
                first = i + 1;
                break;
            }
        }
    }

    std::string path = library;
    for (size_t i = first; i < parts.size(); ++i)
        if (! joinName (path, parts[i], path))
            return {};
    return path;
}

std::string FixtureFile::storedPath (const std::string& path)
{
    const std::string install = getInstallFolder();
    if (install.empty() || path.empty())
        return path;

    // Compared by their parts, so "//" or "." in either makes no difference.
    const auto library = (std::filesystem::path (install) / libraryFolderName).lexically_normal();
    const auto file = std::filesystem::path (path).lexically_normal();
    if (! library.is_absolute() || ! file.is_absolute())
        return path;

    const auto below = file.lexically_relative (library);
    if (below.empty() || *below.begin() == ".." || *below.begin() == "." || ! below.has_filename())
        return path;
    return std::string (libraryFolderName) + "/" + below.generic_string();
}

} // namespace velta
