/*
 * Builds seventeen controls, registers each as a parameter and observes it, finds each channel
 * setting's control by the name it was built with, and observes the parameter clock. update sorts
 * changes by source. The grand master goes straight to the DMX output. The two fade controls
 * rewrite the current preset's fade times and queue its bank. Any other control reaches the
 * selected channels of each universe in the parent compound. Queued banks wait in a small array of
 * atomic slots until idle or the destructor drains them and writes the files, and the show
 * operations change a control while showingSelection is set, so update does not pass that change
 * on.
 */
#include "dmx/modules/GlobalDmx.h"

#include "dmx/universe/CrossfadeTime.h"
#include "dmx/universe/DmxUniverse.h"
#include "dmx/modules/LightingHooks.h"
#include "engine/graph/CompoundModule.h"
#include "engine/model/ParamKinds.h"
#include "engine/presets/CmPreset.h"
#include "engine/presets/CmPresetBank.h"
#include "output/DmxHandler.h"

#include <algorithm>

namespace velta
{

namespace
{
// applyToChannels passes a choice's item index, not its text, so each item's position here is the
// value the channels receive for it; the third item goes out as 2.
const std::vector<std::string> modTypeItems { "Off", "Sine", "Square", "Triangle", "Saw Up", "Saw Dn" };

// The universe's speed indices 0..20, as cycle lengths.
const std::vector<std::string> modSpeedItems {
    "1/16 bar", "1/8 bar", "3/16 bar", "1/4 bar", "3/8 bar", "1/2 bar", "3/4 bar",
    "1 bar", "2 bars", "3 bars", "4 bars", "6 bars", "8 bars", "12 bars",
    "16 bars", "24 bars", "32 bars", "48 bars", "64 bars", "96 bars", "128 bars"
};

const std::vector<std::string> stlFreqItems { "Sub", "Lo", "Mid", "Hi" };
const std::vector<std::string> stlDirItems { "Up", "Down" };
const std::vector<std::string> offOnItems { "Off", "On" };
const std::vector<std::string> autoplayItems { "OFF", "1/4 bar", "1/2 bar", "1 bar", "2 bars", "4 bars",
                                               "8 bars", "16 bars", "32 bars", "64 bars", "128 bars" };

// Built once, so that a fade change on the audio thread compares names without allocating.
const std::string fadeInKey { GlobalDmx::presetFadeInName };
const std::string crossfadeKey { GlobalDmx::presetCrossfadeName };

// "ModPhase" is built this wide so that the editor can spread a chase over many channels.
constexpr float chaseLimit = 1000.0f;

// Constructor flags that make a plain parameter smoothable.
constexpr int smoothableFlags = 1;

// The cast yields the Observable subobject that a notification names, so the comparison holds
// whatever the base-class layout. A null parameter (a setting whose control was not found by name)
// casts to null and matches no non-null source.
bool is (const Observable* source, const ADspParam* param) noexcept
{
    return source == static_cast<const Observable*> (param);
}
} // namespace

//==============================================================================
GlobalDmx::GlobalDmx (int id, const std::string& name, double rate, ADspModule* parentModule)
    : ADspModule (id, name, rate, parentModule, 1, 1)
{
    setClassName ("GlobalDmx");

    grandMaster = new ADspParam (this, "Grand Master", 0.0f, 1.0f, 1.0f, 0, smoothableFlags);
    fadeUp = new ADspParam (this, "Fade Up", 0.0f, 30.0f, 1.0f, 0, smoothableFlags);
    fadeDown = new ADspParam (this, "Fade Down", 0.0f, 3600.0f, 1.0f, 0, smoothableFlags);
    modType = new EnumParam (this, "ModType", modTypeItems);
    modAmount = new PercentParam (this, "ModAmount", 0.0f, 1.0f, 0.5f);
    // Built at plus or minus chaseLimit, then narrowed to 0..1 below; setModPhaseRange moves the
    // bounds later.
    modPhase = new ADspParam (this, "ModPhase", -chaseLimit, chaseLimit, 0.0f, 0, smoothableFlags);
    modSpeed = new EnumParam (this, "ModSpeed", modSpeedItems);
    modShape = new PercentParam (this, "ModShape", 0.0f, 1.0f, 0.5f);
    stlFreq = new EnumParam (this, "StlFreq", stlFreqItems);
    stlGain = new ADspParam (this, "StlGain", 0.0f, 5.0f, 0.0f, 0, smoothableFlags);
    stlAttack = new ADspParam (this, "StlAttack", 0.0f, 10.0f, 0.0f, 0, smoothableFlags);
    stlRelease = new ADspParam (this, "StlRelease", 0.0f, 250.0f, 0.0f, 0, smoothableFlags);
    stlDir = new EnumParam (this, "StlDir", stlDirItems);
    invert = new EnumParam (this, "Invert", offOnItems);
    autoplayBank = new EnumParam (this, "Autoplay Bank", autoplayItems);
    modTime = new ADspParam (this, "ModTime", 0.0f, 3600.0f, 0.0f, 0, smoothableFlags);
    enabled = new EnumParam (this, "Enabled", offOnItems);

    // Registration follows getParamsInOrder, which fixes the order of the parameter list.
    for (ADspParam* param : getParamsInOrder())
    {
        addParam (param);
        param->addObserver (this);
    }

    modPhase->setMin (0.0f);
    modPhase->setMax (1.0f);

    // The control of each channel setting, by the name it is built with (an algorithm
    // may rename it later).
    for (const ChannelSettingInfo& info : channelSettings)
        for (ADspParam* param : getParamsInOrder())
            if (param->getName() == info.control)
                settingControls[(size_t) info.setting] = param;

    // Clock notifications match no control, so update hands them to applyToChannels, which finds
    // no matching setting and returns.
    if (ParamClock* clock = getParamClock())
        clock->addObserver (this);

    // Taken once here; when the root is not a compound this stays null, and fade times are then
    // neither stored nor written.
    rootCompound = dynamic_cast<CompoundModule*> (getRoot());
}

GlobalDmx::~GlobalDmx()
{
    for (ADspParam* param : getParamsInOrder())
        param->removeObserver (this);

    if (ParamClock* clock = getParamClock())
        clock->removeObserver (this);

    // A change made just before the engine goes is not lost.
    writeQueuedBanks();
}

// This order differs from the members' declaration order; it is the order the constructor
// registers, so changing it reorders the parameter list.
std::array<ADspParam*, GlobalDmx::numControls> GlobalDmx::getParamsInOrder() const
{
    return { grandMaster, fadeUp, fadeDown, modType, modAmount, modPhase, modSpeed, modShape, stlFreq,
             stlGain, stlAttack, stlRelease, stlDir, invert, autoplayBank, modTime, enabled };
}

//==============================================================================
void GlobalDmx::update (Observable* source, int)
{
    if (is (source, grandMaster))
    {
        DmxHandler::SetGrandMaster (grandMaster->getValue (0));
        DmxHandler::GetInstance()->RequestFrame();
        return;
    }

    if (is (source, fadeUp))
    {
        storeFadeTime (fadeInKey, fadeUp->getValue (0));
        return;
    }

    if (is (source, fadeDown))
    {
        // A crossfade time from MIDI controller 112 stays in force over the control.
        const float seconds = fadeDown->getValue (0);
        crossfadeSeconds.setFromControl (seconds);
        storeFadeTime (crossfadeKey, seconds);
        return;
    }

    // Only the channel-setting path is skipped; grand master and fade changes above still act
    // during a show.
    if (showingSelection)
        return;

    // Universes are looked for only among the parent compound's direct modules; with no compound
    // parent the change goes nowhere.
    auto* compound = dynamic_cast<CompoundModule*> (getParent());
    if (compound == nullptr)
        return;

    for (ADspModule* module : compound->getModules())
        if (auto* universe = dynamic_cast<DmxUniverse*> (module))
            applyToChannels (source, *universe);
}

// Scans the settings table for the entry whose control sent the change and applies only that one;
// a source that is no setting's control does nothing.
void GlobalDmx::applyToChannels (const Observable* source, DmxUniverse& universe)
{
    for (const ChannelSettingInfo& info : channelSettings)
    {
        ADspParam* control = settingControls[(size_t) info.setting];
        if (! is (source, control))
            continue;

        // A choice applies its item index; a time of 0 is stored, but the universe keeps
        // the frequency for it.
        const double value = info.isInteger ? static_cast<EnumParam*> (control)->getIndex (true) : control->getValue (0);
        universe.setChannelSettingForSelected (info.setting, value);
        return;
    }
}

//==============================================================================
void GlobalDmx::storeFadeTime (const std::string& presetName, float value)
{
    if (rootCompound == nullptr)
        return;

    // The guard's lock keeps the current preset from being dropped and freed meanwhile.
    CmPresetBank* bank = nullptr;
    // bank is set only inside the lock, and the write is queued after the lock is released, so
    // queueBankWrite never runs under it.
    rootCompound->getPresetApplyGuard().withLock ([&] {
        CmPreset* preset = rootCompound->getEnginePresets().getCurrentPreset();
        if (preset == nullptr)
            return;

        // Applying a preset sets its own fade times again: an unchanged value is neither
        // stored nor written.
        for (CmPresetParam& stored : preset->getParamsRef())
        {
            // Only the first stored parameter with this name is looked at; a preset without one is
            // left unchanged and no bank is queued.
            if (! stored.hasName (presetName))
                continue;
            // Exact comparison: re-applying a preset writes back the same value, so bank stays
            // null and nothing is queued.
            if (stored.getValue() != value)
            {
                stored.setValue (value);
                bank = preset->getBank();
            }
            return;
        }
    });

    if (bank != nullptr)
        queueBankWrite (bank);
}

// Claims the first empty slot, or stops at a slot already holding this bank, without a lock,
// because a failed exchange leaves the slot's current bank in expected. With slots A, B, empty,
// queueing B fails on slot 0 (A), finds B in slot 1 and returns; queueing C claims slot 2.
void GlobalDmx::queueBankWrite (CmPresetBank* bank)
{
    for (auto& slot : banksToWrite)
    {
        CmPresetBank* expected = nullptr;
        if (slot.compare_exchange_strong (expected, bank) || expected == bank)
            return;
    }

    // More banks changed since the last idle than there are slots: rather too many
    // files written than one lost.
    allBanksToWrite = true;
}

void GlobalDmx::idle()
{
    writeQueuedBanks();
}

void GlobalDmx::writeQueuedBanks()
{
    // The flag and slots are emptied before any file is written, so a bank queued during the
    // writing stays for the next call.
    const bool all = allBanksToWrite.exchange (false);
    std::array<CmPresetBank*, maxBanksToWrite> queued {};
    for (size_t k = 0; k < banksToWrite.size(); ++k)
        queued[k] = banksToWrite[k].exchange (nullptr);

    // Without a root the drained requests are dropped. Queued pointers are only compared with the
    // engine's current banks, never dereferenced.
    if (rootCompound == nullptr)
        return;

    // A bank deleted meanwhile is gone from the engine's list.
    for (CmPresetBank* bank : rootCompound->getEnginePresets().getBanks())
        if (all || std::find (queued.begin(), queued.end(), bank) != queued.end())
            LightingHooks::writeBankFile (*bank);
}

//==============================================================================
void GlobalDmx::show (ADspParam& param, float value, bool known)
{
    // Set first, so that update, if the value change below notifies it, returns before touching
    // any channel.
    showingSelection = true;

    if (known)
    {
        if (! param.isActive())
            param.setActive (true);
        param.setValue (value, Notification::valueChanged);
    }
    else if (param.isActive())
    {
        param.setActive (false);
    }

    showingSelection = false;
}

void GlobalDmx::showItem (EnumParam& param, int index)
{
    // -1 means the selected channels differ; the 0.0 passed then is not used.
    const bool known = index != -1;
    show (param, known ? param.indexToValue (index) : 0.0f, known);
}

void GlobalDmx::showValue (ADspParam& param, float value)
{
    // Exactly -1.0 means the channels differ; any other value, negative ones included, is shown.
    show (param, value, value != -1.0f);
}

void GlobalDmx::showSetting (ChannelSetting setting, double value)
{
    ADspParam& control = *settingControls[(size_t) setting];
    // The same isInteger test as applyToChannels picks item index or value, so a setting is shown
    // the way it is applied.
    if (getChannelSettingInfo (setting).isInteger)
        showItem (static_cast<EnumParam&> (control), static_cast<int> (value));
    else
        showValue (control, static_cast<float> (value));
}

// Each fixes its control's setting; the int indices travel as double and are cast back in
// showSetting.
void GlobalDmx::showModType (int index) { showSetting (ChannelSetting::oscType, index); }
void GlobalDmx::showModAmount (float value) { showSetting (ChannelSetting::oscAmount, value); }
void GlobalDmx::showModPhase (float value) { showSetting (ChannelSetting::oscChase, value); }
void GlobalDmx::showModSpeed (int index) { showSetting (ChannelSetting::oscSpeed, index); }
void GlobalDmx::showModShape (float value) { showSetting (ChannelSetting::oscShape, value); }
void GlobalDmx::showStlFreq (int index) { showSetting (ChannelSetting::stlBand, index); }
void GlobalDmx::showStlGain (float value) { showSetting (ChannelSetting::stlGain, value); }
void GlobalDmx::showStlAttack (float value) { showSetting (ChannelSetting::stlAttack, value); }
void GlobalDmx::showStlRelease (float value) { showSetting (ChannelSetting::stlRelease, value); }
void GlobalDmx::showStlDir (int index) { showSetting (ChannelSetting::stlDirection, index); }
void GlobalDmx::showInvert (int index) { showSetting (ChannelSetting::invert, index); }
void GlobalDmx::showEnabled (int index) { showSetting (ChannelSetting::enabled, index); }

void GlobalDmx::setModPhaseRange (float min, float max)
{
    modPhase->setMin (min);
    modPhase->setMax (max);
}

} // namespace velta
