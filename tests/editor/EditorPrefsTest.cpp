// The preference readers: the colour rule, each consumer's defaults, the first matching
// entry, and the shipped preferences.

#include "EditorTestSupport.h"

#include "editor/EditorPrefs.h"

#include <gtest/gtest.h>

using namespace velta;
using namespace velta::test;

// Hex digits are read in order and anything else is skipped; the value keeps the last eight digits
// read. "12FF8888FF" has ten digits, so only FF8888FF remains. Six digits leave the alpha byte at
// zero, and no digits at all give 0.
TEST (EditorPrefs, ReadColoursDigitByDigitKeepingTheLastEight)
{
    const struct
    {
        const char* text;
        uint32_t colour;
    } cases[] = {
        { "FFFFFF00", 0xFFFFFF00 },
        { "ffffff00", 0xFFFFFF00 },
        { "FF0000", 0x00FF0000 },        // six digits: transparent red
        { "#FF-88 88:FF", 0xFF8888FF },  // other characters are skipped
        { "12FF8888FF", 0xFF8888FF },    // only the last eight digits count
        { "", 0u },
        { "xyz", 0u },
    };
    for (const auto& c : cases)
        EXPECT_EQ (parsePrefsColour (c.text), c.colour) << c.text;
}

TEST (EditorPrefs, GiveEachConsumerItsOwnDefaultsWhenNothingIsReadable)
{
    // The texts are empty, not XML, an empty root, an unclosed GUIPREFS, and a GUIPREFS under a
    // root named OTHER.
    for (const char* text : { "", "not xml at all", "<PLX4PREFS/>", "<PLX4PREFS><GUIPREFS>", "<OTHER><GUIPREFS fontSize=\"9\"/></OTHER>" })
    {
        SCOPED_TRACE (text);
        // Only the OTHER text holds a readable GUIPREFS. Readers that take fontSize from GUIPREFS
        // then report its 9.
        const bool anyRoot = std::string (text).find ("OTHER") != std::string::npos;

        const auto knob = readKnobPrefs (text, "Level");
        EXPECT_EQ (knob.nameColour, 0xFFFFFFFFu);
        EXPECT_EQ (knob.valueColour, 0xFFFFFFFFu);
        // Knob defaults are a 12 font, white name and value, no offsets, w and h of -1, and colour
        // FFFFFF00.
        EXPECT_EQ (knob.fontSize, anyRoot ? 9.0f : 12.0f);   // any root tag is accepted
        EXPECT_EQ (knob.valOffsetX, 0);
        EXPECT_EQ (knob.valOffsetY, 0);
        EXPECT_EQ (knob.draw, 0);
        EXPECT_EQ (knob.w, -1);
        EXPECT_EQ (knob.h, -1);
        EXPECT_EQ (knob.colour, 0xFFFFFF00u);
        EXPECT_EQ (knob.icon, "");

        const auto enumPrefs = readEnumPrefs (text, "Level");
        EXPECT_EQ (enumPrefs.valueColour, 0xFFFFFFFFu);
        // Enum and string controls default to a font size of 0, unlike the knob's 12.
        EXPECT_EQ (enumPrefs.fontSize, anyRoot ? 9.0f : 0.0f);

        const auto stringPrefs = readStringPrefs (text, "NewBank");
        EXPECT_EQ (stringPrefs.fontSize, anyRoot ? 9.0f : 0.0f);
        EXPECT_FALSE (stringPrefs.nameOffsetX.has_value());
        EXPECT_FALSE (stringPrefs.valOffsetY.has_value());

        const auto meter = readMeterPrefs (text, "Level");
        EXPECT_EQ (meter.draw, 0);
        // Meters default to 0 by 0, where knobs default to -1 by -1.
        EXPECT_EQ (meter.w, 0);
        EXPECT_EQ (meter.h, 0);

        const auto list = readListPrefs (text, "Bank");
        EXPECT_EQ (list.width, 200);
        EXPECT_EQ (list.height, 200);
        // List preferences keep 200 by 200 and a 12 font even when GUIPREFS gives a font size.
        EXPECT_EQ (list.fontSize, 12.0f);

        EXPECT_EQ (readMultibandPrefs (text).xPos, 0);
        EXPECT_TRUE (readDesignPrefs (text).empty());
    }
}

