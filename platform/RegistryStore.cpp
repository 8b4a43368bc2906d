#include "RegistryStore.h"

#include "CheckedXml.h"
#include "FileUtil.h"
#include "Folders.h"

#include <juce_core/juce_core.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace velta
{
namespace
{
    constexpr const char* rootName = "REGISTRYKEY";
    constexpr const char* valueTag = "VALUE";

    // A key's file holds a few short values; anything near this size is not one.
    constexpr size_t maxStoreBytes = 1024 * 1024;

    // How long a writer waits for another process's write of the same key.
    constexpr auto lockTimeout = std::chrono::seconds (5);

    std::string configRoot (bool localMachine)
    {
        if (localMachine)
        {
            // The first absolute entry of XDG_CONFIG_DIRS, as the XDG rules order them.
            const char* value = std::getenv ("XDG_CONFIG_DIRS");
            std::string dirs = value != nullptr ? value : "";
            for (size_t start = 0; start < dirs.size();)
            {
                const auto end = std::min (dirs.find (':', start), dirs.size());
                if (dirs[start] == '/')
                    return dirs.substr (start, end - start);
                start = end + 1;
            }
            return "/etc/xdg";
        }

        return getXdgFolder ("XDG_CONFIG_HOME", ".config");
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

    enum class ReadResult { read, missing, failed };

    ReadResult readValues (const std::string& file, Values& values)
    {
        XmlLimits limits;
        limits.maxBytes = maxStoreBytes;
        const auto xml = readXmlFile (file, limits);

        if (xml.problem == ReadProblem::missing)
            return ReadResult::missing;

        if (! xml || ! xml.root->hasTagName (rootName))
            return ReadResult::failed;

        for (auto* e : xml.root->getChildWithTagNameIterator (valueTag))
            values[e->getStringAttribute ("name").toStdString()] = e->getStringAttribute ("data").toStdString();

        return ReadResult::read;
    }

    std::string toXml (const Values& values)
    {
        juce::XmlElement root (rootName);

        for (const auto& [name, data] : values)
        {
            auto* e = root.createNewChildElement (valueTag);
            e->setAttribute ("name", juce::String::fromUTF8 (name.data(), (int) name.size()));
            e->setAttribute ("data", juce::String::fromUTF8 (data.data(), (int) data.size()));
        }

        return root.toString().toStdString();
    }

    // A text stored as it is and read back the same: UTF-8 without a zero byte.
    bool isStorable (const std::string& text)
    {
        return text.find ('\0') == std::string::npos && isValidUtf8 (text);
    }

    // Serialises the writers of one key across processes and threads: an advisory lock
    // on a file beside the values (the values file itself is replaced on every write).
    class KeyLock
    {
    public:
        explicit KeyLock (const std::string& folder)
        {
            fd = ::open ((folder + "/registry.lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0)
                return;

            // Polled, so a writer that hangs while holding it cannot hang this one.
            const auto deadline = std::chrono::steady_clock::now() + lockTimeout;
            while (::flock (fd, LOCK_EX | LOCK_NB) != 0)
            {
                if (std::chrono::steady_clock::now() >= deadline)
                {
                    ::close (fd);
                    fd = -1;
                    return;
                }
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
            locked = true;
        }

        ~KeyLock()
        {
            if (fd >= 0)
                ::close (fd);
        }

        KeyLock (const KeyLock&) = delete;
        KeyLock& operator= (const KeyLock&) = delete;

        bool isLocked() const noexcept { return locked; }

    private:
        int fd = -1;
        bool locked = false;
    };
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

    if (file.empty() || readValues (file, values) != ReadResult::read)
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
    // A value that would not read back as it was given is refused rather than altered.
    if (useLocalMachine || text.size() + 1 > maxValueBytes || ! isStorable (text) || ! isStorable (valueName))
        return false;

    const auto file = getStoreFile();

    if (file.empty())
        return false;

    // Create the key's folders, as creating a registry key would.
    const auto folder = file.substr (0, file.find_last_of ('/'));

    for (size_t pos = 1; pos != std::string::npos; pos = folder.find ('/', pos + 1))
        ::mkdir (folder.substr (0, pos).c_str(), 0700);

    ::mkdir (folder.c_str(), 0700);

    // Read under the lock, so a value another process wrote meanwhile is kept.
    const KeyLock lock (folder);
    if (! lock.isLocked())
        return false;

    // A file that exists but cannot be read is left as it is: replacing it would lose
    // every other value in it.
    Values values;
    if (readValues (file, values) == ReadResult::failed)
        return false;

    values[valueName] = text;
    const auto xml = toXml (values);

    // Check the file reads back as written before it replaces the old one.
    const auto reread = parseXmlText (xml);
    if (! reread || reread.root->getNumChildElements() != (int) values.size())
        return false;
    for (auto* e : reread.root->getChildWithTagNameIterator (valueTag))
    {
        const auto it = values.find (e->getStringAttribute ("name").toStdString());
        if (it == values.end() || it->second != e->getStringAttribute ("data").toStdString())
            return false;
    }

    std::string error;
    return writeFileAtomically (file, xml, error);
}

} // namespace velta
