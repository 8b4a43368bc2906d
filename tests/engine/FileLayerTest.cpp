/*
 * Tests PlxFileWrapper in its two forms: on disk, where reads need open(), and in memory, where
 * the wrapper keeps a copy of a buffer and clamps every read and seek to it. They also cover
 * DiskImage, which cuts members out of one packed file by base offset plus member offset and size,
 * and DiskImageStore, the single shared store of images. The last test puts these together, with a
 * CompoundModule loading an algorithm and its GUI preferences from packed members. The helpers
 * release wrappers through release() and collect lines until gets returns null.
 */
#include "AlgorithmTestModules.h"

#include "engine/files/DiskImage.h"
#include "engine/files/GuiPrefsText.h"
#include "engine/graph/CompoundModule.h"
#include "engine/files/PlxFileWrapper.h"
#include "platform/Folders.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <map>
#include <vector>

using namespace velta;
using velta::test::TempHomeTest;

namespace
{
    // A deleter for unique_ptr: wrappers are given back through release() and never deleted.
    struct Released
    {
        void operator() (PlxObject* o) const { o->release(); }
    };
    using WrapperPtr = std::unique_ptr<PlxFileWrapper, Released>;

    // Builds the in-memory form under the name "member"; the text's length is cast to int.
    WrapperPtr memory (const std::string& text)
    {
        return WrapperPtr (new PlxFileWrapper ("member", text.data(), (int) text.size()));
    }

    // gets writes into the caller's buffer, so the buffer is given the full line size the wrapper
    // allows.
    std::vector<std::string> allLines (PlxFileWrapper& w)
    {
        std::vector<std::string> lines;
        std::vector<char> buffer (PlxFileWrapper::lineBufferSize);
        while (w.gets (buffer.data()) != nullptr)
            lines.emplace_back (buffer.data());
        return lines;
    }
} // namespace

using FileWrapper = TempHomeTest;

// The three paths are a missing file, a folder (the home itself) and an existing file behind a
// "vstsound:" prefix; each one is refused, and the class name is still reported.
TEST_F (FileWrapper, MissingFolderAndContainerPathsAreNotReadable)
{
    const std::string paths[] = { home.path() + "/nothing.txt", home.path(), "vstsound:" + home.writeFile ("a.txt", "abc") };
    for (const auto& path : paths)
    {
        PlxFileWrapper w (path);
        EXPECT_FALSE (w.isValid()) << path;
        EXPECT_FALSE (w.isReadable()) << path;
        EXPECT_EQ (w.getSize(), 0) << path;
        EXPECT_FALSE (w.isInMemory());
        EXPECT_EQ (w.getClassName(), "PlxFileWrapper");
    }
}

// The file holds 14 bytes: the 6 of "V|13\r\n" and the 8 of "<PLX4/>\n".
TEST_F (FileWrapper, FileFormReadsOnlyAfterOpen)
{
    const auto path = home.writeFile ("algo.txt", "V|13\r\n<PLX4/>\n");
    PlxFileWrapper w (path);
    EXPECT_TRUE (w.isValid());
    EXPECT_EQ (w.getSize(), 14);
    EXPECT_EQ (w.getPath(), path);

    char buffer[PlxFileWrapper::lineBufferSize];
    // Before open() every read, seek, tell and eof call fails, with -1 or null.
    EXPECT_EQ (w.read (buffer, 1, 4), -1);
    EXPECT_EQ (w.gets (buffer), nullptr);
    EXPECT_EQ (w.seek (0, 0), -1);
    EXPECT_EQ (w.tell(), -1);
    EXPECT_EQ (w.eof(), -1);

    ASSERT_TRUE (w.open());
    ASSERT_NE (w.gets (buffer), nullptr);
    EXPECT_STREQ (buffer, "V|13\r\n") << "the file form keeps the line end";
    // The file is now at 6, just after the first line.
    EXPECT_EQ (w.tell(), 6);
    // 8 bytes remain, so 10 requested items of 2 bytes give 4 whole items.
    EXPECT_EQ (w.read (buffer, 2, 10), 4) << "items, not bytes";
    EXPECT_EQ (w.read (buffer, 1, 1), 0);
    EXPECT_EQ (w.isAtEnd(), 1);
    // Whence 2 counts from the end: 14 - 3 = 11, which leaves "/>\n".
    EXPECT_EQ (w.seek (-3, 2), 0);
    EXPECT_EQ (w.read (buffer, 1, 3), 3);
    EXPECT_EQ (std::string (buffer, 3), "/>\n");
    w.close();
    // After close() eof fails again, as it did before open().
    EXPECT_EQ (w.eof(), -1);
}

