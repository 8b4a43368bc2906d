/*
 * Tests UserSettings, a static reader of a per-user settings file named VELTA.settings in a VELTA
 * folder under the user's configuration directory. The fixture inherits a temporary HOME as home
 * from TempHomeTest and calls recreate around each test. This matters because, as one test shows,
 * values are fixed at the first read until recreate. The tests cover how the path follows
 * XDG_CONFIG_HOME and HOME, how present and absent keys read, and how a damaged file is refused
 * with a reason that names it. An inotify watcher checks that one read opens the file once, so
 * content swapped after a check never gets parsed.
 */
#include "OutputTestSupport.h"

#include "output/UserSettings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <limits>
#include <poll.h>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

using namespace velta;
using namespace velta::test;

namespace
{
class UserSettingsTest : public TempHomeTest
{
protected:
    // Recreating on both sides keeps settings read from one test's HOME out of the next test.
    void SetUp() override { UserSettings::recreate(); }
    void TearDown() override { UserSettings::recreate(); }
};
} // namespace

TEST_F (UserSettingsTest, LivesInTheUserConfigurationFolder)
{
    // Without XDG_CONFIG_HOME the path falls back to HOME/.config. When it is set, it replaces
    // that folder.
    EXPECT_EQ (UserSettings::getFilePath(), home.path() + "/.config/VELTA/VELTA.settings");

    home.setEnv ("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ (UserSettings::getFilePath(), home.path() + "/.config/VELTA/VELTA.settings");
    home.setEnv ("XDG_CONFIG_HOME", home.path() + "/elsewhere");
    EXPECT_EQ (UserSettings::getFilePath(), home.path() + "/elsewhere/VELTA/VELTA.settings");
    home.setEnv ("XDG_CONFIG_HOME", std::nullopt);
    home.setEnv ("HOME", std::nullopt);
    // With neither variable set there is no path at all, and reads give nothing rather than
    // failing.
    EXPECT_EQ (UserSettings::getFilePath(), "");
    EXPECT_EQ (UserSettings::readInt ("artOn"), std::nullopt);
}

TEST_F (UserSettingsTest, ReadsPresentKeysAsTheyStandAndNothingForOthers)
{
    writeSettingsFile (home, { { "midiCh", "3" }, { "artAdd", "lights.local" }, { "artPort", " 7000x" },
                               { "big", "99999999999" }, { "word", "abc" }, { "ArtOn", "1" } });

    // readInt reads leading digits after spaces (" 7000x" gives 7000), clamps an overflowing
    // number to INT_MAX, and gives 0 for a present non-number. Only an absent key gives nullopt.
    EXPECT_EQ (UserSettings::readInt ("midiCh"), 3);
    EXPECT_EQ (UserSettings::readText ("artAdd"), "lights.local");
    EXPECT_EQ (UserSettings::readInt ("artPort"), 7000);
    EXPECT_EQ (UserSettings::readInt ("big"), std::numeric_limits<int>::max());
    EXPECT_EQ (UserSettings::readInt ("word"), 0);
    EXPECT_EQ (UserSettings::readInt ("artOn"), std::nullopt);  // names are case-sensitive
    EXPECT_EQ (UserSettings::readText ("missing"), std::nullopt);
    // An empty problem string means the file was read without complaint.
    EXPECT_EQ (UserSettings::getProblem(), "");
}

TEST_F (UserSettingsTest, StaysOpenUntilRecreatedThenReadsTheFileAsItIsThen)
{
    EXPECT_EQ (UserSettings::readInt ("artOn"), std::nullopt);  // no file yet

    home.writeFile (".config/VELTA/VELTA.settings",
                    "<?xml version=\"1.0\"?>\n<PROPERTIES><VALUE name=\"artOn\" val=\"1\"/></PROPERTIES>\n");
    // The file written after the first read is not seen: the state from that first read holds
    // until recreate.
    EXPECT_EQ (UserSettings::readInt ("artOn"), std::nullopt);

    UserSettings::recreate();
    EXPECT_EQ (UserSettings::readInt ("artOn"), 1);

    // Another HOME, as in a new test or a new user: nothing read from the old one.
    TempHome other;
    // Constructing other changes HOME. recreate then resolves the path again and finds no file
    // there.
    UserSettings::recreate();
    EXPECT_EQ (UserSettings::readInt ("artOn"), std::nullopt);
}

TEST_F (UserSettingsTest, ADamagedOrHostileFileIsRefusedWithAReasonAndReadsAsEmpty)
{
    // The three cases are an unclosed root element, a document type declaring an entity, and a
    // 0xFF byte that is not valid UTF-8.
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
        // Each refusal leaves no values and a problem text that contains the file name.
        EXPECT_NE (UserSettings::getProblem().find ("VELTA.settings"), std::string::npos) << UserSettings::getProblem();
    }

    // A folder at the settings path also reads as empty. Only the value is checked here, not the
    // problem text.
    std::filesystem::remove (UserSettings::getFilePath());
    std::filesystem::create_directory (UserSettings::getFilePath());  // a folder in its place
    UserSettings::recreate();
    EXPECT_EQ (UserSettings::readInt ("artOn"), std::nullopt);
}

