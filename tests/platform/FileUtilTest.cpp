#include "ChildProcess.h"

#include "platform/FileUtil.h"
#include "support/TempHome.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <sys/stat.h>
#include <vector>

using velta::test::readFile;
using velta::test::TempHomeTest;

TEST (SafeJoin, RefusesNamesThatWouldLeaveTheFolder)
{
    struct Case { std::string name; bool ok; };
    const Case cases[] = {
        { "Bank 1", true }, { "..x", true }, { "a.b", true },
        { "../x", false }, { "a/b", false }, { "a\\b", false }, { "", false },
        { ".", false }, { "..", false }, { std::string ("a\0b", 3), false },
    };

    for (const auto& c : cases)
    {
        std::string result = "unchanged";
        EXPECT_EQ (velta::joinName ("/data/Presets", c.name, result), c.ok) << c.name;
        EXPECT_EQ (result, c.ok ? "/data/Presets/" + c.name : "unchanged") << c.name;
    }

    std::string result;
    ASSERT_TRUE (velta::joinName ("/data/", "x", result));
    EXPECT_EQ (result, "/data/x");
}

TEST_F (TempHomeTest, AtomicWriteReplacesTheFileWhole)
{
    const auto path = home.writeFile ("bank/bank.xml", "old");
    std::string error;

    ASSERT_TRUE (velta::writeFileAtomically (path, "new contents", error)) << error;
    EXPECT_EQ (readFile (path), "new contents");

    // Nothing but the file itself is left in the folder.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator (home.path() + "/bank"))
        ++entries;
    EXPECT_EQ (entries, 1);
}

TEST_F (TempHomeTest, FailedAtomicWriteLeavesTheOldFileIntact)
{
    const auto path = home.writeFile ("bank/bank.xml", "old");
    std::string error;

    // A path whose folder is a file cannot take the temporary file.
    EXPECT_FALSE (velta::writeFileAtomically (path + "/inner.xml", "x", error));
    EXPECT_FALSE (error.empty());

    // A target that is a folder cannot be replaced by a file.
    std::filesystem::create_directories (home.path() + "/bank/sub");
    error.clear();
    EXPECT_FALSE (velta::writeFileAtomically (home.path() + "/bank/sub", "x", error));
    EXPECT_FALSE (error.empty());

    EXPECT_EQ (readFile (path), "old");
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator (home.path() + "/bank"))
        ++entries;
    EXPECT_EQ (entries, 2);
}

namespace
{
    // The temporary files a write into folder may leave: ".velta-" + six characters.
    std::vector<std::string> temporariesOf (const std::string& folder)
    {
        std::vector<std::string> found;
        for (const auto& e : std::filesystem::directory_iterator (folder))
        {
            const auto entry = e.path().filename().string();
            if (entry.size() == 13 && entry.compare (0, 7, ".velta-") == 0)
                found.push_back (entry);
        }
        return found;
    }

    mode_t modeOf (const std::string& path)
    {
        struct stat info {};
        ::stat (path.c_str(), &info);
        return info.st_mode & 07777;
    }
} // namespace

TEST_F (TempHomeTest, AtomicWriteKeepsPermissionsAndReplacesALinksTarget)
{
    std::string error;

    // An existing file keeps its mode; a new one gets what the process's mask allows.
    const auto secret = home.writeFile ("cfg/secret.xml", "old");
    ::chmod (secret.c_str(), 0600);
    ASSERT_TRUE (velta::writeFileAtomically (secret, "new", error)) << error;
    EXPECT_EQ (modeOf (secret), 0600u);

    const mode_t mask = ::umask (022);
    ASSERT_TRUE (velta::writeFileAtomically (home.path() + "/cfg/fresh.xml", "x", error)) << error;
    ::umask (mask);
    EXPECT_EQ (modeOf (home.path() + "/cfg/fresh.xml"), 0644u);

    // A link, relative or absolute, stays a link; its target gets the new contents.
    const auto target = home.writeFile ("shows/real/bank.xml", "old");
    std::filesystem::create_directories (home.path() + "/links");
    const auto relative = home.path() + "/links/relative.xml";
    const auto absolute = home.path() + "/links/absolute.xml";
    std::filesystem::create_symlink ("../shows/real/bank.xml", relative);
    std::filesystem::create_symlink (relative, absolute);

    ASSERT_TRUE (velta::writeFileAtomically (absolute, "through two links", error)) << error;
    EXPECT_TRUE (std::filesystem::is_symlink (relative));
    EXPECT_TRUE (std::filesystem::is_symlink (absolute));
    EXPECT_EQ (readFile (target), "through two links");
    EXPECT_TRUE (temporariesOf (home.path() + "/links").empty());

    // A link to a file not there yet creates it.
    const auto dangling = home.path() + "/links/dangling.xml";
    std::filesystem::create_symlink (home.path() + "/shows/real/new.xml", dangling);
    ASSERT_TRUE (velta::writeFileAtomically (dangling, "created", error)) << error;
    EXPECT_TRUE (std::filesystem::is_symlink (dangling));
    EXPECT_EQ (readFile (home.path() + "/shows/real/new.xml"), "created");

    // A loop of links is an error, and nothing is written.
    const auto loop = home.path() + "/links/loop.xml";
    std::filesystem::create_symlink (loop, loop);
    error.clear();
    EXPECT_FALSE (velta::writeFileAtomically (loop, "x", error));
    EXPECT_FALSE (error.empty());
}

