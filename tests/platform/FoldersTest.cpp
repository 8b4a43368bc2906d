/*
 * Checks how the folder lookups build their paths from the environment that TempHome sets up and
 * each test changes with setEnv, and how the install and user data folders are checked or created
 * on disk.
 */
#include "platform/Folders.h"
#include "support/TempHome.h"

#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;
using velta::test::TempHomeTest;

TEST_F (TempHomeTest, ProgramFilesFolderFollowsTheEnvironment)
{
    // With the fixture's environment the answer is .local/share under the temporary home, and
    // unsetting XDG_DATA_HOME keeps that fallback.
    EXPECT_EQ (velta::getProgramFilesFolder(), home.path() + "/.local/share");

    home.setEnv ("XDG_DATA_HOME", std::nullopt);
    EXPECT_EQ (velta::getProgramFilesFolder(), home.path() + "/.local/share");

    // An empty ProgramFiles(x86) counts as unset; a non-empty one replaces the fallback outright.
    home.setEnv ("ProgramFiles(x86)", "");
    EXPECT_EQ (velta::getProgramFilesFolder(), home.path() + "/.local/share");

    home.setEnv ("ProgramFiles(x86)", home.path() + "/pf");
    EXPECT_EQ (velta::getProgramFilesFolder(), home.path() + "/pf");
}

TEST_F (TempHomeTest, RelativeXdgFoldersAreIgnored)
{
    // Relative values are skipped as if unset, so both lookups fall back to their defaults under
    // HOME.
    home.setEnv ("XDG_DATA_HOME", "data");
    home.setEnv ("XDG_DOCUMENTS_DIR", "docs");
    EXPECT_EQ (velta::getProgramFilesFolder(), home.path() + "/.local/share");
    EXPECT_EQ (velta::getUserDataFolder(), home.path() + "/Documents/TORLEN/VELTA/");

    // A relative HOME leaves no fallback, so both answer an empty string, yet getXdgFolder still
    // answers home.path() plus /.config here.
    home.setEnv ("HOME", "home");
    EXPECT_EQ (velta::getProgramFilesFolder(), "");
    EXPECT_EQ (velta::getUserDataFolder(), "");
    EXPECT_EQ (velta::getXdgFolder ("XDG_CONFIG_HOME", ".config"), home.path() + "/.config");
}

TEST_F (TempHomeTest, InstallFolderIsCheckedOnDisk)
{
    const auto folder = home.path() + "/pf/TORLEN/VELTA";
    // The install folder is process-wide state, which is why the test resets it at its end;
    // checkInstallFolder fills in the path even when the check fails.
    velta::setInstallFolder (folder);

    std::string path, message;
    EXPECT_FALSE (velta::checkInstallFolder (path, message));
    EXPECT_EQ (path, folder);
    EXPECT_EQ (message, "The installation directory is not available.");

    fs::create_directories (folder);
    message.clear();
    EXPECT_TRUE (velta::checkInstallFolder (path, message));
    EXPECT_EQ (velta::getInstallFolder(), folder);
    EXPECT_TRUE (message.empty());
    velta::setInstallFolder ({});
}

TEST_F (TempHomeTest, UserDataFolderIsCreatedOnceAndAlwaysEndsWithSlash)
{
    const auto expected = home.path() + "/Documents/TORLEN/VELTA/";
    // The folder is absent until the first call creates it; the second call returns the same path
    // with its trailing slash.
    EXPECT_FALSE (velta::fileExists (expected));

    EXPECT_EQ (velta::getUserDataFolder(), expected);
    EXPECT_TRUE (fs::is_directory (expected));

    EXPECT_EQ (velta::getUserDataFolder(), expected);
}

TEST_F (TempHomeTest, ListFolderReturnsVisibleSubFoldersMatchingTheFilter)
{
    const auto root = home.path() + "/shows";
    fs::create_directories (root + "/Live A");
    fs::create_directories (root + "/Beta");
    fs::create_directories (root + "/.hidden");
    home.writeFile ("shows/file.txt", "x");

    // Results are sorted and skip files and dot-folders; a missing root gives an empty list.
    EXPECT_EQ (velta::listFolder (root, ""), (std::vector<std::string> { "Beta", "Live A" }));
    EXPECT_EQ (velta::listFolder (root, "Live"), (std::vector<std::string> { "Live A" }));
    EXPECT_TRUE (velta::listFolder (root + "/missing", "").empty());
    EXPECT_TRUE (velta::fileExists (root + "/file.txt"));
    EXPECT_FALSE (velta::fileExists (root + "/nothing"));
    EXPECT_FALSE (velta::fileExists (""));
}

TEST (PathHelpers, NormaliseAndRound)
{
    // Backslashes become slashes and letters lower case; the 5000-character input passes whole.
    EXPECT_EQ (velta::normalisePath ("C:\\Data\\Show"), "c:/data/show");
    EXPECT_EQ (velta::normalisePath (std::string (5000, 'A')), std::string (5000, 'a'));

    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
    EXPECT_EQ (velta::roundNearest (2.5f), 3);
    EXPECT_EQ (velta::roundNearest (-2.5f), -3);
    EXPECT_EQ (velta::roundNearest (2.4f), 2);
    EXPECT_EQ (velta::roundNearest (0.0f), 0);
}
