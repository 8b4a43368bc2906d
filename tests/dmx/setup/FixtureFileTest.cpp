/*
 * Checks FixtureFile, which turns fixture text into one FixtureChannel per block and maps fixture
 * paths to and from the installed DmxLibrary. Parse tests pass literal text through a helper that
 * fails the test when parsing is refused, then read each channel's label, dimmer, stepped and
 * blackout values and its value names. Read tests work on files under a TempHome, including a
 * named pipe made with mkfifo. Path tests set the install folder first and set it back to empty at
 * the end, because resolvePath and storedPath both build on it.
 */
#include "dmx/setup/FixtureFile.h"

#include "support/TempHome.h"
#include "platform/Folders.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>

using namespace velta;
using namespace velta::test;

namespace
{
// Parses with the default limit of 512 channels and prints the refusal reason on failure; the
// channels are still returned so later assertions run.
std::vector<FixtureChannel> parse (const std::string& text, int maxChannels = 512)
{
    std::vector<FixtureChannel> channels;
    std::string reason;
    EXPECT_TRUE (FixtureFile::parse (text, maxChannels, channels, reason)) << reason;
    return channels;
}

// Returns the names of values from through to, both included, so names (c, 0, 10) gives 11
// entries; the caller must stay within valueNames.
std::vector<std::string> names (const FixtureChannel& channel, int from, int to)
{
    return std::vector<std::string> (channel.valueNames.begin() + from, channel.valueNames.begin() + to + 1);
}
} // namespace

TEST (FixtureFile, PercentLinesNameTheirRangeUpToAHundred)
{
    // A V line names each value by its label and a percent of its range: values 0 to 10 run from
    // Speed 0 to Speed 100, with 9 and 10 both at 100.
    const auto channels = parse ("Speed\nV,0,10,Speed\n");
    ASSERT_EQ (channels.size(), 1u);
    EXPECT_EQ (names (channels[0], 0, 10),
               (std::vector<std::string> { "Speed 0", "Speed 11", "Speed 22", "Speed 33", "Speed 44", "Speed 55",
                                           "Speed 66", "Speed 77", "Speed 88", "Speed 100", "Speed 100" }));
    EXPECT_EQ (channels[0].valueNames[11], "11") << "values no line names keep their number";

    // The whole range without label: numbers only, the last two reading 100.
    const auto dimmer = parse ("Dimmer\nD,0,255,\n");
    ASSERT_EQ (dimmer.size(), 1u);
    // A D line with an empty label leaves the percent alone, with no leading space.
    EXPECT_EQ (names (dimmer[0], 0, 4), (std::vector<std::string> { "0", "0", "0", "1", "1" }));
    EXPECT_EQ (names (dimmer[0], 250, 255), (std::vector<std::string> { "98", "98", "99", "99", "99", "100" }));

    // Two values give 0 and 100, one value gives 0.
    const auto small = parse ("A\nV,7,8,x\nV,20,20,y\nV,30,255,z\n");
    ASSERT_EQ (small.size(), 1u);
    EXPECT_EQ (names (small[0], 7, 8), (std::vector<std::string> { "x 0", "x 100" }));
    EXPECT_EQ (small[0].valueNames[20], "y 0");
}

TEST (FixtureFile, EachBlockTypeSetsItsFlags)
{
    // With CRLF line ends, each name line starts a block and its value lines follow until an upper
    // bound of 255 or more ends it, so these twelve lines make five channels.
    const auto channels = parse ("Dimmer\r\n"
                                 "D,0,255,\r\n"
                                 "Shutter\r\n"
                                 "S,0,9,Closed\r\n"
                                 "S,10,255,Open\r\n"
                                 "Black\r\n"
                                 "B,0,255,Black\r\n"
                                 "Odd\r\n"
                                 "B,300,255,x\r\n"
                                 "Pan\r\n"
                                 "V,0,127,Left\r\n"
                                 "D,128,255,Right\r\n");
    ASSERT_EQ (channels.size(), 5u);

    const auto& dimmer = channels[0];
    EXPECT_EQ (dimmer.label, "Dimmer");
    // dimmer is optional: it gets a value once a value line with bounds is read, true only when
    // the last such line is of type D.
    EXPECT_EQ (dimmer.dimmer, true);
    EXPECT_FALSE (dimmer.stepped);
    EXPECT_FALSE (dimmer.blackout.has_value());

    const auto& shutter = channels[1];
    EXPECT_EQ (shutter.valueNames[0], "Closed");
    EXPECT_EQ (shutter.valueNames[9], "Closed");
    EXPECT_EQ (shutter.valueNames[10], "Open");
    EXPECT_EQ (shutter.valueNames[255], "Open");
    EXPECT_TRUE (shutter.stepped);
    EXPECT_EQ (shutter.dimmer, false);

    const auto& black = channels[2];
    // A B line records its lower bound as the blackout value, here 0, and makes the channel
    // stepped as S does.
    EXPECT_EQ (black.blackout, 0);
    EXPECT_EQ (names (black, 0, 255), std::vector<std::string> (256, "Black"));
    EXPECT_TRUE (black.stepped);
    EXPECT_EQ (black.dimmer, false);

    // From above to: nothing named, the blackout limited to 255, and the block still ends.
    const auto& odd = channels[3];
    // Lower bound 300 is clamped to 255 for the blackout; with from above to no value is named, so
    // 255 keeps its number and the channel is not stepped.
    EXPECT_EQ (odd.blackout, 255);
    EXPECT_EQ (odd.valueNames[255], "255");
    EXPECT_FALSE (odd.stepped);

    const auto& pan = channels[4];
    // Each V or D line scales over its own range: 0 to 127 runs Left 0 to Left 100, and 128 starts
    // again at Right 0.
    EXPECT_EQ (pan.valueNames[0], "Left 0");
    EXPECT_EQ (pan.valueNames[127], "Left 100");
    EXPECT_EQ (pan.valueNames[128], "Right 0");
    EXPECT_EQ (pan.valueNames[255], "Right 100");
    EXPECT_EQ (pan.dimmer, true) << "the last line decides";
    EXPECT_FALSE (pan.stepped);
}

