/*
 * Keeps a bank's ordered list of presets, which the bank owns. Adding files a preset under this
 * bank through setBank. Removing either deletes the preset (removePreset) or hands it back to the
 * caller (detachPreset). Moving the first selected preset up or down wraps around at the ends of
 * the list.
 */
#include "engine/presets/CmPresetBank.h"

#include "engine/presets/CmPreset.h"

#include <algorithm>

namespace velta
{

CmPresetBank::CmPresetBank (const std::string& path, const std::string& bankName)
    : name (bankName), folderPath (path)
{
}

CmPresetBank::~CmPresetBank()
{
    // Deletes each preset still listed; a detached preset is no longer here, so it survives the
    // bank.
    for (auto* p : presets)
        delete p;
}

void CmPresetBank::setName (const std::string& newName)
{
    name = newName;
    // Each preset is told the new bank name too, so presets and bank keep the same name.
    for (auto* p : presets)
        p->setBankName (newName);
}

CmPreset* CmPresetBank::getPreset (int index) const noexcept
{
    if (index < 0 || index >= (int) presets.size())
        return nullptr;
    return presets[(size_t) index];
}

void CmPresetBank::addPreset (CmPreset* preset)
{
    // Null and already-listed presets are ignored, so the destructor never deletes one preset
    // twice.
    if (preset == nullptr || std::find (presets.begin(), presets.end(), preset) != presets.end())
        return;
    preset->setBank (this);
    presets.push_back (preset);
}

void CmPresetBank::addNewPresets (const std::vector<CmPreset*>& newPresets)
{
    presets.reserve (presets.size() + newPresets.size());
    // Unlike addPreset there is no duplicate check; callers pass only presets no bank holds yet.
    for (auto* p : newPresets)
    {
        p->setBank (this);
        presets.push_back (p);
    }
}

void CmPresetBank::removePreset (CmPreset* preset)
{
    // Deletes only after the preset was found and taken out, so another bank's preset is left
    // alone.
    if (detachPreset (preset))
        delete preset;
}

bool CmPresetBank::detachPreset (const CmPreset* preset)
{
    auto it = std::find (presets.begin(), presets.end(), preset);
    if (it == presets.end())
        return false;
    presets.erase (it);
    return true;
}

void CmPresetBank::removePresetAt (int index)
{
    if (auto* p = getPreset (index))
        removePreset (p);
}

int CmPresetBank::findSelected() const noexcept
{
    for (size_t i = 0; i < presets.size(); ++i)
        if (presets[i]->isSelected())
            return (int) i;
    return -1;
}

void CmPresetBank::moveSelectedPresetDown()
{
    const int i = findSelected();
    if (i < 0)
        return;
    // With [a, b, c] and c selected (i = 2), rotate gives [c, a, b]; otherwise the preset swaps
    // with its next neighbour.
    if ((size_t) i == presets.size() - 1)
        std::rotate (presets.begin(), presets.end() - 1, presets.end());
    else
        std::swap (presets[(size_t) i], presets[(size_t) i + 1]);
}

void CmPresetBank::moveSelectedPresetUp()
{
    const int i = findSelected();
    if (i < 0)
        return;
    // With [a, b, c] and a selected, rotate gives [b, c, a], so a becomes last.
    if (i == 0)
        std::rotate (presets.begin(), presets.begin() + 1, presets.end());
    else
        std::swap (presets[(size_t) i], presets[(size_t) i - 1]);
}

} // namespace velta
