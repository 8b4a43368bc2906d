// The macro API's bank and preset functions: the Preset Controller's banks, the presets
// of its current bank (the last selected one), choosing them, and saving the engine's
// present state over the selected preset.

#include "scripting/DmxApi.h"

#include "dmx/universe/CrossfadeTime.h"
#include "dmx/universe/DmxUniverse.h"
#include "engine/graph/CompoundModule.h"
#include "engine/presets/CmPreset.h"
#include "engine/presets/CmPresetBank.h"
#include "presets/BanksOnDisk.h"
#include "presets/PresetControl.h"
#include "presets/PresetXml.h"

#include <algorithm>

namespace velta::DmxApi
{

namespace
{
// The current universe's engine and its Preset Controller, whole for one call.
class ControllerUse
{
public:
    ControllerUse()
    {
        if (DmxUniverse* universe = use.get())
            if ((root = dynamic_cast<CompoundModule*> (universe->getRoot())) != nullptr)
                controller = PresetControl::findIn (*root);
    }

    explicit operator bool() const { return controller != nullptr; }

    // Runs f under the preset guard, where the preset store edits bank and preset records.
    template <typename Function>
    void readRecords (Function&& f) const
    {
        root->getPresetApplyGuard().withLock (f);
    }

    // The names of the controller's banks, in its order.
    std::vector<std::string> getBankNames() const
    {
        std::vector<std::string> names;
        readBanks ([&] (const std::vector<CmPresetBank*>& banks) {
            for (const CmPresetBank* bank : banks)
                names.push_back (bank != nullptr ? bank->getName() : std::string());
        });
        return names;
    }

    // The names of the presets of the current bank (the last selected one); none without one.
    std::vector<std::string> getPresetNames() const
    {
        std::vector<std::string> names;
        readBanks ([&] (const std::vector<CmPresetBank*>& banks) {
            for (auto it = banks.rbegin(); it != banks.rend(); ++it)
                if (*it != nullptr && (*it)->isSelected())
                {
                    for (int p = 0; p < (*it)->getNumPresets(); ++p)
                        names.push_back ((*it)->getPreset (p)->getName());
                    return;
                }
        });
        return names;
    }

    const DmxUniverse::CurrentUse use;
    CompoundModule* root = nullptr;
    PresetControl* controller = nullptr;

private:
    // Runs f with the controller's bank list under the preset guard. The list is the
    // controller's copy, taken a moment before: a bank the engine has let go of since (a
    // show change or a deletion under way, about to be freed) is null there, in its place.
    template <typename Function>
    void readBanks (Function&& f) const
    {
        std::vector<CmPresetBank*> banks = controller->getBankList();
        readRecords ([&] {
            const auto& held = root->getEnginePresets().getBanks();
            if (banks != held)
                for (CmPresetBank*& bank : banks)
                    if (std::find (held.begin(), held.end(), bank) == held.end())
                        bank = nullptr;
            f (banks);
        });
    }
};

int countOf (const std::vector<std::string>& names) { return static_cast<int> (names.size()); }

std::optional<std::string> nameAt (const std::vector<std::string>& names, int i)
{
    if (i < 0 || i >= countOf (names))
        return std::nullopt;
    return names[(size_t) i];
}

// The index of the last entry equal to name, byte for byte; -1 for none or no name.
int findLast (const std::vector<std::string>& names, const char* name)
{
    if (name == nullptr || *name == 0)
        return -1;
    for (int i = countOf (names); --i >= 0;)
        if (names[(size_t) i] == name)
            return i;
    return -1;
}
} // namespace

int GetNumBanks()
{
    const ControllerUse c;
    return c ? countOf (c.getBankNames()) : 0;
}

std::optional<std::string> GetBankName (int i)
{
    const ControllerUse c;
    return c ? nameAt (c.getBankNames(), i) : std::nullopt;
}

void LoadBank (int i)
{
    // The controller leaves an index outside its "Bank" items alone.
    if (const ControllerUse c; c)
        c.controller->loadBank (i);
}

void LoadBank (const char* name)
{
    const ControllerUse c;
    if (! c)
        return;
    if (const int found = findLast (c.getBankNames(), name); found >= 0)
        c.controller->loadBank (found);
}

int GetNumPresets()
{
    const ControllerUse c;
    return c ? countOf (c.getPresetNames()) : 0;
}

std::optional<std::string> GetPresetName (int i)
{
    const ControllerUse c;
    return c ? nameAt (c.getPresetNames(), i) : std::nullopt;
}

void LoadPreset (int i)
{
    const ControllerUse c;
    if (! c || ! nameAt (c.getPresetNames(), i))
        return;

    // A preset chosen by number switches at once, and so does every later choice: the
    // controller applies it on this thread, under the guard the timer's application takes.
    crossfadeSeconds.set (0.0f);
    c.controller->setApplyAtOnce();
    c.controller->loadPreset (i);
}

void LoadPreset (const char* name)
{
    const ControllerUse c;
    if (! c)
        return;
    if (const int found = findLast (c.getPresetNames(), name); found >= 0)
        c.controller->loadPreset (found);
}

void SaveCurrentPreset()
{
    const ControllerUse c;
    if (! c)
        return;

    CmPreset* selected = nullptr;
    int index = -1;
    if (! c.controller->findSelectedPreset (selected, index) || selected == nullptr)
        return;

    std::unique_ptr<CmPreset> present = makeCurrentPreset (*c.root);
    if (present == nullptr)
        return;

    // The present state under the selected preset's name, in its own bank. A preset that
    // another thread removed meanwhile is left alone.
    const auto isListed = [&] {
        const auto& presets = c.root->getEnginePresets().getPresets();
        return std::find (presets.begin(), presets.end(), selected) != presets.end();
    };
    bool listed = false;
    c.readRecords ([&] {
        if (! (listed = isListed()))
            return;
        CmPresetBank* bank = selected->getBank();
        present->setName (selected->getName());
        present->setBankName (bank != nullptr ? bank->getName() : selected->getBankName());
        present->setBank (bank);
        present->setSelected (true);
    });
    if (! listed)
        return;

    // The file is replaced whole, or kept as it was when the write fails.
    savePresetFile (*c.root, *present, getPresetPath (*c.root, *present));

    c.readRecords ([&] {
        if (isListed())
            *selected = *present;
    });
}

} // namespace velta::DmxApi