TEST_F (TempHomeTest, AtomicWriteRemovesWhatKilledWritersLeftButNotALiveWritersFile)
{
    const auto folder = home.path() + "/bank";
    const auto path = home.writeFile ("bank/bank.xml", "old");

    // Writers killed by the kernel in the middle of their write, past a file size
    // limit: each removes what the one before it left, so one file is left at a time.
    std::vector<std::string> abandoned;
    for (int i = 0; i < 5; ++i)
    {
        velta::test::ChildProcess writer ({ "atomic", path, "2000000", "100000", "kill" });
        int status = 0;
        ASSERT_TRUE (writer.waitFor (status));
        ASSERT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == SIGXFSZ) << status;

        const auto now = temporariesOf (folder);
        ASSERT_EQ (now.size(), 1u);
        EXPECT_NE (now, abandoned);
        abandoned = now;
    }
    EXPECT_EQ (readFile (path), "old");

    // A writer stopped in the middle of its write is alive: its file stays.
    velta::test::ChildProcess stopped ({ "atomic", path, "2000000", "100000", "stop" });
    int status = 0;
    ASSERT_TRUE (stopped.waitFor (status, true));
    ASSERT_TRUE (WIFSTOPPED (status));
    const auto live = temporariesOf (folder);
    ASSERT_EQ (live.size(), 1u);
    EXPECT_NE (live, abandoned);

    std::string error;
    ASSERT_TRUE (velta::writeFileAtomically (path, "new", error)) << error;
    EXPECT_EQ (readFile (path), "new");
    EXPECT_EQ (temporariesOf (folder), live);
    EXPECT_EQ (std::filesystem::file_size (folder + "/" + live[0]), 100000u);

    // Continued, it fails at the size limit and cleans up after itself.
    stopped.signal (SIGCONT);
    EXPECT_EQ (stopped.exitCode(), 1);
    EXPECT_TRUE (temporariesOf (folder).empty());
    EXPECT_EQ (readFile (path), "new");
}

TEST_F (TempHomeTest, AtomicWriteTakesNamesAsLongAsTheFileSystemAllows)
{
    std::filesystem::create_directories (home.path() + "/bank");
    std::string error;
    for (const size_t length : { 247u, 248u, 252u, 255u })
    {
        const auto path = home.path() + "/bank/" + std::string (length, 'n');
        ASSERT_TRUE (velta::writeFileAtomically (path, "x", error)) << length << " " << error;
        EXPECT_EQ (readFile (path), "x");
    }
    EXPECT_TRUE (temporariesOf (home.path() + "/bank").empty());
}

TEST_F (TempHomeTest, AtomicWriteRemovesAbandonedTemporariesOfEitherForm)
{
    // What a killed writer of this version and of earlier ones left: nobody holds them.
    const auto path = home.writeFile ("bank/bank.xml", "old");
    home.writeFile ("bank/.velta-Ab12Cd", "half");
    home.writeFile ("bank/.bank.xml.Zx98Yw", "half");
    home.writeFile ("bank/.velta-notmine", "kept");  // not one of ours

    std::string error;
    ASSERT_TRUE (velta::writeFileAtomically (path, "new", error)) << error;
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator (home.path() + "/bank"))
        left.push_back (e.path().filename().string());
    std::sort (left.begin(), left.end());
    EXPECT_EQ (left, (std::vector<std::string> { ".velta-notmine", "bank.xml" }));
}
