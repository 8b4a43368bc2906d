#pragma once

// A small store of text values under a key path, standing in for the registry under
// HKEY_CURRENT_USER\SOFTWARE. Each key is one XML file in the user's configuration
// folder (${XDG_CONFIG_HOME:-$HOME/.config}/<key>/registry.xml), replaced atomically
// on every write. The local-machine form reads the system-wide folder and is never
// written. Message thread or the host link caller's thread.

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

    // Creates the key when needed and stores the value; false when it cannot.
    bool setString (const std::string& valueName, const std::string& text);

    // The file that holds this key's values.
    std::string getStoreFile() const;

private:
    bool useLocalMachine = false;
    std::string keyPath;
};

} // namespace velta
