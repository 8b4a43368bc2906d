#pragma once

// Numbers in text, independent of the process locale: a host may run with a
// comma-decimal locale, and a parameter text, a preset or a description must read and
// write the same there. Formatting matches printf in the "C" locale; scanning matches
// sscanf for the fixed patterns the file formats use. Any thread; no allocation
// beyond the returned strings.

#include <cstdint>
#include <string>
#include <string_view>

namespace velta
{

// printf ("%.<decimals>f", value). decimals is limited to 0..60.
std::string formatFixed (double value, int decimals);

// printf ("%.<significant>g", value); 6 significant digits as "%g" does.
std::string formatGeneral (double value, int significant = 6);

// printf ("%d", value).
std::string formatInt (int64_t value);

// printf ("%0<width>d", value) when zeroPad, else ("%<width>d", value).
std::string formatInt (int64_t value, int width, bool zeroPad);

// A small printf for the patterns the system writes: literal text, "%%", "%d" / "%i"
// (int), "%u" (unsigned), "%s" (const char*), "%c" (int), and "%f", "%e", "%g" with an
// optional precision (".N") and an optional width / zero / minus flags. Arguments are
// passed as in printf. Unknown conversions are copied as they stand.
std::string formatText (const char* pattern, ...)
#if defined(__GNUC__)
    __attribute__ ((format (printf, 1, 2)))
#endif
    ;

// atof-style: leading white space, the longest number at the start ("1.5e3", "-2",
// ".5", "inf", "nan"); 0 when there is none. ok, when given, says whether one was read.
double parseDouble (std::string_view text, bool* ok = nullptr);

// atoi-style: leading white space, optional sign, digits, stopping at the first other
// character; saturates at the int range; 0 when there is no digit.
int parseInt (std::string_view text, bool* ok = nullptr);

// One output of scanText: a pointer to the variable a conversion fills.
class ScanTarget
{
public:
    enum class Type { floatValue, doubleValue, intValue, charValue, text };

    ScanTarget (float& v) noexcept : type (Type::floatValue), pointer (&v) {}
    ScanTarget (double& v) noexcept : type (Type::doubleValue), pointer (&v) {}
    ScanTarget (int& v) noexcept : type (Type::intValue), pointer (&v) {}
    ScanTarget (char& v) noexcept : type (Type::charValue), pointer (&v) {}
    ScanTarget (std::string& v) noexcept : type (Type::text), pointer (&v) {}

    Type type;
    void* pointer;
};

// sscanf over a pattern of literal characters, white space (matching any run of white
// space, also none) and conversions: "%f" / "%lf" / "%e" / "%g" (float or double),
// "%d" / "%i" (int, decimal), "%c" (char), "%s" (text up to white space) and
// "%[...]" / "%[^...]" (text of a character set, at least one character), each with an
// optional width and "*" to skip a field. A conversion must match the target's type;
// a mismatch stops the scan. Returns the number of fields stored, or -1 when the text
// ended before the first conversion, as sscanf does.
int scanText (std::string_view text, std::string_view pattern, ScanTarget* targets, int numTargets);

template <typename... Targets>
int scanText (std::string_view text, std::string_view pattern, Targets&... targets)
{
    if constexpr (sizeof... (Targets) == 0)
    {
        return scanText (text, pattern, nullptr, 0);
    }
    else
    {
        ScanTarget list[] = { ScanTarget (targets)... };
        return scanText (text, pattern, list, static_cast<int> (sizeof... (Targets)));
    }
}

} // namespace velta
