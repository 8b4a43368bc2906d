/*
 * Checks the patch-text parser through the universe's parsePatch and through PatchText::parse. A
 * text is either accepted or refused. An accepted text stores one DmxChannelPatch record and
 * installs source-to-destination pairs in the output handler. A refused text writes a fixed
 * message and leaves both lists empty. A table drives the cases and is cleared between runs by
 * clearPatches, a second test shows that patches add up, and a third turns records into text and
 * back.
 */
#include "dmx/SetupTestSupport.h"

#include "dmx/setup/PatchText.h"

using namespace velta;
using namespace velta::test;

namespace
{
using Pairs = std::vector<std::pair<int, int>>;

// Reduces the handler's ChannelPatch list to (source, destination) pairs so a whole expected list
// compares in one EXPECT_EQ.
Pairs pairsOf (const std::vector<DmxHandler::ChannelPatch>& patches)
{
    Pairs pairs;
    for (const auto& p : patches)
        pairs.emplace_back (p.source, p.destination);
    return pairs;
}

// Builds the pairs a range patch should install, with source s mapped to destination + (s - from).
// For example, run(3, 9, 35) gives (3,35), (4,36) … (9,41), seven pairs; from > to gives none.
Pairs run (int from, int to, int destination)
{
    Pairs pairs;
    for (int s = from; s <= to; ++s)
        pairs.emplace_back (s, destination + s - from);
    return pairs;
}
} // namespace

TEST_F (SetupTest, PatchTextsAreAcceptedOrRefusedWithTheirMessage)
{
    // Expected refusal messages, compared byte for byte with what parsePatch writes.
    const std::string invalid = "Invalid characters found! (Valid patches include '200:340' and '3/9:35')";
    const std::string colon = "Character ':' is missing! (Valid patches include '200:340' and '3/9:35')";
    const std::string rangeFormat = "Format must be START/END:DEST (e.g. 20/26:310)";
    const std::string rangeNumbers = "All numbers must be between 1 and 512.";
    const std::string singleFormat = "Format must be SRC:DEST (e.g. 20:310)";
    const std::string singleNumbers = "Both numbers must be between 1 and 512.";

    const struct
    {
        const char* text;
        const std::string* message;  // null: accepted
        // The record expected in universe->patches; {src, -1, dest} is the single-patch form, with
        // no end channel.
        DmxChannelPatch record;
        Pairs installed;
    } cases[] = {
        { "200:340", nullptr, { 200, -1, 340 }, { { 200, 340 } } },
        { " \t200:340 \r\n", nullptr, { 200, -1, 340 }, { { 200, 340 } } },
        { "3/9:35", nullptr, { 3, 9, 35 }, run (3, 9, 35) },
        { "9/3:35", nullptr, { 9, 3, 35 }, {} },
        { "1/2/3:4", nullptr, { 1, 2, 4 }, run (1, 2, 4) },
        { "12:34:56", nullptr, { 12, -1, 34 }, { { 12, 34 } } },
        { "1:512", nullptr, { 1, -1, 512 }, { { 1, 512 } } },
        { "512/512:1", nullptr, { 512, 512, 1 }, { { 512, 1 } } },
        { "007:0010", nullptr, { 7, -1, 10 }, { { 7, 10 } } },
        // Kept as written; only the destinations up to 512 reach the output.
        { "500/510:510", nullptr, { 500, 510, 510 }, run (500, 502, 510) },
        { "20 : 310", &invalid, {}, {} },
        { "20-26:310", &invalid, {}, {} },
        { "a:b", &invalid, {}, {} },
        { "+1:2", &invalid, {}, {} },
        { "", &colon, {}, {} },
        { "   ", &colon, {}, {} },
        { "200", &colon, {}, {} },
        { "3/9", &colon, {}, {} },
        { "20/26:", &rangeFormat, {}, {} },
        { "/26:310", &rangeFormat, {}, {} },
        { ":3/4", &rangeFormat, {}, {} },
        { "3/4:5/", &rangeFormat, {}, {} },
        { "1/0:5", &rangeNumbers, {}, {} },
        { "0/3:5", &rangeNumbers, {}, {} },
        { "1/513:5", &rangeNumbers, {}, {} },
        { "1/3:513", &rangeNumbers, {}, {} },
        { "1/:5", &rangeNumbers, {}, {} },
        { "1/99999999999999999999:5", &rangeNumbers, {}, {} },
        { ":310", &singleFormat, {}, {} },
        { "20:", &singleFormat, {}, {} },
        { ":", &singleFormat, {}, {} },
        { "0:5", &singleNumbers, {}, {} },
        { "513:1", &singleNumbers, {}, {} },
        { "1:600", &singleNumbers, {}, {} },
        { "1::5", &singleNumbers, {}, {} },
        { "4294967297:1", &singleNumbers, {}, {} },
    };

    for (const auto& c : cases)
    {
        // Cleared before each case so that the records and output pairs come from this text alone.
        universe->clearPatches();
        // Seeded with a marker so an accepted text can be seen to leave the message unwritten.
        std::string message = "untouched";
        const bool accepted = universe->parsePatch (c.text, message);

        // The text is printed in quotes so a failure shows leading or trailing whitespace, as in "
        // \t200:340 \r\n".
        EXPECT_EQ (accepted, c.message == nullptr) << '"' << c.text << '"';
        if (c.message == nullptr)
        {
            EXPECT_EQ (message, "untouched") << c.text;
            // ASSERT stops the case before patches[0] is read from an empty list.
            ASSERT_EQ (universe->patches.size(), 1u) << c.text;
            EXPECT_EQ (universe->patches[0], c.record) << c.text;
        }
        else
        {
            EXPECT_EQ (message, *c.message) << '"' << c.text << '"';
            EXPECT_TRUE (universe->patches.empty()) << c.text;
        }
        // Checked on both paths: a refused text must install nothing, and an accepted reversed
        // range such as "9/3:35" is stored yet installs no pairs.
        EXPECT_EQ (pairsOf (outputPatches()), c.installed) << c.text;
    }
}

