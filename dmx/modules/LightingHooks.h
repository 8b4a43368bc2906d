#pragma once

// Calls the lighting core makes into the layers above it (plug-in settings, the
// preset store). Each layer installs its function at
// start-up, on the message thread before the first block; until then every hook
// answers its neutral value, which also lets the lighting core run in tests alone.
// The calls run on the thread noted at each.

#include <optional>
#include <string>

namespace velta
{

class ADspModule;
class CmPresetBank;

namespace LightingHooks
{
    // The integer of a key of the plug-in settings, or nothing when the settings do not
    // hold the key. Message thread (the universe's constructor reads "syncPlugin").
    using ReadSettingInt = std::optional<int> (*) (const std::string& key);

    // Stores the tempo as the root's current bank's tempo and writes the bank's file at
    // once; nothing when the root has no current bank. Message thread.
    using StoreBankTempo = void (*) (ADspModule& root, double tempo);

    // Writes the bank's bank.xml from its records (the global fade times changed a
    // preset of it). Message thread.
    using WriteBankFile = void (*) (CmPresetBank& bank);

    // Installers; null restores the neutral answer.
    void setReadSettingInt (ReadSettingInt hook) noexcept;
    void setStoreBankTempo (StoreBankTempo hook) noexcept;
    void setWriteBankFile (WriteBankFile hook) noexcept;

    // Callers: nothing and no-op while not installed.
    std::optional<int> readSettingInt (const std::string& key);
    void storeBankTempo (ADspModule& root, double tempo);
    void writeBankFile (CmPresetBank& bank);
} // namespace LightingHooks

} // namespace velta
