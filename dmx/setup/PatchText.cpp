/*
 * Checks a typed channel patch in a fixed order: characters, colon, separators at the ends, then
 * numbers. It builds the record from the leading digits of each part, and the first failing check
 * chooses the message.
 */
#include "dmx/setup/PatchText.h"

#include <algorithm>

namespace velta::PatchText
{

namespace
{
bool isWhiteSpace (char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view trim (std::string_view text)
{
    while (! text.empty() && isWhiteSpace (text.front()))
        text.remove_prefix (1);
    while (! text.empty() && isWhiteSpace (text.back()))
        text.remove_suffix (1);
    return text;
}

// The digits at the start of a part; 0 for none. Large numbers stop growing above any
// channel number, so they are refused as out of range, never wrapped into it.
int leadingNumber (std::string_view part)
{
    constexpr int ceiling = 1000000;
    int value = 0;
    for (const char c : part)
    {
        if (c < '0' || c > '9')
            break;
        // E.g. "99999999" stops growing at 1000000, which isChannel then refuses.
        value = std::min (value * 10 + (c - '0'), ceiling);
    }
    return value;
}

bool isChannel (int n) { return n >= 1 && n <= 512; }

std::string_view before (std::string_view text, char c) { return text.substr (0, text.find (c)); }

// Without the character the result is empty, which leadingNumber reads as 0 and isChannel refuses.
std::string_view after (std::string_view text, char c)
{
    const auto at = text.find (c);
    return at == std::string_view::npos ? std::string_view() : text.substr (at + 1);
}
} // namespace

bool parse (std::string_view text, DmxChannelPatch& record, std::string& message)
{
    text = trim (text);

    for (const char c : text)
    {
        if ((c < '0' || c > '9') && c != ':' && c != '/')
        {
            message = invalidCharacters;
            return false;
        }
    }

    // Only digits, ':' and '/' reach here, possibly none at all; an empty text fails this check,
    // so front() and back() below always have a character.
    if (text.find (':') == std::string_view::npos)
    {
        message = colonMissing;
        return false;
    }

    if (text.find ('/') != std::string_view::npos)
    {
        const auto isSeparator = [] (char c) { return c == ':' || c == '/'; };
        if (isSeparator (text.front()) || isSeparator (text.back()))
        {
            message = rangeFormat;
            return false;
        }

        // E.g. "3/9:35" gives start 3, rest "9:35", end 9 and destination 35, so the record is (3,
        // 9, 35).
        const int start = leadingNumber (before (text, '/'));
        const std::string_view rest = after (text, '/');
        const int end = leadingNumber (before (rest, ':'));
        const int destination = leadingNumber (after (rest, ':'));
        if (! isChannel (start) || ! isChannel (end) || ! isChannel (destination))
        {
            message = rangeNumbers;
            return false;
        }

        record = DmxChannelPatch (start, end, destination);
        return true;
    }

    if (text.front() == ':' || text.back() == ':')
    {
        message = singleFormat;
        return false;
    }

    // E.g. " 20:310 " trims to "20:310": source 20 and destination 310 give the record (20, -1,
    // 310).
    const int source = leadingNumber (before (text, ':'));
    const int destination = leadingNumber (after (text, ':'));
    if (! isChannel (source) || ! isChannel (destination))
    {
        message = singleNumbers;
        return false;
    }

    // The -1 end marks a single channel, which forEachOutputPatch turns into exactly one output
    // patch.
    record = DmxChannelPatch (source, -1, destination);
    return true;
}

} // namespace velta::PatchText
