/*
 * Derives from a skin file name the embedded resource's name, the frame count of its strip and the
 * name of its selected variant, by string operations on the name alone.
 */
#include "editor/SkinNames.h"

#include "engine/files/TextNumbers.h"

#include <algorithm>

namespace velta
{

std::string skinResourceName (const std::string& fileName)
{
    std::string name = fileName;
    // Backslash first, then slash: "a\b/c" becomes "b/c", then "c".
    for (char separator : { '\\', '/' })
    {
        const auto last = name.find_last_of (separator);
        if (last != std::string::npos)
            name = name.substr (last + 1);
    }

    name.erase (std::remove (name.begin(), name.end(), '-'), name.end());
    std::replace (name.begin(), name.end(), '.', '_');
    return name;
}

int skinFrameCount (const std::string& fileName)
{
    // "-091.png": the count's three digits and the extension are the last 7 characters.
    constexpr size_t countAndExtension = 7;
    if (fileName.size() < countAndExtension)
        return 1;

    bool ok = false;
    // "slider-091.png" parses its last 7 characters, "091.png"; a failed parse or a count of 0
    // gives one frame.
    const int count = parseInt (std::string_view (fileName).substr (fileName.size() - countAndExtension), &ok);
    return ok && count > 0 ? count : 1;
}

std::string selectedStripName (const std::string& fileName)
{
    // "-091.png": the dash, the count and the extension.
    constexpr size_t countTail = 8;
    if (fileName.size() < countTail)
        return {};
    // "slider-091.png" has 14 characters, so at is 6: "slider" + "-s" + "-091.png".
    const auto at = fileName.size() - countTail;
    return fileName.substr (0, at) + "-s" + fileName.substr (at);
}

} // namespace velta
