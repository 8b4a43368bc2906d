// The editing commands of the preset page: new, rename, delete and overwrite of banks
// and presets, the names they accept, and moving presets and banks in their order.
// Message thread; changes to the engine's lists are made under the preset-apply guard.

#include "presets/PresetControl.h"

#include "engine/model/ParamKinds.h"
#include "engine/presets/CmPreset.h"
#include "engine/presets/CmPresetBank.h"
#include "platform/Folders.h"
#include "presets/BankFile.h"
#include "presets/BanksOnDisk.h"
#include "presets/PresetXml.h"

#include <algorithm>
#include <atomic>
#include <memory>

namespace velta
{

namespace
{

// Only ASCII letters, digits, space and hyphen pass; every other byte fails, including each byte
// of a multi-byte UTF-8 character.
bool isNameCharacter (unsigned char c)
{
    return c == ' ' || c == '-' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::string alreadyExists (bool isPreset, const std::string& name)
{
    return (isPreset ? "The preset '" : "The Bank '") + name + "' already exists. \nPlease choose another name";
}

std::string notRenamed (bool isPreset, const std::string& from, const std::string& to)
{
    return (isPreset ? "The preset '" : "The Bank '") + from + "' could not be renamed to '" + to + "'.";
}

std::string notSaved (const std::string& name) { return "The preset '" + name + "' could not be saved."; }

// A record about to go stops being the choice, unless another choice replaced it already.
template <typename Record>
void forgetChoice (std::atomic<Record*>& choice, Record* doomed)
{
    // The choice becomes null only if it still equals doomed. On a mismatch the current value is
    // written into the local copy of doomed, which is then discarded: a choice A with doomed B
    // stays A.
    choice.compare_exchange_strong (doomed, nullptr);
}

std::string orderNotWritten (const std::string& bankName)
{
    return "The new order could not be written to the bank file of '" + bankName + "'. Nothing was moved.";
}

} // namespace

// A positive delta moves the selected bank's selected preset down that many places, a negative one
// moves it up. A delta of 0, or no selected bank, returns false with nothing changed.
bool PresetControl::movePreset (int delta)
{
    CmPresetBank* selected = nullptr;
    int index = -1;
    if (delta == 0 || ! findSelectedBank (selected, index))
        return false;

    const auto move = [&] (int steps) {
        underGuard ([&] {
            // Only one of the two loops runs: steps 2 gives two moves down, steps -2 two moves up.
            for (int i = 0; i < steps; ++i)
                selected->moveSelectedPresetDown();
            for (int i = 0; i > steps; --i)
                selected->moveSelectedPresetUp();
        });
    };
    move (delta);
    if (! writeBankXml (*selected))
    {
        // If the bank file could not be written, the opposite moves are applied and false is
        // returned.
        move (-delta);
        showStatus (orderNotWritten (selected->getName()));
        return false;
    }
    refreshPresetList (index);
    return true;
}

// Places lastChosenBank at order slot place and shifts the others to make room. Moving later: with
// orders 0-3 and bank 1 moved to place 2, bank 3 becomes 4 and the moved bank 3, so it lands after
// bank 2. Moving earlier: bank 3 moved to place 1 gives banks 1 and 2 orders 2 and 3, and the
// moved bank order 1.
bool PresetControl::moveBank (int place)
{
    CmPresetBank* moved = lastChosenBank;
    if (moved == nullptr || engine == nullptr)
        return false;

    const int order = moved->getOrder();
    if (place == order)
        return false;

    // Every bank's old order is kept, the moved bank's included, so it can be restored.
    std::vector<std::pair<CmPresetBank*, int>> before;
    underGuard ([&] {
        for (CmPresetBank* other : bankList)
        {
            const int o = other->getOrder();
            before.emplace_back (other, o);
            if (order < place ? o > place : o >= place)
                other->setOrder (o + 1);
        }
        moved->setOrder (order < place ? place + 1 : place);
    });

    bool written = false;
    sortBanks (*engine, &written);
    // When sortBanks did not report the new order as written, every bank gets its old order back
    // and the banks are sorted again.
    if (! written)
    {
        // The files that were written go back to the old order.
        underGuard ([&] {
            for (auto& [bankRecord, o] : before)
                bankRecord->setOrder (o);
        });
        sortBanks (*engine);
        showStatus (orderNotWritten (moved->getName()));
    }
    refreshBankList();
    return written;
}

// On failure the status message is shown here, so callers only need to return. An empty name is
// invalid.
bool PresetControl::isValidName (const std::string& name, bool isPreset)
{
    const bool valid = ! name.empty()
                    && std::all_of (name.begin(), name.end(), [] (char c) { return isNameCharacter (static_cast<unsigned char> (c)); });
    if (! valid)
        showStatus (std::string ("Invalid ") + (isPreset ? "preset" : "bank") + " name.\n\nOnly use letters, numbers and spaces");
    return valid;
}

void PresetControl::makeNewBank()
{
    const std::string name = newBankText->getText();
    if (name.empty())
        return;

    if (isValidName (name, false) && engine != nullptr)
    {
        // A bank of that name in the list counts as existing even when its folder is gone.
        const std::string folder = getBankPath (*engine, name);
        // The folder is created only when no listed bank has the name. A failed creation is also
        // reported as an existing bank.
        if (findBank (*engine, name) == nullptr && createBankFolder (*engine, name))
        {
            addBank (*engine, new CmPresetBank (folder, name));
            refreshBankList();
        }
        else
        {
            showStatus (alreadyExists (false, name));
        }
    }
    newBankText->setText ("");
}

// deleteEnable is reset whether or not a bank was deleted.
void PresetControl::deleteSelectedBank()
{
    CmPresetBank* doomed = nullptr;
    int index = -1;
    if (engine != nullptr && findSelectedBank (doomed, index))
    {
        // The record itself, wherever the engine's list holds it now.
        const auto& banks = engine->getEnginePresets().getBanks();
        // deleteBank takes the record's position in the engine's own list, which can differ from
        // the index findSelectedBank found in the copy.
        const auto it = std::find (banks.begin(), banks.end(), doomed);
        if (it != banks.end())
        {
            // Choices pointing at the bank or at any of its presets are cleared, and the copies
            // dropped, before the records are freed.
            forgetChoice (lastChosenBank, doomed);
            for (CmPreset* p : doomed->getPresets())
                forgetChoice (lastChosenPreset, p);
            forgetLists();

            velta::deleteBank (*engine, static_cast<int> (it - banks.begin()));
            rebuildLists();
        }
    }
    deleteEnable->setValue (0.0f);
}

void PresetControl::renameSelectedBank()
{
    const std::string name = editBankText->getText();
    if (name.empty() || ! isValidName (name, false))
        return;

    CmPresetBank* renamed = nullptr;
    int index = -1;
    if (engine == nullptr || ! findSelectedBank (renamed, index))
        return;

    const std::string oldName = renamed->getName();
    if (name == oldName)
        return;

    const std::string folder = getBankPath (*engine, name);
    // A name is refused when a listed bank has it or when its folder already exists on disk.
    if (findBank (*engine, name) != nullptr || (! folder.empty() && fileExists (folder)))
    {
        showStatus (alreadyExists (false, name));
        return;
    }

    if (! renameBank (*engine, *renamed, name))
    {
        showStatus (notRenamed (false, oldName, name));
        return;
    }
    refreshBankList();
}

// A name is taken when the preset file at path exists, or when any preset of owner has that name;
// the loop stops at the first match. A null owner checks only the file, and an empty path skips
// the file check.
bool PresetControl::isPresetNameTaken (const CmPresetBank* owner, const std::string& path, const std::string& name) const
{
    bool taken = ! path.empty() && fileExists (path);
    underGuard ([&] {
        for (int i = 0; owner != nullptr && i < owner->getNumPresets() && ! taken; ++i)
            taken = owner->getPreset (i)->getName() == name;
    });
    return taken;
}

void PresetControl::makeNewPreset()
{
    const std::string name = newPresetText->getText();
    if (name.empty())
        return;

    if (isValidName (name, true) && engine != nullptr)
    {
        // The preset is built before the bank check and is discarded when no bank is selected;
        // made owns it until release.
        std::unique_ptr<CmPreset> made = makeCurrentPreset (*engine);
        made->setName (name);

        CmPresetBank* target = nullptr;
        int index = -1;
        if (! findSelectedBank (target, index))
        {
            showStatus ("Please select a bank first.");
        }
        else
        {
            made->setBankName (target->getName());
            const std::string path = getPresetPath (*engine, *made);
            if (isPresetNameTaken (target, path, name))
            {
                showStatus (alreadyExists (true, name));
            }
            else
            {
                // After release, the raw pointer is handed to the bank's list and the engine's
                // list.
                CmPreset* added = made.release();
                underGuard ([&] { target->addPreset (added); });
                addPreset (*engine, added);
                refreshPresetList (index);
                const bool saved = savePresetFile (*engine, *added, path);
                engine->applyPreset (added);
                // The list is refreshed again after applyPreset, so the item shows the state after
                // the preset was applied.
                refreshPresetList (index);
                writeBankXml (*target);
                preset->notify (Notification::generalChange);
                // A failed save leaves the preset in the lists; only the status message tells of
                // it.
                if (! saved)
                    showStatus (notSaved (name));
            }
        }
    }
    newPresetText->setText ("");
}

void PresetControl::deleteSelectedPreset()
{
    CmPreset* doomed = nullptr;
    int index = -1;
    CmPresetBank* shown = nullptr;
    int shownIndex = -1;
    // Both a selected preset and a selected bank are needed.
    if (engine != nullptr && findSelectedPreset (doomed, index) && findSelectedBank (shown, shownIndex))
    {
        deletePresetFile (*engine, *doomed);
        forgetChoice (lastChosenPreset, doomed);
        // The pointer leaves the controller's copy before the engine removes it, so currentPresets
        // never keeps it.
        underGuard ([&] { currentPresets.erase (std::remove (currentPresets.begin(), currentPresets.end(), doomed), currentPresets.end()); });
        removePreset (*engine, doomed);

        // After the removal the texts that showed the current preset are emptied.
        bankChanged = true;
        now->setText ("");
        bankNow->setText ("");
        editPresetText->assignText ("");
        refreshPresetList (shownIndex);
        writeBankXml (*shown);
    }
    deleteEnable->setValue (0.0f);
}

// Replaces the selected preset's contents with the engine's current state, keeping its name, bank
// and selected flag. When no bank is selected, the preset's own bank is used.
void PresetControl::overwriteSelectedPreset()
{
    if (engine == nullptr)
        return;

    const std::unique_ptr<CmPreset> captured = makeCurrentPreset (*engine);
    CmPreset* target = nullptr;
    int index = -1;
    if (! findSelectedPreset (target, index))
        return;

    CmPresetBank* owner = nullptr;
    int bankIndexFound = -1;
    if (! findSelectedBank (owner, bankIndexFound))
        owner = target->getBank();

    // The new contents are built aside and swapped in under the guard, so its short lock
    // never waits for hundreds of copies.
    const std::string name = target->getName();
    CmPreset replacement (*captured);
    replacement.setName (name);
    replacement.setBankName (owner != nullptr ? owner->getName() : target->getBankName());
    replacement.setBank (owner);
    underGuard ([&] {
        // The selected flag is read under the guard, right before the swap, so a change made in
        // between on another thread is kept.
        replacement.setSelected (target->isSelected());
        // After the swap, replacement holds the old contents; it is destroyed outside the guard
        // when the function returns.
        std::swap (*target, replacement);
    });

    if (! savePresetFile (*engine, *target, getPresetPath (*engine, *target)))
        showStatus (notSaved (name));
}

void PresetControl::renameSelectedPreset()
{
    const std::string name = editPresetText->getText();
    if (name.empty() || ! isValidName (name, true))
        return;

    CmPreset* renamed = nullptr;
    int index = -1;
    if (engine == nullptr || ! findSelectedPreset (renamed, index))
        return;

    const std::string oldName = renamed->getName();
    if (name == oldName)
        return;

    CmPresetBank* owner = renamed->getBank();
    // The check uses the file path the preset would have under the new name in its own bank.
    if (isPresetNameTaken (owner, getPresetPath (*engine, renamed->getBankName(), name), name))
    {
        showStatus (alreadyExists (true, name));
        return;
    }

    if (! renamePreset (*engine, *renamed, name))
    {
        showStatus (notRenamed (true, oldName, name));
        return;
    }

    CmPresetBank* shown = nullptr;
    int shownIndex = -1;
    // The list is refreshed for the selected bank, which may not be the owner. The owner's bank
    // file is rewritten to record the new name.
    if (findSelectedBank (shown, shownIndex))
        refreshPresetList (shownIndex);
    if (owner != nullptr)
        writeBankXml (*owner);
}

} // namespace velta
