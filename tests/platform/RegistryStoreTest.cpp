/*
 * Checks that a store named by a key keeps string values in a registry.xml file under the user's
 * config folder, so that a second store built with the same key reads back what the first one
 * wrote. Each test runs in the temporary home of TempHomeTest, whose environment variables decide
 * the folders. The tests cover values and keys the store must refuse, damaged or special files it
 * must leave as they are, two writer processes at once, a writer killed halfway through, and
 * relative folders in the environment. The machine-wide store is only ever read.
 */
#include "ChildProcess.h"

#include "platform/RegistryStore.h"
#include "support/TempHome.h"

#include <csignal>
#include <filesystem>
#include <sys/stat.h>

using velta::RegistryStore;
using velta::test::readFile;
using velta::test::TempHomeTest;

TEST_F (TempHomeTest, RegistryValueIsReadBackByANewStore)
{
    // The user store lives under HOME/.config because the temporary home sets no XDG_CONFIG_HOME
    // of its own.
    RegistryStore store ("com.torlen.velta");
    EXPECT_EQ (store.getKeyPath(), "SOFTWARE\\com.torlen.velta");
    EXPECT_FALSE (store.isLocalMachine());
    EXPECT_EQ (store.getStoreFile(), home.path() + "/.config/com.torlen.velta/registry.xml");

    // The value holds every character XML must escape, so reading it back proves that escaping and
    // unescaping match.
    EXPECT_TRUE (store.setString ("CurrentShow", "Winter <Tour> & \"Co\""));
    EXPECT_TRUE (store.setString ("Other", "x"));

    std::string text = "unchanged";
    // A fresh store has nothing in memory, so this value can only come from the file.
    EXPECT_TRUE (RegistryStore ("com.torlen.velta").getString ("CurrentShow", text));
    EXPECT_EQ (text, "Winter <Tour> & \"Co\"");

    // Setting a name that is already there replaces its value and does not add a second entry.
    EXPECT_TRUE (store.setString ("CurrentShow", "Spring"));
    EXPECT_TRUE (RegistryStore ("com.torlen.velta").getString ("CurrentShow", text));
    EXPECT_EQ (text, "Spring");
}

TEST_F (TempHomeTest, RegistryLeavesOutputUnchangedWhenNothingIsThere)
{
    std::string text = "unchanged";
    RegistryStore store ("com.torlen.velta");
    // Nothing has been written yet, so the file does not exist; the second lookup below covers a
    // file that exists but lacks the name.
    EXPECT_FALSE (store.getString ("CurrentShow", text));

    ASSERT_TRUE (store.setString ("Other", "x"));
    EXPECT_FALSE (store.getString ("CurrentShow", text));
    EXPECT_EQ (text, "unchanged");
}

TEST_F (TempHomeTest, RegistryRefusesValuesThatDoNotFit)
{
    RegistryStore store ("com.torlen.velta");
    ASSERT_TRUE (store.setString ("CurrentShow", "Default Show"));

    // 259 characters is the longest value taken; 260 is refused, and the refused set leaves the
    // earlier value in place.
    EXPECT_TRUE (store.setString ("Fits", std::string (259, 'a')));
    EXPECT_FALSE (store.setString ("CurrentShow", std::string (260, 'a')));

    std::string text;
    EXPECT_TRUE (store.getString ("CurrentShow", text));
    EXPECT_EQ (text, "Default Show");
    EXPECT_TRUE (store.getString ("Fits", text));
    EXPECT_EQ (text.size(), 259u);
}

TEST_F (TempHomeTest, RegistryRefusesUnsafeKeysAndNeverWritesTheMachineStore)
{
    std::string text;
    // Key names that climb out of the config folder with "..", written either alone or between
    // backslashes, are refused before anything is written.
    EXPECT_FALSE (RegistryStore ("..").setString ("a", "b"));
    EXPECT_FALSE (RegistryStore ("x\\..\\y").setString ("a", "b"));

    // Points the machine folders into the temporary home, so the check that nothing appears there
    // looks at a known place.
    home.setEnv ("XDG_CONFIG_DIRS", home.path() + "/etc");
    RegistryStore machine ("com.torlen.velta", true);
    EXPECT_TRUE (machine.isLocalMachine());
    EXPECT_FALSE (machine.setString ("CurrentShow", "x"));
    EXPECT_FALSE (std::filesystem::exists (home.path() + "/etc/com.torlen.velta"));
    EXPECT_FALSE (machine.getString ("CurrentShow", text));

    // Once a machine file exists, reads go through even though writes never do.
    home.writeFile ("etc/com.torlen.velta/registry.xml",
                    "<REGISTRYKEY><VALUE name=\"CurrentShow\" data=\"Site\"/></REGISTRYKEY>");
    EXPECT_TRUE (machine.getString ("CurrentShow", text));
    EXPECT_EQ (text, "Site");
}

