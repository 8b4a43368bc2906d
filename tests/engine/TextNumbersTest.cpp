/*
 * Checks the text helpers. formatFixed, formatGeneral, formatInt and formatText are compared with
 * printf results, and scanText, parseDouble and parseInt with sscanf-style scanning. The checks
 * sit in two shared functions so they run once in the C locale and again under the comma-decimal
 * locale held by ScopedCommaLocale, where both must give the same text and numbers.
 */
#include "CommaLocale.h"

#include "engine/files/TextNumbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace velta;

namespace
{
void expectFormatsLikePrintf()
{
    struct Case { double value; int decimals; const char* text; };
    const Case fixed[] = {
        { 1.5, 2, "1.50" }, { -6.0, 2, "-6.00" }, { 0.125, 2, "0.12" }, { 0.375, 2, "0.38" },
        { 2.5, 0, "2" }, { 3.5, 0, "4" }, { -0.4, 0, "-0" }, { 1234567.891, 1, "1234567.9" },
        { 1e20, 0, "100000000000000000000" }, { 0.0, 3, "0.000" },
    };

    for (const auto& c : fixed)
        EXPECT_EQ (formatFixed (c.value, c.decimals), c.text) << c.value;

    struct GCase { double value; const char* text; };
    const GCase general[] = {
        { 0.1, "0.1" }, { 1.0, "1" }, { 123456.0, "123456" }, { 1234567.0, "1.23457e+06" },
        { 0.0001, "0.0001" }, { 0.00001, "1e-05" }, { -2.5, "-2.5" }, { 0.3333333333, "0.333333" },
    };

    for (const auto& c : general)
        EXPECT_EQ (formatGeneral (c.value), c.text) << c.value;

    // Zero padding counts the sign in the width, so -7 at width 4 becomes -007. Without zero
    // padding the number is right-aligned with spaces.
    EXPECT_EQ (formatInt (-42), "-42");
    EXPECT_EQ (formatInt (7, 3, true), "007");
    EXPECT_EQ (formatInt (-7, 4, true), "-007");
    EXPECT_EQ (formatInt (7, 3, false), "  7");
    EXPECT_EQ (formatText ("%.1f:1 %d %s%c %% %g|%5.2f|%-3d|", 4.0, 12, "ab", 'c', 0.5, 3.14159, 5), "4.0:1 12 abc % 0.5| 3.14|5  |");
    EXPECT_EQ (formatFixed (std::numeric_limits<double>::infinity(), 2), "inf");
}

// scanText returns the number of fields filled: 0 when the first field does not match, and -1 when
// the input is empty or only whitespace. Ints out of range clamp to the int limits, and parseInt
// does the same.
void expectScansLikeSscanf()
{
    float f = 0;
    double d = 0;
    int i = 0;
    char c = 0;
    std::string s;

    EXPECT_EQ (scanText ("  3.25xyz", "%f", f), 1);
    EXPECT_FLOAT_EQ (f, 3.25f);
    EXPECT_EQ (scanText ("-1.5e2", "%lf", d), 1);
    EXPECT_DOUBLE_EQ (d, -150.0);
    EXPECT_EQ (scanText ("1,5", "%f", f), 1);   // a comma ends the number in every locale
    EXPECT_FLOAT_EQ (f, 1.0f);
    EXPECT_EQ (scanText ("abc", "%f", f), 0);
    EXPECT_EQ (scanText ("", "%f", f), -1);
    EXPECT_EQ (scanText ("   ", "%d", i), -1);
    EXPECT_EQ (scanText ("+17 rest", "%d", i), 1);
    EXPECT_EQ (i, 17);
    EXPECT_EQ (scanText ("99999999999", "%d", i), 1);
    EXPECT_EQ (i, std::numeric_limits<int>::max());

    // The pipe-text patterns: a name up to "|" or a line end, then numbers.
    std::string name;
    int type = 0;
    float x = 0;
    EXPECT_EQ (scanText ("Volume Left|12|0.5\n", "%[^|\n]|%d|%f", name, type, x), 3);
    EXPECT_EQ (name, "Volume Left");
    EXPECT_EQ (type, 12);
    EXPECT_FLOAT_EQ (x, 0.5f);
    EXPECT_EQ (scanText ("|12|0.5", "%[^|\n]|%d|%f", name, type, x), 0);   // an empty field does not scan
    EXPECT_EQ (scanText ("Name|x|0.5", "%[^|\n]|%d|%f", name, type, x), 1);

    EXPECT_EQ (scanText ("V|13", "%c|%d", c, i), 2);
    EXPECT_EQ (c, 'V');
    EXPECT_EQ (i, 13);
    EXPECT_EQ (scanText ("word  next", "%s %s", s, name), 2);
    EXPECT_EQ (s, "word");
    EXPECT_EQ (name, "next");
    // %*d reads and discards a field without counting it, so "12 34" yields one field, 34.
    EXPECT_EQ (scanText ("12 34", "%*d %d", i), 1);
    EXPECT_EQ (i, 34);
    // A width of 3 on a scanset stops after three characters even though more letters follow.
    EXPECT_EQ (scanText ("abcdef", "%3[a-z]", s), 1);
    EXPECT_EQ (s, "abc");
    EXPECT_EQ (scanText ("ab-z", "%[a-c]", s), 1);   // a range's dash is no member
    EXPECT_EQ (s, "ab");
    EXPECT_EQ (scanText ("a-b", "%[-a]", s), 1);     // a leading dash is one
    EXPECT_EQ (s, "a-");
    EXPECT_EQ (scanText ("x", "%d", c), 0);   // a conversion that does not fit its target stops

    // parseDouble and parseInt read a leading number and ignore what follows it. When no number is
    // there they return 0 and set ok to false.
    bool ok = false;
    EXPECT_DOUBLE_EQ (parseDouble (" 2.5e1kg", &ok), 25.0);
    EXPECT_TRUE (ok);
    EXPECT_DOUBLE_EQ (parseDouble ("kg", &ok), 0.0);
    EXPECT_FALSE (ok);
    EXPECT_EQ (parseInt ("-51abc"), -51);
    EXPECT_EQ (parseInt ("-99999999999"), std::numeric_limits<int>::min());
    EXPECT_EQ (parseInt ("x1", &ok), 0);
    EXPECT_FALSE (ok);
}
} // namespace

TEST (TextNumbers, FormatsLikePrintfInTheCLocale)
{
    expectFormatsLikePrintf();
}

TEST (TextNumbers, ScansLikeSscanfInTheCLocale)
{
    expectScansLikeSscanf();
}

// The ASSERT ends the test if the locale cannot be set, so the checks never pass only because the
// C locale was still in use.
TEST (TextNumbers, ReadsAndWritesTheSameUnderACommaDecimalLocale)
{
    test::ScopedCommaLocale locale;
    ASSERT_TRUE (locale.isActive()) << "the comma-decimal locale could not be set";

    expectFormatsLikePrintf();
    expectScansLikeSscanf();
}
