#pragma once

// The Preset Controller ("Preset Controller", type ids 163 and 11001): the module through
// which banks and presets are chosen. Its "Bank" items are the engine's banks and its
// "Preset" items the presets of the shown bank; a new "Preset" choice goes to the
// engine's pending-preset queue (or is applied at once after setApplyAtOnce). It also
// carries the preset page's commands (new, rename, delete and overwrite of banks and
// presets, sorting), MIDI program changes, controller 32 and bank and preset notes, and
// timed autoplay. A preset the engine applies by another road (a host program, the host
// link) becomes its choice as well, so its lists always show the preset in force. Its
// own parameters are never set by a preset; it keeps no state in presets.
//
// Threads: choices, navigation and commands run on the thread that calls them or sets
// the parameter (the message thread, the foot-switch timer, a macro's or the host
// link's thread), one such thread at a time. The audio thread only counts and queues:
// receiveMidi queues under presetMidiLock, process counts autoplay time, and a control
// changed from inside the engine's audio work (MIDI-mapped or modulated) is noted. idle,
// on the message thread, then makes those choices: the audio thread never walks the
// preset lists, allocates or touches a file here.

#include "dmx/modules/PresetNavigator.h"
#include "engine/graph/ADspModule.h"
#include "engine/graph/CompoundModule.h"
#include "engine/midi/MidiReceiver.h"
#include "engine/model/Observable.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace velta
{

class CmPreset;
class CmPresetBank;
class EngineRoot;
class EnumParam;
class HostInfo;
class IntegerParam;
class PresetChoiceParam;
class StringParam;

// Guards the MIDI queues of every Preset Controller of the process: the audio thread
// appends, idle takes the queue in one swap.
extern std::mutex presetMidiLock;

class PresetControl : public ADspModule, public MidiReceiver, public Observer, public PresetNavigator
{
public:
    static constexpr int typeId = 11001;
    static constexpr int olderTypeId = 163;
    static constexpr const char* defaultName = "Preset Controller";

    // Queued MIDI choices between two idle calls; more are dropped (far beyond what a
    // MIDI cable carries in 20 ms).
    static constexpr size_t midiQueueCapacity = 512;

    // The parameters in the order an algorithm description addresses them.
    enum ParamIndex
    {
        bankIndex, presetIndex, descIndex, upIndex, downIndex, nowIndex, bankNowIndex, autoPlayIndex,
        autoTimeSecIndex, showPresetPageIndex, bankUpIndex, bankDownIndex, newPresetIndex, deletePresetIndex,
        editPresetIndex, newBankIndex, deleteBankIndex, editBankIndex, sortModeIndex, autoplayBankIndex,
        overwrtPstIndex, autoTimeIndex, deleteEnableIndex, numParams
    };

    // Joins the root's MIDI receivers and shows the engine's banks when it has a banks
    // folder already. Message thread.
    PresetControl (int typeId, const std::string& name, double sampleRate, ADspModule* parent);
    ~PresetControl() override;

    PresetControl (const PresetControl&) = delete;
    PresetControl& operator= (const PresetControl&) = delete;

    // The last Preset Controller among root's modules; null when there is none.
    static PresetControl* findIn (const CompoundModule& root);

    //==============================================================================
    // Choices.

    // Forced choice of "Preset" item index (the reaction always runs), then code 17 on
    // "Preset" and "EditPreset" := the item's name. Returns 0, or the number of items
    // when index is out of range (then nothing changes).
    int loadPreset (int index);

    // Plain choice of "Bank" item index; marks the bank changed, "EditBank" := its name,
    // "EditPreset" := "", and clears every preset's selected flag. Returns 0, or the number
    // of items when index is out of range (then nothing changes).
    int loadBank (int index);

    // PresetNavigator: the foot switches, the editor, macros.
    void nextPreset() override;
    void prevPreset() override;
    void randomPreset() override;
    void nextBank() override;
    void prevBank() override;
    void randomBank() override;
    void jumpToLastPreset (bool on) override;

    // Moves the selected preset of the selected bank delta places (down when positive)
    // and writes the bank's file. False when nothing moved; a failed write puts the
    // preset back and says so on the status parameter.
    bool movePreset (int delta);

    // Moves the last chosen bank to place in the order of banks, renumbers and writes
    // every bank file. False when nothing moved; when a file could not be written the
    // old order is restored and written again, and the status parameter says so.
    bool moveBank (int place);

    // From now on chosen presets are applied at once on the choosing thread (autoplay's
    // still go through the queue). Never switched back. Any thread.
    void setApplyAtOnce() noexcept { applyAtOnce = true; }
    bool isApplyAtOnce() const noexcept { return applyAtOnce; }

    //==============================================================================
    // Lists. The bank list and the current presets are this controller's copies of the
    // engine's lists, in the order of the "Bank" and "Preset" items; these return copies
    // taken under the engine's preset guard, for any thread.
    std::vector<CmPresetBank*> getBankList() const;
    std::vector<CmPreset*> getCurrentPresets() const;
    CmPresetBank* getLastChosenBank() const noexcept { return lastChosenBank.load(); }
    CmPreset* getLastChosenPreset() const noexcept { return lastChosenPreset.load(); }
    bool isBankChanged() const noexcept { return bankChanged; }

    // The "Preset" item of the preset chosen last, -1 when the shown bank does not hold
    // it (nothing chosen yet, another bank shown, the preset gone). Only this item is
    // shown as chosen: "Preset" names no other. Any thread.
    int getChosenItem() const noexcept;

    // The last selected bank of the bank list and its index; false (null, -1) when none.
    bool findSelectedBank (CmPresetBank*& bank, int& index) const;

    // The last selected preset of the selected banks and its index in its bank; false
    // (null, -1) when none.
    bool findSelectedPreset (CmPreset*& preset, int& index) const;

    // Copies the engine's banks and shows their names (code 12 on "Bank", which runs the
    // bank choice).
    void refreshBankList();

    // Shows the presets of bank bankIndex of the bank list and chooses its selected
    // preset when it has one; nothing for an index outside the list.
    void refreshPresetList (int bankIndex);

    // Copies the engine's banks and shows them and the chosen bank's presets.
    void rebuildLists();

    // Rebuilds the lists when the engine's banks folder changed since the last rebuild.
    // Message thread (the clock does not call it: a rebuild allocates).
    void clockTick (int numSamples) override;

    // The engine has just loaded a banks folder, perhaps the same one again: forgets
    // every record it knew and rebuilds. The thread that loaded the banks.
    void banksLoaded();

    // Not empty, and only ASCII letters, digits, spaces and "-". An invalid name puts a
    // message on the engine's status parameter.
    bool isValidName (const std::string& name, bool isPreset);

    //==============================================================================
    // Parameters.
    ADspParam& getControl (ParamIndex index) const noexcept { return *params[(size_t) index]; }
    EnumParam& getBankParam() const noexcept { return *bank; }
    EnumParam& getPresetParam() const noexcept { return *preset; }

    //==============================================================================
    // ADspModule.

    // Counts autoplay time. Audio thread only.
    void process (int numSamples) override;
    bool needsProcess() override { return true; }

    // Follows a preset the engine applied by another road, then makes the choices the
    // audio thread asked for: queued MIDI (drainMidi), controls changed from the audio
    // work, autoplay switches. Message thread (20 ms).
    void idle() override;

    // Applies the queued MIDI choices. Message thread.
    void drainMidi();

    // MidiReceiver: program changes, controller 32 and note-ons on the bank or preset
    // channel are queued (true); anything else is not taken. Audio thread.
    bool wantsNotes() override { return true; }
    bool wantsControllers() override { return true; }
    bool wantsProgramChanges() override { return true; }
    bool receiveMidi (const MidiMessage& message, bool secondPass) override;

    // MIDI choices dropped because the queue was full. Any thread.
    int getNumDroppedMidi() const noexcept { return droppedMidi.load (std::memory_order_relaxed); }

    // Observer: the reaction to each of its parameters, and to a preset the engine
    // applied. Any thread; from the audio work only the autoplay settings act at once.
    void update (Observable* source, int code) override;

    // Autoplay as the audio thread counts it: the item of "Autoplay Bank" (1 for
    // "AutoTime"), 0 off, -1 never set; and the samples between two switches.
    int getAutoplayMode() const noexcept { return autoplayMode.load (std::memory_order_acquire); }
    int64_t getAutoplayPeriod() const noexcept { return autoplayPeriod.load (std::memory_order_relaxed); }

private:

    int indexOfSource (const Observable* source) const noexcept;
    void handle (int which, int code, bool pressedFromAudio);
    void noteFromAudio (int which, int code);

    void bankChosen();
    void presetNotified();
    void followPresetInForce();
    void noteChosenItem();
    void presetChosen();
    // The texts that name the preset in force; the naming texts only for a preset of a
    // bank of the show.
    void showInForce (const CmPreset& inForce, bool ofABank);
    bool takeBankTempo();
    void choosePreset (int item);
    void chooseBank (int item);
    void stepPreset (bool forward);
    void stepOrMove (bool down);
    void autoplaySwitches (int count);

    void setAutoplayItem (int item);
    void setAutoplaySeconds (float seconds);

    void makeNewBank();
    void deleteSelectedBank();
    void renameSelectedBank();
    void makeNewPreset();
    void deleteSelectedPreset();
    void overwriteSelectedPreset();
    void renameSelectedPreset();

    // A file at path, or a preset of that name in owner.
    bool isPresetNameTaken (const CmPresetBank* owner, const std::string& path, const std::string& name) const;
    void showStatus (const std::string& text);
    // The bank list := the engine's; both lists emptied. Under the guard, for readers on
    // other threads.
    void copyEngineBanks();
    std::vector<std::string> getBankListNames() const;
    // currentPresets := the presets of bank list entry bankIndex, shown as the "Preset"
    // items; the item of its selected preset, -1 when none is.
    int showPresetsOf (size_t bankIndex);
    void forgetLists();
    void clearPresetSelection();
    template <typename Fn> void underGuard (Fn&& fn) const;

    CompoundModule* engine = nullptr;
    EngineRoot* engineRoot = nullptr;
    HostInfo* hostInfo = nullptr;
    StringParam* status = nullptr;

    std::array<ADspParam*, numParams> params {};
    EnumParam* bank = nullptr;
    EnumParam* preset = nullptr;
    PresetChoiceParam* presetChoice = nullptr;
    EnumParam* autoplayBank = nullptr;
    StringParam* now = nullptr;
    StringParam* bankNow = nullptr;
    StringParam* newPresetText = nullptr;
    StringParam* editPresetText = nullptr;
    StringParam* newBankText = nullptr;
    StringParam* editBankText = nullptr;
    IntegerParam* deleteEnable = nullptr;

    // Changed by the thread that drives the controller, under the engine's preset guard.
    std::vector<CmPresetBank*> bankList;
    std::vector<CmPreset*> currentPresets;
    // The choices: made by the driving thread (a macro's, the host link's) while idle
    // follows a preset in force on the message thread.
    std::atomic<CmPresetBank*> lastChosenBank { nullptr };
    std::atomic<CmPreset*> lastChosenPreset { nullptr };
    std::string rememberedFolder;
    int rememberedPresetIndex = 0;
    bool rebuilding = false;
    bool choosingForAutoplay = false;
    std::atomic<bool> bankChanged { false };
    std::atomic<bool> applyAtOnce { false };
    std::atomic<bool> sortMode { false };

    // Written by the audio thread, taken by idle.
    std::atomic<uint32_t> sourcesFromAudio { 0 };
    std::atomic<int> pendingSwitches { 0 };
    // Set when the engine applied a preset, on whichever thread applied it; idle then
    // follows it.
    std::atomic<bool> presetApplied { false };

    // Autoplay: the settings are written by whichever thread sets the controls (period and
    // counter before the mode), the counter runs on the audio thread.
    std::atomic<int> autoplayMode { -1 };
    std::atomic<bool> autoplayBySeconds { false };
    std::atomic<int64_t> autoplayPeriod { 0 };
    std::atomic<int64_t> autoplayCounter { 0 };
    std::atomic<float> lastTempo { 120.0f };

    std::vector<MidiMessage> midiQueue;     // under presetMidiLock
    std::vector<MidiMessage> midiDraining;  // message thread
    std::atomic<int> droppedMidi { 0 };
};

template <typename Fn>
void PresetControl::underGuard (Fn&& fn) const
{
    if (engine != nullptr)
        engine->getPresetApplyGuard().withLock (std::forward<Fn> (fn));
    else
        fn();
}

} // namespace velta
