#include "output/UserSettings.h"

#include "engine/files/TextNumbers.h"
#include "platform/CheckedXml.h"
#include "platform/Folders.h"

#include <juce_data_structures/juce_data_structures.h>

#include <map>
#include <mutex>

namespace velta
{

namespace
{
// The keys and values of the file, read once per recreate().
struct OpenSettings
{
    std::mutex lock;
    std::map<std::string, std::string> values;
    bool opened = false;
    std::string problem;
};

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

// Caller holds the lock. The file is read once, by the checked reader, and its values
// are taken from that one reading as the framework's settings file takes them ("VALUE"
// children of "PROPERTIES", a later one of the same name winning): a second reading
// could meet another file than the one that was checked.
void openSettings (OpenSettings& state)
{
    if (state.opened)
        return;
    state.opened = true;
    state.problem.clear();
    state.values.clear();

    const auto path = UserSettings::getFilePath();
    if (path.empty())
        return;

    const auto checked = readXmlFile (path);
    if (checked.problem == ReadProblem::missing)
        return;
    if (! checked || ! checked.root->hasTagName ("PROPERTIES"))
    {
        state.problem = checked ? "\"" + path + "\" holds no settings" : checked.reason;
        return;
    }

    for (const auto* e : checked.root->getChildWithTagNameIterator ("VALUE"))
    {
        const auto name = e->getStringAttribute ("name");
        if (name.isEmpty())
            continue;
        const auto* inner = e->getFirstChildElement();
        const auto value = inner != nullptr ? inner->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                            : e->getStringAttribute ("val");
        state.values[name.toStdString()] = value.toStdString();
    }
}

std::optional<std::string> readValue (const std::string& key)
{
    auto& state = settingsState();
    const std::lock_guard<std::mutex> guard (state.lock);
    openSettings (state);
    const auto found = state.values.find (key);
    if (found == state.values.end())
        return std::nullopt;
    return found->second;
}
} // namespace

void UserSettings::recreate()
{
    auto& state = settingsState();
    const std::lock_guard<std::mutex> guard (state.lock);
    state.values.clear();
    state.opened = false;
    state.problem.clear();
}

std::optional<int> UserSettings::readInt (const std::string& key)
{
    if (const auto value = readValue (key))
        return parseInt (*value);
    return std::nullopt;
}

std::optional<std::string> UserSettings::readText (const std::string& key)
{
    return readValue (key);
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
    openSettings (state);
    return state.problem;
}

} // namespace velta
