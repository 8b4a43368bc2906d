#pragma once

// The engine root's presets and banks: every preset the engine knows (the banks'
// presets and the algorithm's factory presets), the banks in their order, the current
// preset and bank, and where the banks live. Owns the banks (with their presets) and
// the presets no bank holds. Message thread; the audio thread reads the lists when
// autoplay applies a preset.

#include <functional>
#include <string>
#include <vector>

namespace velta
{

class CmPreset;
class CmPresetBank;

class EnginePresets
{
public:
    EnginePresets() = default;

    // Deletes every preset of the list and every bank, each preset once.
    ~EnginePresets();

    EnginePresets (const EnginePresets&) = delete;
    EnginePresets& operator= (const EnginePresets&) = delete;

    // The preset list: the host's program list and the index of preset choices.
    const std::vector<CmPreset*>& getPresets() const noexcept { return presets; }
    int getNumPresets() const noexcept { return (int) presets.size(); }
    // Null when index is outside the list.
    CmPreset* getPresetAt (int index) const noexcept;
    void addPreset (CmPreset* preset) { presets.push_back (preset); }
    // Takes preset out of the list without deleting it; false when it is not there.
    bool removeFromList (const CmPreset* preset);

    CmPreset* getCurrentPreset() const noexcept { return currentPreset; }
    void setCurrentPreset (CmPreset* preset) noexcept { currentPreset = preset; }

    std::vector<CmPresetBank*>& getBanks() noexcept { return banks; }
    const std::vector<CmPresetBank*>& getBanks() const noexcept { return banks; }
    CmPresetBank* getCurrentBank() const noexcept { return currentBank; }
    void setCurrentBank (CmPresetBank* bank) noexcept { currentBank = bank; }

    std::string getBanksFolder() const { return banksFolder; }
    void setBanksFolder (const std::string& folder) { banksFolder = folder; }
    std::string getPresetExtension() const { return presetExtension; }
    void setPresetExtension (const std::string& extension) { presetExtension = extension; }

    // Empties the preset list and hands over the presets that no bank holds (the
    // algorithm's factory presets), which the caller deletes once nothing refers to
    // them. A current preset among them is forgotten.
    std::vector<CmPreset*> takeUnfiledPresets();

    // Empties the preset list and deletes every bank with its presets and every preset
    // no bank holds; the current preset and bank are forgotten. forget, when given, sees
    // each preset before it is deleted (to drop it from queues that refer to it).
    void clearPresetsAndBanks (const std::function<void (CmPreset*)>& forget = {});

    // Whether a bank of the bank list holds the preset.
    bool isFiled (const CmPreset* preset) const noexcept;

    // Exchanges the preset and bank lists, the banks folder and the preset extension
    // with other's; the current preset and bank stay. Allocates nothing, so a whole new
    // set of banks can replace the old one under a short lock.
    void swapLists (EnginePresets& other) noexcept;

private:
    std::vector<CmPreset*> presets;
    CmPreset* currentPreset = nullptr;
    std::vector<CmPresetBank*> banks;
    CmPresetBank* currentBank = nullptr;
    std::string banksFolder;
    std::string presetExtension;
};

} // namespace velta