TEST (FixtureFile, LinesAndBlocksFollowTheScanRules)
{
    // Lone CR ends a line too; blank lines are skipped where a block starts; the name
    // line is kept untrimmed; a value line without three fields names nothing and ends
    // the block only through the last upper bound read.
    const auto channels = parse ("\r\n   \n  Colour Wheel \r"
                                 "C,0,9,White\n"
                                 "garbage\n"
                                 "\n"
                                 "C,10,19,Red,ignored,too\n"
                                 "C,20,255,Blue\n"
                                 "Gobo\n"
                                 "no commas\n"
                                 "Next\n"
                                 " V ,5,6\n");
    // The blank lines before Colour Wheel are skipped; garbage and the blank line inside the block
    // name nothing but do not end it, since the last upper bound read is 9.
    ASSERT_EQ (channels.size(), 3u);

    EXPECT_EQ (channels[0].label, "  Colour Wheel ");
    EXPECT_EQ (channels[0].valueNames[9], "White");
    // Fields after the fourth are ignored.
    EXPECT_EQ (channels[0].valueNames[10], "Red");
    EXPECT_EQ (channels[0].valueNames[20], "Blue");

    // After a block that ended at 255, a line without bounds ends the next block at once:
    // "Next" starts a block of its own.
    EXPECT_EQ (channels[1].label, "Gobo");
    // numberNames is the all-number list a channel keeps when no line names its values.
    EXPECT_EQ (channels[1].valueNames, FixtureFile::numberNames());
    EXPECT_FALSE (channels[1].dimmer.has_value());

    // Type " V " is not "V": the label is empty, the channel stepped.
    EXPECT_EQ (channels[2].label, "Next");
    // The line has a type and bounds but no label, so values 5 and 6 are named by an empty string.
    EXPECT_EQ (channels[2].valueNames[5], "");
    EXPECT_EQ (channels[2].valueNames[6], "");
    EXPECT_TRUE (channels[2].stepped);
}

TEST (FixtureFile, FirstValueLineWithoutUpperBoundContinuesTheBlock)
{
    // At the start of the text no upper bound has been read, so the label-less line does not end
    // Strobe and the S line still belongs to it.
    const auto channels = parse ("Strobe\nnothing here\nS,0,255,Fast\nNext\n");
    ASSERT_EQ (channels.size(), 2u);
    EXPECT_EQ (channels[0].valueNames[100], "Fast");
    EXPECT_EQ (channels[1].label, "Next");
}

TEST (FixtureFile, ValuesOutsideTheByteRangeAreBoundedAndAnUpperBoundAbove255EndsTheBlock)
{
    // Bounds are clamped to 0 to 255 for naming, but the upper bound as read is what ends a block:
    // 300 and 99999999999 end theirs, and 400 ends Third.
    const auto channels = parse ("Wide\nV,-10,300,w\n"
                                 "Next\nD,-5,-1,none\nE,250,99999999999,end\n"
                                 "Third\nD,256,400,none\n"
                                 "Fourth\n");
    ASSERT_EQ (channels.size(), 4u);
    EXPECT_EQ (channels[0].valueNames[0], "w 0");
    EXPECT_EQ (channels[0].valueNames[255], "w 100");

    // D,-5,-1 names nothing, not even 0, and does not end the block; the E line after it names 250
    // to 255 and, being last, sets dimmer false.
    EXPECT_EQ (channels[1].valueNames[0], "0");
    EXPECT_EQ (channels[1].valueNames[249], "249");
    EXPECT_EQ (channels[1].valueNames[250], "end");
    EXPECT_EQ (channels[1].valueNames[255], "end");
    EXPECT_EQ (channels[1].dimmer, false);

    // Third names nothing, yet its D line sets dimmer; Fourth, a name line at the end of the text
    // with no value lines, still makes a channel.
    EXPECT_EQ (channels[2].valueNames, FixtureFile::numberNames());
    EXPECT_EQ (channels[2].dimmer, true);
    EXPECT_EQ (channels[3].label, "Fourth");
}

