// The Preset Controller's lists: its copies of the engine's banks and of the shown bank's
// presets, the items of "Bank" and "Preset" that show them, the selected bank and preset
// found in them, and their rebuilding when the engine loads a banks folder. Changes to
// the copies are made under the engine's preset guard, for readers on other threads.

#include "presets/PresetControl.h"

#include "engine/graph/CompoundModule.h"
#include "engine/model/ParamKinds.h"
#include "engine/presets/CmPreset.h"
#include "engine/presets/CmPresetBank.h"

#include <string>
#include <vector>

namespace velta
{

// With no engine attached the copy is emptied, so every later lookup in bankList finds nothing.
void PresetControl::copyEngineBanks()
{
    underGuard ([&] {
        if (engine != nullptr)
            bankList = engine->getEnginePresets().getBanks();
        else
            bankList.clear();
    });
}

// The caller gets its own vector and can walk it without holding the guard; the bank pointers
// inside are shared with the engine and go stale once banksLoaded runs.
std::vector<CmPresetBank*> PresetControl::getBankList() const
{
    std::vector<CmPresetBank*> copy;
    underGuard ([&] { copy = bankList; });
    return copy;
}

// Same as getBankList, for the presets of the bank last shown by showPresetsOf.
std::vector<CmPreset*> PresetControl::getCurrentPresets() const
{
    std::vector<CmPreset*> copy;
    underGuard ([&] { copy = currentPresets; });
    return copy;
}

// Clears the flag on every preset the engine holds, across all banks, not only those of the shown
// bank.
void PresetControl::clearPresetSelection()
{
    if (engine == nullptr)
        return;

    const EnginePresets& store = engine->getEnginePresets();
    underGuard ([&] {
        for (CmPreset* p : store.getPresets())
            if (p != nullptr)
                p->setSelected (false);
    });
}

// When several banks are marked selected, the loop keeps going and the last one wins. With none
// selected it returns false, with found null and index -1.
bool PresetControl::findSelectedBank (CmPresetBank*& found, int& index) const
{
    found = nullptr;
    index = -1;
    underGuard ([&] {
        for (size_t i = 0; i < bankList.size(); ++i)
        {
            if (bankList[i]->isSelected())
            {
                found = bankList[i];
                index = static_cast<int> (i);
            }
        }
    });
    return found != nullptr;
}

// index is the preset's position inside its own bank. Only selected banks are searched, and the
// last selected preset of the last selected bank wins.
bool PresetControl::findSelectedPreset (CmPreset*& found, int& index) const
{
    found = nullptr;
    index = -1;
    underGuard ([&] {
        for (const CmPresetBank* b : bankList)
        {
            if (! b->isSelected())
                continue;
            const int n = b->getNumPresets();
            for (int i = 0; i < n; ++i)
            {
                CmPreset* p = b->getPreset (i);
                if (p->isSelected())
                {
                    found = p;
                    index = i;
                }
            }
        }
    });
    return found != nullptr;
}

std::vector<std::string> PresetControl::getBankListNames() const
{
    std::vector<std::string> names;
    names.reserve (bankList.size());
    underGuard ([&] {
        for (const CmPresetBank* b : bankList)
            names.push_back (b->getName());
    });
    return names;
}

// bankIndex must be below bankList.size(); refreshPresetList and rebuildLists check this before
// calling. Returns the selected preset's index in the shown bank, or -1 when none of its presets
// is selected.
int PresetControl::showPresetsOf (size_t bankIndex)
{
    const CmPresetBank* shown = bankList[bankIndex];
    std::vector<std::string> names;
    int selected = -1;
    underGuard ([&] {
        currentPresets = shown->getPresets();
        for (size_t i = 0; i < currentPresets.size(); ++i)
        {
            names.push_back (currentPresets[i]->getName());
            if (currentPresets[i]->isSelected())
                selected = static_cast<int> (i);
        }
    });

    noteChosenItem();
    preset->setItems (names);
    return selected;
}

void PresetControl::refreshBankList()
{
    copyEngineBanks();
    bank->setItems (getBankListNames());
}

void PresetControl::refreshPresetList (int bankIndex)
{
    if (bankIndex < 0 || bankIndex >= static_cast<int> (bankList.size()))
        return;

    // The "Preset" index is forced only when the bank has a selected preset; otherwise the item
    // keeps whatever setItems left it at.
    if (const int selected = showPresetsOf ((size_t) bankIndex); selected >= 0)
        preset->forceIndex (selected);
}

void PresetControl::rebuildLists()
{
    // A call made while a rebuild is under way returns at once, so the lists are never rebuilt
    // inside themselves.
    if (rebuilding)
        return;
    rebuilding = true;

    copyEngineBanks();
    if (bankList.empty())
    {
        // With no banks the controller's copies are dropped and both items are emptied.
        forgetLists();
        bank->clearItems();
        preset->clearItems();
    }
    else
    {
        bank->setItems (getBankListNames());

        // "Preset" shows the bank that "Bank" shows (the first when that lies past the list).
        int shown = bank->getIndex (true);
        // A negative index counts as out of range too: with three banks, an index of -1 or 5 shows
        // bank 0.
        if (shown < 0 || shown >= static_cast<int> (bankList.size()))
            shown = 0;
        showPresetsOf ((size_t) shown);
    }

    rebuilding = false;
}

// Polled on every tick. The lists are rebuilt only when the engine reports a non-empty folder that
// differs from the remembered one, so an empty folder never starts a rebuild.
void PresetControl::clockTick (int)
{
    if (engine == nullptr)
        return;

    std::string folder;
    underGuard ([&] { folder = engine->getEnginePresets().getBanksFolder(); });
    if (! folder.empty() && folder != rememberedFolder)
    {
        rebuildLists();
        rememberedFolder = folder;
    }
}

void PresetControl::banksLoaded()
{
    // Every record this controller knew is about to be freed.
    lastChosenBank = nullptr;
    lastChosenPreset = nullptr;
    forgetLists();

    rebuildLists();
    // Remembering the loaded folder here stops the next clockTick from rebuilding the lists a
    // second time for the same load.
    if (engine != nullptr)
        underGuard ([&] { rememberedFolder = engine->getEnginePresets().getBanksFolder(); });
}

} // namespace velta
