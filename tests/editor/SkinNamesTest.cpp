// Skin file names: the embedded image they select, their frame count and the name of
// their selected variant.

#include "editor/SkinNames.h"

#include <gtest/gtest.h>

using namespace velta;

TEST (SkinNames, KeepTheLastPathPartWithoutDashesAndWithDotsMadeUnderscores)
{
    const struct
    {
        const char* fileName;
        const char* resource;
    } cases[] = {
        { "VELTA\\slider-091.png", "slider091_png" },
        { "VELTA\\bg.jpg", "bg_jpg" },
        { "knob-075.png", "knob075_png" },
        { "slider-s-091.png", "sliders091_png" },
        { "knob-disabled.png", "knobdisabled_png" },
        { "blankDlg.png", "blankDlg_png" },
        { "Backgrounds/bg-standard.png", "bgstandard_png" },
        { "a/b\\c/slider-091.png", "slider091_png" },     // the last separator of either kind
        { "okButton002_png", "okButton002_png" },         // a resource name stands as it is
        { "", "" },
        { "VELTA\\", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (skinResourceName (c.fileName), c.resource) << c.fileName;
}

TEST (SkinNames, ReadTheFrameCountSevenCharactersBeforeTheEnd)
{
    const struct
    {
        const char* fileName;
        int frames;
    } cases[] = {
        { "VELTA\\slider-091.png", 91 },
        { "slider-091.png", 91 },
        { "VELTA\\button-up-002.png", 2 },
        { "VELTA\\xy-001.png", 1 },
        { "VELTA\\remote.png", 1 },       // "ote.png": no number
        { "VELTA\\bg.jpg", 1 },
        { "okButton002_png", 2 },         // "002_png"
        { "bg.jpg", 1 },                  // shorter than 7 characters
        { "knob-000.png", 1 },            // 0 or less counts as 1
        { "knob--05.png", 1 },
        { "knob- 12.png", 12 },           // leading blanks are skipped, as sscanf does
        { "x9999999", 9999999 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (skinFrameCount (c.fileName), c.frames) << c.fileName;
}

TEST (SkinNames, InsertTheSelectedMarkBeforeTheLastEightCharacters)
{
    EXPECT_EQ (selectedStripName ("slider-091.png"), "slider-s-091.png");
    EXPECT_EQ (selectedStripName ("VELTA\\slider-091.png"), "VELTA\\slider-s-091.png");
    EXPECT_EQ (selectedStripName ("-091.png"), "-s-091.png");
    EXPECT_EQ (selectedStripName ("091.png"), "");     // too short: no variant
    EXPECT_EQ (selectedStripName (""), "");
}
