#include "RegistryStore.h"

#include "FileUtil.h"

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <map>
#include <sys/stat.h>

namespace velta
{
namespace
{
    constexpr const char* rootName = "REGISTRYKEY";
    constexpr const char* valueTag = "VALUE";

    std::string configRoot (bool localMachine)
    {
        if (localMachine)
        {
            // First entry of XDG_CONFIG_DIRS, as the XDG rules order them.
            std::string dirs = std::getenv ("XDG_CONFIG_DIRS") != nullptr ? std::getenv ("XDG_CONFIG_DIRS") : "";
            dirs = dirs.substr (0, dirs.find (':'));
            return dirs.empty() ? std::string ("/etc/xdg") : dirs;
        }

        if (const char* config = std::getenv ("XDG_CONFIG_HOME"); config != nullptr && *config != 0)
            return config;

        const char* home = std::getenv ("HOME");
        return (home != nullptr && *home != 0) ? std::string (home) + "/.config" : std::string();
    }

    // "SOFTWARE\a\b" -> "a/b"; empty when a component is not a safe name.
    std::string keyFolder (const std::string& keyPath)
    {
        std::string rest = keyPath;
        const std::string prefix = "SOFTWARE\\";

        if (rest.compare (0, prefix.size(), prefix) == 0)
            rest = rest.substr (prefix.size());

        std::string folder;
        size_t start = 0;

        while (start <= rest.size())
        {
            const auto end = std::min (rest.find ('\\', start), rest.size());

            if (! joinName (folder, rest.substr (start, end - start), folder))
                return {};

            start = end + 1;
        }

        return folder;
    }

    using Values = std::map<std::string, std::string>;

    bool readValues (const std::string& file, Values& values)
    {
        const juce::File f (juce::String::fromUTF8 (file.c_str()));

        if (! f.existsAsFile())
            return false;

        const auto root = juce::XmlDocument::parse (f);

        if (root == nullptr || ! root->hasTagName (rootName))
            return false;

        for (auto* e : root->getChildWithTagNameIterator (valueTag))
            values[e->getStringAttribute ("name").toStdString()] = e->getStringAttribute ("data").toStdString();

        return true;
    }
} // namespace

RegistryStore::RegistryStore (const std::string& name, bool localMachine)
    : useLocalMachine (localMachine), keyPath ("SOFTWARE\\" + name)
{
}

std::string RegistryStore::getStoreFile() const
{
    const auto root = configRoot (useLocalMachine);
    const auto folder = keyFolder (keyPath);

    if (root.empty() || folder.empty())
        return {};

    return root + "/" + folder + "/registry.xml";
}

bool RegistryStore::getString (const std::string& valueName, std::string& text) const
{
    const auto file = getStoreFile();
    Values values;

    if (file.empty() || ! readValues (file, values))
        return false;

    const auto it = values.find (valueName);

    if (it == values.end() || it->second.size() + 1 > maxValueBytes)
        return false;

    // As a string value, the text ends at its first zero byte.
    text = it->second.substr (0, it->second.find ('\0'));
    return true;
}

bool RegistryStore::setString (const std::string& valueName, const std::string& text)
{
    if (useLocalMachine || text.size() + 1 > maxValueBytes)
        return false;

    const auto file = getStoreFile();

    if (file.empty())
        return false;

    Values values;
    readValues (file, values);
    values[valueName] = text.substr (0, text.find ('\0'));

    // Create the key's folders, as creating a registry key would.
    const auto folder = file.substr (0, file.find_last_of ('/'));

    for (size_t pos = 1; pos != std::string::npos; pos = folder.find ('/', pos + 1))
        ::mkdir (folder.substr (0, pos).c_str(), 0700);

    ::mkdir (folder.c_str(), 0700);

    juce::XmlElement root (rootName);

    for (const auto& [name, data] : values)
    {
        auto* e = root.createNewChildElement (valueTag);
        e->setAttribute ("name", juce::String::fromUTF8 (name.c_str()));
        e->setAttribute ("data", juce::String::fromUTF8 (data.c_str()));
    }

    std::string error;
    return writeFileAtomically (file, root.toString().toStdString(), error);
}

} // namespace velta