TEST_F (FileWrapper, SpecialFilesAreNeverOpened)
{
    // A FIFO would block the opener until a writer came; /dev/zero gives empty lines for
    // ever; a folder opens for reading on Linux.
    const auto fifo = home.path() + "/fifo.txt";
    ASSERT_EQ (::mkfifo (fifo.c_str(), 0600), 0);
    const auto zero = home.path() + "/zero.txt";
    std::filesystem::create_symlink ("/dev/zero", zero);
    std::filesystem::create_directories (home.path() + "/folder");

    for (const auto& path : { fifo, zero, home.path() + "/folder" })
    {
        PlxFileWrapper w (path);
        EXPECT_FALSE (w.isValid()) << path;
        EXPECT_EQ (w.getSize(), 0) << path;
        // Refused in every mode, including write mode.
        EXPECT_FALSE (w.open ("rb")) << path;
        EXPECT_FALSE (w.open ("r")) << path;
        EXPECT_FALSE (w.open ("wb")) << path;
        char buffer[PlxFileWrapper::lineBufferSize];
        EXPECT_EQ (w.gets (buffer), nullptr) << path;
    }
    // The special files are still in place after all the open attempts.
    EXPECT_TRUE (std::filesystem::is_fifo (fifo));
    EXPECT_TRUE (std::filesystem::is_symlink (zero));

    // A link to a regular file is that file.
    const auto real = home.writeFile ("real.txt", "line\n");
    // Size and validity come from the target, so the wrapper reports 5 bytes.
    std::filesystem::create_symlink (real, home.path() + "/link.txt");
    PlxFileWrapper linked (home.path() + "/link.txt");
    EXPECT_TRUE (linked.isValid());
    EXPECT_EQ (linked.getSize(), 5);
    EXPECT_TRUE (linked.open());
}

TEST (MemoryFileWrapper, SplitsLinesAtCarriageReturnLineFeed)
{
    auto w = memory ("ab\r\ncd");
    EXPECT_EQ (allLines (*w), (std::vector<std::string> { "ab", "cd" }));
    EXPECT_EQ (w->eof(), 1);

    auto blank = memory ("\n\r\nx\r\r\n");
    // The trailing "\r\r\n" loses only its final pair, so the first "\r" stays in "x\r".
    EXPECT_EQ (allLines (*blank), (std::vector<std::string> { "", "", "x\r" })) << "only two line-end characters go";
}

// A line longer than the limit is split, not dropped: 10005 characters give 10000, then the
// remaining 5, then "b".
TEST (MemoryFileWrapper, CutsLinesAtTenThousandCharacters)
{
    auto w = memory (std::string (10005, 'a') + "\nb");
    const auto lines = allLines (*w);
    ASSERT_EQ (lines.size(), 3u);
    EXPECT_EQ (lines[0].size(), 10000u);
    EXPECT_EQ (lines[1], "aaaaa");
    EXPECT_EQ (lines[2], "b");
}

