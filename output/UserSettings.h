#pragma once

// The system's settings file: "VELTA.settings" in the user's configuration folder,
// ${XDG_CONFIG_HOME:-$HOME/.config}/VELTA/, in the XML form of JUCE's settings files.
// It is read on first use, once, by the checked XML reader, and its values are kept
// until recreate(), which each plug-in instance's start-up calls, so a later instance
// reads the file as it is then. The system only reads it. A file the checked reader
// refuses reads as empty: every key is absent and the defaults apply. Process-wide;
// any thread.

#include <optional>
#include <string>

namespace velta
{

class UserSettings
{
public:
    static constexpr const char* applicationName = "VELTA";
    static constexpr const char* fileSuffix = "settings";
    // The framework saves a changed value this long after the change.
    static constexpr int millisecondsBeforeSaving = 3000;

    // Closes the open settings; the next read opens the file again, in the folder the
    // environment names then.
    static void recreate();

    // The key's value read as an integer (leading white space, sign, digits; saturating;
    // 0 without digits), or nothing when the file does not hold the key.
    static std::optional<int> readInt (const std::string& key);
    // The key's text, or nothing when the file does not hold the key.
    static std::optional<std::string> readText (const std::string& key);

    // Where the file is looked for now; empty when neither XDG_CONFIG_HOME nor HOME
    // names a folder.
    static std::string getFilePath();

    // Why the file was refused (opening it first when needed); empty when it was read
    // or is missing.
    static std::string getProblem();

    UserSettings() = delete;
};

} // namespace velta
