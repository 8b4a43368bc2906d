/*
 * Applies a show's patch file to the universe and keeps the records that are written back.
 * readConfig reads and checks the file, resets every channel, patch and fixture, then replays each
 * patch through parsePatch and each fixture through loadFixture, and hands on MIDI assignments and
 * foot-switch settings. writeConfig rebuilds the file from the patches, fixtures and zones lists;
 * placing, renaming and removing fixtures rewrite it at once. The lists are guarded by the
 * recursive lock, which is taken before dmxLock whenever both are held.
 */
#include "dmx/setup/UniverseSetup.h"

#include "dmx/setup/DmxConfigFile.h"
#include "dmx/universe/DmxUniverse.h"
#include "dmx/setup/FixtureFile.h"
#include "dmx/setup/FootswitchConfig.h"
#include "dmx/setup/PatchText.h"
#include "engine/graph/CompoundModule.h"
#include "output/DmxHandler.h"
#include "platform/CheckedFile.h"
#include "platform/FileUtil.h"

#include <unordered_map>

namespace velta
{

namespace
{
// The fixture placed last with recording, shared by every instance.
std::mutex lastPlacedLock;
// Copied from the newest mapping by addFixtureMapping; lastPlacedValid stays false until the first
// recorded placement.
DmxFixtureMapping lastPlaced;
bool lastPlacedValid = false;

// An empty folder gives an empty path: readConfig then reads nothing and writeConfig refuses to
// write.
std::string configPathIn (const std::string& folder)
{
    return folder.empty() ? std::string() : folder + "/" + UniverseSetup::configFileName;
}

// E.g. a mapping stored with from 0 starts resetting at channel 1.
int clampChannel (int n) { return std::clamp (n, 1, UniverseSetup::numChannels); }
} // namespace

// Null when the root is not a CompoundModule; callers then have no banks folder and skip the MIDI
// assignments.
CompoundModule* UniverseSetup::getRootCompound() const
{
    return dynamic_cast<CompoundModule*> (universe.getRoot());
}

std::string UniverseSetup::getRootBanksFolder() const
{
    return getRootCompound() != nullptr ? getRootCompound()->getEnginePresets().getBanksFolder() : std::string();
}

// Once readConfig has named a folder, that folder is used even if the root's banks folder changes
// later.
std::string UniverseSetup::getConfigPath() const
{
    const std::lock_guard<std::recursive_mutex> setup (lock);
    return configPathIn (configFolderKnown ? configFolder : getRootBanksFolder());
}

// n is 1-based while channel params are indexed from 0. The channel becomes a plain numbered one
// with no fixture, the given dimmer flag and blackout value -1.
void UniverseSetup::resetChannelSetup (int n, bool dimmed)
{
    DmxChannelParam& channel = *universe.getChannelParam (n - 1);
    channel.setCaption (std::to_string (n));
    channel.setLabel ({});
    channel.setFixtureFile ({});
    channel.setStepped (false);
    channel.setItems (numberedDmxItems());

    auto* handler = DmxHandler::GetInstance();
    handler->SetDimmerFlag (n, dimmed);
    handler->SetBlackoutValue (n, -1);
}

//==============================================================================
bool UniverseSetup::readConfig()
{
    return readConfig (getRootBanksFolder());
}

bool UniverseSetup::readConfig (const std::string& banksFolder, std::string* reason)
{
    // The folder is remembered before reading, so later writes go to it even when this read fails.
    const std::lock_guard<std::recursive_mutex> setup (lock);
    configFolder = banksFolder;
    configFolderKnown = true;

    // Read and check the whole file before anything changes.
    DmxConfig config;
    bool refused = false;
    bool keepAside = false;  // a file of the user's that a write would replace
    std::string problem;
    const std::string path = configPathIn (banksFolder);
    if (! path.empty())
    {
        std::string text;
        const ReadProblem read = readTextFile (path, text, problem);
        if (read == ReadProblem::none)
        {
            if (! DmxConfigFile::parse (text, config, problem))
            {
                // A file that reads but does not parse is both refused and kept aside, so the next
                // write moves it instead of overwriting it.
                refused = keepAside = true;
                problem = "\"" + path + "\" " + problem;
            }
        }
        else
        {
            // A missing file is a fresh set-up, not a refusal. Other read problems refuse, and are
            // kept aside unless the path is not a regular file.
            refused = read != ReadProblem::missing;
            keepAside = refused && read != ReadProblem::notRegularFile;
        }
    }
    refusedConfigPath = keepAside ? path : std::string();
    if (refused && reason != nullptr)
        *reason = problem;

    // The reset runs whether or not the read succeeded.
    fixtures.clear();
    for (int n = 1; n <= numChannels; ++n)
        resetChannelSetup (n, true);

    patches.clear();
    zones.clear();
    {
        const std::lock_guard<std::recursive_mutex> guard (dmxLock);
        DmxHandler::GetInstance()->ClearPatches();
    }

    // Records go through the same checks as a patch a user types; refused ones are dropped.
    for (const auto& record : config.patches)
    {
        std::string ignored;
        // A record is checked by its text form, e.g. (3, 9, 35) becomes "3/9:35"; parsePatch both
        // appends it to patches and installs it in the handler.
        parsePatch (record.toText(), ignored);
    }

    for (const auto& record : config.fixtures)
    {
        // With record false this adds no mapping and writes nothing. When the fixture file reads,
        // it still erases earlier entries that share channels, so of overlapping records the later
        // one stays.
        loadFixture (record.disp, record.name, record.from, false);
        // Kept as the file has it, also when its fixture file is missing, so that the
        // next write stores it again.
        fixtures.push_back (record);
        if (record.to >= 1)
        {
            const std::lock_guard<std::recursive_mutex> guard (dmxLock);
            // Channel numbers above 512 are noted as 512.
            DmxHandler::GetInstance()->NoteChannelUsed (std::min (record.to, numChannels));
        }
    }

    zones = std::move (config.zones);

    if (getRootCompound() != nullptr && ! config.midiAssignments.empty())
    {
        // The first parameter of each name, as a search from the front would find it.
        std::unordered_map<std::string, ADspParam*> byName;
        // emplace keeps the first parameter of a duplicated name.
        const auto& params = getRootCompound()->getParams();
        byName.reserve (params.size());
        for (ADspParam* param : params)
            byName.emplace (param->getName(), param);

        for (const auto& assignment : config.midiAssignments)
        {
            if (assignment.name.empty())
                continue;
            const auto found = byName.find (assignment.name);
            if (found == byName.end())
                continue;
            // The stored signed bytes are masked back, e.g. a channel of -1 becomes 255.
            const int channel = assignment.channel & 0xFF;
            found->second->setMidiCc (channel, assignment.val & 0xFF);
            found->second->setMidiNrpn (channel, static_cast<int16_t> (assignment.nrpn & 0xFFFF));
        }
    }

    // Starts from the process-wide settings, and setting them also reaches the DMX output's foot
    // switches.
    FootswitchSettings footswitch = getFootswitchSettings();
    config.applyFootswitch (footswitch);
    setFootswitchSettings (footswitch);

    // A missing file counts as success; only a refused one returns false.
    return ! refused;
}

bool UniverseSetup::writeConfig (std::string* reason)
{
    const std::lock_guard<std::recursive_mutex> setup (lock);
    const std::string path = configPathIn (configFolderKnown ? configFolder : getRootBanksFolder());
    if (path.empty())
    {
        if (reason != nullptr)
            *reason = "No banks folder to write the patch file to";
        return false;
    }

    DmxConfig config;
    config.patches = patches;
    config.fixtures = fixtures;
    config.zones = zones;
    if (getRootCompound() != nullptr)
    {
        // Every root parameter gets an entry, including those with no MIDI assignment.
        for (ADspParam* param : getRootCompound()->getParams())
        {
            // Stored as signed numbers: 255 (none) is -1, a note 128 + n is n - 128.
            config.midiAssignments.push_back ({ param->getName(),
                                                static_cast<int8_t> (param->getMidiController()),
                                                static_cast<int16_t> (param->getMidiNrpnNumber()),
                                                static_cast<int8_t> (param->getMidiChannel()) });
        }
    }
    config.setFootswitch (getFootswitchSettings());
    const std::string text = DmxConfigFile::format (config);

    // A file the last read refused may be the user's only copy of a set-up edited by
    // hand: keep it beside the new one (numbered beside earlier kept copies) instead of
    // writing over it.
    if (! refusedConfigPath.empty() && refusedConfigPath == path)
    {
        std::string keptAs;
        if (! keepAside (path, keptAs))
        {
            if (reason != nullptr)
                *reason = "Cannot keep the unreadable \"" + path + "\" aside";
            return false;
        }
        // Cleared so that later writes replace the new file as usual.
        refusedConfigPath.clear();
    }

    std::string error;
    if (! writeFileAtomically (path, text, error))
    {
        if (reason != nullptr)
            *reason = error;
        return false;
    }
    return true;
}

//==============================================================================
bool UniverseSetup::parsePatch (const std::string& text, std::string& message)
{
    DmxChannelPatch record;
    // A refused text leaves both patches and the handler untouched.
    if (! PatchText::parse (text, record, message))
        return false;

    const std::lock_guard<std::recursive_mutex> setup (lock);
    patches.push_back (record);

    const std::lock_guard<std::recursive_mutex> guard (dmxLock);
    auto* handler = DmxHandler::GetInstance();
    // E.g. (3, 9, 35) adds 3→35 through 9→41. A backwards range is still recorded but adds no
    // output patch.
    PatchText::forEachOutputPatch (record, [handler] (int source, int destination) { handler->AddPatch (source, destination); });
    return true;
}

//==============================================================================
bool UniverseSetup::loadFixture (const std::string& displayName, const std::string& path, int start, bool record)
{
    // Not even channel 512 starts a fixture; nor does a channel below the first.
    if (start < 1 || start >= numChannels)
        return false;

    const std::lock_guard<std::recursive_mutex> setup (lock);

    std::vector<FixtureChannel> blocks;
    std::string reason;
    // At most 512 - start + 1 blocks are read, e.g. 13 for start 500, so a fixture never runs past
    // channel 512. When the file is unreadable or has no block, nothing changes.
    if (! FixtureFile::read (FixtureFile::resolvePath (path), numChannels - start + 1, blocks, reason) || blocks.empty())
        return false;

    // A file from the library is kept by its place in it, so the show moves with its user.
    const std::string stored = FixtureFile::storedPath (path);

    auto* handler = DmxHandler::GetInstance();

    // The first fixture takes the grand master off every channel; from then on only the
    // channels its "D" lines name are dimmed.
    if (fixtures.empty())
        for (int slot = 0; slot <= numChannels; ++slot)
            handler->SetDimmerFlag (slot, false);

    int k = start;
    for (auto& block : blocks)
    {
        DmxChannelParam& channel = *universe.getChannelParam (k - 1);
        channel.setCaption ({});
        channel.setLabel (block.label);
        channel.setFixtureFile (stored);
        // A block that gives no dimmer or blackout leaves the channel's current flag and value.
        if (block.dimmer.has_value())
            handler->SetDimmerFlag (k, *block.dimmer);
        if (block.blackout.has_value())
            handler->SetBlackoutValue (k, *block.blackout);
        channel.setStepped (block.stepped);
        // The names are moved into a shared vector that the channel keeps.
        channel.setItems (std::make_shared<const std::vector<std::string>> (std::move (block.valueNames)));
        ++k;
    }

    const int last = k - 1;
    // Only the first channel shows the display name; the rest had their captions cleared above.
    universe.getChannelParam (start - 1)->setCaption (displayName);

    // A fixture that shares a channel with this one goes; its channels outside this one
    // are free again.
    for (size_t f = 0; f < fixtures.size();)
    {
        const DmxFixtureMapping& old = fixtures[f];
        // Closed ranges, e.g. a new fixture at 10..15 and an old one at 13..20 overlap; 16..20 are
        // reset undimmed, and 13..15 keep the new set-up.
        if (old.from <= last && start <= old.to)
        {
            for (int n = clampChannel (old.from); n <= std::min (old.to, numChannels); ++n)
                if (n < start || n > last)
                    resetChannelSetup (n, false);
            // f is not advanced because the next entry has moved into slot f.
            fixtures.erase (fixtures.begin() + (std::ptrdiff_t) f);
        }
        else
        {
            ++f;
        }
    }

    // Without recording, the caller keeps the record, as readConfig does.
    if (record)
    {
        addFixtureMapping (start, last, stored, displayName);
        writeConfig();
    }
    return true;
}

void UniverseSetup::addFixtureMapping (int from, int to, const std::string& path, const std::string& displayName)
{
    const std::lock_guard<std::recursive_mutex> setup (lock);
    fixtures.emplace_back (from, to, path, displayName);
    {
        const std::lock_guard<std::mutex> guard (lastPlacedLock);
        lastPlaced = fixtures.back();
        lastPlacedValid = true;
    }
    // A mapping ending below channel 1 notes no channel.
    if (to >= 1)
    {
        const std::lock_guard<std::recursive_mutex> guard (dmxLock);
        DmxHandler::GetInstance()->NoteChannelUsed (std::min (to, numChannels));
    }
}

void UniverseSetup::removeFixture (int channel)
{
    const std::lock_guard<std::recursive_mutex> setup (lock);
    for (size_t f = 0; f < fixtures.size();)
    {
        const DmxFixtureMapping& fixture = fixtures[f];
        if (! fixture.holds (channel))
        {
            ++f;
            continue;
        }

        for (int n = clampChannel (fixture.from); n <= std::min (fixture.to, numChannels); ++n)
            resetChannelSetup (n, false);
        fixtures.erase (fixtures.begin() + (std::ptrdiff_t) f);
        // The file is rewritten after each removal; the loop goes on because records kept from the
        // file may overlap.
        writeConfig();
    }

    // With no fixture left, every slot from 0 to 512 is dimmed by the grand master again.
    if (fixtures.empty())
    {
        auto* handler = DmxHandler::GetInstance();
        for (int slot = 0; slot <= numChannels; ++slot)
            handler->SetDimmerFlag (slot, true);
    }
}

void UniverseSetup::renameFixture (int channel, const std::string& displayName)
{
    const std::lock_guard<std::recursive_mutex> setup (lock);
    for (const auto& fixture : fixtures)
    {
        if (fixture.holds (channel))
        {
            // loadFixture erases this entry because it overlaps itself, so the fields are copied
            // first.
            const DmxFixtureMapping placed = fixture;  // placing erases it from the list
            // Placing with recording has written the patch file already.
            if (loadFixture (displayName, placed.name, placed.from, true))
                return;
            break;
        }
    }
    // Reached when no fixture holds the channel or re-placing failed; the name is then unchanged.
    writeConfig();
}

bool UniverseSetup::getFixtureName (int channel, std::string& name) const
{
    const std::lock_guard<std::recursive_mutex> setup (lock);
    for (const auto& fixture : fixtures)
    {
        if (fixture.holds (channel))
        {
            name = fixture.disp;
            return true;
        }
    }
    return false;
}

bool UniverseSetup::getLastPlacedFixture (DmxFixtureMapping& fixture)
{
    const std::lock_guard<std::mutex> guard (lastPlacedLock);
    if (lastPlacedValid)
        fixture = lastPlaced;
    return lastPlacedValid;
}

bool UniverseSetup::repeatLastFixture()
{
    DmxFixtureMapping last;
    if (! getLastPlacedFixture (last))
        return false;
    // The next fixture starts right after the last one, e.g. 10..15 places the copy from 16;
    // loadFixture refuses a start at 512 or above.
    return loadFixture (last.disp, last.name, last.to + 1, true);
}

//==============================================================================
bool UniverseSetup::fixtureHasSelection (int fixtureIndex) const
{
    const std::lock_guard<std::recursive_mutex> setup (lock);
    if (fixtureIndex < 0 || fixtureIndex >= static_cast<int> (fixtures.size()))
        return false;

    const DmxFixtureMapping& fixture = fixtures[(size_t) fixtureIndex];
    // Channels are walked only within 1..512.
    for (int n = std::max (fixture.from, 1); n <= std::min (fixture.to, numChannels); ++n)
        if (universe.getChannelParam (n - 1)->isSelected())
            return true;
    return false;
}

// Appends to the vectors without clearing them, and returns the count of all fixtures, selected or
// not.
int UniverseSetup::getSelectedPanTilt (std::vector<DmxChannelParam*>& pans, std::vector<DmxChannelParam*>& tilts) const
{
    const std::lock_guard<std::recursive_mutex> setup (lock);
    for (int f = 0; f < static_cast<int> (fixtures.size()); ++f)
    {
        if (! fixtureHasSelection (f))
            continue;

        const DmxFixtureMapping& fixture = fixtures[(size_t) f];
        for (int n = std::max (fixture.from, 1); n <= std::min (fixture.to, numChannels); ++n)
        {
            DmxChannelParam* channel = universe.getChannelParam (n - 1);
            const std::string label = channel->getLabel();
            if (label == "Pan")
                pans.push_back (channel);
            else if (label == "Tilt")
                tilts.push_back (channel);
        }
    }
    return static_cast<int> (fixtures.size());
}

bool UniverseSetup::selectionHasPanTilt (bool& modulated) const
{
    const std::lock_guard<std::recursive_mutex> setup (lock);
    modulated = false;

    // Only the first fixture with a selected channel is examined; its first Pan or Tilt channel
    // decides, and modulated is read from getOscType with the 1-based channel number.
    for (int f = 0; f < static_cast<int> (fixtures.size()); ++f)
    {
        if (! fixtureHasSelection (f))
            continue;

        const DmxFixtureMapping& fixture = fixtures[(size_t) f];
        for (int n = std::max (fixture.from, 1); n <= std::min (fixture.to, numChannels); ++n)
        {
            const std::string label = universe.getChannelParam (n - 1)->getLabel();
            if (label == "Pan" || label == "Tilt")
            {
                modulated = universe.getOscType (n) > 0;
                return true;
            }
        }
        return false;
    }
    return false;
}

void UniverseSetup::clearPatches()
{
    const std::lock_guard<std::recursive_mutex> setup (lock);
    patches.clear();
    // The records go first, then the handler's patches under dmxLock, in the same lock order as
    // parsePatch.
    const std::lock_guard<std::recursive_mutex> guard (dmxLock);
    DmxHandler::GetInstance()->ClearPatches();
}

} // namespace velta