// Reads copy into a 16-byte buffer, so anything copied past the 10 bytes held would overrun it.
TEST (MemoryFileWrapper, ReadsNeverLeaveTheBuffer)
{
    auto w = memory ("0123456789");
    char buffer[16] = {};
    EXPECT_EQ (w->seek (6, 0), 0);
    // From position 6, only 4 of the 10 bytes are left.
    EXPECT_EQ (w->read (buffer, 1, 10), 4) << "only what is left";
    EXPECT_EQ (std::string (buffer, 4), "6789");
    EXPECT_EQ (w->read (buffer, 1, 10), 0);

    // item size times count must not wrap around to a small number
    w->seek (0, 0);
    // INT_MAX times 2 overflows an int, and 65536 times 65536 wraps a 32-bit value to 0; both
    // reads must still return the 10 bytes held.
    EXPECT_EQ (w->read (buffer, INT_MAX, 2), 10);
    w->seek (0, 0);
    EXPECT_EQ (w->read (buffer, 65536, 65536), 10);
    w->seek (0, 0);
    // A negative item size or count reads nothing and leaves the position at 0.
    EXPECT_EQ (w->read (buffer, -1, 4), 0);
    EXPECT_EQ (w->read (buffer, 4, -1), 0);
    EXPECT_EQ (w->tell(), 0);
}

TEST (MemoryFileWrapper, SeekStaysInsideTheBuffer)
{
    struct Case { int start, offset, whence, expected; };
    // Each case gives start position, offset, whence (0 from the start, 1 from the current
    // position, 2 from the end) and the expected position, clamped to 0..10; for example, 4 - 9 =
    // -5 becomes 0, and 4 + INT_MAX becomes 10 instead of overflowing.
    const Case cases[] = {
        { 0, 3, 0, 3 },  { 0, -5, 0, 0 },  { 0, 50, 0, 10 },
        { 4, 2, 1, 6 },  { 4, -9, 1, 0 },  { 4, INT_MAX, 1, 10 },
        { 0, -2, 2, 8 }, { 0, 5, 2, 10 },  { 0, INT_MIN, 2, 0 },
    };
    for (const auto& c : cases)
    {
        auto w = memory ("0123456789");
        w->seek (c.start, 0);
        EXPECT_EQ (w->seek (c.offset, c.whence), 0);
        EXPECT_EQ (w->tell(), c.expected) << c.start << " " << c.offset << " " << c.whence;
    }

    auto w = memory ("0123456789");
    w->seek (4, 0);
    // An unknown whence fails and leaves the position where it was.
    EXPECT_EQ (w->seek (1, 7), -1);
    EXPECT_EQ (w->tell(), 4);
}

// gets returns null once the position is at the end; open() and close() both put the position back
// at 0.
TEST (MemoryFileWrapper, OpenAndCloseRewind)
{
    auto w = memory ("abc");
    char buffer[PlxFileWrapper::lineBufferSize];
    ASSERT_NE (w->gets (buffer), nullptr);
    EXPECT_EQ (w->gets (buffer), nullptr) << "nothing at the end";
    EXPECT_TRUE (w->open());
    EXPECT_EQ (w->tell(), 0);
    w->seek (2, 0);
    w->close();
    EXPECT_EQ (w->tell(), 0);
}

// Changing the source afterwards does not touch the wrapper's data.
TEST (MemoryFileWrapper, KeepsItsOwnCopy)
{
    std::string text = "abc";
    PlxFileWrapper w ("name", text.data(), 3);
    text[0] = 'x';
    EXPECT_TRUE (w.isValid());
    EXPECT_TRUE (w.isInMemory());
    EXPECT_EQ (w.getPath(), "name");
    EXPECT_EQ (std::string (w.getData(), 3), "abc");

    // A zero-length buffer is valid but is at its end from the start.
    PlxFileWrapper empty ("empty", "", 0);
    EXPECT_TRUE (empty.isValid());
    EXPECT_EQ (empty.eof(), 1);

    // A null buffer makes the wrapper invalid whatever size is claimed, and every read gives
    // nothing.
    PlxFileWrapper none ("none", nullptr, 5);
    EXPECT_FALSE (none.isValid());
    EXPECT_EQ (none.getSize(), 0);
    char buffer[PlxFileWrapper::lineBufferSize];
    EXPECT_EQ (none.gets (buffer), nullptr);
    EXPECT_EQ (none.read (buffer, 1, 1), 0);
}

