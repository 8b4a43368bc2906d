#pragma once

// The show's lighting set-up of a universe, kept in "DmxConfig.xml" of the banks folder:
// channel patches, placed fixtures, zones, the MIDI assignments of the root's parameters
// and the foot-switch settings, with the fixture queries of the editor's pan/tilt pad.
// Message thread (or the thread loading a show; the host link can). Each operation holds
// the set-up's own lock, and dmxLock only for each write of an output table: lock order
// set-up lock, dmxLock, universeQueueLock.

#include "dmx/setup/DmxRecords.h"

#include <mutex>
#include <string>
#include <vector>

namespace velta
{

class CompoundModule;
class DmxChannelParam;
class DmxUniverse;

class UniverseSetup
{
public:
    static constexpr const char* configFileName = "DmxConfig.xml";
    static constexpr int numChannels = 512;

    // Works on the universe's channels; holds nothing of them.
    explicit UniverseSetup (DmxUniverse& universe) : universe (universe) {}

    UniverseSetup (const UniverseSetup&) = delete;
    UniverseSetup& operator= (const UniverseSetup&) = delete;

    // The operations of DmxUniverse of the same names.
    bool readConfig (const std::string& banksFolder, std::string* reason = nullptr);
    bool readConfig();
    bool writeConfig (std::string* reason = nullptr);
    std::string getConfigPath() const;
    bool parsePatch (const std::string& text, std::string& message);
    bool loadFixture (const std::string& displayName, const std::string& path, int startChannel, bool record);
    void removeFixture (int channel);
    void renameFixture (int channel, const std::string& displayName);
    bool getFixtureName (int channel, std::string& name) const;
    void addFixtureMapping (int from, int to, const std::string& path, const std::string& displayName);
    static bool getLastPlacedFixture (DmxFixtureMapping& fixture);
    bool repeatLastFixture();
    bool fixtureHasSelection (int fixtureIndex) const;
    int getSelectedPanTilt (std::vector<DmxChannelParam*>& pans, std::vector<DmxChannelParam*>& tilts) const;
    bool selectionHasPanTilt (bool& modulated) const;
    void clearPatches();

    // Guards patches, fixtures and zones: hold it to read them from another thread.
    std::recursive_mutex& getLock() const { return lock; }

    // Under getLock().
    std::vector<DmxChannelPatch> patches;
    std::vector<DmxFixtureMapping> fixtures;
    std::vector<DmxZone> zones;

private:
    void resetChannelSetup (int n, bool dimmed);  // caller holds the lock
    CompoundModule* getRootCompound() const;
    std::string getRootBanksFolder() const;

    DmxUniverse& universe;
    mutable std::recursive_mutex lock;
    bool configFolderKnown = false;  // a read named the folder
    std::string configFolder;
    std::string refusedConfigPath;   // the file the last read refused; kept aside before it is replaced
};

} // namespace velta
