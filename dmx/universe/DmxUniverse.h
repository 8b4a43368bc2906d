#pragma once

// The engine module of one DMX512 universe ("DMX Univ", type id 11006): 512 channel
// parameters with crossfades, an oscillator pair and a sound-to-light follower per
// channel, the per-channel settings and the operations that change them, and the tick
// that moves them 40 times a second on the audio thread. It keeps its name and calls
// and hands the rest to parts with one job each: the sound-to-light bands
// (SoundToLightBands), the bridge to the output with its changed-parameter queue and
// 25 ms timer (UniverseOutput), the MIDI and foot-switch adapters (UniverseInputs) and
// the show's lighting set-up (UniverseSetup, with its own lock). The universe's part of
// a preset is in UniverseState.cpp.
// Setters run on any thread and hold dmxLock; the timer and construction run on the
// message thread; the queue is filled from any thread under universeQueueLock.

#include "dmx/universe/DmxChannelParam.h"
#include "dmx/setup/DmxRecords.h"
#include "dmx/setup/UniverseSetup.h"
#include "dmx/universe/ChannelSettings.h"
#include "dmx/universe/Oscillators.h"
#include "dmx/universe/SoundToLightBands.h"
#include "dmx/universe/StlFollower.h"
#include "dmx/universe/UniverseInputs.h"
#include "dmx/universe/UniverseOutput.h"
#include "engine/graph/ADspModule.h"
#include "engine/midi/MidiReceiver.h"
#include "engine/model/Observable.h"
#include "engine/model/RelaxedAtomic.h"
#include "engine/model/WriterFirstMutex.h"
#include "output/FswObserver.h"

#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

namespace velta
{

class CompoundModule;
class EngineRoot;
class HostInfo;
class InputPinS;
class IntegerParam;
class OutputPinS;

class DmxUniverse : public ADspModule, public Observer, public MidiReceiver, public FswObserver
{
public:
    static constexpr int typeId = 11006;
    static constexpr const char* defaultName = "DMX Univ";
    static constexpr int numChannels = 512;
    static constexpr int numSpeeds = 21;
    static constexpr int numBands = SoundToLightBands::numBands;
    static constexpr int oscillatorTableLength = 500;
    static constexpr int timerPeriodMs = 25;

    // Band filters run on pieces of at most this many samples (the engine's sub-block).
    static constexpr int bandChunk = SoundToLightBands::chunk;

    // A tap more than this long after the previous one starts a new series.
    static constexpr uint32_t tapSeriesGapMs = 1500;

    // MIDI controllers: a value above 64 on the first taps the tempo; the second sets
    // the crossfade time.
    static constexpr int tapController = UniverseMidiInput::tapController;
    static constexpr int fadeController = UniverseMidiInput::fadeController;

    // Defaults of the per-channel settings (resetChannels, a new universe), from the table.
    static constexpr int defaultOscType = static_cast<int> (getChannelSettingInfo (ChannelSetting::oscType).defaultValue);
    static constexpr float defaultOscAmount = static_cast<float> (getChannelSettingInfo (ChannelSetting::oscAmount).defaultValue);
    static constexpr float defaultOscChase = static_cast<float> (getChannelSettingInfo (ChannelSetting::oscChase).defaultValue);
    static constexpr float defaultOscTime = static_cast<float> (getChannelSettingInfo (ChannelSetting::oscTime).defaultValue);
    static constexpr int defaultOscSpeed = static_cast<int> (getChannelSettingInfo (ChannelSetting::oscSpeed).defaultValue);
    static constexpr float defaultOscShape = static_cast<float> (getChannelSettingInfo (ChannelSetting::oscShape).defaultValue);

    // Message thread. Reads "syncPlugin"; then, unless its engine root is being built,
    // becomes the current universe and joins the foot-switch observers (a root being
    // built hands its universes out once it is complete: publishBuiltRoot).
    DmxUniverse (int typeId, const std::string& name, double sampleRate, ADspModule* parent);
    ~DmxUniverse() override;

    DmxUniverse (const DmxUniverse&) = delete;
    DmxUniverse& operator= (const DmxUniverse&) = delete;

    // The most recently constructed universe whose engine is complete, cleared when it is
    // destroyed, when its root drops its modules and when the process exits. Message
    // thread; other threads hold a CurrentUse.
    static DmxUniverse* getCurrentUniverse() noexcept { return currentUniverse.load(); }