using DiskImageTest = TempHomeTest;

// The file is 17 bytes, with base offset 6 skipping "HEADER": "world" starts at 6 + 6 = 12, and
// "past" ends at 6 + 8 + 100, well past the end.
TEST_F (DiskImageTest, ReadsMembersAtTheirOffsets)
{
    const auto path = home.writeFile ("pack.bin", "HEADERhello world");
    DiskImage image (path, 6, { { "greeting", { 0, 5 } }, { "world", { 6, 5 } }, { "past", { 8, 100 } }, { "bad", { -50, 2 } } });
    ASSERT_TRUE (image.isOpen());

    WrapperPtr w (image.readMember ("world"));
    ASSERT_NE (w, nullptr);
    EXPECT_TRUE (w->isInMemory());
    EXPECT_EQ (w->getPath(), "world");
    EXPECT_EQ (std::string (w->getData(), (size_t) w->getSize()), "world");
    // The caller holds the only reference, and WrapperPtr gives it back.
    EXPECT_EQ (w->getRefCount(), 1);

    EXPECT_EQ (image.readMember ("missing"), nullptr);
    EXPECT_EQ (image.readMember ("past"), nullptr) << "a member running past the file";
    EXPECT_EQ (image.readMember ("bad"), nullptr);

    // When the file is missing the image is not open, and every member lookup gives null.
    DiskImage closed (home.path() + "/none.bin", 0, { { "greeting", { 0, 5 } } });
    EXPECT_FALSE (closed.isOpen());
    EXPECT_EQ (closed.readMember ("greeting"), nullptr);
}

TEST_F (DiskImageTest, LyingTablesAndSpecialFilesGiveNothingBeforeAnyAllocation)
{
    const auto path = home.writeFile ("pack.bin", std::string (4096, 'x'));
    const int64_t max = INT64_MAX;
    // The file is 4096 bytes with base 16: "past the end" reaches 16 + 4000 + 100 = 4116, "ends at
    // the end" reaches exactly 4096 and is accepted, and "starts past the end" starts at 5016 even
    // though its size is 0.
    DiskImage image (path, 16, { { "2 GB", { 0, 2000000000 } },
                                 { "past the end", { 4000, 100 } },
                                 { "ends at the end", { 4000, 80 } },
                                 { "starts past the end", { 5000, 0 } },
                                 { "offset overflows", { max, 1 } },
                                 { "size overflows", { 8, max } },
                                 { "over 2 GB", { 0, (int64_t) INT32_MAX + 1 } } });
    ASSERT_TRUE (image.isOpen());

    // The claimed sizes are never allocated: the process's peak memory stays put.
    rusage before {}, after {};
    ::getrusage (RUSAGE_SELF, &before);
    for (const char* name : { "2 GB", "past the end", "starts past the end", "offset overflows", "size overflows", "over 2 GB" })
        EXPECT_EQ (image.readMember (name), nullptr) << name;
    ::getrusage (RUSAGE_SELF, &after);
    // ru_maxrss is the peak resident size in kilobytes on Linux, so the 100 MB limit would catch
    // an allocation of any of the claimed sizes.
    EXPECT_LT (after.ru_maxrss - before.ru_maxrss, 100 * 1024) << "kilobytes";

    WrapperPtr last (image.readMember ("ends at the end"));
    ASSERT_NE (last, nullptr);
    EXPECT_EQ (last->getSize(), 80);

    // A base offset past the file, or one that overflows with the member's.
    DiskImage farBase (path, 5000, { { "a", { 0, 1 } } });
    EXPECT_EQ (farBase.readMember ("a"), nullptr);
    DiskImage hugeBase (path, max, { { "a", { 1, 1 } }, { "b", { 0, 0 } } });
    EXPECT_EQ (hugeBase.readMember ("a"), nullptr);
    EXPECT_EQ (hugeBase.readMember ("b"), nullptr);
    DiskImage negativeBase (path, -1, { { "a", { 1, 1 } } });
    EXPECT_EQ (negativeBase.readMember ("a"), nullptr);

    // Only a regular file is a packed file.
    const auto fifo = home.path() + "/fifo.bin";
    ASSERT_EQ (::mkfifo (fifo.c_str(), 0600), 0);
    const auto zero = home.path() + "/zero.bin";
    std::filesystem::create_symlink ("/dev/zero", zero);
    // The home path is a folder, so all three special paths are refused before any member is read.
    for (const auto& special : { fifo, zero, home.path() })
    {
        DiskImage refused (special, 0, { { "a", { 0, 10 } } });
        EXPECT_FALSE (refused.isOpen()) << special;
        EXPECT_EQ (refused.readMember ("a"), nullptr) << special;
    }
}