namespace
{
    // The temporary files of the atomic writer: ".velta-" and six characters.
    size_t countTemporaries (const std::string& folder)
    {
        // rfind with a start of 0 only matches at the front, so this counts names that begin with
        // the prefix.
        size_t count = 0;
        for (const auto& e : std::filesystem::directory_iterator (folder))
            count += e.path().filename().string().rfind (".velta-", 0) == 0 ? 1 : 0;
        return count;
    }
} // namespace

TEST_F (TempHomeTest, RegistryRefusesValuesThatWouldNotReadBackTheSame)
{
    RegistryStore store ("com.torlen.velta");
    ASSERT_TRUE (store.setString ("CurrentShow", "Default Show"));
    const auto before = readFile (store.getStoreFile());

    // Refused: a NUL inside a value and inside a name, a Latin-1 byte, a UTF-8 encoded surrogate,
    // and a name that is not UTF-8. None of them may change a byte of the file.
    const std::pair<std::string, std::string> refused[] = {
        { "CurrentShow", std::string ("Tour\0Other", 10) },
        { std::string ("Current\0Show", 12), "Tour" },
        { "CurrentShow", "Caf\xe9" },            // Latin-1, not UTF-8
        { "CurrentShow", "\xed\xa0\x80" },       // a surrogate
        { "Caf\xe9", "Tour" },
    };
    for (const auto& [name, value] : refused)
        EXPECT_FALSE (store.setString (name, value)) << value;
    EXPECT_EQ (readFile (store.getStoreFile()), before);

    // Every other text comes back byte for byte, control characters included.
    const std::string kept[] = { "Lumi\xc3\xa8re \xe2\x82\xac \xf0\x9f\x92\xa1", "tab\there\r\nline", "  spaces  ", "\x01\x1f", "" };
    for (const auto& value : kept)
    {
        ASSERT_TRUE (store.setString ("Show", value)) << value;
        std::string text = "unchanged";
        // Each value is read by a new store, so the round trip goes through the file.
        ASSERT_TRUE (RegistryStore ("com.torlen.velta").getString ("Show", text));
        EXPECT_EQ (text, value);
    }
}

TEST_F (TempHomeTest, RegistryLeavesADamagedOrSpecialFileAndAllItsValuesAlone)
{
    RegistryStore store ("com.torlen.velta");
    const auto file = store.getStoreFile();
    const auto folder = file.substr (0, file.find_last_of ('/'));
    home.writeFile ("secret.txt", "password");

    // Every file below is written in place of the store before both a read and a write are tried
    // on it.
    const std::string good = "<REGISTRYKEY><VALUE name=\"CurrentShow\" data=\"Tour\"/><VALUE name=\"Other\" data=\"x\"/></REGISTRYKEY>";
    // In order: cut short, unclosed, Latin-1 in a value, an entity defined in terms of itself, an
    // external DTD naming a file outside the store, a wrong root element, 2 MiB of padding and an
    // empty file.
    const std::string damaged[] = {
        good.substr (0, good.size() - 3),  // cut short
        "<REGISTRYKEY><VALUE name=\"CurrentShow\" data=\"Tour\"/>",  // no closing tag
        "<REGISTRYKEY><VALUE name=\"CurrentShow\" data=\"Caf\xe9\"/></REGISTRYKEY>",
        "<!DOCTYPE REGISTRYKEY [<!ENTITY a \"&a;&a;\">]><REGISTRYKEY><VALUE name=\"x\" data=\"&a;\"/></REGISTRYKEY>",
        "<!DOCTYPE REGISTRYKEY SYSTEM \"" + home.path() + "/secret.txt\"><REGISTRYKEY><VALUE name=\"CurrentShow\" data=\"&x;\"/></REGISTRYKEY>",
        "<OTHER><VALUE name=\"CurrentShow\" data=\"Tour\"/></OTHER>",
        "<REGISTRYKEY>" + std::string (2 * 1024 * 1024, ' ') + "</REGISTRYKEY>",
        "",
    };

    for (const auto& contents : damaged)
    {
        home.writeFile (".config/com.torlen.velta/registry.xml", contents);
        std::string text = "unchanged";
        EXPECT_FALSE (store.getString ("CurrentShow", text)) << contents.substr (0, 80);
        EXPECT_EQ (text, "unchanged");
        // A write would have to rewrite the whole file, so it is refused rather than dropping the
        // values it cannot read.
        EXPECT_FALSE (store.setString ("New", "value")) << contents.substr (0, 80);
        EXPECT_EQ (readFile (file), contents) << "the file is left for the user to mend";
        // A refused write leaves no temporary file behind.
        EXPECT_EQ (countTemporaries (folder), 0u);
    }

    // Special files are refused from their status, never opened and waited on.
    std::filesystem::remove (file);
    // With no writer on the other end, opening this FIFO for reading would block and the test
    // would hang.
    ASSERT_EQ (::mkfifo (file.c_str(), 0600), 0);
    std::string text;
    EXPECT_FALSE (store.getString ("CurrentShow", text));
    EXPECT_FALSE (store.setString ("New", "value"));
    EXPECT_TRUE (std::filesystem::is_fifo (file));

    std::filesystem::remove (file);
    // Reading through this link would never reach an end of file; the link itself stays in place.
    std::filesystem::create_symlink ("/dev/zero", file);
    EXPECT_FALSE (store.getString ("CurrentShow", text));
    EXPECT_FALSE (store.setString ("New", "value"));
    EXPECT_TRUE (std::filesystem::is_symlink (file));
}