    // The current universe for one call from another thread (a macro). While a use lives
    // the universe, its engine root and the root's other modules stay whole: a universe's
    // destruction, its publication and a root's clearing wait for the use to end, and get
    // their turn within the time the uses already running take, however many more come.
    // Keep it for one short call, and never wait inside it for the message thread. A use
    // made while the same thread holds one shares it. When the process exits, the current
    // universe is retired before the objects its engine relies on go (once the uses
    // running have ended): a macro still looping on its thread then finds none. Any thread.
    class CurrentUse
    {
    public:
        CurrentUse();
        ~CurrentUse();
        CurrentUse (const CurrentUse&) = delete;
        CurrentUse& operator= (const CurrentUse&) = delete;

        // Null when no universe is current.
        DmxUniverse* get() const noexcept { return universe; }

    private:
        std::shared_lock<WriterFirstMutex> lock;
        DmxUniverse* universe = nullptr;
    };

    // A current universe under root stops being current, once no use is running; the
    // engine's hook before a root drops its modules (registerLightingModules installs it).
    static void forgetRoot (CompoundModule& root);

    // A root's build has ended (an algorithm loaded): its universes join the foot-switch
    // observers in module order and the last one becomes current. The engine's hook
    // after a build (registerLightingModules installs it). Thread of the root's owner.
    static void publishBuiltRoot (CompoundModule& root);

    //==============================================================================
    // ADspModule
    void setSampleRate (int rate) override;
    bool needsProcess() override { return true; }
    void reset() override;
    void process (int numSamples) override { tick (numSamples); }

    // The universe's part of a preset: a "DmxUniverse" element with a "c" child for
    // every channel that is not at its defaults. writeXml appends it to element; readXml
    // reads the first one among element's children, resets and loads the enabled
    // channels, arms their crossfades, morphs their oscillators to the new settings and
    // runs one pass of the tick. Without that child nothing changes. writeXml on the
    // message thread; readXml on the thread applying the preset.
    void writeXml (juce::XmlElement& element) override;
    void readXml (const juce::XmlElement& element) override;

    //==============================================================================
    // Time.

    // Counts samples and, once a fortieth of the construction rate has gathered, moves
    // crossfades, oscillators and followers by that period (truncated) under dmxLock.
    // While another thread holds dmxLock the pass waits for a later call. Audio thread.
    void tick (int samples);

    // level = the largest of level and every left and right sample (signed).
    static void measureBands (const float* left, const float* right, int count, float& level)
    {
        SoundToLightBands::measure (left, right, count, level);
    }

    // Restarts the oscillators after a pause, else averages the tempo of the taps in
    // the series and hands it to the host transport. Any thread; takes dmxLock.
    void tapTempo();

    // The milliseconds tap tempo counts with; tests replace it.
    void setMillisecondClock (std::function<uint32_t()> clock) { millisecondClock = std::move (clock); }
    struct TapState
    {
        double average = 0.0;  // bpm
        double count = 0.0;    // taps averaged in the series
    };
    TapState getTapState() const;

    // Peak of band b (0..3) since the last pass. Audio thread.
    float getBandLevel (int b) const { return bands.getLevel (b); }

    //==============================================================================
    // MidiReceiver: controllers 110 and 112 while "useMidiTap" or "useMidiXfade" is on.
    // Audio thread.
    bool wantsNotes() override { return false; }
    bool wantsControllers() override { return true; }
    bool wantsProgramChanges() override { return false; }
    bool receiveMidi (const MidiMessage& message, bool secondPass) override { return midiInput.receive (message); }

    // FswObserver: every module of the owner that is a Preset Controller (a
    // PresetNavigator) takes the action: 1 next preset, 2 previous preset, 3 random
    // preset, 4 next bank, 5 previous bank, 6 random bank, 7 and 8 last preset on and
    // off; 9 taps the tempo once for each of them. Other actions do nothing; the switch
    // is not used. Message thread.
    void onFootswitch (int switchIndex, int action) override { footswitches.take (action); }

    // Observer of the universe's own parameters: queues the notifier for the timer (the
    // channels queue themselves with their number). Any thread.
    void update (Observable* source, int code) override { output.queueParameter (source); }

    // The 25 ms timer's work; callable directly (tests, a host without a message loop).
    // Message thread.
    void timerCallback() { output.timerCallback(); }

    // Entries waiting for the timer. Any thread.
    size_t getNumQueued() const { return output.getNumQueued(); }

    // Whether the engine above is applying a preset at this moment. Any thread.
    bool isPresetBeingApplied() const noexcept;

