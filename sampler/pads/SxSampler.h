#pragma once

// The pad sampler ("SxSampler", type id 184): 128 pads, each one or more velocity layers
// of sample files, played from MIDI notes into 16 stereo outputs ("Out 1" .. "Out 16").
// Its per-pad parameters show and edit the pad selected for editing (and, relative to
// it, a selection of further pads); a few global parameters steer the whole kit. The
// built-in kit loads when it is made and when "Tuning" changes.
//
// Threads. The message thread owns the pads, the sample library and the editing state:
// parameter changes, sample loading and the kit load run there. The audio thread owns
// the voices: note reception (MIDI dispatch) and process. Between them:
// - the library reaches the audio thread as a play table (SxPlayTable), built after each
//   change and taken at a block start, with the voice stops and resets of that change;
// - changes to sounding voices (mute, filter) go to the audio thread in a queue;
// - pad lights, MIDI follow and the displays reach the message thread through a queue
//   and atomics that idle (20 ms) reads;
// - a parameter change that arrives on the audio thread (a MIDI-mapped or modulated
//   control) is kept for idle, where it takes effect.
// Voices come from a pool built with the module; nothing on the audio thread allocates,
// loads or waits. At most maxVoices voices sound at once; a note beyond them gets none.

#include "engine/graph/ADspModule.h"
#include "engine/midi/MidiReceiver.h"
#include "engine/model/Observable.h"
#include "sampler/pads/PadNoteEvents.h"
#include "sampler/pads/SxPadParam.h"
#include "sampler/pads/SxPlayTable.h"
#include "sampler/pads/SxQueues.h"