TEST (FixtureFile, BlocksStopAtTheChannelsLeftAndLongNamesStayWhole)
{
    std::string text;
    // Each block is a label and a D line with no label field, which ends at 255.
    for (int i = 0; i < 10; ++i)
        text += "Channel " + std::to_string (i) + "\nD,0,255\n";
    // The channel limit stops parsing after that many blocks without failing; 0 gives none.
    EXPECT_EQ (parse (text, 4).size(), 4u);
    EXPECT_EQ (parse (text, 0).size(), 0u);

    const std::string longLabel (20000, 'x');
    // A 20000-byte label and value name are kept whole.
    const auto channels = parse (longLabel + "\nS,0,255," + longLabel + "\n");
    ASSERT_EQ (channels.size(), 1u);
    EXPECT_EQ (channels[0].label, longLabel);
    EXPECT_EQ (channels[0].valueNames[17], longLabel);

    // Empty or whitespace-only text parses successfully to no channels.
    EXPECT_TRUE (parse ("").empty());
    EXPECT_TRUE (parse ("\n \r\n\t\n").empty());
}

TEST (FixtureFile, AFileThatWouldBuildTooManyNamesIsRefused)
{
    FixtureLimits limits;
    limits.maxNameBytes = 100000;
    const std::string label (1000, 'n');

    std::vector<FixtureChannel> channels;
    std::string reason;
    // The limit counts the bytes of the built value names: 51 values of 1000 bytes fit in 100000,
    // but 256 of them, over 256000 bytes, do not.
    EXPECT_TRUE (FixtureFile::parse ("A\nS,0,50," + label + "\n", 512, channels, reason, limits));
    EXPECT_FALSE (FixtureFile::parse ("A\nS,0,255," + label + "\n", 512, channels, reason, limits));
    // The refused parse empties the output the first call had filled, and gives a reason.
    EXPECT_TRUE (channels.empty());
    EXPECT_FALSE (reason.empty());
}

TEST (FixtureFile, ReadsOnlyRegularFilesWithinTheSizeLimit)
{
    TempHome home;
    const std::string good = home.writeFile ("good.dmx", "Dimmer\nD,0,255\n");
    std::vector<FixtureChannel> channels;
    std::string reason;
    EXPECT_TRUE (FixtureFile::read (good, 512, channels, reason)) << reason;
    EXPECT_EQ (channels.size(), 1u);

    const std::string fifo = home.path() + "/pipe.dmx";
    // A named pipe exists but is not a regular file; reading it is refused and the output cleared,
    // as on each failure below.
    ASSERT_EQ (::mkfifo (fifo.c_str(), 0600), 0);
    EXPECT_FALSE (FixtureFile::read (fifo, 512, channels, reason));
    EXPECT_TRUE (channels.empty());
    EXPECT_FALSE (FixtureFile::read (home.path(), 512, channels, reason)) << "a folder";
    EXPECT_FALSE (FixtureFile::read (home.path() + "/missing.dmx", 512, channels, reason));
    EXPECT_FALSE (FixtureFile::read ("", 512, channels, reason));

    FixtureLimits limits;
    limits.maxFileBytes = 8;
    // The good file holds 15 bytes, over the limit of 8, so the same file now fails.
    EXPECT_FALSE (FixtureFile::read (good, 512, channels, reason, limits));
}