    //==============================================================================
    // Per-channel settings by channel index 0..511 (others are ignored). Any thread;
    // each holds dmxLock. The ...ForSelected forms act on every selected channel.
    void setOscType (int i, int type);
    void setOscTypeForSelected (int type);
    void setOscAmount (int i, float amount);
    void setOscAmountForSelected (float amount);
    void setOscChase (int i, float chase);
    void spreadChase (float x);
    void setOscTime (int i, float seconds);
    void setOscTimeForSelected (float seconds);
    void setOscSpeed (int i, int speedIndex);
    void setOscSpeedForSelected (int speedIndex);
    void setOscShape (int i, float shape);
    void setOscShapeForSelected (float shape);
    void setInvert (int i, int value);
    void setInvertForSelected (int value);
    void setEnabled (int i, int value);
    void setEnabledForSelected (int value);
    void setStlGain (int i, float gain);
    void setStlGainForSelected (float gain);
    void setStlAttack (int i, float attack);
    void setStlAttackForSelected (float attack);
    void setStlRelease (int i, float release);
    void setStlReleaseForSelected (float release);
    void setStlDirection (int i, int direction);
    void setStlDirectionForSelected (int direction);
    void setStlBand (int i, int band);
    void setStlBandForSelected (int band);

    // Every enabled channel back to its default settings; disabled ones keep theirs.
    void resetChannels();
    bool isChannelDefault (int i) const;

    // Getters by channel number 1..512 (defaults outside). Any thread.
    int getOscType (int n) const;
    float getOscAmount (int n) const;
    float getOscChase (int n) const;
    float getOscTime (int n) const;
    int getOscSpeed (int n) const;
    float getOscShape (int n) const;
    int getInvert (int n) const;
    int getEnabled (int n) const;
    float getStlGain (int n) const;
    float getStlAttack (int n) const;
    float getStlRelease (int n) const;
    int getStlDirection (int n) const;
    int getStlBand (int n) const;

    // Any setting of the table, as its own setter and getter above do it: set by channel
    // index 0..511 (others are ignored), read by channel number 1..512 (the default
    // outside). Integer settings take the value truncated. Any thread; each holds dmxLock.
    void setChannelSetting (ChannelSetting setting, int i, double value);
    double getChannelSetting (ChannelSetting setting, int n) const;

    // The setting on every selected channel, as Global Fade applies its controls: the
    // chase is spread over the selection (spreadChase); amount, speed, shape and time go
    // channel by channel, each setter holding dmxLock for its own channel only (the
    // oscillator tables they rebuild would keep the output thread waiting); the others
    // take their ...ForSelected form. Any thread.
    void setChannelSettingForSelected (ChannelSetting setting, double value);

    //==============================================================================
    // Channels
    // nullptr unless i is 0..511.
    DmxChannelParam* getChannelParam (int i) const;

    // On the current universe: channel i (0..511) to item `item`, honouring an armed
    // crossfade; the item index of channel i's stored value (0 without a universe).
    static void setChannelValue (int i, int item);
    static int getChannelValue (int i);

    // Fixture queries for the editor's pan/tilt pad.
    bool fixtureHasSelection (int fixtureIndex) const { return setup.fixtureHasSelection (fixtureIndex); }
    int getSelectedPanTilt (std::vector<DmxChannelParam*>& pans, std::vector<DmxChannelParam*>& tilts) const
    {
        return setup.getSelectedPanTilt (pans, tilts);
    }
    bool selectionHasPanTilt (bool& modulated) const { return setup.selectionHasPanTilt (modulated); }

    // Drops the universe's patches and, under dmxLock, the output's patch list.
    void clearPatches() { setup.clearPatches(); }

    //==============================================================================
    // The show's lighting set-up, kept in "DmxConfig.xml" of the banks folder: channel
    // patches, placed fixtures, zones, the MIDI assignments of the root's parameters and
    // the foot-switch settings. Message thread (or the thread loading a show; the host
    // link can). Each operation holds the set-up lock, and dmxLock only for each write
    // of an output table: lock order set-up lock, dmxLock, universeQueueLock.

    static constexpr const char* configFileName = UniverseSetup::configFileName;

    // The first universe among the root's modules; null when it holds none.
    static DmxUniverse* findIn (const CompoundModule& root);

