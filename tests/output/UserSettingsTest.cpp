#include "OutputTestSupport.h"

#include "output/UserSettings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

using namespace velta;
using namespace velta::test;

namespace
{
class UserSettingsTest : public TempHomeTest
{
protected:
    void SetUp() override { UserSettings::recreate(); }
    void TearDown() override { UserSettings::recreate(); }
};
} // namespace

TEST_F (UserSettingsTest, LivesInTheUserConfigurationFolder)
{
    EXPECT_EQ (UserSettings::getFilePath(), home.path() + "/.config/VELTA/VELTA.settings");

    home.setEnv ("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ (UserSettings::getFilePath(), home.path() + "/.config/VELTA/VELTA.settings");
    home.setEnv ("XDG_CONFIG_HOME", home.path() + "/elsewhere");
    EXPECT_EQ (UserSettings::getFilePath(), home.path() + "/elsewhere/VELTA/VELTA.settings");
    home.setEnv ("XDG_CONFIG_HOME", std::nullopt);
    home.setEnv ("HOME", std::nullopt);
    EXPECT_EQ (UserSettings::getFilePath(), "");
    EXPECT_EQ (UserSettings::readInt ("artOn"), std::nullopt);
}

TEST_F (UserSettingsTest, ReadsPresentKeysAsTheyStandAndNothingForOthers)
{
    writeSettingsFile (home, { { "midiCh", "3" }, { "artAdd", "lights.local" }, { "artPort", " 7000x" },
                               { "big", "99999999999" }, { "word", "abc" }, { "ArtOn", "1" } });

    EXPECT_EQ (UserSettings::readInt ("midiCh"), 3);
    EXPECT_EQ (UserSettings::readText ("artAdd"), "lights.local");
    EXPECT_EQ (UserSettings::readInt ("artPort"), 7000);
    EXPECT_EQ (UserSettings::readInt ("big"), std::numeric_limits<int>::max());
    EXPECT_EQ (UserSettings::readInt ("word"), 0);
    EXPECT_EQ (UserSettings::readInt ("artOn"), std::nullopt);  // names are case-sensitive
    EXPECT_EQ (UserSettings::readText ("missing"), std::nullopt);
    EXPECT_EQ (UserSettings::getProblem(), "");
}

TEST_F (UserSettingsTest, StaysOpenUntilRecreatedThenReadsTheFileAsItIsThen)
{
    EXPECT_EQ (UserSettings::readInt ("artOn"), std::nullopt);  // no file yet

    home.writeFile (".config/VELTA/VELTA.settings",
                    "<?xml version=\"1.0\"?>\n<PROPERTIES><VALUE name=\"artOn\" val=\"1\"/></PROPERTIES>\n");
    EXPECT_EQ (UserSettings::readInt ("artOn"), std::nullopt);

    UserSettings::recreate();
    EXPECT_EQ (UserSettings::readInt ("artOn"), 1);

    // Another HOME, as in a new test or a new user: nothing read from the old one.
    TempHome other;
    UserSettings::recreate();
    EXPECT_EQ (UserSettings::readInt ("artOn"), std::nullopt);
}

TEST_F (UserSettingsTest, ADamagedOrHostileFileIsRefusedWithAReasonAndReadsAsEmpty)
{
    const std::string cases[] = {
        "<PROPERTIES><VALUE name=\"artOn\" val=\"1\"/>",  // not closed
        "<!DOCTYPE PROPERTIES [<!ENTITY on \"1\">]><PROPERTIES><VALUE name=\"artOn\" val=\"&on;\"/></PROPERTIES>",
        std::string ("<PROPERTIES><VALUE name=\"artOn\" val=\"1\xFF\"/></PROPERTIES>"),
    };
    for (const auto& text : cases)
    {
        SCOPED_TRACE (text);
        home.writeFile (".config/VELTA/VELTA.settings", text);
        UserSettings::recreate();
        EXPECT_EQ (UserSettings::readInt ("artOn"), std::nullopt);
        EXPECT_NE (UserSettings::getProblem().find ("VELTA.settings"), std::string::npos) << UserSettings::getProblem();
    }

    std::filesystem::remove (UserSettings::getFilePath());
    std::filesystem::create_directory (UserSettings::getFilePath());  // a folder in its place
    UserSettings::recreate();
    EXPECT_EQ (UserSettings::readInt ("artOn"), std::nullopt);
}
