#pragma once

// The desk's global controls ("Global Fade", type id 11002): the grand master of the DMX
// output, the two fade times of the current preset, and one control for each modulation
// and sound-to-light setting of a channel, which applies that setting to every selected
// channel of every universe in the module's compound. The editor shows the selection's
// common settings through the show operations, which apply nothing. No audio, no state
// of its own in presets. The module works through its members: algorithms rename the
// controls.
//
// Threads: update runs on the thread that changed a control (the message thread, the
// host's, or the audio thread for MIDI-mapped controls); it never touches a file there:
// a bank whose fade time changed is written by idle on the message thread. The show
// operations and setModPhaseRange run on the message thread.

#include "dmx/universe/ChannelSettings.h"
#include "engine/graph/ADspModule.h"
#include "engine/model/Observable.h"

#include <array>
#include <atomic>
#include <string>

namespace velta
{

class ADspParam;
class CmPresetBank;
class CompoundModule;
class DmxUniverse;
class EnumParam;

class GlobalDmx : public ADspModule, public Observer
{
public:
    static constexpr int typeId = 11002;
    static constexpr const char* defaultName = "Global Fade";

    // The names under which the current preset keeps the two fade times.
    static constexpr const char* presetFadeInName = "Fade In";
    static constexpr const char* presetCrossfadeName = "Crossfade";

    GlobalDmx (int typeId, const std::string& name, double sampleRate, ADspModule* parent);

    // Writes the bank files still waiting (see idle).
    ~GlobalDmx() override;

    GlobalDmx (const GlobalDmx&) = delete;
    GlobalDmx& operator= (const GlobalDmx&) = delete;

    //==============================================================================
    // ADspModule. Not processed; the parameter clock calls it, and it does nothing then.
    bool needsProcess() override { return false; }
    void clockTick (int) override {}

    // Writes the bank.xml of every bank whose preset got a new fade time since the last
    // call and that the engine still holds. Message thread.
    void idle() override;

    // Observer: applies the control that changed. Any thread.
    void update (Observable* source, int code) override;

    //==============================================================================
    // The editor shows the selection's common value of one setting: an item index for
    // the choices, a value for the others; -1 when the selected channels differ, which
    // makes the control inactive and keeps its value. Nothing reaches the channels.
    // Message thread.
    void showModType (int index);
    void showModAmount (float value);
    void showModPhase (float value);
    void showModSpeed (int index);
    void showModShape (float value);
    void showStlFreq (int index);
    void showStlGain (float value);
    void showStlAttack (float value);
    void showStlRelease (float value);
    void showStlDir (int index);
    void showInvert (int index);
    void showEnabled (int index);

    // The same for any setting of the channel-settings table: an item index for a whole
    // number, a value for the others, -1 when the selected channels differ.
    void showSetting (ChannelSetting setting, double value);

    // Narrows "ModPhase" (within its built -1000..1000); the editor sets 0..the number
    // of selected channels before the user moves it. Message thread.
    void setModPhaseRange (float min, float max);

    //==============================================================================
    // The controls, whatever the algorithm named them.
    ADspParam* getGrandMaster() const noexcept { return grandMaster; }
    ADspParam* getFadeUp() const noexcept { return fadeUp; }
    ADspParam* getFadeDown() const noexcept { return fadeDown; }
    EnumParam* getModType() const noexcept { return modType; }
    ADspParam* getModAmount() const noexcept { return modAmount; }
    ADspParam* getModPhase() const noexcept { return modPhase; }
    EnumParam* getModSpeed() const noexcept { return modSpeed; }
    ADspParam* getModShape() const noexcept { return modShape; }
    EnumParam* getStlFreq() const noexcept { return stlFreq; }
    ADspParam* getStlGain() const noexcept { return stlGain; }
    ADspParam* getStlAttack() const noexcept { return stlAttack; }
    ADspParam* getStlRelease() const noexcept { return stlRelease; }
    EnumParam* getStlDir() const noexcept { return stlDir; }
    EnumParam* getInvert() const noexcept { return invert; }
    EnumParam* getAutoplayBank() const noexcept { return autoplayBank; }
    ADspParam* getModTime() const noexcept { return modTime; }
    EnumParam* getEnabled() const noexcept { return enabled; }

private:
    // Banks waiting for idle; more at once than this and idle writes every bank.
    static constexpr int maxBanksToWrite = 8;
    static constexpr int numControls = 17;

    // In creation order, the order of the parameter list.
    std::array<ADspParam*, numControls> getParamsInOrder() const;

    void show (ADspParam& param, float value, bool known);
    void showItem (EnumParam& param, int index);
    void showValue (ADspParam& param, float value);
    void storeFadeTime (const std::string& presetName, float value);
    void queueBankWrite (CmPresetBank* bank);
    void writeQueuedBanks();
    void applyToChannels (const Observable* source, DmxUniverse& universe);

    ADspParam* fadeUp = nullptr;
    ADspParam* fadeDown = nullptr;
    ADspParam* grandMaster = nullptr;
    EnumParam* modType = nullptr;
    ADspParam* modAmount = nullptr;
    ADspParam* modPhase = nullptr;
    EnumParam* modSpeed = nullptr;
    ADspParam* modShape = nullptr;
    EnumParam* stlFreq = nullptr;
    EnumParam* stlDir = nullptr;
    EnumParam* invert = nullptr;
    EnumParam* enabled = nullptr;
    EnumParam* autoplayBank = nullptr;
    ADspParam* stlGain = nullptr;
    ADspParam* stlAttack = nullptr;
    ADspParam* stlRelease = nullptr;
    ADspParam* modTime = nullptr;

    // Set while a show operation runs: the change it makes, and any other control's
    // change meanwhile, is not applied to the channels.
    std::atomic<bool> showingSelection { false };

    // The control of each channel setting, by setting.
    std::array<ADspParam*, numChannelSettings> settingControls {};

    CompoundModule* rootCompound = nullptr;
    std::array<std::atomic<CmPresetBank*>, maxBanksToWrite> banksToWrite {};
    std::atomic<bool> allBanksToWrite { false };
};

} // namespace velta