TEST_F (UserSettingsTest, ReadsTheFileOnceSoAFileSwappedAfterTheCheckNeverReachesAParser)
{
    writeSettingsFile (home, { { "midiCh", "3" } });
    const std::string path = UserSettings::getFilePath();
    // inotify reports names relative to the watched folder, so events are matched against the bare
    // file name.
    const std::string name = path.substr (path.rfind ('/') + 1);
    // 200,000 levels: a recursive parser runs out of stack on it.
    std::string deep;
    // Tags that are opened and never closed, 200,000 deep, for the hostile replacement.
    for (int i = 0; i < 200000; ++i)
        deep += "<a>";
    const std::string hostile = home.writeFile ("hostile.settings", "<PROPERTIES>" + deep);

    // Every opening of the file is counted; the first time it is closed after a
    // reading, the hostile file is renamed over it.
    const int watch = ::inotify_init1 (IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE (watch, 0);
    // The folder is watched, not the file, so the watch stays valid after the rename replaces the
    // file.
    ASSERT_GE (::inotify_add_watch (watch, path.substr (0, path.rfind ('/')).c_str(), IN_OPEN | IN_CLOSE_NOWRITE), 0);
    std::atomic<bool> stop { false };
    int opens = 0;
    std::thread watcher ([&] {
        bool swapped = false;
        // stop is sampled before the poll, so the loop drains the events once more after the main
        // thread has finished reading.
        for (bool last = false; ! last;)
        {
            last = stop.load();
            // The poll waits at most 5 ms, so the loop keeps checking stop even when no events
            // come.
            pollfd p { watch, POLLIN, 0 };
            ::poll (&p, 1, 5);
            alignas (inotify_event) char buffer[4096];
            // The descriptor is non-blocking, so this drains every queued event and ends when read
            // returns -1.
            for (ssize_t n; (n = ::read (watch, buffer, sizeof (buffer))) > 0;)
            {
                for (char* at = buffer; at < buffer + n;)
                {
                    const auto* event = reinterpret_cast<const inotify_event*> (at);
                    // len is zero for events about the folder itself; only named events for the
                    // settings file count.
                    if (event->len > 0 && name == event->name)
                    {
                        if ((event->mask & IN_OPEN) != 0)
                            ++opens;
                        // The rename happens once, after the first close without writing. Any
                        // later open of the path would get the hostile file.
                        if ((event->mask & IN_CLOSE_NOWRITE) != 0 && ! swapped)
                            swapped = ::rename (hostile.c_str(), path.c_str()) == 0;
                    }
                    // Each record is the fixed header followed by len bytes of name.
                    at += sizeof (inotify_event) + event->len;
                }
            }
        }
    });

    // Reading 3 with no problem shows that the value came from the bytes of the one opening, not
    // from the swapped file.
    EXPECT_EQ (UserSettings::readInt ("midiCh"), 3);
    EXPECT_EQ (UserSettings::getProblem(), "");
    stop = true;
    watcher.join();
    ::close (watch);
    // opens is read only after join, so the watcher thread has stopped writing it.
    EXPECT_EQ (opens, 1);
}
