/*
 * Tests the two line-based preset text formats and the text-mode byte conversion used with them.
 * writePresetText fills a block of presetTextBlockSize bytes with a value count, a name, value and
 * controller line per value, and the algorithm name, then pads it with zero bytes. readPresetText
 * parses that block back under the name "Current". writePresetText11 and readPresetText11 add a
 * four-byte leading block length and keep the preset's name. Both readers stop at the end of the
 * text or at a zero byte, refuse input larger than any writer makes, and, when given
 * PresetValueNames, keep only the named values.
 */
#include "presets/PresetText.h"

#include "engine/presets/CmPreset.h"
#include "presets/PresetValueNames.h"

#include <gtest/gtest.h>

using namespace velta;

namespace
{
// Speed has channel 3, controller 'A' and NRPN 120. Level has controller 255, which both formats
// write as the byte 0xFF for no controller. The string parameter shows that text values are
// dropped.
CmPreset twoValues()
{
    CmPreset preset ("Chorus");
    preset.setAlgoName ("VELTA");
    preset.addParam ("Speed", 0.1f, 3, 'A', 120);  // channel and NRPN are not kept
    preset.addParam ("Level", 127.0f, 1, 255, -1);
    preset.addStrParam ("Label", "not kept either");
    return preset;
}

// Parameter names in the preset's own order, so a test checks both which values were read and
// their sequence.
std::vector<std::string> namesOf (const CmPreset& preset)
{
    std::vector<std::string> names;
    for (const auto& p : preset.getParamsRef())
        names.push_back (p.getName());
    return names;
}
} // namespace

TEST (PresetTextMode, StoresLineFeedsAsCrLfAndReadsThemBack)
{
    EXPECT_EQ (toTextModeBytes ("a\nb\n\n"), "a\r\nb\r\n\r\n");
    // Every LF gains a CR, even one that already follows a CR, so "\r\n" becomes "\r\r\n".
    EXPECT_EQ (toTextModeBytes ("a\r\nb"), "a\r\r\nb");
    EXPECT_EQ (fromTextModeBytes ("a\r\nb\r\n\r\n"), "a\nb\n\n");
    EXPECT_EQ (fromTextModeBytes ("a\r\r\nb\rc\r"), "a\r\nb\rc\r");  // only CR LF pairs change
    // The length argument is needed because the literal starts with zero bytes. The round trip
    // must keep zero bytes and stray CRs intact.
    const std::string binary ("\0\0\0\0x\r\n\0", 8);
    EXPECT_EQ (fromTextModeBytes (toTextModeBytes (binary)), binary);
}

TEST (OldestPresetText, WritesTheBlockByteForByte)
{
    std::string block;
    ASSERT_TRUE (writePresetText (twoValues(), block));
    const std::string text = "2\n"        // count
                             "Speed\n"     // name
                             "0.1\n"       // value, "%g"
                             "A\n"         // the controller byte itself
                             "Level\n"
                             "127\n"
                             "\xff\n"      // 255: no controller
                             "VELTA\n";    // algorithm name; the preset's name is not kept
    ASSERT_EQ (block.size(), presetTextBlockSize);
    EXPECT_EQ (block.substr (0, text.size()), text);
    // Everything after the text must be zero bytes, which the readers treat as the end of the
    // text.
    EXPECT_EQ (block.find_first_not_of ('\0', text.size()), std::string::npos);
}

TEST (OldestPresetText, ReadsBackValuesButNeitherNameNorChannelNorNrpn)
{
    std::string block;
    ASSERT_TRUE (writePresetText (twoValues(), block));
    const auto read = readPresetText (block);
    // The oldest format stores no preset name, channel or NRPN, so they read back as "Current",
    // 255 and -1.
    EXPECT_EQ (read->getName(), "Current");
    EXPECT_EQ (read->getAlgoName(), "VELTA");
    ASSERT_EQ (namesOf (*read), (std::vector<std::string> { "Speed", "Level" }));
    const auto& speed = read->getParamsRef()[0];
    EXPECT_EQ (speed.getValue(), 0.1f);
    EXPECT_EQ (speed.getMidiController(), 'A');
    EXPECT_EQ (speed.getMidiChannel(), 255);
    EXPECT_EQ (speed.getMidiNrpnNumber(), -1);
    EXPECT_EQ (read->getParamsRef()[1].getMidiController(), 255);
    EXPECT_TRUE (read->getStrParams().empty());
}

