#pragma once

// A universe with a fresh home: a banks folder for its patch file, an installation
// folder with a fixture library, and the process-wide output tables, patches and
// foot-switch settings put back after each test.

#include "UniverseTestSupport.h"

#include "support/TempHome.h"
#include "dmx/setup/FootswitchConfig.h"
#include "platform/Folders.h"

#include <filesystem>
#include <string>
#include <vector>

namespace velta::test
{

// The patches, dimmer flags and blackout values a patch file sets, as a new engine has them.
inline void resetPatchedOutput()
{
    const std::lock_guard<std::recursive_mutex> guard (dmxLock);
    DmxHandler::dimmerFlags.fill (1);
    DmxHandler::blackoutValues.fill (-1);
    DmxHandler::GetInstance()->ClearPatches();
}

// Puts back all that a set-up changes process-wide.
inline void putBackSetUp()
{
    setInstallFolder ({});
    setFootswitchSettings ({});
    resetPatchedOutput();
}

class SetupTest : public UniverseTest
{
protected:
    void SetUp() override
    {
        UniverseTest::SetUp();
        banks = home.path() + "/Documents/TORLEN/VELTA/Presets";
        std::filesystem::create_directories (banks);
        install = home.path() + "/install";
        std::filesystem::create_directories (install + "/DmxLibrary");
        setInstallFolder (install);
        root.getEnginePresets().setBanksFolder (banks);
        resetPatchedOutput();
    }

    void TearDown() override
    {
        UniverseTest::TearDown();
        putBackSetUp();
    }

    // A fixture file in the installation folder's library; returns its path.
    std::string fixtureFile (const std::string& name, const std::string& text)
    {
        return home.writeFile ("install/DmxLibrary/" + name, text);
    }

    std::string configPath() const { return banks + "/DmxConfig.xml"; }

    static int dimmerFlag (int slot)
    {
        const std::lock_guard<std::recursive_mutex> guard (dmxLock);
        return DmxHandler::dimmerFlags[(size_t) slot];
    }

    static int blackoutValue (int slot)
    {
        const std::lock_guard<std::recursive_mutex> guard (dmxLock);
        return DmxHandler::blackoutValues[(size_t) slot];
    }

    static std::vector<DmxHandler::ChannelPatch> outputPatches()
    {
        const std::lock_guard<std::recursive_mutex> guard (dmxLock);
        return DmxHandler::GetInstance()->GetPatches();
    }

    // Channel number n (1..512).
    DmxChannelParam& ch (int n) { return channel (n - 1); }

    // Whether channel n carries no trace of a fixture.
    ::testing::AssertionResult isDefault (int n, int dimmed)
    {
        DmxChannelParam& c = ch (n);
        if (c.getCaption() != std::to_string (n))
            return ::testing::AssertionFailure() << "caption " << c.getCaption();
        if (! c.getLabel().empty())
            return ::testing::AssertionFailure() << "label " << c.getLabel();
        if (c.getItems() != *numberedDmxItems())
            return ::testing::AssertionFailure() << "value names " << c.getItemText (0) << " ...";
        if (c.isStepped())
            return ::testing::AssertionFailure() << "stepped";
        if (! c.getFixtureFile().empty())
            return ::testing::AssertionFailure() << "fixture file " << c.getFixtureFile();
        if (dimmerFlag (n) != dimmed)
            return ::testing::AssertionFailure() << "dimmer flag " << dimmerFlag (n);
        if (blackoutValue (n) != -1)
            return ::testing::AssertionFailure() << "blackout " << blackoutValue (n);
        return ::testing::AssertionSuccess();
    }

    TempHome home;
    std::string banks;
    std::string install;
};

} // namespace velta::test
