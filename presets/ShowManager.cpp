/*
 * Keeps one shared show state behind a mutex: the engine pointer, the current show name (empty
 * standing for the default) and the last listed show folders. Selecting a show lists the folders
 * again, resolves the show's banks folder and has the engine load it. Only then does it record and
 * store the name and notify observers. The bank and preset queries read the engine's banks under
 * its preset apply guard, and a found preset is applied after that guard is released.
 */
#include "presets/ShowManager.h"

#include "engine/graph/CompoundModule.h"
#include "engine/presets/CmPreset.h"
#include "engine/presets/CmPresetBank.h"
#include "platform/FileUtil.h"
#include "platform/Folders.h"
#include "platform/RegistryStore.h"
#include "presets/BankLoading.h"
#include "presets/BanksOnDisk.h"

#include <algorithm>

namespace velta
{

namespace
{
bool contains (const std::vector<std::string>& names, const std::string& name)
{
    return std::find (names.begin(), names.end(), name) != names.end();
}
} // namespace

ShowManager& ShowManager::getInstance()
{
    // Never destroyed: host link calls may come while the library is being unloaded.
    static ShowManager* instance = new ShowManager();
    return *instance;
}

void ShowManager::setEngine (CompoundModule* newEngine)
{
    const std::lock_guard<std::mutex> guard (lock);
    engine = newEngine;
}

void ShowManager::forgetEngine (const CompoundModule* oldEngine)
{
    const std::lock_guard<std::mutex> guard (lock);
    // Only the engine being forgotten clears the pointer, so an instance going away leaves a newer
    // instance's engine in place.
    if (engine == oldEngine)
        engine = nullptr;
}

CompoundModule* ShowManager::getEngine() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return engine;
}

std::string ShowManager::getShowsFolder()
{
    const std::string data = getUserDataFolder();
    return data.empty() ? std::string() : data + "/Shows";
}

std::string ShowManager::getBanksFolder (const std::string& showName)
{
    // Joined as they stand: the data folder's own "/" stays, and the text is the one the
    // engine keeps as its banks folder.
    const std::string data = getUserDataFolder();
    if (data.empty())
        return {};
    // The default show is matched by name first, so it never goes through joinName.
    if (showName == defaultShow)
        return data + "/Presets";

    std::string folder;
    // When joinName returns false the result is empty, which selectShow treats as a failure.
    if (! joinName (data + "/Shows", showName, folder))
        return {};
    return folder;
}

void ShowManager::restoreCurrentShow()
{
    std::string stored;
    if (! RegistryStore (registryKey).getString (currentShowValue, stored))
        return;

    // Only a show that can be chosen: a stored path or a show deleted since means the
    // default one.
    const bool known = stored == defaultShow || (isSafeName (stored) && contains (listFolder (getShowsFolder(), {}), stored));

    // The folder listing above runs before the lock is taken, so the disk read never holds the
    // mutex.
    const std::lock_guard<std::mutex> guard (lock);
    currentShow = known ? stored : std::string();
}

void ShowManager::saveCurrentShow()
{
    // getCurrentShow takes the lock itself, so the registry write runs unlocked and writes the
    // default name when none is set.
    RegistryStore (registryKey).setString (currentShowValue, getCurrentShow());
}

std::string ShowManager::getCurrentShow() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return currentShow.empty() ? std::string (defaultShow) : currentShow;
}

void ShowManager::setCurrentShowName (const std::string& name)
{
    const std::lock_guard<std::mutex> guard (lock);
    currentShow = name;
}

std::vector<std::string> ShowManager::getShowNames()
{
    const std::string folder = getShowsFolder();
    std::vector<std::string> names;
    if (! folder.empty())
        names = listFolder (folder, {});

    // The list is read from disk unlocked; only the copy into showNames is guarded, and
    // indexOfShow later searches this stored copy.
    const std::lock_guard<std::mutex> guard (lock);
    showNames = names;
    return names;
}

int ShowManager::indexOfShow (const std::string& name) const
{
    const std::lock_guard<std::mutex> guard (lock);
    const auto it = std::find (showNames.begin(), showNames.end(), name);
    return it == showNames.end() ? -1 : static_cast<int> (it - showNames.begin());
}

bool ShowManager::selectShow (const std::string& name)
{
    CompoundModule* target = nullptr;
    {
        const std::lock_guard<std::mutex> guard (lock);
        // An empty current show is the default one; an empty name is no show.
        if (name == (currentShow.empty() ? std::string (defaultShow) : currentShow))
            return true;
        // The engine pointer is copied under the lock and used after it is released, so bank
        // loading does not hold the mutex.
        target = engine;
    }

    if (name != defaultShow)
    {
        // Listing again first lets a show folder created since the last listing be found by
        // indexOfShow.
        getShowNames();
        if (indexOfShow (name) < 0)
            return false;
    }

    const std::string folder = getBanksFolder (name);
    if (folder.empty())
        return false;

    // Without an engine the show still becomes current, but no banks are loaded now.
    if (target != nullptr)
        loadBanks (*target, folder);

    setCurrentShowName (name);
    // Saving comes only after the folder lookup succeeds, so a failed lookup leaves both the
    // current show and the stored value unchanged.
    saveCurrentShow();
    notify (Notification::nameChanged);
    return true;
}

std::vector<std::string> ShowManager::getBankNames() const
{
    std::vector<std::string> names;
    if (CompoundModule* target = getEngine())
    {
        // The banks are walked under the engine's preset apply guard, as the preset lookups below
        // are.
        target->getPresetApplyGuard().withLock ([&] {
            for (const CmPresetBank* bank : target->getEnginePresets().getBanks())
                names.push_back (bank->getName());
        });
    }
    return names;
}

std::vector<std::string> ShowManager::getPresetNames (const std::string& bankName) const
{
    std::vector<std::string> names;
    if (CompoundModule* target = getEngine())
    {
        target->getPresetApplyGuard().withLock ([&] {
            if (const CmPresetBank* bank = findBank (*target, bankName))
                for (int i = 0; i < bank->getNumPresets(); ++i)
                    names.push_back (bank->getPreset (i)->getName());
        });
    }
    return names;
}

void ShowManager::loadPreset (const std::string& bankName, const std::string& presetName)
{
    CompoundModule* target = getEngine();
    if (target == nullptr)
        return;

    CmPreset* found = nullptr;
    target->getPresetApplyGuard().withLock ([&] {
        if (const CmPresetBank* bank = findBank (*target, bankName))
            for (int i = 0; i < bank->getNumPresets() && found == nullptr; ++i)
                if (bank->getPreset (i)->getName() == presetName)
                    found = bank->getPreset (i);
    });

    // applyPreset runs after withLock returns, outside the guard, using the pointer found inside
    // it.
    if (found != nullptr)
        target->applyPreset (found);
}

} // namespace velta