TEST_F (SetupTest, AcceptedPatchesAddUpAndARefusedOneChangesNothing)
{
    std::string message;
    // Accepted texts add to what is there: one single and one two-channel range give three pairs.
    ASSERT_TRUE (universe->parsePatch ("1:2", message));
    ASSERT_TRUE (universe->parsePatch ("10/11:20", message));
    EXPECT_FALSE (universe->parsePatch ("0:1", message));

    // The refused "0:1" leaves the two records and three pairs from before untouched.
    ASSERT_EQ (universe->patches.size(), 2u);
    EXPECT_EQ (pairsOf (outputPatches()), (Pairs { { 1, 2 }, { 10, 20 }, { 11, 21 } }));
}

TEST (PatchText, RecordsTurnIntoTextsThatParseBackToThem)
{
    // Records whose end is -1 write as "SRC:DEST" and the others as "START/END:DEST", a reversed
    // range like 9/3 included.
    const DmxChannelPatch records[] = { { 5, -1, 7 }, { 5, 8, 7 }, { 9, 3, 35 }, { 512, -1, 1 } };
    const char* texts[] = { "5:7", "5/8:7", "9/3:35", "512:1" };

    for (size_t i = 0; i < std::size (records); ++i)
    {
        EXPECT_EQ (records[i].toText(), texts[i]);
        DmxChannelPatch back;
        std::string message;
        // Parsing the written text must give back an equal record, so toText and parse agree on
        // each form above.
        ASSERT_TRUE (PatchText::parse (records[i].toText(), back, message)) << texts[i];
        EXPECT_EQ (back, records[i]);
    }

    // A record with endFader 0 (an attribute missing from the file) becomes a range from
    // or to channel 0, which is refused.
    DmxChannelPatch back;
    std::string message;
    EXPECT_EQ (DmxChannelPatch (1, 0, 5).toText(), "1/0:5");
    EXPECT_FALSE (PatchText::parse ("1/0:5", back, message));
    EXPECT_EQ (message, PatchText::rangeNumbers);
}
