#pragma once

// The engine module of one DMX512 universe ("DMX Univ", type id 11006): 512 channel
// parameters with crossfades, an oscillator pair and a sound-to-light follower per
// channel, the per-channel settings and the operations that change them, and the
// 25 ms message-thread timer that turns queued parameter changes into output bytes.
// Setters run on any thread and hold dmxLock; the timer and construction run on the
// message thread; the queue is filled from any thread under universeQueueLock.

#include "dmx/DmxChannelParam.h"
#include "dmx/DmxRecords.h"
#include "dmx/Oscillators.h"
#include "dmx/StlFollower.h"
#include "engine/graph/ADspModule.h"
#include "engine/model/Observable.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace velta
{

class FiltBuilder;
class InputPinS;
class IntegerParam;
class OutputPinS;

// Guards the universes' queues of changed parameters; held only to append an entry or
// to take the whole queue. May be taken while dmxLock is held, never the other way round.
extern std::mutex universeQueueLock;

class DmxUniverse : public ADspModule, public Observer
{
public:
    static constexpr int typeId = 11006;
    static constexpr const char* defaultName = "DMX Univ";
    static constexpr int numChannels = 512;
    static constexpr int numSpeeds = 21;
    static constexpr int oscillatorTableLength = 500;
    static constexpr int timerPeriodMs = 25;

    // Defaults of the per-channel settings (resetChannels, a new universe).
    static constexpr int defaultOscType = 0;
    static constexpr float defaultOscAmount = 0.5f;
    static constexpr float defaultOscChase = 0.0f;
    static constexpr float defaultOscTime = 10.0f;
    static constexpr int defaultOscSpeed = 7;
    static constexpr float defaultOscShape = 0.5f;

    // Message thread. Makes this the current universe and reads "syncPlugin".
    DmxUniverse (int typeId, const std::string& name, double sampleRate, ADspModule* parent);
    ~DmxUniverse() override;

    DmxUniverse (const DmxUniverse&) = delete;
    DmxUniverse& operator= (const DmxUniverse&) = delete;

    // The most recently constructed universe, cleared when it is destroyed. Any thread.
    static DmxUniverse* getCurrentUniverse() noexcept { return currentUniverse.load(); }

    //==============================================================================
    // ADspModule
    void setSampleRate (int rate) override;
    bool needsProcess() override { return true; }
    void reset() override;

    // Observer: queues the notifier for the timer. Any thread.
    void update (Observable* source, int code) override;

    // The 25 ms timer's work; callable directly (tests, a host without a message loop).
    // Message thread.
    void timerCallback();

    // Entries waiting for the timer. Any thread.
    size_t getNumQueued() const;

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

    //==============================================================================
    // Channels
    // nullptr unless i is 0..511.
    DmxChannelParam* getChannelParam (int i) const;

    // On the current universe: channel i (0..511) to item `item`, honouring an armed
    // crossfade; the item index of channel i's stored value (0 without a universe).
    static void setChannelValue (int i, int item);
    static int getChannelValue (int i);

    // Fixture queries for the editor's pan/tilt pad.
    bool fixtureHasSelection (int fixtureIndex) const;
    int getSelectedPanTilt (std::vector<DmxChannelParam*>& pans, std::vector<DmxChannelParam*>& tilts) const;
    bool selectionHasPanTilt (bool& modulated) const;

    // Drops the universe's patches and, under dmxLock, the output's patch list.
    void clearPatches();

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

    // Whether the Alt key is held, for spreadChase; tests replace it.
    void setAltKeyQuery (std::function<bool()> query) { altKeyDown = std::move (query); }

    std::vector<DmxChannelPatch> patches;
    std::vector<DmxFixtureMapping> fixtures;
    std::vector<DmxZone> zones;

private:
    class UniverseTimer;

    bool isChannelIndex (int i) const { return static_cast<unsigned> (i) < static_cast<unsigned> (numChannels); }
    void syncPair (int i, bool force);
    void setFrequencyFromPeriod (int i, float period);
    void updateModulatedFlag (int i);
    template <typename Function>
    void forSelected (Function&& f);
    int onAudioIn (const float* left, const float* right, int numSamples, int latency, bool silent);
    void applyQueued (Observable* source);
    int findChannelIndex (const Observable* source) const;

    static std::atomic<DmxUniverse*> currentUniverse;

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
    ADspModule* owner = nullptr;
    std::vector<LfoPair> lfos;
    std::array<int, numChannels> oscType {};
    std::array<float, numChannels> oscAmount {};
    std::array<float, numChannels> oscChase {};
    std::array<float, numChannels> oscTime {};
    std::array<int, numChannels> oscSpeed {};
    std::array<float, numChannels> oscShape {};
    std::array<StlFollower, numChannels> followers;
    std::array<int, numChannels> invert {};
    std::array<int, numChannels> enabled {};
    std::array<std::unique_ptr<FiltBuilder>, 8> bandFilters;  // two per band: "Sub", "Lo", "Mid", "Hi"
    std::array<float, 4> bandLevels {};
    bool bandsWanted = false;

    // Changed parameters in notification order, guarded by universeQueueLock; the timer
    // swaps it with the second list, so neither allocates once both have grown. A
    // channel stands in it once until the timer takes it: its entry writes the value of
    // that moment anyway, and the queue stays bounded while the message thread is busy.
    std::vector<Observable*> changedParams;
    std::vector<Observable*> workList;
    std::array<bool, numChannels> channelQueued {};
    // The channels' notifier addresses, sorted, with their indices: finds the channel of
    // a notification without a search over 512 entries.
    std::vector<std::pair<const Observable*, int>> channelSources;

    std::function<bool()> altKeyDown;
    std::unique_ptr<UniverseTimer> timer;
};

} // namespace velta
