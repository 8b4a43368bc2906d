/*
 * Tests the bank file written and read for a preset bank. It checks the exact bytes writeBankXml
 * produces and that readBankXml restores preset order, tempo and bank order. It checks how
 * readBankXmlText reorders presets and fills crossfades from partial or malformed text, and that a
 * missing file resets to defaults. A failed write must keep the old file and add no other, and an
 * unchanged write must keep the same file. Each test builds a bank folder under the temporary home
 * with BankInHome and checks the results through its order and crossfade helpers.
 */
#include "PresetStoreTestSupport.h"

#include "presets/BankFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace velta;
using velta::test::readFile;
using velta::test::TempHomeTest;

namespace
{
// A bank record in <home>/Banks/<name> with presets of the given names, each with a
// stored "Crossfade" of 1.5 unless it is named "NoFade".
struct BankInHome
{
    // The folder is created before any write. Each preset goes to addPreset as a raw pointer made
    // with new, and nothing here deletes it.
    BankInHome (const velta::test::TempHome& home, const std::vector<std::string>& names, const std::string& bankName = "Rock")
        : folder (home.path() + "/Banks/" + bankName), bank (folder, bankName)
    {
        std::filesystem::create_directories (folder);
        for (const auto& name : names)
        {
            auto* preset = new CmPreset (name);
            // Only "NoFade" gets no parameter, which is how the tests tell a missing crossfade
            // from a stored one.
            if (name != "NoFade")
                preset->addParam ("Crossfade", 1.5f, 255, 255, -1);
            bank.addPreset (preset);
        }
    }

    std::vector<std::string> order() const { return velta::test::namesOf (bank.getPresets()); }

    float crossfadeOf (int index) const
    {
        const auto& params = bank.getPreset (index)->getParamsRef();
        // This reads the first parameter, not one found by name; that works because "Crossfade" is
        // the only one added. The value -1 marks a preset without it.
        return params.empty() ? -1.0f : params.front().getValue();
    }

    std::string folder;
    CmPresetBank bank;
};
} // namespace

using BankFile = TempHomeTest;

TEST_F (BankFile, IsWrittenByteForByte)
{
    BankInHome b (home, { "Intro", "NoFade", "Verse" });
    b.bank.setTempo (120.0);
    b.bank.setOrder (3);
    // The third preset is "Verse", so the file shows 0.25 there while "Intro" keeps 1.5.
    b.bank.getPreset (2)->setParamValue ("Crossfade", 0.25f);

    ASSERT_TRUE (writeBankXml (b.bank));
    EXPECT_EQ (getBankFilePath (b.bank), b.folder + "/bank.xml");
    // Lines end in CR LF and the declaration is followed by one blank line, so any change in
    // spacing, line ending or number form fails this comparison.
    EXPECT_EQ (readFile (b.folder + "/bank.xml"),
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
               "\r\n"
               "<CmPresetBank>\r\n"
               "  <Order>\r\n"
               "    <Preset name=\"Intro\" crossfade=\"1.5\"/>\r\n"
               "    <Preset name=\"NoFade\"/>\r\n"  // no stored "Crossfade", no attribute
               "    <Preset name=\"Verse\" crossfade=\"0.25\"/>\r\n"
               "  </Order>\r\n"
               "  <Tempo val=\"120.0\"/>\r\n"  // a whole number keeps one decimal
               "  <BankOrder val=\"3\"/>\r\n"
               "</CmPresetBank>\r\n");
}

TEST_F (BankFile, ReadsBackOrderTempoAndCrossfades)
{
    BankInHome b (home, { "A", "B", "C" });
    b.bank.setTempo (97.5);
    b.bank.setOrder (4);
    ASSERT_TRUE (writeBankXml (b.bank));

    // A second bank over the same folder with its presets in another order; reading the file must
    // put them back to A, B, C and take over tempo and bank order.
    BankInHome again (home, { "C", "A", "B" });
    readBankXml (again.bank);
    EXPECT_EQ (again.order(), (std::vector<std::string> { "A", "B", "C" }));
    EXPECT_EQ (again.bank.getTempo(), 97.5);
    EXPECT_EQ (again.bank.getOrder(), 4);
}

