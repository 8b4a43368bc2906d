// Where writes into the data folder may go, names as this system's disk holds them, and
// the copies kept of files a reader refused.

#include "platform/FileUtil.h"
#include "platform/Folders.h"
#include "support/TempHome.h"

#include <filesystem>
#include <unistd.h>

using velta::test::readFile;
using velta::test::TempHomeTest;

TEST (FileNames, TakeABackslashAsAnOrdinaryCharacter)
{
    struct Case { std::string name; bool fileName; bool safe; };
    const Case cases[] = {
        { "Bank 1", true, true }, { "a\\b", true, false }, { "..\\x", true, false }, { "\xED\xA0\x80", true, true },
        { "a/b", false, false }, { "", false, false }, { ".", false, false }, { "..", false, false },
        { std::string ("a\0b", 3), false, false },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (velta::isFileName (c.name), c.fileName) << c.name;
        EXPECT_EQ (velta::isSafeName (c.name), c.safe) << c.name;
        std::string result = "unchanged";
        EXPECT_EQ (velta::joinFileName ("/data/", c.name, result), c.fileName) << c.name;
        EXPECT_EQ (result, c.fileName ? "/data/" + c.name : "unchanged") << c.name;
    }
}

TEST_F (TempHomeTest, WritesStayInTheDataFolderWhateverLinksSay)
{
    const std::string data = velta::getUserDataFolder();
    const std::string outside = home.path() + "/Outside";
    std::filesystem::create_directories (outside);
    std::filesystem::create_directories (data + "Presets/Real");
    std::filesystem::create_directories (data + "Shared");
    home.writeFile ("Outside/file.xml", "x");
    std::filesystem::create_directory_symlink (outside, data + "Presets/Out");
    std::filesystem::create_directory_symlink (data + "Shared", data + "Presets/In");
    std::filesystem::create_symlink (outside + "/file.xml", data + "Presets/Real/out.xml");
    std::filesystem::create_symlink ("../../Shared/x.xml", data + "Presets/Real/in.xml");
    std::filesystem::create_symlink ("loop.xml", data + "Presets/Real/loop.xml");

    struct Case
    {
        std::string path;
        bool follow;
        bool stays;
    };
    const Case cases[] = {
        { data + "/Presets/Real/bank.xml", true, true },  // the doubled "/" of the banks folder
        { data + "Presets/Out/bank.xml", true, false },    // a folder on the way leads out
        { data + "Presets/Out", false, true },             // the link itself is inside
        { data + "Presets/In/bank.xml", true, true },      // a link inside to inside
        { data + "Presets/Real/out.xml", true, false },    // the file is a link out ...
        { data + "Presets/Real/out.xml", false, true },    // ... which may itself move or go
        { data + "Presets/Real/in.xml", true, true },
        { data + "Presets/Real/loop.xml", true, false },
        { data + "Presets/../../elsewhere.xml", true, true },  // not in the data folder as its text says
        { data + "Presets/Out/../x.xml", true, false },         // ".." climbs from where the link leads
        { outside + "/file.xml", true, true },                  // the caller's own choice
        { data + "Presets/Missing/bank.xml", true, false },    // no folder to find
    };
    for (const Case& c : cases)
    {
        std::string error;
        EXPECT_EQ (velta::staysInDataFolder (c.path, c.follow, error), c.stays) << c.path << " " << c.follow;
        EXPECT_EQ (error.empty(), c.stays) << c.path;
    }

    // The data folder itself reached through a link counts by where it really is.
    std::filesystem::rename (home.path() + "/Documents", home.path() + "/Disk");
    std::filesystem::create_directory_symlink (home.path() + "/Disk", home.path() + "/Documents");
    std::string error;
    EXPECT_TRUE (velta::staysInDataFolder (data + "Presets/Real/bank.xml", true, error)) << error;
    EXPECT_FALSE (velta::staysInDataFolder (data + "Presets/Out/bank.xml", true, error));

    // The atomic write asks the same.
    EXPECT_FALSE (velta::writeFileAtomically (data + "Presets/Real/out.xml", "new", error));
    EXPECT_EQ (readFile (outside + "/file.xml"), "x");
    EXPECT_TRUE (velta::writeFileAtomically (data + "Presets/Real/in.xml", "new", error)) << error;
    EXPECT_EQ (readFile (data + "Shared/x.xml"), "new");
}

TEST_F (TempHomeTest, RefusedFilesAreKeptAsideNumberedAndNeverOverwritten)
{
    const std::string path = home.path() + "/bank/bank.xml";
    std::string keptAs;
    for (int i = 1; i <= 3; ++i)
    {
        home.writeFile ("bank/bank.xml", "refused " + std::to_string (i));
        ASSERT_TRUE (velta::keepAside (path, keptAs));
        EXPECT_EQ (keptAs, path + ".unreadable" + (i == 1 ? std::string() : "." + std::to_string (i)));
        EXPECT_FALSE (std::filesystem::exists (path));
    }
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ (readFile (path + ".unreadable" + (i == 1 ? std::string() : "." + std::to_string (i))), "refused " + std::to_string (i));

    // Nothing there: nothing to keep, and nothing in the way.
    EXPECT_TRUE (velta::keepAside (path, keptAs));
    EXPECT_EQ (keptAs, "");

    // A link moves as a link; what it leads to stays where it is.
    home.writeFile ("elsewhere.txt", "notes");
    std::filesystem::create_symlink (home.path() + "/elsewhere.txt", path);
    ASSERT_TRUE (velta::keepAside (path, keptAs));
    EXPECT_TRUE (std::filesystem::is_symlink (keptAs));
    EXPECT_EQ (readFile (home.path() + "/elsewhere.txt"), "notes");

    // A folder that cannot be written to keeps the file where it is.
    if (::geteuid() != 0)
    {
        home.writeFile ("locked/bank.xml", "refused");
        std::filesystem::permissions (home.path() + "/locked", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        EXPECT_FALSE (velta::keepAside (home.path() + "/locked/bank.xml", keptAs));
        std::filesystem::permissions (home.path() + "/locked", std::filesystem::perms::owner_all);
        EXPECT_EQ (readFile (home.path() + "/locked/bank.xml"), "refused");
    }
}
