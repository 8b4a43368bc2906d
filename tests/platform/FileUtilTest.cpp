#include "platform/FileUtil.h"
#include "support/TempHome.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

using velta::test::TempHomeTest;

namespace
{
    std::string readAll (const std::string& path)
    {
        std::ifstream in (path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
} // namespace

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
    EXPECT_EQ (readAll (path), "new contents");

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

    EXPECT_EQ (readAll (path), "old");
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator (home.path() + "/bank"))
        ++entries;
    EXPECT_EQ (entries, 2);
}
