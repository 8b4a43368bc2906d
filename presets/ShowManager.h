#pragma once

// The process-wide registry of shows. A show is a folder of banks: "Default Show" lives
// in the data folder's "Presets", every other show in the data folder's "Shows/<name>".
// It knows the current show, keeps it in the registry store so the next start opens it
// again, lists the shows, chooses one (the engine then loads its banks) and answers the
// host link's questions about banks and presets.
//
// Threads: the plug-in's start-up and the host link's caller; several plug-in instances
// share it. Its own fields are guarded; loading banks and applying a preset run on the
// calling thread without its lock.

#include "engine/model/Observable.h"

#include <mutex>
#include <string>
#include <vector>

namespace velta
{

class CompoundModule;

class ShowManager : public Observable
{
public:
    static constexpr const char* defaultShow = "Default Show";
    static constexpr const char* registryKey = "com.torlen.velta";
    static constexpr const char* currentShowValue = "CurrentShow";

    // Created on first use; lives until the library is unloaded.
    static ShowManager& getInstance();

    // The engine whose banks are loaded and listed (the plug-in instance that started
    // last). forgetEngine clears it when it is that engine, for an engine going away.
    void setEngine (CompoundModule* engine);
    void forgetEngine (const CompoundModule* engine);
    CompoundModule* getEngine() const;

    // Reads "CurrentShow": "Default Show", or a show whose folder is listed under
    // "Shows", becomes the current show; any other value means "Default Show". Without
    // a stored value the current show stays as it is.
    void restoreCurrentShow();

    // Writes "CurrentShow": the current show, "Default Show" when none is set.
    void saveCurrentShow();

    // The current show, "Default Show" when none is set.
    std::string getCurrentShow() const;

    // Sets the name only: nothing is loaded or saved.
    void setCurrentShowName (const std::string& name);

    // Lists the show folders (visible sub-folders of the data folder's "Shows"), keeps
    // the list and returns a copy.
    std::vector<std::string> getShowNames();

    // Position of name in the last listed show names (exact); -1 when absent.
    int indexOfShow (const std::string& name) const;

    // Makes a show current: true at once for the current show; false, with nothing
    // changed, for a name that is neither "Default Show" nor a listed show (the folder
    // is listed again first). Otherwise the engine loads the show's banks folder, the
    // show becomes current and is saved, and observers hear code 0.
    bool selectShow (const std::string& name);

    // The names of the engine's banks in bank order; empty without an engine.
    std::vector<std::string> getBankNames() const;

    // The names of the presets of the engine's bank of that name, in bank order; empty
    // without an engine or such a bank.
    std::vector<std::string> getPresetNames (const std::string& bankName) const;

    // Applies the first preset of that name in the engine's bank of that name at once,
    // on the calling thread; nothing when there is none.
    void loadPreset (const std::string& bankName, const std::string& presetName);

    // The banks folder of a show: the data folder followed by "/Presets" for "Default
    // Show", by "/Shows/" and the name otherwise. Empty without a data folder or for a
    // name that cannot be a folder name.
    static std::string getBanksFolder (const std::string& showName);

    // The data folder followed by "/Shows"; empty without a data folder.
    static std::string getShowsFolder();

private:
    ShowManager() = default;

    mutable std::mutex lock;
    std::vector<std::string> showNames;
    std::string currentShow;   // empty means "Default Show"
    CompoundModule* engine = nullptr;
};

} // namespace velta