TEST_F (BankFile, PutsListedPresetsFirstAndTheOthersAfterInTheirOrder)
{
    struct Case
    {
        const char* what;
        std::string text;
        std::vector<std::string> order;
        double tempo;
        int bankOrder;
        std::vector<float> crossfades;  // of the presets in their new order; -1: none stored
    };
    // Tracing the first case: D and B move to the front as listed, with crossfades 2 and 0.5.
    // "Gone" matches no preset and is dropped. A, C and NoFade follow in their stored order with
    // 1.5, 1.5 and none. Where the text has no Tempo element, the bank keeps 120.
    const Case cases[] = {
        { "listed first, unknown names ignored, the rest after",
          "<CmPresetBank><Order><Preset name=\"D\" crossfade=\"2\"/><Preset name=\"Gone\"/><Preset name=\"B\" crossfade=\"0.5\"/>"
          "</Order><Tempo val=\"140\"/><BankOrder val=\"2\"/></CmPresetBank>",
          { "D", "B", "A", "C", "NoFade" }, 140.0, 2, { 2.0f, 0.5f, 1.5f, 1.5f, -1.0f } },
        { "an entry without crossfade sets it to 0",
          "<CmPresetBank><Order><Preset name=\"C\"/></Order></CmPresetBank>",
          { "C", "A", "B", "D", "NoFade" }, 120.0, 0, { 0.0f, 1.5f, 1.5f, 1.5f, -1.0f } },
        { "Tempo without val gives 0; no BankOrder gives order 0",
          "<CmPresetBank><Tempo/></CmPresetBank>", { "A", "B", "C", "D", "NoFade" }, 0.0, 0, { 1.5f, 1.5f, 1.5f, 1.5f, -1.0f } },
        { "another root: the wrapper is the bank, which finds that element as its child",
          "<Tempo val=\"90\"/>", { "A", "B", "C", "D", "NoFade" }, 90.0, 0, { 1.5f, 1.5f, 1.5f, 1.5f, -1.0f } },
        { "not XML counts as empty", "<CmPresetBank><Order>", { "A", "B", "C", "D", "NoFade" }, 120.0, 0,
          { 1.5f, 1.5f, 1.5f, 1.5f, -1.0f } },
        { "an entity declaration is refused and counts as empty",
          "<!DOCTYPE b [<!ENTITY t \"77\">]><CmPresetBank><Tempo val=\"&t;\"/></CmPresetBank>",
          { "A", "B", "C", "D", "NoFade" }, 120.0, 0, { 1.5f, 1.5f, 1.5f, 1.5f, -1.0f } },
    };

    for (const Case& c : cases)
    {
        // A fresh bank for each case, so no case sees the order, tempo or crossfades the one
        // before left behind.
        BankInHome b (home, { "A", "B", "C", "D", "NoFade" });
        readBankXmlText (b.bank, c.text);
        EXPECT_EQ (b.order(), c.order) << c.what;
        EXPECT_EQ (b.bank.getTempo(), c.tempo) << c.what;
        EXPECT_EQ (b.bank.getOrder(), c.bankOrder) << c.what;
        for (int i = 0; i < (int) c.crossfades.size(); ++i)
            EXPECT_EQ (b.crossfadeOf (i), c.crossfades[(size_t) i]) << c.what << " at " << i;
        // Every preset, moved or not, must still point back to this bank after reordering.
        for (const auto* p : b.bank.getPresets())
            EXPECT_EQ (p->getBank(), &b.bank) << c.what;
    }
}

TEST_F (BankFile, MissingFileReadsAsEmpty)
{
    BankInHome b (home, { "B", "A" });
    b.bank.setTempo (80.0);
    readBankXml (b.bank);
    EXPECT_EQ (b.order(), (std::vector<std::string> { "B", "A" }));
    // The tempo set just before is reset to 120, the same default the text cases show, because a
    // missing file counts as empty text.
    EXPECT_EQ (b.bank.getTempo(), 120.0);
    EXPECT_EQ (b.bank.getOrder(), 0);  // not the unset order
}

TEST_F (BankFile, FailedWriteLeavesTheOldFileWholeAndSaysSo)
{
    BankInHome b (home, { "A" });
    ASSERT_TRUE (writeBankXml (b.bank));
    const std::string before = readFile (b.folder + "/bank.xml");

    b.bank.setTempo (60.0);
    {
        // Writes are refused only while this object lives; the closing brace ends it before the
        // file is read back.
        velta::test::DiskRefusesWrites full;
        EXPECT_FALSE (writeBankXml (b.bank));
    }
    EXPECT_EQ (readFile (b.folder + "/bank.xml"), before);
    // Only bank.xml remains, so the failed write left no partly written or extra file in the
    // folder.
    EXPECT_EQ (velta::test::entryNames (b.folder), (std::vector<std::string> { "bank.xml" }));

    // A bank with an empty folder path cannot be written at all.
    CmPresetBank homeless ("", "Nowhere");
    EXPECT_FALSE (writeBankXml (homeless));
}

TEST_F (BankFile, AnUnchangedFileIsLeftInPlace)
{
    BankInHome b (home, { "A" });
    ASSERT_TRUE (writeBankXml (b.bank));
    // The inode tells whether the path still names the same file or a new file put in its place.
    const auto inode = [&b] {
        struct stat info {};
        ::stat ((b.folder + "/bank.xml").c_str(), &info);
        return info.st_ino;
    };
    const auto first = inode();

    ASSERT_TRUE (writeBankXml (b.bank));
    EXPECT_EQ (inode(), first);  // same content: no new file

    b.bank.setTempo (100.0);
    ASSERT_TRUE (writeBankXml (b.bank));
    EXPECT_NE (inode(), first);  // replaced by a new file
    EXPECT_NE (readFile (b.folder + "/bank.xml").find ("<Tempo val=\"100.0\"/>"), std::string::npos);
}
