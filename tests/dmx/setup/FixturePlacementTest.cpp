/*
 * Drives DmxUniverse fixture placement through the SetupTest fixture, which supplies a universe,
 * an install folder with its DmxLibrary, fixture files written there and helpers to inspect
 * channels, dimmer flags and blackout values. Each test places fixtures with loadFixture, then
 * checks the channel texts, the fixtures records, the last placement and the config file written
 * after each change. Placing, removing, renaming and repeating are shown to keep records free of
 * overlaps and to return freed channels to their defaults. The last tests move a show to another
 * installation and read each stored path form back from the installed library.
 */
#include "dmx/SetupTestSupport.h"

#include "dmx/setup/DmxConfigFile.h"

using namespace velta;
using namespace velta::test;

namespace
{
// A fixture of n channels "F0".."F<n-1>", each dimmed over its whole range.
std::string dimmers (int n)
{
    std::string text;
    for (int i = 0; i < n; ++i)
        text += "F" + std::to_string (i) + "\nD,0,255,Level\n";
    return text;
}

// Reduces records to their from and to channels in the order universe->fixtures keeps them, so
// comparisons check order as well.
std::vector<std::pair<int, int>> ranges (const std::vector<DmxFixtureMapping>& fixtures)
{
    std::vector<std::pair<int, int>> result;
    for (const auto& f : fixtures)
        result.emplace_back (f.from, f.to);
    return result;
}
} // namespace

TEST_F (SetupTest, PlacingAOneBlockDimmerNamesTheChannelAndRecordsIt)
{
    // The label-less D line gives number-only names and makes channel 1 a dimmer.
    const std::string path = fixtureFile ("Dimmer.dmx", "Dimmer\nD,0,255,\n");
    ASSERT_TRUE (universe->loadFixture ("Dim", path, 1, true));

    DmxChannelParam& c = ch (1);
    EXPECT_EQ (c.getLabel(), "Dimmer");
    EXPECT_EQ (c.getCaption(), "Dim");
    // The channel keeps the path relative to the library, not the full path it was placed by.
    EXPECT_EQ (c.getFixtureFile(), "DmxLibrary/Dimmer.dmx");
    EXPECT_EQ (c.getItemText (0), "0");
    EXPECT_EQ (c.getItemText (3), "1");
    EXPECT_EQ (c.getItemText (254), "99");
    EXPECT_EQ (c.getItemText (255), "100");
    EXPECT_FALSE (c.isStepped());

    // The first fixture takes the grand master off every other slot.
    EXPECT_EQ (dimmerFlag (1), 1);
    // Slots 0 and 512 are checked as well, so the flag table spans 0 through 512.
    for (int slot : { 0, 2, 3, 100, 512 })
        EXPECT_EQ (dimmerFlag (slot), 0) << slot;

    ASSERT_EQ (universe->fixtures.size(), 1u);
    // A record holds its first and last channel, both included, the stored path and the display
    // name.
    EXPECT_EQ (universe->fixtures[0], DmxFixtureMapping (1, 1, "DmxLibrary/Dimmer.dmx", "Dim"));
    DmxFixtureMapping last;
    ASSERT_TRUE (DmxUniverse::getLastPlacedFixture (last));
    EXPECT_EQ (last, universe->fixtures[0]);

    DmxConfig written;
    std::string reason;
    // The config written on placement is parsed back and must list the same records.
    ASSERT_TRUE (DmxConfigFile::parse (readFile (configPath()), written, reason)) << reason;
    EXPECT_EQ (written.fixtures, universe->fixtures);
}