TEST (FixtureFile, StoredPathsResolveInsideTheInstalledLibrary)
{
    TempHome home;
    // resolvePath places its result in the DmxLibrary of the install folder, so that folder must
    // be set first.
    setInstallFolder (home.path() + "/install");

    const std::string library = home.path() + "/install/DmxLibrary";
    // A Windows path keeps what follows its DmxLibrary part, matched regardless of case; with no
    // such part only the file name is kept.
    EXPECT_EQ (FixtureFile::resolvePath ("C:\\Program Files (x86)\\TORLEN\\VELTA\\DmxLibrary\\Spot.dmx"), library + "/Spot.dmx");
    EXPECT_EQ (FixtureFile::resolvePath ("C:\\Program Files (x86)\\TORLEN\\VELTA\\dmxlibrary\\Moving Heads\\Spot 2.dmx"),
               library + "/Moving Heads/Spot 2.dmx");
    EXPECT_EQ (FixtureFile::resolvePath ("D:\\Lights\\Wash.dmx"), library + "/Wash.dmx");
    // A path that would climb out of the library, or that names no file, resolves to an empty
    // string.
    EXPECT_EQ (FixtureFile::resolvePath ("C:\\x\\DmxLibrary\\..\\..\\etc\\passwd"), "") << "no way out of the library";
    EXPECT_EQ (FixtureFile::resolvePath ("C:\\x\\DmxLibrary\\"), "");
    // Paths of this system resolve the same way: into the library, never outside it.
    EXPECT_EQ (FixtureFile::resolvePath (library + "/Moving Heads/Spot.dmx"), library + "/Moving Heads/Spot.dmx");
    EXPECT_EQ (FixtureFile::resolvePath ("/home/user/fixtures/Spot.dmx"), library + "/Spot.dmx");
    EXPECT_EQ (FixtureFile::resolvePath ("/media/old/VELTA/DmxLibrary/Wash/Wash.dmx"), library + "/Wash/Wash.dmx");
    EXPECT_EQ (FixtureFile::resolvePath ("Spot.dmx"), library + "/Spot.dmx");
    EXPECT_EQ (FixtureFile::resolvePath (library + "/../../etc/passwd"), "");

    // The stored form of this system: below the library by what follows its first part.
    EXPECT_EQ (FixtureFile::resolvePath ("DmxLibrary/Moving Heads/Spot.dmx"), library + "/Moving Heads/Spot.dmx");
    // Only the first part is taken as the library, so a later DmxLibrary folder stays in the path.
    EXPECT_EQ (FixtureFile::resolvePath ("DmxLibrary/Old/DmxLibrary/Spot.dmx"), library + "/Old/DmxLibrary/Spot.dmx");
    EXPECT_EQ (FixtureFile::resolvePath ("DmxLibrary/../Spot.dmx"), "");

    setInstallFolder ({});
    // With no install folder nothing resolves.
    EXPECT_EQ (FixtureFile::resolvePath ("C:\\DmxLibrary\\Spot.dmx"), "");
}

TEST (FixtureFile, AFileInsideTheLibraryIsStoredByItsPlaceThereAndAnyOtherAsItIs)
{
    TempHome home;
    const std::string install = home.path() + "/install";
    const std::string library = install + "/DmxLibrary";
    setInstallFolder (install);

    // Each case pairs a path with the storedPath result: inside the library, it is lexically
    // normalised and written as DmxLibrary/ and the rest; the library itself, a trailing
    // separator, a sibling named DmxLibraryOld and any other path come back unchanged.
    const std::pair<std::string, std::string> cases[] = {
        { library + "/Spot.dmx", "DmxLibrary/Spot.dmx" },
        { library + "/Moving Heads/Spot 2.dmx", "DmxLibrary/Moving Heads/Spot 2.dmx" },
        { install + "//DmxLibrary/./Old/../Wash.dmx", "DmxLibrary/Wash.dmx" },
        { library + "/Old/DmxLibrary/Spot.dmx", "DmxLibrary/Old/DmxLibrary/Spot.dmx" },
        // Not inside it: as they are.
        { library, library },
        { library + "/", library + "/" },
        { library + "/../Spot.dmx", library + "/../Spot.dmx" },
        { install + "/DmxLibraryOld/Spot.dmx", install + "/DmxLibraryOld/Spot.dmx" },
        { "/home/user/fixtures/Spot.dmx", "/home/user/fixtures/Spot.dmx" },
        { "/home/alice/.local/share/TORLEN/VELTA/DmxLibrary/Spot.dmx", "/home/alice/.local/share/TORLEN/VELTA/DmxLibrary/Spot.dmx" },
        { "C:\\Program Files (x86)\\TORLEN\\VELTA\\DmxLibrary\\Spot.dmx", "C:\\Program Files (x86)\\TORLEN\\VELTA\\DmxLibrary\\Spot.dmx" },
        { "DmxLibrary/Spot.dmx", "DmxLibrary/Spot.dmx" },
        { "", "" },
    };
    for (const auto& [path, stored] : cases)
    {
        EXPECT_EQ (FixtureFile::storedPath (path), stored) << path;
        // What is stored is found where the file lies.
        if (stored != path)
        {
            // Resolving the stored form must give the file's lexically normal path, so // and
            // ./Old/.. collapse on the way back.
            EXPECT_EQ (FixtureFile::resolvePath (stored), std::filesystem::path (path).lexically_normal().string()) << path;
        }
    }

    setInstallFolder ({});
    // Without an install folder no path counts as inside the library.
    EXPECT_EQ (FixtureFile::storedPath (library + "/Spot.dmx"), library + "/Spot.dmx");
}
