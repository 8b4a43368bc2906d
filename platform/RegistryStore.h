#pragma once

// A small store of text values under a key path, standing in for the registry under
// HKEY_CURRENT_USER\SOFTWARE. Each key is one XML file in the user's configuration
// folder (${XDG_CONFIG_HOME:-$HOME/.config}/<key>/registry.xml), replaced atomically
// on every write. Writers of one key in any process take turns through an advisory
// lock and read the file again under it, so two hosts never lose each other's values.
// The local-machine form reads the system-wide folder and is never written. Message
// thread or the host link caller's thread.

#include <string>

namespace velta
{

class RegistryStore
{
public:
    // Values this long or longer (bytes including the terminating zero) are refused.
    static constexpr size_t maxValueBytes = 260;

    explicit RegistryStore (const std::string& name, bool localMachine = false);

    const std::string& getKeyPath() const { return keyPath; }
    bool isLocalMachine() const { return useLocalMachine; }

    // True and text := the value when it exists and fits; otherwise false and text unchanged.
    bool getString (const std::string& valueName, std::string& text) const;

    // Creates the key when needed and stores the value. False, with the file left as it
    // was, when the value or its name would not read back the same (not UTF-8, a zero
    // byte, too long), when the existing file cannot be read (a damaged file still holds
    // the other values) or when another writer keeps the key locked for seconds.
    bool setString (const std::string& valueName, const std::string& text);

    // The file that holds this key's values.
    std::string getStoreFile() const;

private:
    bool useLocalMachine = false;
    std::string keyPath;
};

} // namespace velta