TEST_F (TempHomeTest, RegistryWritersInTwoProcessesLoseNothing)
{
    // Each process sets its own 150 values while the other writes the same key.
    velta::test::ChildProcess a ({ "registry", "com.torlen.velta", "A", "150" });
    // Each child runs the store with a key, a name prefix and a count.
    velta::test::ChildProcess b ({ "registry", "com.torlen.velta", "B", "150" });
    ASSERT_EQ (a.exitCode(), 0);
    ASSERT_EQ (b.exitCode(), 0);

    RegistryStore store ("com.torlen.velta");
    int found = 0;
    for (const char* prefix : { "A", "B" })
    {
        for (int i = 0; i < 150; ++i)
        {
            std::string text;
            // The check expects each child to have written the value "value i" under its prefix
            // followed by i.
            if (store.getString (prefix + std::to_string (i), text) && text == "value " + std::to_string (i))
                ++found;
        }
    }
    // 300 means neither process overwrote the file with a copy that was missing the other's
    // values.
    EXPECT_EQ (found, 300);
}

TEST_F (TempHomeTest, RegistryWriterKilledMidWriteLeavesTheStoreWhole)
{
    RegistryStore store ("com.torlen.velta");
    ASSERT_TRUE (store.setString ("CurrentShow", "Tour"));
    const auto file = store.getStoreFile();
    const auto folder = file.substr (0, file.find_last_of ('/'));

    // Killed by the kernel past a 20-byte file size limit, holding the key's lock.
    velta::test::ChildProcess writer ({ "registry", "com.torlen.velta", "Killed", "1", "20" });
    int status = 0;
    ASSERT_TRUE (writer.waitFor (status));
    ASSERT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == SIGXFSZ) << status;
    // The dead writer's single temporary file is still there, and the store file was never
    // replaced.
    EXPECT_EQ (countTemporaries (folder), 1u);

    // Its lock died with it; the next write goes through and clears up after it.
    std::string text;
    ASSERT_TRUE (store.getString ("CurrentShow", text));
    EXPECT_EQ (text, "Tour");
    // This write succeeds and removes the temporary file left by the killed writer.
    ASSERT_TRUE (store.setString ("Other", "x"));
    EXPECT_EQ (countTemporaries (folder), 0u);
    // The killed child's only value, its prefix with index 0, never reached the store.
    EXPECT_FALSE (store.getString ("Killed0", text));
    ASSERT_TRUE (store.getString ("CurrentShow", text));
    EXPECT_EQ (text, "Tour");
}

TEST_F (TempHomeTest, RegistryIgnoresRelativeFolders)
{
    // Relative folders would be taken from the host's working folder.
    const auto work = home.path() + "/work";
    std::filesystem::create_directories (work);
    const auto previous = std::filesystem::current_path();
    // The working folder is changed so that any file made on a relative path would land inside
    // work.
    std::filesystem::current_path (work);

    // A relative XDG_CONFIG_HOME is ignored and the store falls back to HOME/.config.
    home.setEnv ("XDG_CONFIG_HOME", "relative/config");
    RegistryStore store ("com.torlen.velta");
    EXPECT_EQ (store.getStoreFile(), home.path() + "/.config/com.torlen.velta/registry.xml");
    EXPECT_TRUE (store.setString ("CurrentShow", "Tour"));

    // With HOME relative as well there is no usable folder: the store file is empty and writes
    // fail.
    home.setEnv ("HOME", "relative-home");
    EXPECT_EQ (store.getStoreFile(), "");
    EXPECT_FALSE (store.setString ("CurrentShow", "Tour"));

    // The relative entry of the list is skipped and the absolute one after it is used.
    home.setEnv ("XDG_CONFIG_DIRS", "relative/etc:" + home.path() + "/etc");
    EXPECT_EQ (RegistryStore ("com.torlen.velta", true).getStoreFile(), home.path() + "/etc/com.torlen.velta/registry.xml");

    EXPECT_TRUE (std::filesystem::is_empty (work));
    std::filesystem::current_path (previous);
}
