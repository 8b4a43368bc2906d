#pragma once

// A module that holds a graph of modules. The engine the plug-in drives is one root
// CompoundModule; algorithms nest further compounds inside it. A compound owns its
// modules and their panel records, keeps the list of modules to process, passes the
// module operations on to them and derives its own ports from them. The root also owns
// the engine-wide state (parameter clock, transport, MIDI lists, status parameter,
// output bus, pending-preset queue, block lock) and runs the host's audio through the
// graph in 64-sample sub-blocks.
//
// Threads: the graph is built and changed on the message thread (or the host's thread
// at start-up) while no block runs; the block entries run on the audio thread under
// the PlxLock; getLatency and setActive on the host's prepare/release thread. The
// algorithm readers, MIDI dispatch and preset application, and the preset store's
// bank, preset and show operations are further members of this class, in their own
// source files.

#include "engine/graph/ADspModule.h"
#include "engine/model/ADspParam.h"
#include "engine/graph/EngineHooks.h"
#include "engine/graph/EngineRoot.h"
#include "engine/presets/EnginePresets.h"
#include "engine/model/Observable.h"
#include "engine/graph/ParamTweaks.h"
#include "engine/presets/PendingPresetQueue.h"
#include "engine/graph/PlxLock.h"
#include "engine/model/RelaxedAtomic.h"
#include "engine/midi/MidiAssignmentIndex.h"
#include "engine/midi/MidiDispatch.h"
#include "engine/presets/PresetApplication.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace velta
{

class DestBus;
class HostInfo;
class MidiReceiver;
class ParamClock;
class StringParam;

class CompoundModule : public ADspModule, public Observer, public EngineRoot
{
public:
    static constexpr int typeIdCompound = 20002;
    static constexpr int subBlockSize = 64;

    // The plug-in builds its engine with (20002, product word, 44100, nullptr, processor,
    // true); the factory builds nested compounds with (20002, "Compound module", rate,
    // parent, nullptr, false). A compound without parent also gets the ParamClock and
    // the HostInfo.
    CompoundModule (int typeId, const std::string& name, int sampleRate, ADspModule* parent, void* host, bool creationFlag);

    // Waits for the block lock, deletes the modules, then releases the HostInfo, the
    // status parameter and the clock.
    ~CompoundModule() override;

    //==============================================================================
    // Graph. Message thread, while no block runs.

    // Creates a module through the factory under this compound at its rate (as a whole
    // number) and adds it; null, with nothing added, for an id the factory cannot build.
    ADspModule* addModule (int typeId);

    // Adds a module built by the caller, as addModule does after creating it, and
    // returns it; a module whose parent is not this compound is refused (and deleted).
    ADspModule* addModule (std::unique_ptr<ADspModule> module);

    // Disconnects the module, drops it from both lists, drops its panel records,
    // published pins and text-view entries, deletes it and rebuilds the ports. False,
    // with nothing deleted, when the module is not one of ours.
    bool removeModule (ADspModule* module);

    // Removes every module in creation order, as removeModule does.
    void clear();

    const std::vector<ADspModule*>& getModules() const noexcept { return modules; }
    const std::vector<ADspModule*>& getProcessedModules() const noexcept { return processedModules; }

    // The first parameter of that name, asking the modules in creation order.
    ADspParam* findParam (const std::string& name) const;

    // Recomputes the compound's own pins and (published) parameters from its modules,
    // and swaps the new lists in at once.
    void rebuildPorts();

    // While one is alive, what needs the ports rebuilt (a module added or removed, a
    // parameter's panel visibility changed) only marks them stale; the last one to go
    // rebuilds them once. The algorithm readers hold one for a whole load.
    class PortRebuildHold
    {
    public:
        explicit PortRebuildHold (CompoundModule& compound);
        ~PortRebuildHold();
        PortRebuildHold (const PortRebuildHold&) = delete;
        PortRebuildHold& operator= (const PortRebuildHold&) = delete;

    private:
        CompoundModule& compound;
    };

    // While one is alive on a root, the root is being built (EngineRoot::isBeingBuilt):
    // the last one to go tells the layers that the engine is complete
    // (EngineHooks::rootBuilt). An algorithm load holds one. Thread of the root's owner.
    class BuildHold
    {
    public:
        explicit BuildHold (CompoundModule& root);
        ~BuildHold();
        BuildHold (const BuildHold&) = delete;
        BuildHold& operator= (const BuildHold&) = delete;

    private:
        CompoundModule& root;
    };

    // The published parameters as one unchanging list, replaced whole by each rebuild:
    // for readers on other threads (preset application, the drag of selected channels,
    // macros). The parameters stay valid while the graph is not changed. Any thread.
    std::shared_ptr<const std::vector<ADspParam*>> getPublishedParams() const;

    void setPinPublished (ADspConnectable* pin, bool on);
    bool isPinPublished (const ADspConnectable* pin) const;

    //==============================================================================
    // Panel records (ParamTweaks) of our modules' parameters. Without a record the
    // setters change nothing and the getters answer 0, false or empty.
    ParamTweaks* getTweaks (const ADspParam* param) const;
    TextViewTweak& getTextViewTweak() noexcept { return *textViewTweak; }

    void setParamX (ADspParam* param, int x);
    int getParamX (const ADspParam* param) const;
    void setParamY (ADspParam* param, int y);
    int getParamY (const ADspParam* param) const;
    void setGraphicFile (ADspParam* param, const std::string& file);
    std::string getGraphicFile (const ADspParam* param) const;
    void setShowName (ADspParam* param, bool show);
    bool getShowName (const ADspParam* param) const;
    void setShowValue (ADspParam* param, bool show);
    bool getShowValue (const ADspParam* param) const;
    void setControlType (ADspParam* param, int type);
    int getControlType (const ADspParam* param) const;
    void setPageFlag (ADspParam* param, int bit, bool on);
    std::vector<bool> getPageFlags (const ADspParam* param) const;

    // Makes the parameter's record visible and publishes it, rebuilding the ports.
    void publishParam (ADspParam* param);

    //==============================================================================
    // Block processing (root only). Audio thread, under the PlxLock.

    // Each returns false, leaving the outputs untouched, when the graph has no complete
    // mono or stereo input/output pair (or this is no root); true otherwise. Inputs and
    // outputs may be the same buffers; outRight may be null.
    bool processMono (const float* input, float* output, int numSamples);
    bool processStereo (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int numSamples);
    bool processQuad (const float* in1, const float* in2, const float* in3, const float* in4,
                      float* outLeft, float* outRight, int numSamples);

    // Sizes the block buffers for host blocks up to maxBlockSize (at most
    // maxPreparedBlockSize). A root starts sized for defaultBlockSize; blocks never
    // allocate: a longer one runs in pieces of the prepared size. Host's prepare call.
    void prepareBlockBuffers (int maxBlockSize);

    // The longest host block that runs in one piece.
    int getPreparedBlockSize() const noexcept { return blockCapacity > 0 ? blockCapacity - 2 * subBlockSize : 0; }

    static constexpr int defaultBlockSize = 1024;         // the host block size assumed until prepare
    static constexpr int maxPreparedBlockSize = 1 << 16;  // longer announced blocks run in pieces

    // Probes the graph and returns its delay plus the 64-sample sub-block; 0 while
    // loading or without a complete pair. Host's prepare call.
    int getLatency();
    int getBlockLatency() const noexcept { return blockLatency; }

    // Stores the active flag and makes the next block start with the 64-sample pre-fill.
    // Host's prepare and release calls.
    void setActive (bool shouldBeActive) override;

    // While set, blocks pass their input through and the graph is neither processed nor
    // idled. Setting it waits for a running block to end. Loader's thread.
    void setLoading (bool shouldBeLoading);
    bool isLoading() const noexcept { return loading.load (std::memory_order_acquire); }

    DestBus* getOutputBus() const noexcept { return outputBus.get(); }

    // Samples waiting between host blocks; the two always add up to 64 once a block ran.
    int getCarriedInputSamples() const noexcept { return inputCarryCount; }
    int getCarriedOutputSamples() const noexcept { return outputCarryCount; }

    PlxLockFlag& getPlxLockFlag() noexcept { return plxLock; }

    //==============================================================================
    // ADspModule: fan-out to the modules.
    void writeXml (juce::XmlElement& element) override;
    void readXml (const juce::XmlElement& element) override;
    void setSampleRate (int rate) override;
    void process (int numSamples) override;
    bool needsProcess() override { return true; }
    void idle() override;
    void connectionsChanged() override;
    void reset() override;
    void resetLatencyProbe() override;
    EngineRoot* asEngineRoot() noexcept override { return isRoot() ? this : nullptr; }

    // Observer: code 4 rebuilds the ports; codes other than 1 go on to our observers;
    // code 1 from a dragged DMX channel moves the other selected parameters along.
    void update (Observable* source, int code) override;

    //==============================================================================
    // EngineRoot.
    bool getCreationFlag() const override { return creationFlag; }
    ParamClock* getEngineParamClock() override { return paramClock.get(); }
    HostInfo* getHostInfo() override;
    void reassignMidi (ADspParam& param, const MidiAssignment& next) override;
    void addMidiReceiver (MidiReceiver* receiver) override;
    void removeMidiReceiver (MidiReceiver* receiver) override;
    void parameterDestroyed (ADspParam* param) override;

    const std::vector<MidiReceiver*>& getMidiReceivers() const noexcept { return midiReceivers; }

    // The parameters with a controller or note (an NRPN) assigned, in assignment order.
    // Message thread.
    std::vector<ADspParam*> getCcMappedParams() const;
    std::vector<ADspParam*> getNrpnMappedParams() const;

    //==============================================================================
    // MIDI learn (completed by the MIDI dispatch).
    void armMidiLearn (ADspParam* param);
    void cancelMidiLearn();
    bool isMidiLearnArmed() const noexcept { return learnArmed; }
    ADspParam* getMidiLearnParam() const noexcept { return learnParam; }

    //==============================================================================
    // MIDI dispatch (MidiDispatch.cpp) and preset application (PresetApplication.cpp).
    // A nested compound hands these calls to its root.

    // Distributes one host block's MIDI events to a pending MIDI learn, the mapped
    // parameters and the MIDI receivers. Audio thread, after the block's audio and
    // outside the PlxLock.
    void handleMidi (const MidiEvent* events, int numEvents);
    void handleMidi (const std::vector<MidiEvent>& events) { handleMidi (events.data(), static_cast<int> (events.size())); }

    // Makes preset current and applies its module state, values and texts on the
    // calling thread, then notifies code 8. While another application runs, the preset
    // is queued instead. Any thread.
    void applyPreset (CmPreset* preset);

    // The preset at index of the preset list (nothing outside it), or the given one:
    // applied at once, or queued for the next idle. Any thread.
    void selectPreset (int index, bool atOnce);
    void queuePreset (CmPreset* preset, bool atOnce);

    // A copy of the preset list; the preset at index, null outside the list.
    std::vector<CmPreset*> getPresets() const;
    CmPreset* getPreset (int index) const;

    // Call before a preset, a bank with its presets, or all of them are deleted: drops
    // them from the pending queue and as the current choice, waiting while another
    // thread applies one. Any thread but the audio thread.
    void forgetPreset (const CmPreset* preset);
    void forgetBank (const CmPresetBank* bank);
    void forgetAllPresets();

    // Empties the preset list and deletes every bank with its presets and the presets
    // no bank holds, forgetting each first. Message thread.
    void clearPresetsAndBanks();

    // Applies the queued presets oldest first and saves the patch file after a MIDI
    // learn; idle's last step. Message thread.
    void drainPendingPresets();

    PresetApplyGuard& getPresetApplyGuard() noexcept { return presetState.guard; }

private:
    void dispatchMidiEvent (const MidiEvent& event);
    void dispatchNrpn (const NrpnSequence& nrpn);
    void completeMidiLearn (int channel, int controller, int nrpn);
    void applyMarkedPreset (CmPreset& preset);

    MidiDispatchState midiState;
    PresetApplyState presetState { pendingPresets };

public:
    //==============================================================================
    // Identity and engine state.
    bool isRoot() const noexcept { return getParent() == nullptr; }
    void* getHost() const noexcept { return host; }

    // The root's status parameter ("Error").
    StringParam* getStatusParam();

    // The published DMX channel parameters whose selected flag is set, in list order.
    std::vector<ADspParam*> getSelectedChannelParams() const;

    ADspModule* getSidechainModule() const noexcept { return sidechainModule; }
    void setSidechainModule (ADspModule* module) noexcept { sidechainModule = module; }

    int getAlgorithmVersion() const noexcept { return algorithmVersion; }
    void setAlgorithmVersion (int version) noexcept { algorithmVersion = version; }

    void setDescription (const std::string& text) { description = text; }
    const std::string& getDescription() const noexcept { return description; }

    void setBackgroundWidth (int width) noexcept { backgroundWidth = width; }
    int getBackgroundWidth() const noexcept { return backgroundWidth; }
    void setBackgroundHeight (int height) noexcept { backgroundHeight = height; }
    int getBackgroundHeight() const noexcept { return backgroundHeight; }

    // Both read as the standard background while unset; the preset page's setter
    // notifies code 13.
    void setMainPageImage (const std::string& file) { mainPageImage = file; }
    std::string getMainPageImage() const;
    void setPresetPageImage (const std::string& file);
    std::string getPresetPageImage() const;

    void setProductName (const std::string& name) { productName = name; }
    const std::string& getProductName() const noexcept { return productName; }

    void setVersion (int major, int minor, int patch) noexcept;
    int getVersionMajor() const noexcept { return versionMajor; }
    int getVersionMinor() const noexcept { return versionMinor; }
    int getVersionPatch() const noexcept { return versionPatch; }

    // Clears the preset MIDI flag: applied presets then set no MIDI assignments.
    void ignorePresetMidi() noexcept { presetMidi = false; }
    bool usesPresetMidi() const noexcept { return presetMidi; }

    bool isPresetBeingApplied() const noexcept { return presetBeingApplied; }
    void setPresetBeingApplied (bool on) noexcept { presetBeingApplied = on; }

    PendingPresetQueue& getPendingPresets() noexcept { return pendingPresets; }

    // What a higher layer attached to this compound (see EngineHooks); may be null.
    CompoundAttachment* getAttachment (CompoundAttachmentKind kind) const noexcept;

    static constexpr const char* standardBackground = "Backgrounds/bg-standard.png";

    //==============================================================================
    // Algorithm descriptions (AlgorithmReader.cpp). Message thread, before any block.
    // Diagnostics are appended to error, one per line.

    // Empties the compound (modules and the factory presets no bank holds), stores the
    // editor preferences text, reads the "V|<version>" header and runs the reader of that
    // version on this compound with its own name as the algorithm to read; then
    // connectionsChanged and code 5, unless the header was refused. Returns the reader's
    // result; false for a bad header or a version without a reader.
    bool loadAlgorithmText (const std::string& text, const std::string& prefsText, std::string& error);

    // Loads the description kept as member path of the installation's packed files (an
    // empty path names the default member, which nothing sets): the compound takes the
    // member's file name as its name, and a member named like path with ".prefs" for
    // ".pub" becomes the editor preferences. Blocks pass their input through meanwhile.
    // False, with the compound unchanged, when the installation or the member is missing
    // or the header is bad; otherwise as loadAlgorithmText, and a root then also observes
    // each of its published parameters. unused is not read.
    bool loadAlgorithmFile (const std::string& path, const std::string& unused, std::string& error);

    // Replaces the editor preferences text by the packed files' preferences member that
    // the last loadAlgorithmFile found; nothing when it found none (always, in this
    // system, which ships no packed files).
    static void loadGuiPrefsMember();

    // Creates and adds a module like addModule; a nested compound (20002) is first filled
    // from the named algorithm of text by the reader of readerVersion (13 XML, 8, 4 or 3
    // for the text families). Null, with nothing added, when that fails.
    ADspModule* addCompoundModule (int typeId, const std::string& text, const std::string& algorithmName,
                                   std::string& error, int readerVersion);

    // The readers of one named algorithm into this compound: version 13, versions 9 to 12
    // (and 0 to 2), version 8, versions 4 to 7, version 3.
    bool readXmlAlgorithm (const std::string& text, const std::string& algorithmName, std::string& error);
    bool readTextAlgorithm (const std::string& text, const std::string& algorithmName, std::string& error);
    bool readTextAlgorithmV8 (const std::string& text, const std::string& algorithmName, std::string& error);
    bool readTextAlgorithmV4 (const std::string& text, const std::string& algorithmName, std::string& error);
    bool readTextAlgorithmV3 (const std::string& text, const std::string& algorithmName, std::string& error);

    // The engine's presets and banks (the root's are the ones used); the compound owns
    // the banks and the presets no bank holds.
    EnginePresets& getEnginePresets() noexcept { return enginePresets; }
    const EnginePresets& getEnginePresets() const noexcept { return enginePresets; }
    void addPreset (CmPreset* preset) { enginePresets.addPreset (preset); }

private:
    // The steps loadAlgorithmText and loadAlgorithmFile share: emptying the compound and
    // its factory presets, the "V|<version>" header, and the reader of a version (false
    // with hasReader false for a version without one).
    void clearForLoad();
    static bool readAlgorithmHeader (const std::string& text, int& version, std::string& error);
    bool runAlgorithmReader (const std::string& text, int version, std::string& error, bool& hasReader);

    enum class GraphForm { none, mono, stereo };
    enum class Entry { mono, stereo, quad };

    bool runBlock (Entry entry, const float* in1, const float* in2, const float* in3, const float* in4,
                   float* outLeft, float* outRight, int numSamples);
    bool runPiece (Entry entry, const float* in1, const float* in2, const float* in3, const float* in4,
                   float* outLeft, float* outRight, int numSamples);
    void passThrough (Entry entry, const float* in1, const float* in2, float* outLeft, float* outRight, int numSamples) noexcept;
    void findBoundary();
    GraphForm getGraphForm();
    void ensureOutputBus();
    void ensureBlockCapacity (int numSamples);
    void connectOutputBus (GraphForm form, bool bothMonoInputs);

    void requestPortRebuild();
    void publishParams();
    void takeModule (ADspModule* module);
    void removeModuleAt (size_t index);
    void disconnectModule (ADspModule* module);

    // Forgets a parameter that is going away: its record, text-view entries, port entry.
    void forgetParam (ADspParam* param);
    CompoundModule* getRootCompound();

    //==============================================================================
    // The MIDI lists and the learn target change on the message thread (loads, presets,
    // deleted parameters) while the audio thread dispatches outside the block lock. The
    // dispatch holds this for one host block's events; the message thread only for a list
    // edit. Recursive: completing a learn adds the parameter to the controller list.
    mutable std::recursive_mutex midiListLock;
    RelaxedAtomic<bool> learnArmed { false };      // armed on the message thread, completed on the audio thread
    RelaxedAtomic<ADspParam*> learnParam { nullptr };
    std::vector<MidiReceiver*> midiReceivers;
    MidiAssignmentIndex midiAssignments;
    ADspModule* sidechainModule = nullptr;
    bool creationFlag = false;
    int algorithmVersion = 13;
    std::string defaultAlgorithmFile;
    std::atomic<bool> firstBlock { true };
    bool bypassed = false;
    void* host = nullptr;

    // Block buffers: sized once to the largest host block seen, then only indexed.
    static constexpr int maxCarry = 128;
    std::array<std::vector<float>, 4> inputBuffers;
    std::array<std::vector<float>, 2> outputBuffers;
    int blockCapacity = 0;
    std::array<std::array<float, maxCarry>, 4> inputCarry {};
    int inputCarryCount = 0;
    std::array<std::array<float, maxCarry>, 2> outputCarry {};
    int outputCarryCount = 0;

    std::unique_ptr<ParamClock> paramClock;
    std::vector<ADspModule*> modules;
    std::vector<ADspModule*> processedModules;
    std::atomic<bool> loading { false };
    std::string description;
    std::unordered_map<const ADspParam*, std::unique_ptr<ParamTweaks>> tweaks;
    std::vector<ADspConnectable*> publishedPins;
    std::shared_ptr<const std::vector<ADspParam*>> publishedParams;  // atomic_load / atomic_store only
    int portRebuildHolds = 0;
    bool portsStale = false;
    bool clearing = false;
    int backgroundWidth = 500;
    int backgroundHeight = 200;
    std::string mainPageImage;
    std::string presetPageImage;
    std::unique_ptr<TextViewTweak> textViewTweak;
    StringParam* statusParam = nullptr;
    int blockLatency = 0;
    std::unique_ptr<DestBus> outputBus;
    HostInfo* hostInfo = nullptr;
    bool presetMidi = true;
    int versionMajor = -1;
    int versionMinor = -1;
    int versionPatch = -1;
    PendingPresetQueue pendingPresets;
    std::string productName;
    RelaxedAtomic<bool> presetBeingApplied { false }; // read by the universe timer and the audio thread
    PlxLockFlag plxLock;

    // The boundary, found again after the graph changed; used only under the block lock.
    std::atomic<bool> boundaryDirty { true };
    InputPinM* boundaryMonoIn = nullptr;
    InputPinS* boundaryStereoIn = nullptr;
    OutputPinM* boundaryMonoOut = nullptr;
    OutputPinS* boundaryStereoOut = nullptr;

    std::array<std::unique_ptr<CompoundAttachment>, static_cast<size_t> (CompoundAttachmentKind::numKinds)> attachments;
    bool tearingDown = false;

    EnginePresets enginePresets;
};

} // namespace velta
