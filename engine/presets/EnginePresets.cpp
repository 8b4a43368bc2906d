/*
 * Tidies up the root's preset list and banks, whose ownership is split. The list also holds
 * presets that banks own and delete, so clearing first sorts out the unfiled presets and deletes
 * those. It then deletes the banks, so each preset is deleted only once.
 */
#include "engine/presets/EnginePresets.h"

#include "engine/presets/CmPreset.h"
#include "engine/presets/CmPresetBank.h"

#include <algorithm>
#include <unordered_set>

namespace velta
{

EnginePresets::~EnginePresets()
{
    clearPresetsAndBanks();
}

void EnginePresets::clearPresetsAndBanks (const std::function<void (CmPreset*)>& forget)
{
    // Taken out first because the list also holds banked presets; deleting the list directly would
    // delete those a second time when their banks go.
    for (auto* p : takeUnfiledPresets())
    {
        if (forget)
            forget (p);
        delete p;
    }

    for (auto* b : banks)
    {
        if (forget)
            for (auto* p : b->getPresets())
                forget (p);
        delete b;
    }

    banks.clear();
    currentPreset = nullptr;
    currentBank = nullptr;
}

CmPreset* EnginePresets::getPresetAt (int index) const noexcept
{
    if (index < 0 || index >= (int) presets.size())
        return nullptr;
    return presets[(size_t) index];
}

bool EnginePresets::removeFromList (const CmPreset* preset)
{
    auto it = std::find (presets.begin(), presets.end(), preset);
    if (it == presets.end())
        return false;
    presets.erase (it);
    return true;
}

void EnginePresets::swapLists (EnginePresets& other) noexcept
{
    // Only the containers and strings are exchanged; currentPreset and currentBank keep pointing
    // where they did.
    presets.swap (other.presets);
    banks.swap (other.banks);
    banksFolder.swap (other.banksFolder);
    presetExtension.swap (other.presetExtension);
}

bool EnginePresets::isFiled (const CmPreset* preset) const noexcept
{
    for (auto* b : banks)
    {
        const int n = b->getNumPresets();
        for (int i = 0; i < n; ++i)
            if (b->getPreset (i) == preset)
                return true;
    }
    return false;
}

std::vector<CmPreset*> EnginePresets::takeUnfiledPresets()
{
    // Sets, so that a show of many presets costs in step with their number.
    std::unordered_set<const CmPreset*> filed;
    // Built once, so each list entry is checked in constant average time instead of scanning every
    // bank.
    for (auto* b : banks)
        for (int i = 0, n = b->getNumPresets(); i < n; ++i)
            filed.insert (b->getPreset (i));

    std::vector<CmPreset*> unfiled;
    std::unordered_set<const CmPreset*> taken;
    // Null entries are skipped, and the taken set stops a preset listed twice from being handed
    // out twice. For example, [f, f, b1] with b1 in a bank gives [f].
    for (auto* p : presets)
        if (p != nullptr && filed.count (p) == 0 && taken.insert (p).second)
            unfiled.push_back (p);

    presets.clear();
    // Cleared only when the caller will delete it; a banked current preset stays.
    if (std::find (unfiled.begin(), unfiled.end(), currentPreset) != unfiled.end())
        currentPreset = nullptr;
    return unfiled;
}

} // namespace velta