TEST (OldestPresetText, RefusesATextThatDoesNotFitTheBlock)
{
    CmPreset preset ("Big");
    preset.setAlgoName ("VELTA");
    for (int i = 0; i < 700; ++i)
        preset.addParam ("Param " + std::to_string (i), 0.5f, 0, 0, 0);

    std::string block = "untouched";
    // A failed write leaves the output string as it was.
    EXPECT_FALSE (writePresetText (preset, block));
    EXPECT_EQ (block, "untouched");

    // 4999 bytes of text still leave the one zero byte the block needs.
    CmPreset fits ("Fits");
    // "1\n", the name and "\n", "0\n", "\a\n", then the empty algorithm name and "\n": 8 bytes
    // besides the name.
    fits.addParam (std::string (4999 - 8, 'n'), 0.0f, 0, 7, 0);
    ASSERT_TRUE (writePresetText (fits, block));
    // The 4999 text bytes fill indexes 0 to 4998, so the algorithm name's newline sits at 4998 and
    // the required zero at 4999, the block's last byte.
    EXPECT_EQ (block[4998], '\n');
    EXPECT_EQ (block[4999], '\0');
    fits.setAlgoName ("x");
    // One more byte makes the text 5000 bytes long and leaves no room for the zero, so the write
    // is refused.
    EXPECT_FALSE (writePresetText (fits, block));
}

TEST (PresetTextFormats, WriteControllerBytesThatWouldBreakALineAsNone)
{
    CmPreset preset ("Breaks");
    preset.setAlgoName ("VELTA");
    // Controllers 0, 10 and 13 would put a zero byte, an LF or a CR inside the text, so both
    // writers store them as 255. Every other byte, including those above 127, passes through.
    for (int cc : { 0, 10, 13, 1, 127, 128, 254 })
        preset.addParam ("cc" + std::to_string (cc), 1.0f, 1, static_cast<uint8_t> (cc), -1);

    std::string block;
    ASSERT_TRUE (writePresetText (preset, block));
    for (const auto& read : { readPresetText (block), readPresetText11 (writePresetText11 (preset)) })
    {
        std::vector<int> controllers;
        for (const auto& p : read->getParamsRef())
            controllers.push_back (p.getMidiController());
        EXPECT_EQ (controllers, (std::vector<int> { 255, 255, 255, 1, 127, 128, 254 }));
        EXPECT_EQ (read->getAlgoName(), "VELTA");
    }
}

TEST (PresetText11, WritesPrefixTextAndZeroByteForByte)
{
    const std::string expected = std::string ("\0\0\0\0", 4)  // leading block length 0, most significant first
                               + "2\nSpeed\n0.1\nA\nLevel\n127\n\xff\n"
                               + "Chorus\n"   // the preset's name
                               + "VELTA\n"    // its algorithm name
                               + "\n"         // an empty last line
                               + std::string (1, '\0');
    EXPECT_EQ (writePresetText11 (twoValues()), expected);

    const auto read = readPresetText11 (expected);
    EXPECT_EQ (read->getName(), "Chorus");
    EXPECT_EQ (read->getAlgoName(), "VELTA");
    EXPECT_EQ (namesOf (*read), (std::vector<std::string> { "Speed", "Level" }));
    EXPECT_EQ (read->getParamsRef()[0].getMidiChannel(), 255);
}