TEST_F (SetupTest, EachBlockTypeReachesItsChannelAndTheOutputTables)
{
    const std::string path = fixtureFile ("Spot.dmx",
                                          "Shutter\nS,0,9,Closed\nS,10,255,Open\n"
                                          "Black\nB,0,255,Black\n"
                                          "Odd\nB,300,255,x\n"
                                          "Pan\nV,0,127,Left\nD,128,255,Right\n");
    // Four blocks from channel 10 cover 10 to 13; only the first channel gets the caption.
    ASSERT_TRUE (universe->loadFixture ("Spot", path, 10, true));

    EXPECT_EQ (ch (10).getCaption(), "Spot");
    EXPECT_EQ (ch (11).getCaption(), "");
    EXPECT_EQ (ch (10).getItemText (9), "Closed");
    EXPECT_EQ (ch (10).getItemText (10), "Open");
    EXPECT_TRUE (ch (10).isStepped());
    // Shutter has no D line, so its flag stays 0 like every slot outside the fixture's dimmers.
    EXPECT_EQ (dimmerFlag (10), 0);

    // B blocks reach the blackout table with their clamped lower bound: 0 for Black, 255 for Odd.
    EXPECT_EQ (blackoutValue (11), 0);
    EXPECT_EQ (ch (11).getItemText (200), "Black");
    EXPECT_TRUE (ch (11).isStepped());

    EXPECT_EQ (blackoutValue (12), 255);
    EXPECT_FALSE (ch (12).isStepped());
    EXPECT_EQ (ch (12).getItemText (255), "255");

    EXPECT_EQ (ch (13).getLabel(), "Pan");
    EXPECT_EQ (ch (13).getItemText (0), "Left 0");
    EXPECT_EQ (ch (13).getItemText (255), "Right 100");
    EXPECT_EQ (dimmerFlag (13), 1);
    EXPECT_FALSE (ch (13).isStepped());

    ASSERT_EQ (universe->fixtures.size(), 1u);
    EXPECT_EQ (ranges (universe->fixtures), (std::vector<std::pair<int, int>> { { 10, 13 } }));
}

TEST_F (SetupTest, PlacingRemovesEveryFixtureItSharesAChannelWith)
{
    const std::string two = fixtureFile ("Two.dmx", dimmers (2));
    const std::string four = fixtureFile ("Four.dmx", dimmers (4));
    const std::string ten = fixtureFile ("Ten.dmx", dimmers (10));

    // Each case clears the universe, places before in order and then the new fixture; after lists
    // the surviving ranges in record order, the new one last. In over two, New at 2 to 3 shares
    // channels with 1 to 2 and 3 to 4, so both go and free 1 and 4, while 5 to 6 stays ahead of
    // the new record.
    const struct
    {
        const char* what;
        std::vector<std::pair<std::string, int>> before;  // file and start, placed in order
        std::pair<std::string, int> placed;
        std::vector<std::pair<int, int>> after;
        std::vector<int> freed;  // channels back at their defaults
    } cases[] = {
        { "over the end of another", { { four, 1 } }, { four, 3 }, { { 3, 6 } }, { 1, 2 } },
        { "inside another", { { ten, 1 } }, { two, 5 }, { { 5, 6 } }, { 1, 2, 3, 4, 7, 8, 9, 10 } },
        { "over a smaller one", { { two, 3 } }, { ten, 1 }, { { 1, 10 } }, {} },
        { "over two", { { two, 1 }, { two, 3 }, { two, 5 } }, { two, 2 }, { { 5, 6 }, { 2, 3 } }, { 1, 4 } },
        { "beside another", { { four, 1 } }, { four, 5 }, { { 1, 4 }, { 5, 8 } }, {} },
    };

    for (const auto& c : cases)
    {
        // Removing by the first record's start empties the universe, so no record carries over
        // from the previous case.
        while (! universe->fixtures.empty())
            universe->removeFixture (universe->fixtures.front().from);

        for (const auto& [file, start] : c.before)
            ASSERT_TRUE (universe->loadFixture ("Old", file, start, true)) << c.what;
        ASSERT_TRUE (universe->loadFixture ("New", c.placed.first, c.placed.second, true)) << c.what;

        EXPECT_EQ (ranges (universe->fixtures), c.after) << c.what;
        for (int n : c.freed)
            EXPECT_TRUE (isDefault (n, 0)) << c.what << ": channel " << n;

        // The new fixture's channels carry its names alone.
        const int start = c.placed.second;
        EXPECT_EQ (ch (start).getCaption(), "New") << c.what;
        EXPECT_EQ (ch (start).getLabel(), "F0") << c.what;
        EXPECT_EQ (ch (start + 1).getLabel(), "F1") << c.what;
        EXPECT_EQ (ch (start + 1).getCaption(), "") << c.what;
    }
}