#include <array>
#include <atomic>
#include <bitset>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace velta
{

class ADspParam;
class EnumParam;
class EngineRoot;
class LayeredSample;
class OutputPinS;
class SampleFilePool;
class SampleLibrary;
class StringParam;
class SxPlayingNote;

class SxSampler : public ADspModule, public MidiReceiver, public Observer
{
public:
    static constexpr int typeId = 184;
    static constexpr int numPads = 128;
    static constexpr int numOutputs = 16;
    static constexpr int numGroups = 8;
    static constexpr int padsPerGroup = numPads / numGroups;
    static constexpr int maxVoices = 128;
    static constexpr int blockSize = 64;

    // Notification codes of the sampler and its pads, beyond the engine's.
    enum Code : int
    {
        codeLayerAdded = 21,
        codePadCleared = 22,
        codePadValue = 26,
        codePadPlayed = 27,
        codeLayerChanged = 28,
        codePadParam = 29,
        codeDirection = 30,
        codeName = 31,
        codeRedisplay = 33,
        codeMidiState = 34,
        codeSelectionEnded = 38,
        codeNameShown = 41
    };

    static constexpr int muteGroupDelayed = 3;      // its voices start late
    static constexpr int delayedStart = 22050;      // samples a voice of that group waits

    // Builds the pins, the parameters, the pads and the voice pool, registers with the
    // root's MIDI receivers and clock, and loads the built-in kit. Message thread.
    SxSampler (int typeId, const std::string& name, double sampleRate, ADspModule* parent);
    ~SxSampler() override;

    SxSampler (const SxSampler&) = delete;
    SxSampler& operator= (const SxSampler&) = delete;

    //==============================================================================
    // ADspModule
    void setSampleRate (int) override {}    // keeps the rate it was built with
    void process (int numSamples) override;
    bool needsProcess() override { return true; }
    void idle() override;
    void reset() override;                  // any thread: the next block drops every voice
    void clockTick (int numSamples) override;

    // MidiReceiver: notes only.
    bool wantsNotes() override { return true; }
    bool wantsControllers() override { return false; }
    bool wantsProgramChanges() override { return false; }
    bool receiveMidi (const MidiMessage& message, bool secondPass) override;

    // Observer: parameter and pad changes.
    void update (Observable* source, int code) override;

    //==============================================================================
    // The library and the voices. Message thread.

    void requestReset() { reset(); }

    // The voices of the pad stop when the audio thread takes the next table.
    void requestStop (int padKey);

    // Every voice stops when the audio thread takes the next table.
    void requestVoiceReset();

    void removeFromLibrary (int padKey);

    // Loads a layer for padKey into the library (gain linear, pan 0..1); notifies
    // code 21 and answers true when it loaded. A pad whose layered sample was handed to
    // the audio thread already gets a new one (the one playing is never changed): add a
    // pad's layers together and publish once. The pad rebuild does.
    bool addSampleToLibrary (const std::string& name, int padKey, float gain, float pan, int low, int high,
                             int first, int last);

    // Sets the pan of the pad's samples in the library (pan 0..1).
    void panLibrarySamples (int padKey, float pan);

    // Hands the library and the pads' layer records to the audio thread, with the stops
    // and resets asked for since the last one. Done after every change; while a Batch
    // lives, once at its end.
    void publish();

    class Batch
    {
    public:
        explicit Batch (SxSampler& sampler) : sampler (sampler) { ++sampler.batchDepth; }
        ~Batch();
        Batch (const Batch&) = delete;
        Batch& operator= (const Batch&) = delete;

    private:
        SxSampler& sampler;
    };

    //==============================================================================
    // The built-in kit (SxBuiltInKit.cpp). Message thread.

    // Loads the kit of tuning 0 ("Just") or 1 ("Equal") into the pads, unless it is the
    // one loaded. The kit lives in the installation folder's "Samples".
    void loadBuiltInKit (int tuning);
    bool isEqualLoaded() const noexcept { return loadedEqual; }
    bool isJustLoaded() const noexcept { return loadedJust; }

    //==============================================================================
    // Editing (SxSamplerEditing.cpp). Message thread.
    void selectPad (int index);
    int getCurrentPad() const noexcept { return currentPad; }
    bool selectLayer (int index);
    int getCurrentLayer() const noexcept { return currentLayer; }
    void addToSelection (SxPadParam* pad);
    void removeFromSelection (SxPadParam* pad);
    void clearSelection();
    void endSelection();
    void setGroupEdit (bool on);
    bool hasSelection() const noexcept { return ! selection.empty(); }
    bool anySoloed() const;
    bool groupHasSamples (int group) const;
    void setKitName (const std::string& text);
    void clearAllPads();
    void resetKit();

    const std::vector<SxPadParam*>& getSelection() const noexcept { return selection; }
    const SxPadParam& getEditPad() const noexcept { return editPad; }
    bool isFollowingMidi() const noexcept { return followingMidi; }

    //==============================================================================
    // Access.
    SxPadParam* getPad (int index) const noexcept;
    const std::vector<SxPadParam*>& getPads() const noexcept { return pads; }
    SampleLibrary& getLibrary() const noexcept { return *library; }
    SampleFilePool* getPool() const noexcept;
    OutputPinS* getOutput (int bus) const noexcept;
    const PadNoteEventContainer& getNoteEvents() const noexcept { return noteEvents; }
    bool isMidiFollowOn() const noexcept { return midiFollow.load (std::memory_order_relaxed); }

    // Voices sounding at the end of the last block (any thread).
    int getNumActiveVoices() const noexcept { return activeVoiceCount.load (std::memory_order_relaxed); }

    // Audio thread (tests and benchmarks look at the voices here).
    const std::vector<SxPlayingNote*>& getActiveVoices() const noexcept { return activeVoices; }

private:
    friend class Batch;

    //==============================================================================
    // Per-pad setting handlers (SxPadHandlers.cpp): each stores the edit in the current
    // pad and, relative to the reference copies, in the selected pads.
    void handleFilterMode (int padIndex, int code);
    void handleFreq (int padIndex, int code);
    void handleFilterQ (int padIndex, int code);
    void handleFilterVel (int padIndex, int code);
    void handleDirection (int padIndex, int code);
    void handleCoarse (int padIndex, int code);
    void handleFine (int padIndex, int code);
    void handleMuteGroup (int padIndex);
    void handleTrigger (int padIndex);
    void handleOutput (int padIndex);
    void handleVolume (int padIndex, int code);
    void handlePan (int padIndex, int code);
    void handleAttack (int padIndex, int code);
    void handleRelease (int padIndex, int code);
    void handleAmpMod (int padIndex, int code);
    void handleAttackMod (int padIndex, int code);
    struct PadField;
    using SelectedEdit = std::function<void (SxPadParam& selected, const SxPadParam& snapshot)>;
    using LineText = std::function<std::string (const SxPadParam& selected)>;

    // The additive members: the field's new value, then the same offset on the selection.
    void editRelative (int padIndex, int code, ADspParam& param, const PadField& field);

    // The shared tail: unless MIDI follow moves the selection, each selected pad is
    // edited with its snapshot and the information text gets a line per pad.
    void editSelection (int padIndex, ADspParam& param, const std::string& currentText, const SelectedEdit& edit,
                        const LineText& text);

    void queueFilterForCurrentPad (int padIndex);
    void setInfoLines (ADspParam& param, const std::map<int, std::string>& lines);
    std::string lineFor (const SxPadParam& pad, const std::string& valueText) const;

    //==============================================================================
    void buildParams();
    bool dispatchPerPad (Observable* source, int code);
    void applyLayerParam (Observable* source, int code);
    void updateGroupDisplay (const SxPadParam& pad);
    void applyPadState (SxPadParam& pad);
    void handlePadEvent (const SxPadEvent& event);
    void followMidi (SxPadParam& pad, int velocity);
    void applyDeferredChanges();
    void updateDisplays();
    void sweepReleased();

    // Audio thread.
    void takeTable() noexcept;
    void freeVoice (SxPlayingNote* voice) noexcept;
    void stopVoicesOf (const std::bitset<numPads>& padsToStop) noexcept;
    void stopAllActive() noexcept;
    void applyVoiceRequest (const SxVoiceRequest& request) noexcept;
    void releaseVoices (std::vector<SxPlayingNote*>& list, int pad, int muteGroup, float releaseMs) noexcept;

    int findSourceIndex (const Observable* source) const noexcept;

    //==============================================================================
    // Parameters, in the order of the parameter list.
    ADspParam* pitchParam = nullptr;
    ADspParam* decayParam = nullptr;
    ADspParam* velocityParam = nullptr;
    ADspParam* masterParam = nullptr;
    EnumParam* midiFollowParam = nullptr;
    std::array<EnumParam*, numGroups> groupIdParams {};
    StringParam* kitNameParam = nullptr;
    StringParam* padsParam = nullptr;
    StringParam* samplesParam = nullptr;
    StringParam* sizeParam = nullptr;
    StringParam* polyphonyParam = nullptr;
    ADspParam* freqParam = nullptr;
    EnumParam* filterModeParam = nullptr;
    ADspParam* filterQParam = nullptr;
    ADspParam* filterVelParam = nullptr;
    EnumParam* directionParam = nullptr;
    ADspParam* coarseParam = nullptr;
    ADspParam* fineParam = nullptr;
    EnumParam* muteGroupParam = nullptr;
    EnumParam* triggerParam = nullptr;
    EnumParam* outputParam = nullptr;
    ADspParam* volumeParam = nullptr;
    ADspParam* panParam = nullptr;
    ADspParam* attackParam = nullptr;
    ADspParam* releaseParam = nullptr;
    ADspParam* ampModParam = nullptr;
    ADspParam* attackModParam = nullptr;
    ADspParam* layerVolParam = nullptr;
    ADspParam* layerCoarseParam = nullptr;
    ADspParam* layerFineParam = nullptr;
    EnumParam* fullLevelParam = nullptr;
    ADspParam* contrastParam = nullptr;
    EnumParam* resetParam = nullptr;
    EnumParam* midiExportParam = nullptr;
    ADspParam* soloAttackParam = nullptr;
    ADspParam* soloDecayParam = nullptr;
    EnumParam* tuningParam = nullptr;
    std::array<ADspParam*, 16> perPadParams {};
    std::vector<Observable*> observedSources;       // the observed parameters, then the pads

    //==============================================================================
    // Message thread.
    bool loadedEqual = false;
    bool loadedJust = false;
    std::unique_ptr<PartMidiInfo> partMidiInfo;
    int currentLayer = -1;
    int currentPad = -1;
    int statsShownPads = 0;
    int statsShownSamples = 0;
    float shownMegabytes = 0.0f;
    int shownVoices = 0;
    std::unique_ptr<SampleLibrary> library;
    std::vector<OutputPinS*> outputs;
    std::vector<SxPadParam*> pads;
    std::vector<SxPadParam*> selection;
    std::vector<std::unique_ptr<SxPadParam>> selectionSnapshots;
    SxPadParam editPad;
    bool followingMidi = false;
    PadNoteEventContainer noteEvents;
    int batchDepth = 0;
    bool publishPending = false;
    bool resetPending = false;
    std::bitset<numPads> stopsPending;
    std::vector<LayeredSample*> handedOver;         // one reference each, until no table or voice has it
    EngineRoot* engineRoot = nullptr;

    //==============================================================================
    // Between the threads.
    SxPlayTableExchange tables;
    SxQueue<SxVoiceRequest, 256> voiceRequests;
    SxQueue<SxPadEvent, 1024> padEvents;
    std::atomic<bool> resetRequested { false };
    std::atomic<bool> midiFollow { true };
    std::atomic<int> activeVoiceCount { 0 };
    std::atomic<bool> statsDue { true };
    std::unique_ptr<std::atomic<int>[]> deferredCodes;  // per observed source, -1 for none
    std::atomic<bool> anyDeferred { false };

    //==============================================================================
    // Audio thread.
    std::vector<std::unique_ptr<SxPlayingNote>> voicePool;
    std::vector<SxPlayingNote*> freeVoices;
    std::vector<SxPlayingNote*> activeVoices;
    std::vector<SxPlayingNote*> pendingVoices;
    const SxPlayTable* playTable = nullptr;
    int statsCounter = 0;
    std::array<std::array<float, blockSize>, numOutputs> busLeft {};
    std::array<std::array<float, blockSize>, numOutputs> busRight {};
};

} // namespace velta