// With no installation folder, the first call to the shared store reports why and leaves the store
// without images.
TEST_F (DiskImageTest, StoreHoldsNoImageAndFindsNothing)
{
    setInstallFolder ("");
    std::string error;
    auto& store = DiskImageStore::instance (error);
    EXPECT_EQ (error, "The installation directory is not available.");
    EXPECT_EQ (store.getNumImages(), 0);
    for (const char* name : { "VELTA.pub", "VELTA.prefs", "", "Samples/kick.wav" })
        EXPECT_EQ (store.openFile (name), nullptr) << name;

    std::string later;
    // Later calls return the same object and leave the error string untouched.
    EXPECT_EQ (&DiskImageStore::instance (later), &store);
    EXPECT_EQ (later, "") << "only the first call checks the folder";
}

// After the test above: the store's first use is behind it. The members are the
// installation's packed files that the file loader reads.
TEST_F (DiskImageTest, TheFileLoaderReadsAnAlgorithmAndItsPreferencesFromThePackedFiles)
{
    const velta::test::ScopedAlgorithmTestModules modules { { { 3, velta::test::AlgorithmTestShape { 2, false, 0, 0, 0, 0 } } } };
    const std::string algorithm = "V|13\n<PLX4><ALGO name=\"Tiny.pub\"><MODULE id=\"3\" name=\"Worker\">"
                                  "<PARAM val=\"1\" min=\"0\" max=\"10\" visible=\"1\" name=\"Gain\"/></MODULE></ALGO></PLX4>\n";
    const std::string prefs = "<PLX4PREFS><GUIPREFS fontSize=\"9\"/></PLX4PREFS>";
    // A header that does not start with "V|"; the load below must refuse it.
    const std::string badHeader = "X|13\n<PLX4/>";

    // The scrambled form of the algorithm: each byte complemented after the key's byte
    // of its position is added.
    const unsigned char key[] = { 0x56, 0x45, 0x4C, 0x54, 0x41, 0x13, 0x37, 0x5A, 0x21, 0x7E,
                                  0x03, 0x68, 0x4F, 0x11, 0x2C, 0x71, 0x09, 0x3B, 0x66, 0x44 };
    // The ALGO name is changed, so the root's name shows which member was loaded; the scrambled
    // bytes come from this renamed copy, not from algorithm.
    auto plain = algorithm;
    plain.replace (plain.find ("Tiny.pub"), 8, "Tiny.enc.pub");
    std::string scrambled = plain;
    for (size_t i = 0; i < scrambled.size(); ++i)
        scrambled[i] = static_cast<char> (~static_cast<unsigned char> (static_cast<unsigned char> (plain[i]) + key[i % 20]));

    // The members are packed back to back with base 0, and each offset is the length packed so
    // far; for example, "Algos/Tiny.pub" sits at 0 and "Algos/Tiny.prefs" at algorithm.size().
    std::map<std::string, DiskImage::Member> members;
    std::string packed;
    for (const auto& [name, text] : { std::pair<std::string, std::string> ("Algos/Tiny.pub", algorithm), { "Algos/Tiny.prefs", prefs },
                                      { "Algos/Bad.pub", badHeader }, { "Algos/Tiny.enc.pub", scrambled } })
    {
        members[name] = { (int64_t) packed.size(), (int64_t) text.size() };
        packed += text;
    }
    const auto path = home.writeFile ("install/packed.bin", packed);
    std::string error;
    // The store takes ownership of the image; the test above left the store without any.
    DiskImageStore::instance (error).addImage (std::make_unique<DiskImage> (path, 0, members));

    CompoundModule root (CompoundModule::typeIdCompound, "VELTA", 44100, nullptr, nullptr, true);
    // The preferences state is global, so it is reset before the checks that depend on it.
    setGuiPrefsText ("<PLX4PREFS/>");
    setGuiPrefsMemberName ({});

    // Without a member name the preferences stay as they are.
    CompoundModule::loadGuiPrefsMember();
    EXPECT_EQ (getGuiPrefsText(), "<PLX4PREFS/>");

    // The root's name comes from the member's ALGO name attribute, and the preferences come from
    // the member of the same stem with ".prefs".
    ASSERT_TRUE (root.loadAlgorithmFile ("Algos/Tiny.pub", "not read", error)) << error;
    EXPECT_EQ (root.getName(), "Tiny.pub");
    ASSERT_EQ (root.getModules().size(), 1u);
    EXPECT_FALSE (root.isLoading());
    auto* gain = root.findParam ("Gain");
    ASSERT_NE (gain, nullptr);
    EXPECT_EQ (getGuiPrefsText(), prefs);
    EXPECT_EQ (getGuiPrefsMemberName(), "Algos/Tiny.prefs");
    // The root observes its published parameters.
    EXPECT_EQ (gain->getNumObservers(), 1);

    // The editor refreshes the preferences from the member.
    setGuiPrefsText ("changed");
    // Rereads the member recorded by the load, which overwrites the changed text.
    CompoundModule::loadGuiPrefsMember();
    EXPECT_EQ (getGuiPrefsText(), prefs);

    // A missing member or a bad header says so and leaves the engine as it is.
    for (const char* missing : { "Algos/Nothing.pub", "Algos/Bad.pub", "" })
    {
        // The loop checks a missing member, a bad header and an empty name; each one fails with a
        // reason and leaves the name, the modules and the loading flag as they were.
        SCOPED_TRACE (missing);
        std::string reason;
        EXPECT_FALSE (root.loadAlgorithmFile (missing, "", reason));
        EXPECT_FALSE (reason.empty());
        EXPECT_EQ (root.getName(), "Tiny.pub");
        EXPECT_EQ (root.getModules().size(), 1u);
        EXPECT_FALSE (root.isLoading());
    }
    std::string reason;
    // The exact message given for a member the store does not have.
    EXPECT_FALSE (root.loadAlgorithmFile ("Algos/Nothing.pub", "", reason));
    EXPECT_EQ (reason, "One of the program components cannot be found - please reinstall!");

    // A scrambled member reads as the plain one.
    setGuiPrefsMemberName ({});
    // The member name was cleared first, so the final check shows that this load found no
    // preferences member of its own.
    CompoundModule scrambledRoot (CompoundModule::typeIdCompound, "VELTA", 44100, nullptr, nullptr, true);
    error.clear();
    EXPECT_TRUE (scrambledRoot.loadAlgorithmFile ("Algos/Tiny.enc.pub", "", error)) << error;
    EXPECT_EQ (scrambledRoot.getName(), "Tiny.enc.pub");
    EXPECT_NE (scrambledRoot.findParam ("Gain"), nullptr);
    EXPECT_EQ (getGuiPrefsMemberName(), "") << "no Algos/Tiny.enc.prefs";

    // Clears the global preferences text so later tests start without it.
    setGuiPrefsText ({});
}