    // Rebuilds the set-up from "DmxConfig.xml" of banksFolder: empties the fixtures,
    // patches and zones, puts every channel back to its defaults, then installs the
    // file's patches, places its fixtures (keeping each record as the file has it) and
    // takes its zones, MIDI assignments and foot-switch settings (those it names). A
    // missing file, or one that is refused, reads as empty. False, with reason, when a
    // file is there but was refused; it is then kept as "DmxConfig.xml.unreadable"
    // (numbered when that is taken) before a write replaces it. The folder becomes the
    // one writeConfig writes to.
    bool readConfig (const std::string& banksFolder, std::string* reason = nullptr) { return setup.readConfig (banksFolder, reason); }

    // The same for the root's banks folder.
    bool readConfig() { return setup.readConfig(); }

    // Writes the set-up to "DmxConfig.xml" of the folder last read (before any read, of
    // the root's banks folder), replacing the file atomically. False, with reason, when
    // there is no folder or the write failed; the state in memory stays as it is.
    bool writeConfig (std::string* reason = nullptr) { return setup.writeConfig (reason); }

    // The path writeConfig writes; empty without a folder.
    std::string getConfigPath() const { return setup.getConfigPath(); }

    // Checks a patch text ("200:340", "3/9:35"); when it is accepted, appends its record
    // to the patches and installs its output patches (not those whose destination lies
    // above 512) and returns true; otherwise sets message and changes nothing.
    bool parsePatch (const std::string& text, std::string& message) { return setup.parsePatch (text, message); }

    // Places the fixture file at path on the channels from startChannel (1..511) on: names
    // the channels, sets their dimmer flags and blackout values, and removes the fixtures
    // it overlaps; with record on it records the placement and writes the patch file.
    // A missing, empty or refused file changes nothing. True when it was placed.
    bool loadFixture (const std::string& displayName, const std::string& path, int startChannel, bool record)
    {
        return setup.loadFixture (displayName, path, startChannel, record);
    }

    // Removes every fixture that covers the channel (1..512), writing the patch file
    // after each; when no fixture is left every channel is dimmed by the grand master again.
    void removeFixture (int channel) { setup.removeFixture (channel); }

    // Places the first fixture that covers the channel again under a new display name,
    // then writes the patch file.
    void renameFixture (int channel, const std::string& displayName) { setup.renameFixture (channel, displayName); }

    // name := the display name of the first fixture covering the channel; false when none does.
    bool getFixtureName (int channel, std::string& name) const { return setup.getFixtureName (channel, name); }

    // Appends a record, makes it the last placed fixture and raises the highest channel used.
    void addFixtureMapping (int from, int to, const std::string& path, const std::string& displayName)
    {
        setup.addFixtureMapping (from, to, path, displayName);
    }

    // The fixture placed last with recording, in any instance; false while there was none.
    static bool getLastPlacedFixture (DmxFixtureMapping& fixture) { return UniverseSetup::getLastPlacedFixture (fixture); }

    // Places the last placed fixture's file again right after it, recording it; false
    // when none was placed or it could not be placed.
    bool repeatLastFixture() { return setup.repeatLastFixture(); }

    // Guards patches, fixtures and zones: hold it to read them from another thread.
    std::recursive_mutex& getConfigLock() const { return setup.getLock(); }

    //==============================================================================
    // Parts for the lighting core's other operations (tick, presets, fixtures).
    LfoPair& getLfo (int i) { return lfos[(size_t) i]; }
    const LfoPair& getLfo (int i) const { return lfos[(size_t) i]; }
    StlFollower& getFollower (int i) { return followers[(size_t) i]; }
    ADspParam* getPageParam() const { return page; }
    ADspParam* getNextPageParam() const { return nextPage; }
    ADspParam* getPrevPageParam() const { return prevPage; }
    DmxSpeedParam* getMasterSpeedParam() const { return masterSpeed; }
    ADspParam* getTempoParam() const { return tempo; }
    ADspParam* getMacrosParam() const { return macros; }
    float getLastTempo() const { return lastTempo; }
    double getTickPeriod() const { return tickPeriod; }

    // The oscillator period of channel i in samples: tempo-synced (host tempo and the
    // bar-length of its speed) or from its cycle time.
    float getTempoSyncedPeriod (int i) const;
    float getTimePeriod (int i) const;
    bool usesTempoSync() const;

    // Cycle length in sixteenth notes of speed index 0..20 (clamped into the table).
    static float getBarLength (int speedIndex);

    // Seconds of MIDI controller 112's value v: v / 10 up to 100, then 11..37.
    static float fadeSecondsForController (int value) { return UniverseMidiInput::fadeSecondsForController (value); }