TEST_F (SetupTest, RemovingFixturesRestoresTheirChannelsAndTheLastOneTheDimmers)
{
    // Two blocks, so A covers 1 to 2 and B covers 20 to 21.
    const std::string shutter = fixtureFile ("Shutter.dmx", "Shutter\nS,0,9,Closed\nB,10,255,Open\nDim\nD,0,255\n");
    ASSERT_TRUE (universe->loadFixture ("A", shutter, 1, true));
    ASSERT_TRUE (universe->loadFixture ("B", shutter, 20, true));
    ASSERT_TRUE (ch (1).isStepped());

    // Any channel a fixture covers removes it: 2 takes A away, and the config no longer names it.
    universe->removeFixture (2);
    EXPECT_TRUE (isDefault (1, 0)) << "stepped and the rest go with the fixture";
    EXPECT_TRUE (isDefault (2, 0)) << "not dimmed while another fixture stands";
    EXPECT_EQ (ranges (universe->fixtures), (std::vector<std::pair<int, int>> { { 20, 21 } }));
    EXPECT_EQ (readFile (configPath()).find ("disp=\"A\""), std::string::npos);

    // Channel 5 is covered by no fixture, so nothing changes.
    universe->removeFixture (5);
    EXPECT_EQ (universe->fixtures.size(), 1u) << "no fixture covers channel 5";

    // Removing the last fixture turns the grand master back on in every slot and leaves no fixture
    // element in the config.
    universe->removeFixture (21);
    EXPECT_TRUE (universe->fixtures.empty());
    for (int slot = 0; slot <= 512; ++slot)
        ASSERT_EQ (dimmerFlag (slot), 1) << slot;
    EXPECT_TRUE (isDefault (20, 1));
    EXPECT_EQ (readFile (configPath()).find ("<DmxFixture "), std::string::npos);
}

TEST_F (SetupTest, RemovingAChannelRemovesEveryFixtureThatCoversIt)
{
    // Overlapping records only arise from a file whose fixture files are missing.
    universe->fixtures = { { 5, 8, "a.dmx", "A" }, { 7, 9, "b.dmx", "B" }, { 20, 22, "c.dmx", "C" } };
    // Channel 7 lies in both 5 to 8 and 7 to 9, so both records go and 5 through 9 are reset,
    // while C is written back.
    universe->removeFixture (7);
    EXPECT_EQ (ranges (universe->fixtures), (std::vector<std::pair<int, int>> { { 20, 22 } }));
    for (int n = 5; n <= 9; ++n)
        EXPECT_TRUE (isDefault (n, 0)) << n;
    EXPECT_NE (readFile (configPath()).find ("disp=\"C\""), std::string::npos);
}

TEST_F (SetupTest, AFixtureFileThatIsMissingEmptyOrOutOfReachChangesNothing)
{
    const std::string blank = fixtureFile ("Blank.dmx", "\n  \r\n");
    const std::string good = fixtureFile ("Good.dmx", dimmers (4));

    const struct
    {
        const char* what;
        std::string path;
        int start;
    } cases[] = {
        { "missing", install + "/DmxLibrary/None.dmx", 1 },
        { "blank", blank, 1 },
        { "no path", "", 1 },
        { "a folder", install, 1 },
        { "start 0", good, 0 },
        { "start below 0", good, -3 },
        { "start 512", good, 512 },
        { "start far above", good, 100000 },
    };

    for (const auto& c : cases)
    {
        // Each case must fail and leave records, dimmer flags and config untouched; starts of 0,
        // below 0, 512 and far above are all refused.
        EXPECT_FALSE (universe->loadFixture ("X", c.path, c.start, true)) << c.what;
        EXPECT_TRUE (universe->fixtures.empty()) << c.what;
        EXPECT_EQ (dimmerFlag (2), 1) << c.what << ": the dimmers stay as they were";
        EXPECT_FALSE (std::filesystem::exists (configPath())) << c.what << ": nothing is written";
    }
    for (int n : { 1, 511, 512 })
    {
        EXPECT_EQ (ch (n).getCaption(), std::to_string (n));
        EXPECT_EQ (ch (n).getLabel(), " ") << "as built";
        EXPECT_EQ (ch (n).getItems(), *numberedDmxItems());
    }
}

TEST_F (SetupTest, AFixtureReachingPastTheLastChannelIsCutThere)
{
    const std::string path = fixtureFile ("Four.dmx", dimmers (4));
    // Four blocks from 511 would reach 514; placement keeps only 511 and 512, and the record ends
    // at 512.
    ASSERT_TRUE (universe->loadFixture ("Edge", path, 511, true));
    EXPECT_EQ (ranges (universe->fixtures), (std::vector<std::pair<int, int>> { { 511, 512 } }));
    EXPECT_EQ (ch (512).getLabel(), "F1");
}

