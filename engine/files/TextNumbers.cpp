/*
 * Reads and writes numbers as text the same way whatever locale the process has set. Formatting
 * goes through std::to_chars; floating-point parsing copies the candidate characters and hands
 * them to strtod_l or strtof_l with a "C" locale made once, and integers use a saturating digit
 * reader. formatText interprets a printf-like pattern and pads each piece with applyConversion;
 * scanText walks an sscanf-like pattern and fills an array of typed ScanTarget slots in order.
 * parseDouble, parseInt and scanText share the same readers, so they accept the same number forms.
 */
#include "engine/files/TextNumbers.h"

#include <charconv>
#include <clocale>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>

namespace velta
{
namespace
{
    // The "C" locale, made once: strtod_l and strtof_l read exactly what sscanf reads
    // there, whatever locale the host has set for the process.
    locale_t classicLocale()
    {
        // Made on the first call and kept for the life of the process; every later call returns
        // the same handle.
        static const locale_t locale = newlocale (LC_ALL_MASK, "C", static_cast<locale_t> (nullptr));
        return locale;
    }

    bool isSpace (char c) noexcept
    {
        // The six characters isspace accepts in the "C" locale, tested directly so the process
        // locale cannot change the answer.
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    }

    bool isDigit (char c) noexcept { return c >= '0' && c <= '9'; }

