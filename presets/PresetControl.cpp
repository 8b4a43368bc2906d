#include "presets/PresetControl.h"

#include "engine/graph/AudioContext.h"
#include "engine/graph/CompoundModule.h"
#include "engine/model/HostInfo.h"
#include "engine/model/ParamKinds.h"
#include "engine/presets/CmPreset.h"
#include "engine/presets/CmPresetBank.h"
#include "platform/Folders.h"
#include "presets/BankFile.h"
#include "presets/BanksOnDisk.h"
#include "presets/PresetXml.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace velta
{

namespace
{
const std::vector<std::string> offOnItems { "OFF", "ON" };
// One item per period of autoplay (PresetControlAudio.cpp).
const std::vector<std::string> autoplayItems { "OFF", "1/8 bar", "1/4 bar", "1/2 bar", "1 bar", "2 bars", "4 bars",
                                               "8 bars", "16 bars", "32 bars", "64 bars", "128 bars" };

// Constructor flags that put a parameter on the engine clock's smoothing list.
constexpr int smoothable = 1;

int truncated (float x) { return std::isnan (x) ? 0 : static_cast<int> (std::trunc (std::clamp (x, -1.0e9f, 1.0e9f))); }

// The item after (or before) current, wrapping past the last (or below the first).
int stepItem (int current, bool forward, int n)
{
    if (forward)
        return current + 1 >= n ? 0 : current + 1;
    return current - 1 < 0 ? n - 1 : current - 1;
}

// An item other than current, drawn with the C run time's generator; n is at least 2.
int drawOther (int n, int current)
{
    int k = 0;
    do
        k = std::rand() % n;
    while (k == current);
    return k;
}
} // namespace

// "Preset" reads as its item's name only while that item is the preset chosen: before
// the first choice, after another bank was chosen or once the chosen preset is gone it
// reads empty, so neither the host nor the page names a preset that is not in force.
class PresetChoiceParam final : public EnumParam
{
public:
    explicit PresetChoiceParam (ADspModule* owner) : EnumParam (owner, "Preset", std::vector<std::string>()) {}

    void setChosenItem (int item) noexcept { chosenItem.store (item, std::memory_order_release); }
    int getChosenItem() const noexcept { return chosenItem.load (std::memory_order_acquire); }

    std::string valueToText (float x, bool precise) const override
    {
        const int chosen = getChosenItem();
        if (chosen < 0 || chosen >= getNumItems())
            return {};
        // Preset names are unique within a bank: the item's name tells the item.
        auto text = EnumParam::valueToText (x, precise);
        return text == getItemText (chosen) ? text : std::string();
    }

private:
    std::atomic<int> chosenItem { -1 };
};

//==============================================================================
PresetControl::PresetControl (int id, const std::string& name, double rate, ADspModule* parentModule)
    : ADspModule (id, name, rate, parentModule, 1, 1)
{
    setClassName ("PresetControl");
    midiQueue.reserve (midiQueueCapacity);
    midiDraining.reserve (midiQueueCapacity);

    engine = dynamic_cast<CompoundModule*> (getRoot());
    engineRoot = findEngineRoot (this);
    if (engineRoot != nullptr)
    {
        engineRoot->addMidiReceiver (this);
        hostInfo = engineRoot->getHostInfo();
    }
    if (engine != nullptr)
        status = engine->getStatusParam();

    bank = new EnumParam (this, "Bank", std::vector<std::string>());
    presetChoice = new PresetChoiceParam (this);
    preset = presetChoice;
    autoplayBank = new EnumParam (this, "Autoplay Bank", autoplayItems);
    now = new StringParam (this, "Now", "");
    bankNow = new StringParam (this, "BankNow", "");
    newPresetText = new StringParam (this, "NewPreset", "");
    editPresetText = new StringParam (this, "EditPreset", "");
    newBankText = new StringParam (this, "NewBank", "");
    editBankText = new StringParam (this, "EditBank", "");
    deleteEnable = new IntegerParam (this, "DeleteEnable", 0, 1, 0, 0, smoothable);

    params = {
        bank,
        preset,
        new StringParam (this, "Desc", ""),
        new IntegerParam (this, "Up", 0, 1, 0, 0, smoothable),
        new IntegerParam (this, "Down", 0, 1, 0, 0, smoothable),
        now,
        bankNow,
        new EnumParam (this, "AutoPlay", offOnItems),
        new IntegerParam (this, "AutoTimeSec", 1, 1800, 0, 0, smoothable),
        new EnumParam (this, "ShowPresetPage", offOnItems),
        new IntegerParam (this, "BankUp", 0, 1, 0, 0, smoothable),
        new IntegerParam (this, "BankDown", 0, 1, 0, 0, smoothable),
        newPresetText,
        new IntegerParam (this, "DeletePreset", 0, 1, 0, 0, smoothable),
        editPresetText,
        newBankText,
        new IntegerParam (this, "DeleteBank", 0, 1, 0, 0, smoothable),
        editBankText,
        new IntegerParam (this, "SortMode", 0, 1, 0, 0, smoothable),
        autoplayBank,
        new IntegerParam (this, "OverwrtPst", 0, 1, 0, 0, smoothable),
        new ADspParam (this, "AutoTime", 0.0f, 60.0f, 0.0f, 0, smoothable),
        deleteEnable,
    };

    bank->useFixedSlots();
    preset->useFixedSlots();

    for (size_t i = 0; i < params.size(); ++i)
    {
        addParam (params[i]);
        if (i != descIndex && i != nowIndex && i != bankNowIndex)
            params[i]->addObserver (this);
    }

    if (engine != nullptr)
        engine->addObserver (this);

    // Rebuilds are message-thread work: the clock does not tick this module; the preset
    // store calls banksLoaded instead.
    clockTick (0);
}

PresetControl::~PresetControl()
{
    for (size_t i = 0; i < params.size(); ++i)
        if (i != descIndex && i != nowIndex && i != bankNowIndex)
            params[i]->removeObserver (this);

    if (engine != nullptr)
        engine->removeObserver (this);

    if (engineRoot != nullptr)
        engineRoot->removeMidiReceiver (this);
}

PresetControl* PresetControl::findIn (const CompoundModule& root)
{
    const auto& modules = root.getModules();
    for (auto it = modules.rbegin(); it != modules.rend(); ++it)
        if (auto* control = dynamic_cast<PresetControl*> (*it))
            return control;
    return nullptr;
}

//==============================================================================
// Choices and navigation.

int PresetControl::loadPreset (int index)
{
    const int n = preset->getNumItems();
    if (n == 0 || static_cast<unsigned> (index) >= static_cast<unsigned> (n))
        return n;

    choosePreset (index);
    return 0;
}

int PresetControl::loadBank (int index)
{
    const int n = bank->getNumItems();
    if (n == 0 || static_cast<unsigned> (index) >= static_cast<unsigned> (n))
        return n;

    chooseBank (index);
    clearPresetSelection();

    // With the selection gone no preset counts as chosen: choosing the last one again
    // applies and selects it again, and the lists show no preset until then.
    lastChosenPreset = nullptr;
    const bool wasShown = getChosenItem() >= 0;
    noteChosenItem();
    if (wasShown)
        preset->notify (Notification::itemListChanged);
    return 0;
}

void PresetControl::choosePreset (int item)
{
    preset->forceIndex (item);
    preset->notify (Notification::generalChange);
    editPresetText->assignText (preset->getItemText (item));
}

void PresetControl::chooseBank (int item)
{
    bank->setIndex (item);
    bankChanged = true;
    editBankText->assignText (bank->getItemText (item));
    editPresetText->assignText ("");
}

void PresetControl::nextPreset() { stepPreset (true); }
void PresetControl::prevPreset() { stepPreset (false); }

void PresetControl::stepPreset (bool forward)
{
    const int n = preset->getNumItems();
    if (n == 0)
        return;

    // After a bank change the new bank starts at its first (or last) preset.
    int k = forward ? 0 : n - 1;
    if (bankChanged)
    {
        if (! takeBankTempo())
            return;
    }
    else
    {
        k = stepItem (preset->getIndex (true), forward, n);
    }
    choosePreset (k);
}

void PresetControl::randomPreset()
{
    const int n = preset->getNumItems();
    if (n >= 2)
        choosePreset (drawOther (n, preset->getIndex (true)));
}

void PresetControl::nextBank()
{
    const int n = bank->getNumItems();
    if (n > 0)
        chooseBank (stepItem (bank->getIndex (true), true, n));
}

void PresetControl::prevBank()
{
    const int n = bank->getNumItems();
    if (n > 0)
        chooseBank (stepItem (bank->getIndex (true), false, n));
}

void PresetControl::randomBank()
{
    const int n = bank->getNumItems();
    if (n >= 2)
        chooseBank (drawOther (n, bank->getIndex (true)));
}

void PresetControl::jumpToLastPreset (bool on)
{
    const int n = preset->getNumItems();
    if (n == 0)
        return;

    int k = rememberedPresetIndex;
    if (on)
    {
        rememberedPresetIndex = preset->getIndex (true);
        k = n - 1;
    }
    preset->forceIndex (k);
    preset->notify (Notification::generalChange);
}

//==============================================================================
// Reactions to "Bank" and "Preset".

void PresetControl::bankChosen()
{
    const int d = bank->getIndex (true);
    if (d < 0 || d >= static_cast<int> (bankList.size()))
        return;

    bankChanged = true;
    editBankText->assignText (bank->getItemText (d));
    editPresetText->assignText ("");

    CmPresetBank* chosen = bankList[(size_t) d];
    if (lastChosenBank.exchange (chosen) == chosen)
        return;

    // Selected before its presets are shown: a preset chosen on the way takes this bank's
    // tempo, and the tempo the universe then files goes to this bank.
    if (engine != nullptr)
        selectBank (*engine, chosen);
    refreshPresetList (d);
}

void PresetControl::presetNotified()
{
    if (bankChanged && ! takeBankTempo())
        return;
    presetChosen();
}

bool PresetControl::takeBankTempo()
{
    CmPresetBank* selected = nullptr;
    int index = -1;
    if (! findSelectedBank (selected, index))
        return false;

    double tempo = 0.0;
    underGuard ([&] { tempo = selected->getTempo(); });

    if (engine != nullptr)
    {
        const auto published = engine->getPublishedParams();
        for (ADspParam* param : *published)
        {
            if (param != nullptr && param->getName() == "MasterTempo")
            {
                param->setValue (static_cast<float> (tempo));
                break;
            }
        }
    }

    bankChanged = false;
    return true;
}

void PresetControl::presetChosen()
{
    const int i = preset->getIndex (true);
    if (i < 0 || i >= static_cast<int> (currentPresets.size()))
        return;

    CmPreset* chosen = currentPresets[(size_t) i];
    if (lastChosenPreset.exchange (chosen) == chosen)
        return;
    noteChosenItem();
    if (engine != nullptr)
    {
        // Autoplay's choices wait for the queue even so: applying a preset is long work.
        if (applyAtOnce && ! choosingForAutoplay)
            engine->applyPreset (chosen);
        else
            engine->queuePreset (chosen, false);
    }

    showInForce (*chosen, true);
}

void PresetControl::showInForce (const CmPreset& inForce, bool ofABank)
{
    std::string name, bankName;
    underGuard ([&] {
        name = inForce.getName();
        bankName = inForce.getBankName();
    });
    now->setText (name);
    bankNow->setText (bankName);
    editPresetText->assignText (ofABank ? name : std::string());
    if (ofABank)
        editBankText->assignText (bankName);
}

void PresetControl::followPresetInForce()
{
    if (engine == nullptr)
        return;

    CmPreset* applied = nullptr;
    CmPresetBank* appliedBank = nullptr;
    int bankItem = -1;
    underGuard ([&] {
        applied = engine->getEnginePresets().getCurrentPreset();
        if (applied == nullptr)
            return;
        const auto it = std::find (bankList.begin(), bankList.end(), applied->getBank());
        if (applied->getBank() != nullptr && it != bankList.end())
        {
            appliedBank = *it;
            bankItem = static_cast<int> (it - bankList.begin());
        }
    });

    // This controller's own choices (and presets already followed) are its choice. A
    // choice another thread made meanwhile is newer than the preset found in force: its
    // own application is followed next.
    CmPreset* known = lastChosenPreset.load();
    if (applied == nullptr || applied == known || ! lastChosenPreset.compare_exchange_strong (known, applied))
        return;

    if (appliedBank != nullptr && lastChosenBank.exchange (appliedBank) != appliedBank)
    {
        // Its bank becomes the chosen one as a bank choice would make it, without the
        // bank's tempo: the preset in force brought its own.
        selectBank (*engine, appliedBank);
        showPresetsOf ((size_t) bankItem);
        bank->setIndex (bankItem);
    }
    bankChanged = false;
    noteChosenItem();

    // A preset of no bank of the show (a factory preset) has no item to show.
    if (const int item = getChosenItem(); item >= 0)
        preset->forceIndex (item);

    showInForce (*applied, appliedBank != nullptr);
}

int PresetControl::getChosenItem() const noexcept
{
    return presetChoice->getChosenItem();
}

void PresetControl::noteChosenItem()
{
    int item = -1;
    underGuard ([&] {
        const CmPreset* chosen = lastChosenPreset.load();
        const auto it = std::find (currentPresets.begin(), currentPresets.end(), chosen);
        if (chosen != nullptr && it != currentPresets.end())
            item = static_cast<int> (it - currentPresets.begin());
    });
    presetChoice->setChosenItem (item);
}

//==============================================================================
// Lists: emptied together with the chosen item (the rest in PresetControlLists.cpp).

void PresetControl::forgetLists()
{
    underGuard ([&] {
        bankList.clear();
        currentPresets.clear();
    });
    presetChoice->setChosenItem (-1);
}

void PresetControl::showStatus (const std::string& text)
{
    // Forced: the same refusal twice is told twice.
    if (status != nullptr)
        status->setText (text, true);
}

//==============================================================================
// Idle.

void PresetControl::idle()
{
    // First the preset applied since the last idle, before the choices below move on;
    // while a choice still waits in the queue, its application is what counts.
    if (engine != nullptr && engine->getPendingPresets().isEmpty() && presetApplied.exchange (false, std::memory_order_acq_rel))
        followPresetInForce();

    drainMidi();

    const uint32_t sources = sourcesFromAudio.exchange (0, std::memory_order_acq_rel);
    for (int which = 0; which < numParams; ++which)
        if ((sources & (1u << which)) != 0)
            handle (which, Notification::valueChanged, true);

    if (const int switches = pendingSwitches.exchange (0, std::memory_order_acq_rel); switches > 0)
        autoplaySwitches (switches);
}

//==============================================================================
// Dispatch.

int PresetControl::indexOfSource (const Observable* source) const noexcept
{
    for (size_t i = 0; i < params.size(); ++i)
        if (source == static_cast<const Observable*> (params[i]))
            return static_cast<int> (i);
    return -1;
}

void PresetControl::update (Observable* source, int code)
{
    // Code 8 also comes when a bank is selected; only a preset being applied counts.
    // Followed at the next idle, outside the engine's notification and on the message
    // thread whichever thread applied it.
    if (engine != nullptr && source == static_cast<Observable*> (engine))
    {
        if (code == Notification::presetApplied && engine->isPresetBeingApplied())
            presetApplied.store (true, std::memory_order_release);
        return;
    }

    const int which = indexOfSource (source);
    if (which < 0)
        return;

    if (AudioContext::isActive())
        noteFromAudio (which, code);
    else
        handle (which, code, false);
}

void PresetControl::noteFromAudio (int which, int code)
{
    const float value = params[(size_t) which]->getValue (0);
    switch (which)
    {
        // Only atomics: safe right here.
        case autoplayBankIndex:
        case autoTimeIndex:
        case sortModeIndex:
            handle (which, code, false);
            return;

        case presetIndex:
            if (code == Notification::itemListChanged)
                return;
            break;

        case bankIndex:
        case newPresetIndex:
        case editPresetIndex:
        case newBankIndex:
        case editBankIndex:
            break;

        // A press is remembered even when the control is back at 0 by the next idle.
        case upIndex:
        case downIndex:
        case bankUpIndex:
        case bankDownIndex:
            if (value == 0.0f)
                return;
            break;

        case deletePresetIndex:
        case deleteBankIndex:
        case overwrtPstIndex:
            if (truncated (value) == 0)
                return;
            break;

        default:
            return;
    }
    sourcesFromAudio.fetch_or (1u << which, std::memory_order_acq_rel);
}

void PresetControl::handle (int which, int code, bool pressedFromAudio)
{
    const float value = params[(size_t) which]->getValue (0);
    const bool pressed = pressedFromAudio || value != 0.0f;
    const bool triggered = pressedFromAudio || truncated (value) != 0;

    switch (which)
    {
        case bankIndex: bankChosen(); break;
        case presetIndex:
            if (code != Notification::itemListChanged)
                presetNotified();
            break;
        case downIndex:
            if (pressed)
                stepOrMove (true);
            break;
        case upIndex:
            if (pressed)
                stepOrMove (false);
            break;
        case bankUpIndex:
            if (pressed)
                prevBank();
            break;
        case bankDownIndex:
            if (pressed)
                nextBank();
            break;
        case newBankIndex: makeNewBank(); break;
        case deleteBankIndex:
            if (triggered && deleteEnable->getRoundedValue() != 0)
                deleteSelectedBank();
            break;
        case editBankIndex: renameSelectedBank(); break;
        case newPresetIndex: makeNewPreset(); break;
        case deletePresetIndex:
            if (triggered && deleteEnable->getRoundedValue() != 0)
                deleteSelectedPreset();
            break;
        case overwrtPstIndex:
            if (triggered)
                overwriteSelectedPreset();
            break;
        case editPresetIndex: renameSelectedPreset(); break;
        case sortModeIndex: sortMode = value == 1.0f; break;
        case autoplayBankIndex: setAutoplayItem (autoplayBank->getIndex (true)); break;
        case autoTimeIndex: setAutoplaySeconds (value); break;
        default: break;
    }
}

void PresetControl::stepOrMove (bool down)
{
    CmPreset* moving = nullptr;
    int index = -1;
    if (! sortMode || ! findSelectedPreset (moving, index))
    {
        if (down)
            nextPreset();
        else
            prevPreset();
        return;
    }

    if (CmPresetBank* owner = moving->getBank())
    {
        underGuard ([&] {
            if (down)
                owner->moveSelectedPresetDown();
            else
                owner->moveSelectedPresetUp();
        });
        writeBankXml (*owner);
    }

    CmPresetBank* selected = nullptr;
    int bankIndexFound = -1;
    if (findSelectedBank (selected, bankIndexFound))
        refreshPresetList (bankIndexFound);
    if (findSelectedPreset (moving, index))
        preset->forceIndex (index);
}

} // namespace velta
