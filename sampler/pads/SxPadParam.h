#pragma once

// A pad of the pad sampler: an enum parameter for its state as a pad view or the MIDI
// input sees it ("OFF", "ON", "SEL", "MUTE", "SOLO_ON", "SOLO_OFF", "MUTE_OFF") and the
// record of everything the pad plays: its velocity layers of sample files, volume, pan,
// filter, envelope, output and flags. The sampler's per-pad parameters edit the current
// pad's record; the voices read it when a note starts; the sample library is rebuilt from
// the layer records whenever they change.
//
// Threads: the message thread edits pads and loads their samples. The MIDI input reads
// the settings a note needs on the audio thread: those are relaxed atomics. The layer
// records reach the audio thread only as copies in the sampler's play table.

#include "engine/model/ParamKinds.h"
#include "engine/model/RelaxedAtomic.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velta
{

class SxSampler;

// One velocity layer of a pad: a sample file (or a frame range of it) and how it plays.
class SxSample
{
public:
    SxSample() = default;

    // gain 1, no tuning, play range 0 .. last - first.
    SxSample (SxSampler* owner, const std::string& fileName, int velocityLow, int velocityHigh, int firstFrame, int lastFrame);
    virtual ~SxSample() = default;

    SxSample (const SxSample&) = default;
    SxSample& operator= (const SxSample&) = default;

    std::string fileName;
    int velocityLow = 0;        // plays for velocities above this ...
    int velocityHigh = 127;     // ... up to and including this
    float gain = 1.0f;
    int coarse = 0;
    int fine = 0;
    int firstFrame = -1;        // -1: from the start
    int lastFrame = -1;         // -1: to the end
    int playStart = 0;          // -1: the library sample keeps its own
    int playEnd = 0;
    SxSampler* owner = nullptr;
    uint8_t missing = 0;
};

// A layer that did not load at the last rebuild.
class SxPadSample : public SxSample
{
public:
    SxPadSample (SxSampler* owner, int padNote, int layerIndex, int velocityLow, int velocityHigh, const std::string& fileName);

    int padNote = 0;
    int layerIndex = 0;
};

// Work buffers a pad carries; nothing in the sampler fills them yet.
struct PadBuffers
{
    int64_t reserved = 0;
    std::array<std::vector<float>, 4> buffers;  // all of one length; empty when absent
    std::string name;
    uint8_t flag = 1;
    uint8_t copyAll = 0;                        // whether buffers 3 and 4 take part in a copy
    std::array<int, 4> numbers { 1, 0, 0, 0 };

    int64_t getLength() const noexcept { return static_cast<int64_t> (buffers[0].size()); }
    void zero();
    void copyFrom (const PadBuffers& other);
};

class SxPadParam : public EnumParam
{
public:
    static constexpr int numStates = 7;
    enum State { stateOff = 0, stateOn, stateSelected, stateMute, stateSoloOn, stateSoloOff, stateMuteOff };

    static const std::vector<std::string>& getStateItems();

    // A pad of sampler: group index / 16, its note the index, named "Pad <index + 1>".
    SxPadParam (SxSampler* sampler, int group, int index, int note, const std::string& name);

    // A copy of settings only: no module, note 0, group and index 0.
    SxPadParam();
    SxPadParam (const SxPadParam& other);
    ~SxPadParam() override;

    SxPadParam& operator= (const SxPadParam&) = delete;

    // Everything but the state value (and the module link of a copy's parameter part).
    void copySettings (const SxPadParam& other);

    // The name, a blank and the note in brackets, "[C3]" for note 60.
    std::string displayName() const;
    static std::string noteName (int note);

    //==============================================================================
    // Loading (SxPadLoading.cpp). Message thread.

    // Checks the file and adds it as a layer over the whole file; a missing file or a
    // folder shows "Sample not found" with the path.
    void addSampleFile (const std::string& path);

    // Appends a layer over every velocity (every layer gets 0..127), stops the voices and
    // rebuilds; notifies code 21.
    void addLayer (const std::string& path, int firstFrame, int lastFrame);

    // Files the layers into the sampler's library again: the failed ones are listed in
    // missingSamples, and the loaded samples get their play ranges, direction and loop.
    void rebuild();

    // Names the pad after its first layer's file when it has no name; "" without layers.
    void updateName();

    // Stores the name, notifies codes 31 and 41.
    void setName (const std::string& text);
    std::string getName() const { return name; }

    // Reverses the play ranges and the loaded frames; false when the direction is as asked.
    bool setReverse (bool flag);
    bool isReverse() const noexcept { return reverse; }

    // Clears mute and solo, removes every layer, rebuilds; notifies codes 33 then 22.
    void clear();

    //==============================================================================
    // Settings. Setters with a range leave the value and answer false outside it (NaN is
    // outside every range).
    bool setFilterVel (float x);
    bool setFilterQ (float x);
    bool setFilterFreq (float x);
    bool setFilterType (int type, float value);
    bool setAttackMod (float x);
    bool setAmpMod (float x);
    bool setAttack (float ms);
    bool setRelease (float ms);
    bool setVolume (float x);           // clamped to 0..2 when it changes

    // 0..1; also pans the pad's samples in the library.
    bool setPan (float x);

    // Clamps to 0..15 and keeps the previous output; true when it clamped.
    bool setOutput (int n);
    void storeOutput (int n);           // the same without clamping
    void setTrigger (int mode) noexcept { trigger = mode; }

    // Returns the previous group.
    int setMuteGroup (int group);
    bool setFine (float cents);
    bool setCoarse (int semitones, float value);
    void setMuted (bool on) noexcept { muted = on; }
    void setSoloed (bool on) noexcept { soloed = on; }
    void setFullLevel (bool on) noexcept { fullLevel = on; }
    void setNote (int n) noexcept { note = n; }

    bool setLayerGain (int layer, float x);
    bool setLayerCoarse (int layer, int semitones);
    bool setLayerFine (int layer, int cents);

    // Any thread (relaxed).
    int getNote() const noexcept { return note; }
    bool isMuted() const noexcept { return muted; }
    int getMuteGroup() const noexcept { return muteGroup; }
    int getTrigger() const noexcept { return trigger; }
    int getOutput() const noexcept { return output; }
    float getVolume() const noexcept { return volume; }
    float getAttack() const noexcept { return attackTime; }
    float getRelease() const noexcept { return releaseTime; }
    float getAmpMod() const noexcept { return ampMod; }
    int getFilterType() const noexcept { return filterType; }
    float getFilterFreq() const noexcept { return filterFreq; }
    float getFilterQ() const noexcept { return filterQ; }
    float getFilterVel() const noexcept { return filterVel; }
    bool isFullLevel() const noexcept { return fullLevel; }

    // Message thread.
    bool isSoloed() const noexcept { return soloed; }
    float getCoarse() const noexcept { return coarse; }
    float getCoarseValue() const noexcept { return coarseValue; }
    float getFine() const noexcept { return fine; }
    float getPan() const noexcept { return pan; }
    float getAttackMod() const noexcept { return attackMod; }
    float getFilterModeValue() const noexcept { return filterModeValue; }
    int getPreviousOutput() const noexcept { return previousOutput; }
    int getPreviousMuteGroup() const noexcept { return previousMuteGroup; }
    int getGroup() const noexcept { return static_cast<int> (group); }
    int getPadIndex() const noexcept { return static_cast<int> (index); }
    SxSampler* getSampler() const noexcept { return sampler; }

    bool hasLayers() const noexcept { return ! layers.empty(); }
    int getNumLayers() const noexcept { return static_cast<int> (layers.size()); }
    std::vector<SxSample> getLayers() const { return layers; }
    const SxSample* getLayer (int i) const noexcept;
    const std::vector<SxPadSample>& getMissingSamples() const noexcept { return missingSamples; }

    // The first layer with velocityLow < velocity <= velocityHigh; false without one.
    bool findLayer (int velocity, int& layerIndex) const;

    // Copies the first layer with velocityLow <= velocity <= velocityHigh; false without one.
    bool copyLayerAt (int velocity, SxSample& out) const;

    const PadBuffers& getScratch (int i) const noexcept { return i == 0 ? *scratchA : *scratchB; }

private:
    static constexpr int defaultNote = 0;

    RelaxedAtomic<int> note { defaultNote };
    SxSampler* sampler = nullptr;
    std::string name;
    std::vector<SxSample> layers;
    bool reverse = false;
    RelaxedAtomic<bool> muted { false };
    bool soloed = false;
    float coarse = 0.0f;
    float coarseValue = 0.0f;
    float fine = 0.0f;
    RelaxedAtomic<float> volume { 1.0f };
    float pan = 0.5f;
    RelaxedAtomic<int> muteGroup { 0 };
    int previousMuteGroup = 0;
    RelaxedAtomic<int> trigger { 0 };
    RelaxedAtomic<int> output { 0 };
    int previousOutput = 0;
    RelaxedAtomic<float> attackTime { 0.0f };
    RelaxedAtomic<float> releaseTime { 1.0f };
    float attackMod = 0.0f;
    RelaxedAtomic<float> ampMod { 1.0f };
    RelaxedAtomic<int> filterType { 0 };
    float filterModeValue = 0.0f;
    RelaxedAtomic<float> filterFreq { 1500.0f };
    RelaxedAtomic<float> filterQ { 1.0f };
    RelaxedAtomic<float> filterVel { 0.0f };
    RelaxedAtomic<bool> fullLevel { false };
    std::vector<SxPadSample> missingSamples;
    int64_t group = 0;
    int64_t index = 0;
    std::unique_ptr<PadBuffers> scratchA;
    std::unique_ptr<PadBuffers> scratchB;
};

} // namespace velta