TEST_F (SetupTest, RenamingPlacesTheFixtureAgainUnderItsNewName)
{
    const std::string path = fixtureFile ("Four.dmx", dimmers (4));
    ASSERT_TRUE (universe->loadFixture ("Front", path, 3, true));

    std::string name = "unchanged";
    // getFixtureName returns false and leaves its output untouched for a channel no fixture
    // covers.
    EXPECT_FALSE (universe->getFixtureName (2, name));
    EXPECT_EQ (name, "unchanged");
    ASSERT_TRUE (universe->getFixtureName (6, name));
    EXPECT_EQ (name, "Front");

    // Renaming by any covered channel places the fixture again under the new name with the same
    // range and stored path, and rewrites the config.
    universe->renameFixture (5, "Front left");
    ASSERT_EQ (universe->fixtures.size(), 1u);
    EXPECT_EQ (universe->fixtures[0], DmxFixtureMapping (3, 6, "DmxLibrary/Four.dmx", "Front left"));
    EXPECT_EQ (ch (3).getCaption(), "Front left");
    EXPECT_NE (readFile (configPath()).find ("disp=\"Front left\""), std::string::npos);

    // No fixture covers 100, so nothing changes.
    universe->renameFixture (100, "Nobody");
    EXPECT_EQ (universe->fixtures[0].disp, "Front left");
}

TEST_F (SetupTest, RepeatingTheLastFixturePlacesItRightAfterItself)
{
    const std::string path = fixtureFile ("Four.dmx", dimmers (4));
    ASSERT_TRUE (universe->loadFixture ("Par", path, 1, true));
    // Each repeat starts right after the last placement's end: first at 5, then at 9.
    ASSERT_TRUE (universe->repeatLastFixture());
    ASSERT_TRUE (universe->repeatLastFixture());
    EXPECT_EQ (ranges (universe->fixtures), (std::vector<std::pair<int, int>> { { 1, 4 }, { 5, 8 }, { 9, 12 } }));
    EXPECT_EQ (ch (9).getCaption(), "Par");

    // Removing keeps the record of the last placement.
    universe->removeFixture (10);
    // The last placement still ends at 12, so the next goes to 13 and not into the freed 9 to 12.
    ASSERT_TRUE (universe->repeatLastFixture());
    EXPECT_EQ (ranges (universe->fixtures), (std::vector<std::pair<int, int>> { { 1, 4 }, { 5, 8 }, { 13, 16 } }));

    // Until the start reaches the end of the universe.
    while (universe->repeatLastFixture())
        ;
    // Repeats go on until one fails; the last placement then covers 509 to 512, the final full
    // four channels.
    DmxFixtureMapping last;
    ASSERT_TRUE (DmxUniverse::getLastPlacedFixture (last));
    EXPECT_EQ (last.from, 509);
    EXPECT_EQ (last.to, 512);
}

TEST_F (SetupTest, AFixtureStoredWithAWindowsPathIsFoundInTheInstalledLibrary)
{
    fixtureFile ("Moving Heads/Spot.dmx", "Pan\nV,0,255\nTilt\nV,0,255\n");
    const std::string stored = "C:\\Program Files (x86)\\TORLEN\\VELTA\\DmxLibrary\\Moving Heads\\Spot.dmx";
    // The Windows path resolves inside the install folder's library, keeping the Moving Heads
    // folder.
    ASSERT_TRUE (universe->loadFixture ("Spot", stored, 40, true));
    EXPECT_EQ (ch (40).getLabel(), "Pan");
    EXPECT_EQ (ch (41).getLabel(), "Tilt");
    EXPECT_EQ (universe->fixtures[0].name, stored) << "the record keeps the path as it was given";
}