// Only the first GUIPREFS counts, so the later fontSize 99 is never read. Entries match by exact
// name, so "level" is ignored. The first matching CONTROLPREFS overrides GUIPREFS attribute by
// attribute, except that for knobs its offsets replace both GUIPREFS offsets together:
// valOffsetY="40" also resets valOffsetX to 0.
TEST (EditorPrefs, TakeTheFirstMatchingEntryWhoseOffsetsReplaceBothGuiOffsets)
{
    const std::string text = R"(<PLX4PREFS>
  <GUIPREFS nameColour="FF00FF00" valueColour="FF0000FF" fontSize="11" valOffsetX="7" valOffsetY="155">
    <CONTROLPREFS name="Level" valOffsetY="40" nameColour="FFFF0000" draw="2" w="50" h="20" colour="FF123456" icon="VELTA\knob-075.png"/>
    <CONTROLPREFS name="Level" valOffsetY="99" fontSize="30"/>
    <CONTROLPREFS name="level" fontSize="31"/>
    <LISTPREFS name="Bank" width="298" fontSize="16"/>
    <LISTPREFS name="Bank" width="1"/>
  </GUIPREFS>
  <GUIPREFS fontSize="99"/>
  <MULTIBANDPREFS xPos="12" yPos="zz"/>
</PLX4PREFS>)";

    const auto level = readKnobPrefs (text, "Level");
    EXPECT_EQ (level.nameColour, 0xFFFF0000u);
    EXPECT_EQ (level.valueColour, 0xFF0000FFu);     // from GUIPREFS
    EXPECT_EQ (level.fontSize, 11.0f);              // kept: the entry gives none
    EXPECT_EQ (level.valOffsetX, 0);                // not GUIPREFS's 7
    EXPECT_EQ (level.valOffsetY, 40);               // the first entry, not the second
    EXPECT_EQ (level.nameOffsetX, 0);
    EXPECT_EQ (level.draw, 2);
    EXPECT_EQ (level.w, 50);
    EXPECT_EQ (level.h, 20);
    EXPECT_EQ (level.colour, 0xFF123456u);
    EXPECT_EQ (level.icon, "VELTA\\knob-075.png");

    // A name without an entry gets GUIPREFS values plus the knob defaults.
    const auto other = readKnobPrefs (text, "Band");   // no entry: GUIPREFS only
    EXPECT_EQ (other.nameColour, 0xFF00FF00u);
    EXPECT_EQ (other.valOffsetX, 7);
    EXPECT_EQ (other.valOffsetY, 155);
    EXPECT_EQ (other.draw, 0);
    EXPECT_EQ (other.colour, 0xFFFFFF00u);

    const auto enumLevel = readEnumPrefs (text, "Level");
    EXPECT_EQ (enumLevel.valueColour, 0xFF0000FFu);
    EXPECT_EQ (enumLevel.fontSize, 11.0f);
    EXPECT_EQ (enumLevel.draw, 2);

    // String controls take the entry's valOffsetY but keep GUIPREFS's valOffsetX, and leave the
    // name offset unset.
    const auto stringLevel = readStringPrefs (text, "Level");
    EXPECT_EQ (stringLevel.valOffsetX, 7);          // a string control keeps GUIPREFS's offsets
    EXPECT_EQ (stringLevel.valOffsetY, 40);
    EXPECT_FALSE (stringLevel.nameOffsetX.has_value());

    const auto meter = readMeterPrefs (text, "Level");
    EXPECT_EQ (meter.draw, 2);
    EXPECT_EQ (meter.w, 50);

    // The first LISTPREFS "Bank" wins. The height it omits keeps the default 200.
    const auto bank = readListPrefs (text, "Bank");
    EXPECT_EQ (bank.width, 298);
    EXPECT_EQ (bank.height, 200);
    EXPECT_EQ (bank.fontSize, 16.0f);

    const auto multiband = readMultibandPrefs (text);
    EXPECT_EQ (multiband.xPos, 12);
    EXPECT_EQ (multiband.yPos, 0);                  // not a number
}

// Pins the values the shipped preferences text gives to two knobs and to both lists, and checks
// that it holds no designs.
TEST (EditorPrefs, ReadTheShippedLook)
{
    const auto text = shippedPreferences();
    const auto grandMaster = readKnobPrefs (text, "Grand Master");
    EXPECT_EQ (grandMaster.valOffsetY, 40);
    EXPECT_EQ (grandMaster.fontSize, 11.0f);
    const auto xValue = readKnobPrefs (text, "X Value");
    EXPECT_EQ (xValue.valOffsetY, 155);
    EXPECT_EQ (xValue.valueColour, 0xFFFFFFFFu);
    for (const char* list : { "Bank", "Preset" })
    {
        const auto prefs = readListPrefs (text, list);
        EXPECT_EQ (prefs.width, 298);
        EXPECT_EQ (prefs.height, 362);
        EXPECT_EQ (prefs.fontSize, 16.0f);
    }
    EXPECT_TRUE (readDesignPrefs (text).empty());
}

// Designs come back in document order. Each element type fills its own defaults for missing
// attributes, such as an empty BG giving bg.png and FF8888FF. A design without BG reports no
// background.
TEST (EditorPrefs, ReadEveryDesignInOrderWithItsDefaults)
{
    const std::string text = R"(<PLX4PREFS>
  <DESIGN><BG/><BOX x="5" title="Mix"/><LABEL/><LOGO align="Left"/></DESIGN>
  <DESIGN><BOX/><BOX colour="FF000000" bright="0.5"/></DESIGN>
</PLX4PREFS>)";
    const auto designs = readDesignPrefs (text);
    ASSERT_EQ (designs.size(), 2u);

    const auto& first = designs[0];
    EXPECT_TRUE (first.hasBackground);
    EXPECT_EQ (first.background.texture, "bg.png");
    EXPECT_EQ (first.background.colour, 0xFF8888FFu);
    ASSERT_EQ (first.boxes.size(), 1u);
    EXPECT_EQ (first.boxes[0].x, 5);
    EXPECT_EQ (first.boxes[0].title, "Mix");
    ASSERT_EQ (first.labels.size(), 1u);
    EXPECT_EQ (first.labels[0].text, "label");
    EXPECT_EQ (first.labels[0].fontSz, 12);
    ASSERT_EQ (first.logos.size(), 1u);
    EXPECT_EQ (first.logos[0].align, "Left");
    EXPECT_EQ (first.logos[0].fontFace, "Arial");
    EXPECT_EQ (first.logos[0].fontStyle, "Black");
    EXPECT_EQ (first.logos[0].shadowCol, 0xFF000000u);

    const auto& second = designs[1];
    EXPECT_FALSE (second.hasBackground);
    ASSERT_EQ (second.boxes.size(), 2u);
    EXPECT_EQ (second.boxes[1].bright, 0.5f);
    EXPECT_EQ (second.boxes[1].colour, 0xFF000000u);
}
