/*
 * Implements the show's bank and preset operations on disk and in the engine root's lists. Every
 * path comes from bankFolderPath or presetFilePath, which return empty for an unknown banks folder
 * or a refused name. Each disk operation then stops at the empty path or at staysInDataFolder.
 * List changes run inside underGuard, and file I/O stays outside it. Deletions take the record out
 * of the lists under the guard first, then call the root's forgetPreset or forgetBank, and only
 * then delete it. deleteBank chains deletePresetFile, removePreset, deleteBankFolder and
 * sortBanks.
 */
#include "presets/BanksOnDisk.h"

#include "engine/graph/CompoundModule.h"
#include "engine/graph/EngineHooks.h"
#include "engine/presets/CmPreset.h"
#include "engine/presets/CmPresetBank.h"
#include "engine/presets/EnginePresets.h"
#include "platform/FileUtil.h"
#include "platform/Folders.h"
#include "presets/BankFile.h"
#include "presets/PresetStoreSupport.h"
#include "presets/PresetText.h"
#include "presets/PresetXml.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace velta
{

using PresetStoreSupport::rootOf;

namespace
{
// Both overloads go through rootOf, so any module of the engine reaches the one store its root
// holds.
EnginePresets& storeOf (CompoundModule& engine) { return rootOf (engine).getEnginePresets(); }
const EnginePresets& storeOf (const CompoundModule& engine) { return rootOf (engine).getEnginePresets(); }

// Runs fn under the guard that the audio thread reads the lists under.
template <typename Fn>
void underGuard (CompoundModule& engine, Fn&& fn)
{
    // fn is forwarded into withLock of the root's preset-apply guard and runs there once.
    rootOf (engine).getPresetApplyGuard().withLock (std::forward<Fn> (fn));
}

// The banks folder, "/", name; empty while the banks folder is unknown or the name
// cannot be a file name.
std::string bankFolderPath (const EnginePresets& store, const std::string& bankName)
{
    const std::string folder = store.getBanksFolder();
    std::string path;
    // joinFileName fills path only for an acceptable name: folder "/data/Banks" with "Drums" gives
    // "/data/Banks/Drums".
    if (folder.empty() || ! joinFileName (folder, bankName, path))
        return {};
    return path;
}

std::string presetFilePath (const EnginePresets& store, const std::string& bankName, const std::string& presetName)
{
    const std::string folder = bankFolderPath (store, bankName);
    std::string path;
    // The bare preset name is checked by itself because the extension would hide it: ".." joined
    // with ".prt" reads as a harmless "...prt". Bank "Drums" with preset "Kick" gives
    // "/data/Banks/Drums/Kick.prt".
    if (folder.empty() || ! isFileName (presetName) || ! joinFileName (folder, presetName + "." + store.getPresetExtension(), path))
        return {};
    return path;
}

// Moves an entry of the data folder within it, never over anything standing at to.
bool moveWithoutReplacing (const std::string& from, const std::string& to)
{
    std::string error;
    // The && chain stops at an empty path before any check runs. Both ends must stay in the data
    // folder, and the refusal text is thrown away.
    return ! from.empty() && ! to.empty() && staysInDataFolder (from, false, error) && staysInDataFolder (to, false, error)
        && renameWithoutReplacing (from, to);
}

// The entry itself is a symbolic link.
bool isLink (const std::string& path)
{
    struct stat info {};
    // lstat looks at the entry itself, not at what a link leads to. Any failure to read it counts
    // as "not a link".
    return ! path.empty() && ::lstat (path.c_str(), &info) == 0 && S_ISLNK (info.st_mode);
}

void sortAndNumber (std::vector<CmPresetBank*>& banks)
{
    // stable_sort keeps equal orders in list order, and renumbering then closes the gaps. Orders
    // 5, 2, 5 become 2, 5(first), 5(second), then 0, 1, 2.
    std::stable_sort (banks.begin(), banks.end(), [] (const CmPresetBank* a, const CmPresetBank* b) { return a->getOrder() < b->getOrder(); });
    for (size_t i = 0; i < banks.size(); ++i)
        banks[i]->setOrder (static_cast<int> (i));
}

// True when every file was written; a failure does not stop the others.
bool writeBankFiles (const std::vector<CmPresetBank*>& banks)
{
    bool all = true;
    for (CmPresetBank* bank : banks)
        all = writeBankXml (*bank) && all;
    return all;
}

// Files preset in every bank of its bank name; without one, in spare (made here when
// the caller brought none), which joins the list. True when spare was used.
bool fileInBanks (EnginePresets& store, CmPreset* preset, std::unique_ptr<CmPresetBank>& spare)
{
    // Runs under the guard (addPresetToBank). The preset goes into every bank whose name matches,
    // not only the first one.
    const std::string name = preset->getBankName();
    bool matched = false;
    for (CmPresetBank* bank : store.getBanks())
    {
        if (bank->getName() == name)
        {
            bank->addPreset (preset);
            matched = true;
        }
    }
    if (matched)
        return false;

    // The fallback allocates under the lock. The record takes its folder path from the same
    // bankFolderPath rule as an existing bank.
    if (spare == nullptr)
        spare = std::make_unique<CmPresetBank> (bankFolderPath (store, name), name);
    spare->addPreset (preset);
    // release hands ownership to the bank list, so the caller's unique_ptr ends up empty.
    store.getBanks().push_back (spare.release());
    return true;
}
} // namespace

//==============================================================================
std::string getBankPath (const CompoundModule& engine, const CmPresetBank& bank)
{
    // The four path getters only pick the store and the names; all refusal rules live in the two
    // helpers above.
    return bankFolderPath (storeOf (engine), bank.getName());
}

std::string getPresetPath (const CompoundModule& engine, const CmPreset& preset)
{
    return presetFilePath (storeOf (engine), preset.getBankName(), preset.getName());
}

std::string getBankPath (const CompoundModule& engine, const std::string& bankName)
{
    return bankFolderPath (storeOf (engine), bankName);
}

std::string getPresetPath (const CompoundModule& engine, const std::string& bankName, const std::string& presetName)
{
    return presetFilePath (storeOf (engine), bankName, presetName);
}

bool createBankFolder (CompoundModule& engine, const std::string& name)
{
    const std::string path = bankFolderPath (storeOf (engine), name);
    std::string error;
    // Anything already at the path is refused, so this never adopts an existing file or folder.
    if (path.empty() || fileExists (path) || ! staysInDataFolder (path, false, error))
        return false;
    return ::mkdir (path.c_str(), 0777) == 0;
}

bool deleteBankFolder (CompoundModule& engine, const CmPresetBank& bank)
{
    const std::string path = bankFolderPath (storeOf (engine), bank.getName());
    std::string refusal;
    if (path.empty() || ! staysInDataFolder (path, false, refusal))
        return false;

    // remove_all never follows a link: a linked folder loses the link, not its files.
    std::error_code error;
    // The error_code overload reports failure instead of throwing. A folder that is already gone
    // removes 0 entries, so the function returns false.
    const auto removed = std::filesystem::remove_all (path, error);
    return ! error && removed > 0;
}

bool deletePresetFile (CompoundModule& engine, const CmPreset& preset)
{
    const CmPresetBank* bank = preset.getBank();
    // A preset outside any bank has no folder, so no path can be built for it.
    if (bank == nullptr)
        return false;

    // The holding bank's name decides the folder, not the preset's own bank-name field.
    const std::string path = presetFilePath (storeOf (engine), bank->getName(), preset.getName());
    std::string error;
    return ! path.empty() && staysInDataFolder (path, false, error) && ::unlink (path.c_str()) == 0;
}

bool savePresetFile (CompoundModule& engine, const CmPreset& preset, const std::string& path)
{
    if (path.empty())
        return false;

    std::string content;
    // XML is built from the engine's present state, while both text formats use the preset's
    // stored values.
    switch (PresetStoreSupport::presetFileFormat (rootOf (engine).getAlgorithmVersion()))
    {
        case PresetStoreSupport::PresetFileFormat::xml: content = writePresetXml (engine, preset); break;
        case PresetStoreSupport::PresetFileFormat::text11: content = writePresetText11 (preset); break;
        case PresetStoreSupport::PresetFileFormat::oldestText:
            // A failed oldest-format write returns before any file is opened, so the old file
            // stays as it was.
            if (! writePresetText (preset, content))
                return false;
            break;
    }

    std::string error;
    return writeFileAtomically (path, toTextModeBytes (content), error);
}

bool renameBank (CompoundModule& engine, CmPresetBank& bank, const std::string& newName)
{
    const EnginePresets& store = storeOf (engine);
    const std::string to = bankFolderPath (store, newName);
    // to is computed once, so the record's new folder path is exactly the path the folder moved
    // to. A refused newName gives an empty to and fails the move.
    if (! moveWithoutReplacing (bankFolderPath (store, bank.getName()), to))
        return false;

    // Records change only after the disk move succeeded, so disk and record cannot disagree.
    underGuard (engine, [&] {
        bank.setName (newName);
        bank.setFolderPath (to);
    });
    return true;
}

bool renamePreset (CompoundModule& engine, CmPreset& preset, const std::string& newName)
{
    const EnginePresets& store = storeOf (engine);
    const std::string bankName = preset.getBankName();
    // Both paths use the same bank name, so a preset file only ever moves within its own bank
    // folder.
    if (! moveWithoutReplacing (presetFilePath (store, bankName, preset.getName()), presetFilePath (store, bankName, newName)))
        return false;

    underGuard (engine, [&] { preset.setName (newName); });
    return true;
}

int deleteBank (CompoundModule& engine, int index)
{
    CompoundModule& root = rootOf (engine);
    EnginePresets& store = root.getEnginePresets();
    const auto& banks = store.getBanks();
    // An index out of range changes nothing and returns the present count.
    if (index < 0 || index >= static_cast<int> (banks.size()))
        return static_cast<int> (banks.size());

    // A bank folder that is a link goes by itself: the folder it leads to, and the
    // presets there, stay.
    CmPresetBank* bank = banks[static_cast<size_t> (index)];
    // This is checked before anything is deleted. For a linked folder the preset records still go,
    // but their files stay.
    const bool linked = isLink (bankFolderPath (store, bank->getName()));
    for (CmPreset* preset : bank->getPresets())
    {
        if (! linked)
            deletePresetFile (root, *preset);
        removePreset (root, preset);
    }
    // The result is not checked: the bank's record is removed even when its folder stays.
    deleteBankFolder (root, *bank);

    underGuard (root, [&] {
        auto& list = store.getBanks();
        list.erase (std::find (list.begin(), list.end(), bank));
    });
    // The bank is already out of the list here, so forgetting it and then deleting it leaves no
    // list pointing at it.
    root.forgetBank (bank);
    delete bank;

    return sortBanks (root);
}

int sortBanks (CompoundModule& engine, bool* allWritten)
{
    EnginePresets& store = storeOf (engine);
    // Only the reorder holds the guard; the bank.xml writes run after the guard is released.
    underGuard (engine, [&] { sortAndNumber (store.getBanks()); });
    const bool written = writeBankFiles (store.getBanks());
    if (allWritten != nullptr)
        *allWritten = written;
    return static_cast<int> (store.getBanks().size());
}

int numberBanks (EnginePresets& store)
{
    // No guard and no writes: the store is still private to the loader.
    sortAndNumber (store.getBanks());
    return static_cast<int> (store.getBanks().size());
}

//==============================================================================
void addPreset (CompoundModule& engine, CmPreset* preset)
{
    if (preset == nullptr)
        return;
    EnginePresets& store = storeOf (engine);
    underGuard (engine, [&] { store.addPreset (preset); });
}

void removePreset (CompoundModule& engine, CmPreset* preset)
{
    CompoundModule& root = rootOf (engine);
    EnginePresets& store = root.getEnginePresets();
    const auto& presets = store.getPresets();
    // A pointer that is not in the list is left alone, so a second removal of the same preset does
    // nothing.
    if (preset == nullptr || std::find (presets.begin(), presets.end(), preset) == presets.end())
        return;

    // Out of the lists first, so nothing can queue it again; then out of the queue.
    CmPresetBank* bank = preset->getBank();
    underGuard (root, [&] {
        store.removeFromList (preset);
        if (bank != nullptr)
            bank->detachPreset (preset);
    });
    root.forgetPreset (preset);
    delete preset;
}

bool addPresetToBank (CompoundModule& engine, CmPreset* preset)
{
    if (preset == nullptr)
        return false;

    // A new record is made before the lock is taken.
    EnginePresets& store = storeOf (engine);
    std::unique_ptr<CmPresetBank> spare;
    // The record is made before the lock whenever no bank has the name yet, so fileInBanks
    // normally finds spare ready.
    if (findBank (engine, preset->getBankName()) == nullptr)
        spare = std::make_unique<CmPresetBank> (bankFolderPath (store, preset->getBankName()), preset->getBankName());

    bool made = false;
    underGuard (engine, [&] { made = fileInBanks (store, preset, spare); });
    // True only when a new bank record joined the list.
    return made;
}

CmPresetBank* findBank (const CompoundModule& engine, const std::string& name)
{
    // There is no break, so the last match wins: for banks "A", "B", "A" the second "A" is
    // returned.
    CmPresetBank* found = nullptr;
    for (CmPresetBank* bank : storeOf (engine).getBanks())
        if (bank->getName() == name)
            found = bank;
    return found;
}

void addBank (CompoundModule& engine, CmPresetBank* bank)
{
    if (bank == nullptr)
        return;
    EnginePresets& store = storeOf (engine);
    // From here the record belongs to the bank list.
    underGuard (engine, [&] { store.getBanks().push_back (bank); });
}

void selectBank (CompoundModule& engine, CmPresetBank* bank)
{
    CompoundModule& root = rootOf (engine);
    EnginePresets& store = root.getEnginePresets();
    // Every bank is cleared first, so at most bank ends up selected. A null bank leaves no bank
    // selected and clears the current bank.
    underGuard (root, [&] {
        for (CmPresetBank* other : store.getBanks())
            other->setSelected (false);
        store.setCurrentBank (bank);
        if (bank != nullptr)
            bank->setSelected (true);
    });
    // The notification is sent after the guard is released. PresetControl::update ignores this
    // code unless a preset is being applied.
    root.notify (Notification::presetApplied);
}

ADspModule* getPresetControl (const CompoundModule& engine)
{
    const auto& modules = rootOf (engine).getModules();
    // The modules are walked backwards, so the last Preset Controller in the list is the one
    // returned.
    for (auto it = modules.rbegin(); it != modules.rend(); ++it)
        if (EngineHooks::isPresetController (**it))
            return *it;
    return nullptr;
}

} // namespace velta
