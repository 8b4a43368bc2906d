// The macro API's bank and preset functions: the Preset Controller's banks, the presets
// of its current bank (the last selected one), choosing them, and saving the engine's
// present state over the selected preset.

#include "scripting/DmxApi.h"

#include "dmx/CrossfadeTime.h"
#include "dmx/DmxUniverse.h"
#include "engine/graph/CompoundModule.h"
#include "engine/presets/CmPreset.h"
#include "engine/presets/CmPresetBank.h"
#include "presets/BanksOnDisk.h"
#include "presets/PresetXml.h"
#include "scripting/PresetControllerSeam.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace velta
{

namespace
{
std::mutex callsLock;
PresetControllerCalls installedCalls;
} // namespace

void setPresetControllerCalls (const PresetControllerCalls& calls)
{
    const std::lock_guard<std::mutex> guard (callsLock);
    installedCalls = calls;
}

PresetControllerCalls getPresetControllerCalls()
{
    const std::lock_guard<std::mutex> guard (callsLock);
    return installedCalls;
}

namespace DmxApi
{

namespace
{
// The current universe's engine and its Preset Controller, whole for one call.
class ControllerUse
{
public:
    ControllerUse() : calls (getPresetControllerCalls())
    {
        if (DmxUniverse* universe = use.get())
            if ((root = dynamic_cast<CompoundModule*> (universe->getRoot())) != nullptr)
                controller = getPresetControl (*root);
    }

    explicit operator bool() const { return controller != nullptr; }

    // A copy of the controller's bank list; the preset store edits the records under
    // the engine's preset guard.
    std::vector<CmPresetBank*> getBanks() const
    {
        return calls.getBankList != nullptr ? calls.getBankList (*controller) : std::vector<CmPresetBank*>();
    }

    // Runs f under the preset guard, where bank and preset records may be read.
    template <typename Function>
    void readRecords (Function&& f) const
    {
        root->getPresetApplyGuard().withLock (f);
    }

    // The last selected bank of the list; null when none is selected.
    static CmPresetBank* findCurrentBank (const std::vector<CmPresetBank*>& banks)
    {
        for (auto it = banks.rbegin(); it != banks.rend(); ++it)
            if (*it != nullptr && (*it)->isSelected())
                return *it;
        return nullptr;
    }

    const DmxUniverse::CurrentUse use;
    const PresetControllerCalls calls;
    CompoundModule* root = nullptr;
    ADspModule* controller = nullptr;
};

bool isEmpty (const char* text) { return text == nullptr || *text == 0; }
} // namespace

int GetNumBanks()
{
    const ControllerUse c;
    return c ? static_cast<int> (c.getBanks().size()) : 0;
}

std::optional<std::string> GetBankName (int i)
{
    const ControllerUse c;
    if (! c || i < 0)
        return std::nullopt;

    std::optional<std::string> name;
    const auto banks = c.getBanks();
    c.readRecords ([&] {
        if (static_cast<size_t> (i) < banks.size() && banks[(size_t) i] != nullptr)
            name = banks[(size_t) i]->getName();
    });
    return name;
}

void LoadBank (int i)
{
    const ControllerUse c;
    if (c && i >= 0 && static_cast<size_t> (i) < c.getBanks().size() && c.calls.loadBank != nullptr)
        c.calls.loadBank (*c.controller, i);
}

void LoadBank (const char* name)
{
    const ControllerUse c;
    if (! c || isEmpty (name) || c.calls.loadBank == nullptr)
        return;

    // Names compare byte for byte; among equal names the last bank wins.
    int found = -1;
    const auto banks = c.getBanks();
    c.readRecords ([&] {
        for (size_t b = 0; b < banks.size(); ++b)
            if (banks[b] != nullptr && banks[b]->getName() == name)
                found = static_cast<int> (b);
    });
    if (found >= 0)
        c.calls.loadBank (*c.controller, found);
}

int GetNumPresets()
{
    const ControllerUse c;
    if (! c)
        return 0;

    int count = 0;
    const auto banks = c.getBanks();
    c.readRecords ([&] {
        if (const CmPresetBank* bank = ControllerUse::findCurrentBank (banks))
            count = bank->getNumPresets();
    });
    return count;
}

std::optional<std::string> GetPresetName (int i)
{
    const ControllerUse c;
    if (! c || i < 0)
        return std::nullopt;

    std::optional<std::string> name;
    const auto banks = c.getBanks();
    c.readRecords ([&] {
        if (const CmPresetBank* bank = ControllerUse::findCurrentBank (banks))
            if (const CmPreset* preset = bank->getPreset (i))
                name = preset->getName();
    });
    return name;
}

void LoadPreset (int i)
{
    const ControllerUse c;
    if (! c || i < 0 || c.calls.loadPreset == nullptr)
        return;

    int count = 0;
    const auto banks = c.getBanks();
    c.readRecords ([&] {
        if (const CmPresetBank* bank = ControllerUse::findCurrentBank (banks))
            count = bank->getNumPresets();
    });
    if (i >= count)
        return;

    // A preset chosen by number switches at once, and so does every later choice.
    crossfadeSeconds = 0.0f;
    if (c.calls.setApplyAtOnce != nullptr)
        c.calls.setApplyAtOnce (*c.controller);
    c.calls.loadPreset (*c.controller, i);
}

void LoadPreset (const char* name)
{
    const ControllerUse c;
    if (! c || isEmpty (name) || c.calls.loadPreset == nullptr)
        return;

    // Names compare byte for byte; among equal names the last preset wins.
    int found = -1;
    const auto banks = c.getBanks();
    c.readRecords ([&] {
        if (const CmPresetBank* bank = ControllerUse::findCurrentBank (banks))
            for (int p = 0; p < bank->getNumPresets(); ++p)
                if (const CmPreset* preset = bank->getPreset (p); preset != nullptr && preset->getName() == name)
                    found = p;
    });
    if (found >= 0)
        c.calls.loadPreset (*c.controller, found);
}

void SaveCurrentPreset()
{
    const ControllerUse c;
    if (! c || c.calls.findSelectedPreset == nullptr)
        return;

    CmPreset* selected = nullptr;
    int index = -1;
    if (! c.calls.findSelectedPreset (*c.controller, selected, index) || selected == nullptr)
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

} // namespace DmxApi
} // namespace velta