    // Characters a floating-point number can be made of (including "inf", "nan(...)" and
    // hexadecimal forms); strtod decides how many of them form the number.
    bool isNumberChar (char c) noexcept
    {
        // Any letter passes, so a number followed by a word is copied whole: for "12abc" all five
        // characters are copied and strtod then stops after "12".
        return isDigit (c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '+' || c == '-'
               || c == '(' || c == ')' || c == '_';
    }

    // single rounds the value through float by parsing with strtof_l; dual keeps the full double
    // from strtod_l.
    enum class FloatWidth { single, dual };

    // Reads a floating-point number at the start of text (no white space skipped), using at
    // most maxChars characters. Returns the characters used, 0 when there is no number.
    size_t readFloat (std::string_view text, size_t maxChars, FloatWidth width, double& result)
    {
        // The copy stops at 511 characters, leaving room for the terminator; a longer run is
        // parsed only up to that point.
        char buffer[512];
        size_t n = 0;

        while (n < text.size() && n < maxChars && n < sizeof (buffer) - 1 && isNumberChar (text[n]))
        {
            buffer[n] = text[n];
            ++n;
        }

        // strtod_l needs a terminated C string, which the string_view need not provide.
        buffer[n] = 0;

        if (n == 0)
            return 0;

        char* end = nullptr;

        if (width == FloatWidth::single)
            result = static_cast<double> (strtof_l (buffer, &end, classicLocale()));
        else
            result = strtod_l (buffer, &end, classicLocale());

        // end - buffer is how many characters strtod accepted; for copied text that is no number,
        // such as "abc", end equals buffer and 0 reports failure.
        return static_cast<size_t> (end - buffer);
    }

    // Optional sign and decimal digits at the start of text, at most maxChars characters,
    // saturating at the int range. Returns the characters used, 0 when there is no digit.
    size_t readInt (std::string_view text, size_t maxChars, int& result)
    {
        const size_t limit = std::min (text.size(), maxChars);
        size_t pos = 0;
        bool negative = false;

        if (pos < limit && (text[pos] == '+' || text[pos] == '-'))
        {
            negative = text[pos] == '-';
            ++pos;
        }

        const size_t firstDigit = pos;
        int64_t magnitude = 0;
        // The cap is INT_MAX + 1 so "-2147483648" is exact after negation; clamping magnitude at
        // every digit keeps a long digit string from overflowing int64_t.
        constexpr int64_t cap = static_cast<int64_t> (std::numeric_limits<int>::max()) + 1;

        while (pos < limit && isDigit (text[pos]))
        {
            magnitude = std::min (cap, magnitude * 10 + (text[pos] - '0'));
            ++pos;
        }

        // A lone sign such as "-" counts as no number, and result is left untouched.
        if (pos == firstDigit)
            return 0;

        // Out-of-range values clamp: "99999999999" gives 2147483647, "-99999999999" gives
        // -2147483648, and pos still covers every digit read.
        int64_t signedValue = negative ? -magnitude : magnitude;
        signedValue = std::max<int64_t> (std::numeric_limits<int>::min(), std::min<int64_t> (std::numeric_limits<int>::max(), signedValue));
        result = static_cast<int> (signedValue);
        return pos;
    }

    std::string toCharsText (double value, std::chars_format format, int precision)
    {
        // Wide enough for a fixed rendering of the largest double with 60 decimals; any to_chars
        // error yields an empty string.
        char buffer[640];
        const auto result = std::to_chars (buffer, buffer + sizeof (buffer), value, format, precision);

        if (result.ec != std::errc())
            return {};

        return std::string (buffer, result.ptr);
    }

    // One printf conversion's flags, width and precision; precision -1 means none was given.
    struct Conversion
    {
        bool leftAlign = false, zeroPad = false, plus = false, space = false;
        int width = 0;
        int precision = -1;
    };

    std::string applyConversion (std::string body, const Conversion& conversion, bool numeric)
    {
        // The sign flag is added only when no '-' is present, and '+' wins over ' ': body "5" with
        // plus becomes "+5".
        if (numeric && (conversion.plus || conversion.space) && (body.empty() || body[0] != '-'))
            body.insert (body.begin(), conversion.plus ? '+' : ' ');

        if (static_cast<int> (body.size()) >= conversion.width)
            return body;

        const size_t padding = static_cast<size_t> (conversion.width) - body.size();

        if (conversion.leftAlign)
            return body + std::string (padding, ' ');

        // Left alignment was handled above and so wins over zero padding. Zeros go after the sign,
        // and only when the body ends in a digit or point, so "inf" gets spaces: width 6 and "-42"
        // give "-00042".
        if (conversion.zeroPad && numeric && ! body.empty() && (isDigit (body.back()) || body.back() == '.'))
        {
            const size_t signLength = (body[0] == '-' || body[0] == '+' || body[0] == ' ') ? 1 : 0;
            return body.substr (0, signLength) + std::string (padding, '0') + body.substr (signLength);
        }

        return std::string (padding, ' ') + body;
    }
} // namespace

//==============================================================================
std::string formatFixed (double value, int decimals)
{
    // decimals is clamped to 0..60: formatFixed (1.25, 3) gives "1.250", and a negative count
    // gives no decimals.
    return toCharsText (value, std::chars_format::fixed, std::max (0, std::min (60, decimals)));
}

std::string formatGeneral (double value, int significant)
{
    return toCharsText (value, std::chars_format::general, std::max (0, std::min (60, significant)));
}

// 32 characters hold any int64_t with its sign, so the result is not checked.
std::string formatInt (int64_t value)
{
    char buffer[32];
    const auto result = std::to_chars (buffer, buffer + sizeof (buffer), value);
    return std::string (buffer, result.ptr);
}

// Pads like a printf width: formatInt (7, 3, true) gives "007", formatInt (-7, 4, true) gives
// "-007".
std::string formatInt (int64_t value, int width, bool zeroPad)
{
    Conversion conversion;
    conversion.width = width;
    conversion.zeroPad = zeroPad;
    return applyConversion (formatInt (value), conversion, true);
}

// Each '%' is parsed as flags, width, precision, length letters and a conversion; arguments are
// taken with va_arg in pattern order, so the pattern must match the types passed.
std::string formatText (const char* pattern, ...)
{
    std::string out;

    if (pattern == nullptr)
        return out;

    va_list args;
    va_start (args, pattern);

    for (const char* p = pattern; *p != 0; ++p)
    {
        if (*p != '%')
        {
            out += *p;
            continue;
        }

        // start keeps the '%' so an unknown or cut-off conversion can be copied out literally.
        const char* start = p++;
        Conversion conversion;

        // '#' is accepted and ignored, so "%#x" prints no "0x" prefix.
        for (;; ++p)
        {
            if (*p == '-') conversion.leftAlign = true;
            else if (*p == '0') conversion.zeroPad = true;
            else if (*p == '+') conversion.plus = true;
            else if (*p == ' ') conversion.space = true;
            else if (*p == '#') {}
            else break;
        }

        // A '*' width comes from the next int argument, before the value itself; a negative one
        // gives no padding, because applyConversion returns a body at least as long as the width
        // unchanged.
        if (*p == '*')
        {
            conversion.width = va_arg (args, int);
            ++p;
        }
        else
        {
            // Each digit step caps the width at 1000, so "%99999d" pads to 1000 characters.
            while (isDigit (*p))
                conversion.width = std::min (1000, conversion.width * 10 + (*p++ - '0'));
        }

        // A '.' with no digits means precision 0, so "%.s" prints nothing.
        if (*p == '.')
        {
            ++p;
            conversion.precision = 0;

            if (*p == '*')
            {
                conversion.precision = va_arg (args, int);
                ++p;
            }
            else
            {
                while (isDigit (*p))
                    conversion.precision = std::min (1000, conversion.precision * 10 + (*p++ - '0'));
            }
        }

        // Each 'l' raises longCount and 'z' sets it to 2 (a long long read); 'h' and 'L' are
        // skipped without effect.
        int longCount = 0;

        while (*p == 'l' || *p == 'h' || *p == 'z' || *p == 'L')
        {
            if (*p == 'l') ++longCount;
            if (*p == 'z') longCount = 2;
            ++p;
        }

        switch (*p)
        {
            case '%':
                out += '%';
                break;

            case 'd':
            case 'i':
            {
                // The argument type follows longCount (int, long, then long long) and is widened
                // to int64_t.
                const int64_t v = longCount >= 2 ? static_cast<int64_t> (va_arg (args, long long))
                                  : longCount == 1 ? static_cast<int64_t> (va_arg (args, long))
                                                   : static_cast<int64_t> (va_arg (args, int));
                out += applyConversion (formatInt (v), conversion, true);
                break;
            }

            case 'u':
            case 'x':
            case 'X':
            {
                const uint64_t v = longCount >= 2 ? static_cast<uint64_t> (va_arg (args, unsigned long long))
                                   : longCount == 1 ? static_cast<uint64_t> (va_arg (args, unsigned long))
                                                    : static_cast<uint64_t> (va_arg (args, unsigned int));
                char buffer[32];
                // 'u' is base 10, 'x' base 16 in lowercase; 'X' uppercases a to f afterwards: 255
                // with "%X" gives "FF", with "%04x" "00ff".
                const auto result = std::to_chars (buffer, buffer + sizeof (buffer), v, *p == 'u' ? 10 : 16);
                std::string body (buffer, result.ptr);

                if (*p == 'X')
                    for (auto& c : body)
                        c = static_cast<char> (c >= 'a' && c <= 'f' ? c - 'a' + 'A' : c);

                out += applyConversion (body, conversion, true);
                break;
            }

            case 'f':
            case 'F':
            case 'e':
            case 'E':
            case 'g':
            case 'G':
            {
                const double v = va_arg (args, double);
                // Precision defaults to 6 and is capped at 60; general form with precision 0 is
                // given 1, so "%.0g" of 123.0 gives "1e+02".
                const int precision = conversion.precision < 0 ? 6 : std::min (60, conversion.precision);
                const char c = *p;
                const auto format = (c == 'f' || c == 'F') ? std::chars_format::fixed
                                    : (c == 'e' || c == 'E') ? std::chars_format::scientific
                                                             : std::chars_format::general;
                std::string body = toCharsText (v, format, (format == std::chars_format::general && precision == 0) ? 1 : precision);

                // The uppercase conversions change every letter: "inf" becomes "INF" and "1e+02"
                // becomes "1E+02".
                if (c == 'F' || c == 'E' || c == 'G')
                    for (auto& ch : body)
                        ch = static_cast<char> (ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch);

                out += applyConversion (body, conversion, true);
                break;
            }

            case 's':
            {
                const char* s = va_arg (args, const char*);
                // A null pointer prints "(null)"; the precision cuts before padding, so "%.3s" of
                // "abcdef" gives "abc".
                std::string body = s != nullptr ? s : "(null)";

                if (conversion.precision >= 0 && static_cast<int> (body.size()) > conversion.precision)
                    body.resize (static_cast<size_t> (conversion.precision));

                out += applyConversion (body, conversion, false);
                break;
            }

            case 'c':
                // The character arrives as an int because of argument promotion.
                out += applyConversion (std::string (1, static_cast<char> (va_arg (args, int))), conversion, false);
                break;

            // A pattern ending inside a conversion, as in "abc%5", copies "%5" literally; p steps
            // back so the loop's ++p lands on the terminator and ends.
            case 0:
                out.append (start, p);
                --p;
                break;

            // An unknown conversion such as "%q" is copied with its letter and takes no argument.
            default:
                out.append (start, p + 1);
                break;
        }
    }

    va_end (args);
    return out;
}

//==============================================================================
double parseDouble (std::string_view text, bool* ok)
{
    // Trailing text is ignored: " 3.5kg" gives 3.5 with ok true; no number gives 0.0 with ok
    // false. ok may be null.
    size_t pos = 0;

    while (pos < text.size() && isSpace (text[pos]))
        ++pos;

    double result = 0.0;
    const size_t used = readFloat (text.substr (pos), std::numeric_limits<size_t>::max(), FloatWidth::dual, result);

    if (ok != nullptr)
        *ok = used > 0;

    return used > 0 ? result : 0.0;
}

// Stops at the first non-digit and saturates: "12.7" gives 12 and "3000000000" gives 2147483647,
// both with ok true.
int parseInt (std::string_view text, bool* ok)
{
    size_t pos = 0;

    while (pos < text.size() && isSpace (text[pos]))
        ++pos;

    int result = 0;
    const size_t used = readInt (text.substr (pos), std::numeric_limits<size_t>::max(), result);

    if (ok != nullptr)
        *ok = used > 0;

    return used > 0 ? result : 0;
}

//==============================================================================
int scanText (std::string_view text, std::string_view pattern, ScanTarget* targets, int numTargets)
{
    // in indexes text, stored counts filled targets and nextTarget is the next slot; the result
    // follows sscanf: the count stored, or -1 when input ends before any conversion succeeded.
    size_t in = 0;
    int stored = 0;
    int nextTarget = 0;
    bool converted = false; // a conversion (stored or skipped) has succeeded

    // scanText ("", "%d") returns -1, but scanText ("5", "%d %d") returns 1 because one conversion
    // had already succeeded.
    const auto inputFailure = [&] { return converted ? stored : -1; };

    for (size_t p = 0; p < pattern.size(); ++p)
    {
        const char pc = pattern[p];

        // White space in the pattern matches any amount of input white space, including none.
        if (isSpace (pc))
        {
            while (in < text.size() && isSpace (text[in]))
                ++in;
            continue;
        }

        // A literal character, or a '%' at the very end of the pattern, must equal the next input
        // character; a mismatch ends the scan with the count so far.
        if (pc != '%' || p + 1 >= pattern.size())
        {
            if (in >= text.size())
                return inputFailure();

            if (text[in] != pc)
                return stored;

            ++in;
            continue;
        }

        ++p;

        // "%%" skips input white space and then needs a literal '%'.
        if (pattern[p] == '%')
        {
            while (in < text.size() && isSpace (text[in]))
                ++in;

            if (in >= text.size())
                return inputFailure();

            if (text[in] != '%')
                return stored;

            ++in;
            continue;
        }

        bool skip = false;

        // With '*' the conversion still consumes input but fills no target and is not counted.
        if (pattern[p] == '*')
        {
            skip = true;
            ++p;
        }

        size_t width = 0;

        // Width digits are capped at 2^20; 0 means no limit.
        while (p < pattern.size() && isDigit (pattern[p]))
            width = std::min<size_t> (1u << 20, width * 10 + static_cast<size_t> (pattern[p++] - '0'));

        bool longModifier = false;

        // 'l' and 'L' only matter for skipped floating conversions; a stored one takes its width
        // from the target's type.
        while (p < pattern.size() && (pattern[p] == 'l' || pattern[p] == 'h' || pattern[p] == 'L'))
        {
            longModifier = longModifier || pattern[p] == 'l' || pattern[p] == 'L';
            ++p;
        }

        if (p >= pattern.size())
            return stored;

        const char conversion = pattern[p];
        const size_t maxChars = width > 0 ? width : std::numeric_limits<size_t>::max();
        ScanTarget* target = nullptr;

        // Running out of targets stops the scan before this conversion, even with input left.
        if (! skip)
        {
            if (nextTarget >= numTargets)
                return stored;

            target = &targets[nextTarget];
        }

        // As in sscanf, every conversion except %c and %[ skips leading input white space.
        if (conversion != 'c' && conversion != '[')
        {
            while (in < text.size() && isSpace (text[in]))
                ++in;
        }

        if (in >= text.size())
            return inputFailure();

        const std::string_view rest = text.substr (in);

        switch (conversion)
        {
            case 'f':
            case 'e':
            case 'g':
            case 'E':
            case 'G':
            case 'a':
            {
                // A float target parses with strtof_l and a double target with strtod_l; a skipped
                // conversion chooses by longModifier.
                const bool single = target != nullptr ? target->type == ScanTarget::Type::floatValue : ! longModifier;

                if (target != nullptr && target->type != ScanTarget::Type::floatValue && target->type != ScanTarget::Type::doubleValue)
                    return stored;

                double v = 0.0;
                // "%f" into a float over "3.25x" uses 4 characters and stores 3.25, leaving "x"
                // for the rest of the pattern.
                const size_t used = readFloat (rest, maxChars, single ? FloatWidth::single : FloatWidth::dual, v);

                if (used == 0)
                    return stored;

                in += used;

                if (target != nullptr)
                {
                    if (single)
                        *static_cast<float*> (target->pointer) = static_cast<float> (v);
                    else
                        *static_cast<double*> (target->pointer) = v;
                }
                break;
            }

            case 'd':
            case 'i':
            // 'u' reads through the same signed reader into an int target, so "-1" stores -1.
            case 'u':
            {
                if (target != nullptr && target->type != ScanTarget::Type::intValue)
                    return stored;

                int v = 0;
                const size_t used = readInt (rest, maxChars, v);

                if (used == 0)
                    return stored;

                in += used;

                if (target != nullptr)
                    *static_cast<int*> (target->pointer) = v;
                break;
            }

            case 'c':
            {
                // %c takes width characters (1 by default), fewer when input is shorter: "%3c"
                // over "ab" takes 2. A char target receives only the first of them.
                const size_t count = std::min (width > 0 ? width : size_t (1), rest.size());

                if (target != nullptr)
                {
                    if (target->type == ScanTarget::Type::charValue)
                        *static_cast<char*> (target->pointer) = rest[0];
                    else if (target->type == ScanTarget::Type::text)
                        static_cast<std::string*> (target->pointer)->assign (rest.substr (0, count));
                    else
                        return stored;
                }

                in += count;
                break;
            }

            case 's':
            {
                if (target != nullptr && target->type != ScanTarget::Type::text)
                    return stored;

                size_t n = 0;

                // After the white-space skip the first character is never white space, so %s
                // always takes at least one character.
                while (n < rest.size() && n < maxChars && ! isSpace (rest[n]))
                    ++n;

                if (target != nullptr)
                    static_cast<std::string*> (target->pointer)->assign (rest.substr (0, n));

                in += n;
                break;
            }

            case '[':
            {
                if (target != nullptr && target->type != ScanTarget::Type::text)
                    return stored;

                // The set: "^" negates; a "]" right after "[" or "[^" is a member.
                size_t q = p + 1;
                bool negate = false;

                if (q < pattern.size() && pattern[q] == '^')
                {
                    negate = true;
                    ++q;
                }

                // The set starts after any '^', so "%[^,]" over "ab,c" stores "ab" and leaves
                // ",c".
                const size_t setStart = q;

                if (q < pattern.size() && pattern[q] == ']')
                    ++q;

                while (q < pattern.size() && pattern[q] != ']')
                    ++q;

                // A set with no closing ']' ends the scan.
                if (q >= pattern.size())
                    return stored;

                const std::string_view set = pattern.substr (setStart, q - setStart);
                p = q;

                const auto inSet = [&set] (char c)
                {
                    for (size_t k = 0; k < set.size(); ++k)
                    {
                        // A dash between two characters makes an inclusive range by unsigned
                        // value; a dash first or last is a plain member, so "a-c-" holds a, b, c
                        // and '-'.
                        if (k + 2 < set.size() && set[k + 1] == '-')
                        {
                            if (static_cast<unsigned char> (c) >= static_cast<unsigned char> (set[k])
                                && static_cast<unsigned char> (c) <= static_cast<unsigned char> (set[k + 2]))
                                return true;

                            k += 2; // the dash and the range's end are not members themselves
                            continue;
                        }

                        if (set[k] == c)
                            return true;
                    }
                    return false;
                };

                size_t n = 0;

                while (n < rest.size() && n < maxChars && inSet (rest[n]) != negate)
                    ++n;

                // Unlike %s, a set matching no character fails the conversion.
                if (n == 0)
                    return stored;

                if (target != nullptr)
                    static_cast<std::string*> (target->pointer)->assign (rest.substr (0, n));

                in += n;
                break;
            }

            default:
                return stored;
        }

        // Set for skipped conversions too, so input running out later returns the count rather
        // than -1.
        converted = true;

        if (target != nullptr)
        {
            ++stored;
            ++nextTarget;
        }
    }

    return stored;
}

} // namespace velta