TEST (PresetTextReaders, StopAtTheEndOfTheText)
{
    const std::string prefix ("\0\0\0\0", 4);
    struct Case
    {
        const char* what;
        bool version11;
        std::string bytes;
        std::vector<std::string> values;
        const char* name;
        const char* algoName;
    };
    // Each case gives the input, the expected value names, the preset name and the algorithm name.
    // Truncated input still yields a preset holding only the complete values. A count that is no
    // number, or is negative, reads no values, and the next line is taken as the next field. The
    // leading length is big-endian: "\0\0\1\0" is 256, past the end, so nothing is read, while
    // "\0\0\0\3" skips "xyz". A length of 0xFFFFFFFF also reads nothing.
    const Case cases[] = {
        { "9 bytes are too short", false, "1\nA\n1\nB\nX", {}, "Current", "" },
        { "9 bytes are too short (11)", true, prefix + "0\nNa", {}, "Current", "" },
        { "ends after a name line", true, prefix + "2\nA\n1\nB\nB\n", { "A" }, "Current", "" },
        { "ends after a value line", true, prefix + "2\nA\n1\nB\nB\n5", { "A" }, "Current", "" },
        { "a count larger than the text", false, "99999999\nA\n1\nB\nB\n2\nC\n", { "A", "B" }, "Current", "" },
        { "a count that is no number", false, "many\nVELTA\nmore\n", {}, "Current", "VELTA" },
        { "a negative count", true, prefix + "-3\nName\nVELTA\n\n", {}, "Name", "VELTA" },
        { "a zero byte ends the text", false, std::string ("1\nA\n1\nB\n\0VELTA\n", 16), { "A" }, "Current", "" },
        { "a value that is no number reads 0", false, "1\nA\nfast\nB\nVELTA\n", { "A" }, "Current", "VELTA" },
        { "an empty controller line is none", false, "1\nA\n1\n\nVELTA\n", { "A" }, "Current", "VELTA" },
        { "lines as long as the block holds", false, "1\n" + std::string (4900, 'x') + "\n1\nB\nVELTA\n",
          { std::string (4900, 'x') }, "Current", "VELTA" },
        { "lines of any length (11)", true, prefix + "1\n" + std::string (20000, 'x') + "\n1\nB\nN\nVELTA\n",
          { std::string (20000, 'x') }, "N", "VELTA" },
        { "a leading block past the end", true, std::string ("\0\0\1\0", 4) + "1\nA\n1\nB\nN\nV\n", {}, "Current", "" },
        { "a leading block is skipped", true, std::string ("\0\0\0\3", 4) + "xyz1\nA\n1\nB\nN\nV\n", { "A" }, "N", "V" },
        { "a leading block of 4 GiB", true, std::string ("\xff\xff\xff\xff", 4) + "1\nA\n1\nB\nN\nV\n", {}, "Current", "" },
    };

    for (const Case& c : cases)
    {
        const auto read = c.version11 ? readPresetText11 (c.bytes) : readPresetText (c.bytes);
        ASSERT_NE (read, nullptr) << c.what;
        EXPECT_EQ (namesOf (*read), c.values) << c.what;
        EXPECT_EQ (read->getName(), c.name) << c.what;
        EXPECT_EQ (read->getAlgoName(), c.algoName) << c.what;
    }

    // The read values of the two odd lines above: a value that is no number gives 0, and an empty
    // controller line gives 255.
    EXPECT_EQ (readPresetText ("1\nA\nfast\nB\nVELTA\n")->getParamsRef()[0].getValue(), 0.0f);
    EXPECT_EQ (readPresetText ("1\nA\n1\n\nVELTA\n")->getParamsRef()[0].getMidiController(), 255);
}

TEST (PresetTextReaders, RefuseWhatNoWriterMade)
{
    // The oldest format is a block of 5000 bytes, never more.
    CmPreset preset ("P");
    preset.setAlgoName ("VELTA");
    preset.addParam ("Speed", 1.0f, 255, 255, -1);
    std::string block;
    ASSERT_TRUE (writePresetText (preset, block));
    // A block of exactly 5000 bytes reads. One more zero byte makes it 5001 bytes and the reader
    // returns nullptr, even though that byte is only padding.
    EXPECT_NE (readPresetText (block), nullptr);
    EXPECT_EQ (readPresetText (block + '\0'), nullptr);
    // This text is valid, but the 5000 newlines make it longer than a block, so it is refused on
    // size alone.
    EXPECT_EQ (readPresetText ("1\nSpeed\n1\nB\nVELTA\n" + std::string (5000, '\n')), nullptr);
}

TEST (PresetTextReaders, GivenNamesKeepOnlyTheirValuesEachOnceWithItsLastValue)
{
    // Values of a parameter the engine lacks, and a name given twice.
    const std::string lines = "5\nA\n1\nB\nGone\n2\nB\nB\n3\nC\nA\n4\nD\nOther\n5\nB\n";
    const std::string oldest = lines + "VELTA\n";
    const std::string version11 = std::string (4, '\0') + lines + "N\nVELTA\n\n";
    // C is named but absent from the text, so it is not added.
    const PresetValueNames names ({ "A", "B", "C" });

    for (const auto& read : { readPresetText (oldest, &names), readPresetText11 (version11, &names) })
    {
        ASSERT_NE (read, nullptr);
        // A keeps the place of its first appearance but takes the value 4 and controller 'D' from
        // its last. Gone and Other are dropped.
        EXPECT_EQ (namesOf (*read), (std::vector<std::string> { "A", "B" }));
        EXPECT_EQ (read->getParamsRef()[0].getValue(), 4.0f);
        EXPECT_EQ (read->getParamsRef()[0].getMidiController(), 'D');
        EXPECT_EQ (read->getParamsRef()[1].getValue(), 3.0f);
        EXPECT_EQ (read->getAlgoName(), "VELTA");
    }

    // Without names every value stays, in file order.
    for (const auto& read : { readPresetText (oldest), readPresetText11 (version11) })
        EXPECT_EQ (namesOf (*read), (std::vector<std::string> { "A", "Gone", "B", "A", "Other" }));
}