    // Whether the Alt key is held, for spreadChase: a query set here wins over the
    // keyboard (tests); an empty one gives the keyboard back.
    void setAltKeyQuery (std::function<bool()> query) { altKeyOverride = std::move (query); }

private:
    UniverseSetup setup { *this };

public:
    // The set-up's lists, under getConfigLock().
    std::vector<DmxChannelPatch>& patches = setup.patches;
    std::vector<DmxFixtureMapping>& fixtures = setup.fixtures;
    std::vector<DmxZone>& zones = setup.zones;

private:
    struct ParsedChannel;
    struct ParsedState;

    bool isChannelIndex (int i) const { return static_cast<unsigned> (i) < static_cast<unsigned> (numChannels); }
    // Channel index c's setting as stored, and storing one without touching its
    // oscillator (the state reader's second pass). Caller holds dmxLock.
    double readChannelSetting (ChannelSetting setting, size_t c) const;
    void storeChannelSetting (ChannelSetting setting, size_t c, double value);
    HostInfo* getRootHostInfo() const;
    void runTick();  // caller holds dmxLock
    void announceOffset (int i);  // caller holds dmxLock
    void followTempo (double hostTempo);
    float tempoSyncedPeriod (int i, double bpm) const;
    void applyParsedState (const ParsedState& state);
    void syncPair (int i, bool force);
    void setFrequencyFromPeriod (int i, float period);
    void setOscTable (int i, int shape, float level, double symmetry);  // caller holds dmxLock
    void updateModulatedFlag (int i);
    template <typename Function>
    void forSelected (Function&& f);
    bool isAltKeyDown() const;
    int onAudioIn (const float* left, const float* right, int numSamples, int latency, bool silent);

    // Joins the foot-switch observers (once) and becomes the current universe.
    void publish();

    // No universe is current from now on; at exit.
    static void retireAtExit();

    static std::atomic<DmxUniverse*> currentUniverse;
    // Changes of currentUniverse wait for the uses. Never destroyed: a macro thread may
    // still take it while the process exits.
    static WriterFirstMutex& currentUniverseLock();
    bool published = false;  // message thread

    // Channels whose last offset change some observer has not heard of yet (another
    // thread held the channel's observer list); the tick announces them again. Under
    // dmxLock.
    std::bitset<numChannels> unannounced;

    double tickAccumulator = 0.0;
    double tickPeriod = 1102.5;
    std::vector<DmxChannelParam*> channels;  // owned through the module's parameter list
    IntegerParam* page = nullptr;
    IntegerParam* nextPage = nullptr;
    IntegerParam* prevPage = nullptr;
    DmxSpeedParam* masterSpeed = nullptr;
    IntegerParam* tempo = nullptr;
    IntegerParam* macros = nullptr;
    InputPinS* inPin = nullptr;
    OutputPinS* outPin = nullptr;
    float lastTempo = 120.0f;
    CompoundModule* rootCompound = nullptr;  // the top of the parent chain, when it is a compound
    EngineRoot* engineRoot = nullptr;
    std::vector<LfoPair> lfos;
    std::array<int, numChannels> oscType {};
    std::array<float, numChannels> oscAmount {};
    std::array<float, numChannels> oscChase {};
    std::array<float, numChannels> oscTime {};
    std::array<int, numChannels> oscSpeed {};
    std::array<float, numChannels> oscShape {};
    std::array<StlFollower, numChannels> followers;
    std::array<int, numChannels> invert {};

    // Channels whose oscillator table was last computed, under dmxLock: a setter giving
    // another channel the same settings copies from one of them.
    static constexpr int numRecentTables = 32;
    std::array<int, numRecentTables> recentTables = [] {
        std::array<int, numRecentTables> none {};
        none.fill (-1);
        return none;
    }();
    int nextRecentTable = 0;
    std::array<int, numChannels> enabled {};
    SoundToLightBands bands { static_cast<float> (sampleRate) };

    // Tap tempo, under dmxLock.
    uint32_t lastTapTime = 0;
    double tapAverage = 0.0;
    double tapCount = 0.0;
    std::function<uint32_t()> millisecondClock;

    std::function<bool()> altKeyOverride;

    UniverseOutput output { *this };  // started once the channels are built
    UniverseMidiInput midiInput { *this, output };
    UniverseFootswitches footswitches { *this, getParent() };
};

} // namespace velta
