#include "output/UserSettings.h"

#include "engine/files/TextNumbers.h"
#include "platform/CheckedXml.h"
#include "platform/Folders.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>
#include <mutex>

namespace velta
{

namespace
{
struct OpenSettings
{
    // JUCE opens the file lazily, which is not safe from two threads.
    std::mutex lock;
    std::unique_ptr<juce::ApplicationProperties> properties;
    bool opened = false;
    std::string problem;
};

// Made on first use, so that it goes before the framework's own statics at exit: the
// settings file is a timer, and its destructor takes the timer thread's lock.
OpenSettings& settingsState()
{
    static OpenSettings state;
    return state;
}

std::string settingsFolder()
{
    const auto config = getXdgFolder ("XDG_CONFIG_HOME", ".config");
    return config.empty() ? std::string() : config + "/" + UserSettings::applicationName;
}

juce::PropertiesFile::Options makeOptions (const std::string& folder)
{
    juce::PropertiesFile::Options options;
    options.applicationName = UserSettings::applicationName;
    options.filenameSuffix = UserSettings::fileSuffix;
    // An absolute folder name replaces the framework's Linux default (~/.VELTA).
    options.folderName = folder;
    options.osxLibrarySubFolder = "Preferences";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = UserSettings::millisecondsBeforeSaving;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    return options;
}

// Caller holds the lock. Null when there is no folder or the file was refused.
juce::PropertiesFile* getUserSettings (OpenSettings& state)
{
    if (! state.opened)
    {
        state.opened = true;
        state.problem.clear();

        const auto folder = settingsFolder();
        if (folder.empty())
            return nullptr;

        const auto options = makeOptions (folder);
        const auto file = options.getDefaultFile();
        if (file.exists())
        {
            // The framework parses the file itself: only a file that passes the checks gets there.
            const auto checked = readXmlFile (file.getFullPathName().toStdString());
            if (! checked)
            {
                state.problem = checked.reason;
                return nullptr;
            }
        }

        state.properties = std::make_unique<juce::ApplicationProperties>();
        state.properties->setStorageParameters (options);
    }

    return state.properties != nullptr ? state.properties->getUserSettings() : nullptr;
}

std::optional<juce::String> readValue (const std::string& key)
{
    auto& state = settingsState();
    const std::lock_guard<std::mutex> guard (state.lock);
    auto* file = getUserSettings (state);
    const juce::String name (juce::CharPointer_UTF8 (key.c_str()));
    if (file == nullptr || ! file->containsKey (name))
        return std::nullopt;
    return file->getValue (name);
}
} // namespace

void UserSettings::recreate()
{
    auto& state = settingsState();
    const std::lock_guard<std::mutex> guard (state.lock);
    state.properties.reset();
    state.opened = false;
    state.problem.clear();
}

std::optional<int> UserSettings::readInt (const std::string& key)
{
    if (const auto value = readValue (key))
        return parseInt (value->toStdString());
    return std::nullopt;
}

std::optional<std::string> UserSettings::readText (const std::string& key)
{
    if (const auto value = readValue (key))
        return value->toStdString();
    return std::nullopt;
}

std::string UserSettings::getFilePath()
{
    const auto folder = settingsFolder();
    return folder.empty() ? std::string() : makeOptions (folder).getDefaultFile().getFullPathName().toStdString();
}

std::string UserSettings::getProblem()
{
    auto& state = settingsState();
    const std::lock_guard<std::mutex> guard (state.lock);
    getUserSettings (state);
    return state.problem;
}

} // namespace velta
