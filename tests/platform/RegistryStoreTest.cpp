#include "platform/RegistryStore.h"
#include "support/TempHome.h"

#include <filesystem>

using velta::RegistryStore;
using velta::test::TempHomeTest;

TEST_F (TempHomeTest, RegistryValueIsReadBackByANewStore)
{
    RegistryStore store ("com.torlen.velta");
    EXPECT_EQ (store.getKeyPath(), "SOFTWARE\\com.torlen.velta");
    EXPECT_FALSE (store.isLocalMachine());
    EXPECT_EQ (store.getStoreFile(), home.path() + "/.config/com.torlen.velta/registry.xml");

    EXPECT_TRUE (store.setString ("CurrentShow", "Winter <Tour> & \"Co\""));
    EXPECT_TRUE (store.setString ("Other", "x"));

    std::string text = "unchanged";
    EXPECT_TRUE (RegistryStore ("com.torlen.velta").getString ("CurrentShow", text));
    EXPECT_EQ (text, "Winter <Tour> & \"Co\"");

    EXPECT_TRUE (store.setString ("CurrentShow", "Spring"));
    EXPECT_TRUE (RegistryStore ("com.torlen.velta").getString ("CurrentShow", text));
    EXPECT_EQ (text, "Spring");
}

TEST_F (TempHomeTest, RegistryLeavesOutputUnchangedWhenNothingIsThere)
{
    std::string text = "unchanged";
    RegistryStore store ("com.torlen.velta");
    EXPECT_FALSE (store.getString ("CurrentShow", text));

    ASSERT_TRUE (store.setString ("Other", "x"));
    EXPECT_FALSE (store.getString ("CurrentShow", text));
    EXPECT_EQ (text, "unchanged");
}

TEST_F (TempHomeTest, RegistryRefusesValuesThatDoNotFit)
{
    RegistryStore store ("com.torlen.velta");
    ASSERT_TRUE (store.setString ("CurrentShow", "Default Show"));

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
    EXPECT_FALSE (RegistryStore ("..").setString ("a", "b"));
    EXPECT_FALSE (RegistryStore ("x\\..\\y").setString ("a", "b"));

    home.setEnv ("XDG_CONFIG_DIRS", home.path() + "/etc");
    RegistryStore machine ("com.torlen.velta", true);
    EXPECT_TRUE (machine.isLocalMachine());
    EXPECT_FALSE (machine.setString ("CurrentShow", "x"));
    EXPECT_FALSE (std::filesystem::exists (home.path() + "/etc/com.torlen.velta"));
    EXPECT_FALSE (machine.getString ("CurrentShow", text));

    home.writeFile ("etc/com.torlen.velta/registry.xml",
                    "<REGISTRYKEY><VALUE name=\"CurrentShow\" data=\"Site\"/></REGISTRYKEY>");
    EXPECT_TRUE (machine.getString ("CurrentShow", text));
    EXPECT_EQ (text, "Site");
}