TEST_F (SetupTest, APlacedFixtureIsStoredByItsPlaceInTheLibrarySoTheShowLoadsUnderAnotherInstallation)
{
    // As the channel menu places it: by its full path.
    const std::string spot = fixtureFile ("Moving Heads/Spot.dmx", "Pan\nV,0,255\nTilt\nV,0,255\nShutter\nS,0,255,Open\n");
    ASSERT_TRUE (universe->loadFixture ("Spot", spot, 17, true));
    EXPECT_EQ (ch (17).getFixtureFile(), "DmxLibrary/Moving Heads/Spot.dmx");

    const std::string written = readFile (configPath());
    DmxConfig config;
    std::string reason;
    ASSERT_TRUE (DmxConfigFile::parse (written, config, reason)) << reason;
    EXPECT_EQ (config.fixtures, (std::vector<DmxFixtureMapping> { { 17, 19, "DmxLibrary/Moving Heads/Spot.dmx", "Spot" } }));
    // The written config holds no part of this home, so loading it does not depend on where the
    // library lay.
    EXPECT_EQ (written.find (home.path()), std::string::npos) << "no path of this user's";

    // The show and the library under another user's home; this installation gone.
    const std::string other = home.path() + "/other";
    // The show folder and library are copied, the old installation removed and the install folder
    // pointed at the copy; the stored DmxLibrary form must still find the file.
    std::filesystem::create_directories (other + "/show");
    std::filesystem::copy (banks, other + "/show", std::filesystem::copy_options::recursive);
    std::filesystem::create_directories (other + "/install");
    std::filesystem::copy (install + "/DmxLibrary", other + "/install/DmxLibrary", std::filesystem::copy_options::recursive);
    std::filesystem::remove_all (install);
    setInstallFolder (other + "/install");

    // Reading the show brings back caption, labels and value names from the fixture file.
    ASSERT_TRUE (universe->readConfig (other + "/show"));
    EXPECT_EQ (ch (17).getCaption(), "Spot");
    EXPECT_EQ (ch (17).getLabel(), "Pan");
    EXPECT_EQ (ch (19).getItemText (0), "Open");
    ASSERT_EQ (universe->fixtures.size(), 1u);
    EXPECT_EQ (universe->fixtures[0], DmxFixtureMapping (17, 19, "DmxLibrary/Moving Heads/Spot.dmx", "Spot"));
}

TEST_F (SetupTest, FixturePathsOfEveryStoredFormReadFromTheInstalledLibrary)
{
    fixtureFile ("Moving Heads/Spot.dmx", "Pan\nV,0,255\nTilt\nV,0,255\n");
    const char* const forms[] = {
        "DmxLibrary/Moving Heads/Spot.dmx",
        "dmxlibrary\\Moving Heads\\Spot.dmx",
        "/home/alice/.local/share/TORLEN/VELTA/DmxLibrary/Moving Heads/Spot.dmx",  // another user's, as shows were stored
        "C:\\Program Files (x86)\\TORLEN\\VELTA\\DmxLibrary\\Moving Heads\\Spot.dmx",
    };
    // Each form is written as the only DmxFixture, covering 30 and 31, in a config under the home,
    // then read back.
    for (const std::string& form : { std::string (forms[0]), std::string (forms[1]), std::string (forms[2]), std::string (forms[3]),
                                    install + "/DmxLibrary/Moving Heads/Spot.dmx" })
    {
        juce::XmlElement fixture ("DmxFixture");
        fixture.setAttribute ("name", juce::String::fromUTF8 (form.c_str()));
        fixture.setAttribute ("disp", "Spot");
        fixture.setAttribute ("from", 30);
        fixture.setAttribute ("to", 31);
        home.writeFile ("Documents/TORLEN/VELTA/Presets/DmxConfig.xml",
                        "<DmxUniverse><DmxFixtures>" + fixture.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()).toStdString()
                            + "</DmxFixtures></DmxUniverse>");
        ASSERT_TRUE (universe->readConfig (banks)) << form;
        EXPECT_EQ (ch (30).getLabel(), "Pan") << form;
        EXPECT_EQ (ch (31).getLabel(), "Tilt") << form;
        ASSERT_EQ (universe->fixtures.size(), 1u) << form;
        EXPECT_EQ (universe->fixtures[0].name, form) << "kept as the file has it";

        // Renaming places it again: a path into this library is stored by its place in it.
        universe->renameFixture (30, "Spot 2");
        ASSERT_EQ (universe->fixtures.size(), 1u) << form;
        // Only the full path into this installation's library is turned into forms[0]; the other
        // forms, Windows and another user's included, are stored as they were.
        EXPECT_EQ (universe->fixtures[0].name, form.rfind (install, 0) == 0 ? std::string (forms[0]) : form);
    }
}
