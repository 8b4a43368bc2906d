#pragma once

// Sidechain carries a signal from one place to another without a wire: a module in
// mode "SEND" writes its input into one of six process-wide slots ("A" to "F"), and
// every module in mode "RECEIVE" on that slot offers it on "Chain" while its own input
// goes on through "Signal". The slots are shared by every engine in the process, so
// sender and receivers may sit in different plug-in instances running on different
// audio threads. With "Direct SC" on, a module passes its side-chain signal straight to
// "Chain": the engine's four-channel entry feeds the host's second input pair to the
// algorithm's first Sidechain this way.
//
// Built and destroyed on the message thread; blocks, clock ticks and the engine's
// start-of-block and direct-feed calls on the audio thread of the owning engine. The
// slots take no lock: each holds its sender and receivers as atomic entries, and its
// ring as atomic samples behind a count of written samples that the sender publishes
// after every block, so a receiver never reads half a block and a hand-over from one
// sender to the next never mixes their blocks.

#include "engine/graph/ADspModule.h"
#include "engine/model/ParamKinds.h"
#include "modules/signal/SignalSupport.h"

#include <cstdint>
#include <string>

namespace velta
{

class DspModuleFactory;

class Sidechain final : public ADspModule
{
public:
    static constexpr int numSlots = 6;          // channels "A" to "F"
    static constexpr int maxReceivers = 6;      // receivers one slot serves; a seventh waits
    static constexpr int slotCapacity = 20000;  // samples a slot keeps for a late receiver

    // stereo: the variant flag (type id 148 stereo, 147 mono). The first module in the
    // process creates the slots.
    Sidechain (int typeId, const std::string& name, double sampleRate, bool stereo, ADspModule* parent);

    // Leaves its slot and the ParamClock; the last module in the process frees the slots.
    ~Sidechain() override;

    //==============================================================================
    // Process-wide.

    // Marks the start of a host block of numSamples in every slot. Audio thread of any
    // engine.
    static void startBlock (int numSamples) noexcept;

    // Whether the slots exist (some Sidechain lives in the process). Any thread.
    static bool slotsExist() noexcept;

    // The slot state as the modules see it, for tests and diagnostics. Any thread.
    static bool slotHasSender (int slot) noexcept;
    static int getNumReceivers (int slot) noexcept;
    static int getBlockLength (int slot) noexcept;

    //==============================================================================
    // Applies "Direct SC", "Power", "Channel" and "Mode" in that order: enters, leaves
    // or waits for a slot, then settles which outputs carry sound. Audio thread.
    void clockTick (int numSamples) override;

    // Records the input's silent flag and settles the outputs. Audio thread.
    void silenceChanged (ADspConnectable* pin, bool silent) override;

    // Empties all six slots (as a receiver joining one does). Host's prepare and reset.
    void reset() override;

    // In's handlers. Audio thread.
    int processM (const float* samples, int numSamples, int latency, bool silent);
    int processS (const float* left, const float* right, int numSamples, int latency, bool silent);

    // The engine's direct feed: while "Direct SC" is on, pushes host inputs 3 and 4 (3
    // alone for the mono variant) to "Chain" and marks the sub-block fed, so the graph's
    // delivery of the same sub-block is dropped. False (nothing done) while it is off.
    // Audio thread.
    bool feedDirectly (const float* in3, const float* in4, int numSamples);

    //==============================================================================
    bool isStereo() const noexcept { return stereo; }

    EnumParam* getModeParam() const noexcept { return modeParam; }
    EnumParam* getChannelParam() const noexcept { return channelParam; }
    EnumParam* getPowerParam() const noexcept { return powerParam; }
    EnumParam* getDirectParam() const noexcept { return directParam; }

    // The slot the module belongs to (-1 before its first clock tick), whether it holds
    // its place there (sender of the slot or in its receiver list) and whether it still
    // waits for one. Audio thread (tests read them between blocks).
    int getSlotIndex() const noexcept { return slotIndex; }
    bool isInSlot() const noexcept;
    bool isRegistrationPending() const noexcept { return registrationPending; }

    // 1 active, 0 silent, -1 not decided yet.
    int getSignalState() const noexcept { return signalState; }
    int getChainState() const noexcept { return chainState; }
    int getBypassState() const noexcept { return bypassState; }

private:
    static constexpr int undecided = -1;

    // What a block of either form shares: channels[1] is null for the mono variant.
    int process (const float* const* channels, int numSamples, int latency, bool silent);
    int push (int output, const float* const* channels, int numSamples, int latency, bool silent);

    void leaveSlot() noexcept;
    void enterSlot() noexcept;
    bool isConnectedReceiver() const noexcept;
    void updateOutputs();

    void writeToSlot (const float* const* channels, int numSamples) noexcept;
    void readFromSlot (float* left, float* right, int numSamples) noexcept;

    bool stereo = false;
    bool fedDirectly = false;
    bool receiver = false;

    InputPinM* monoIn = nullptr;
    InputPinS* stereoIn = nullptr;
    OutputPinM* monoOuts[3] = {};   // Chain, Signal, Bypass
    OutputPinS* stereoOuts[3] = {};

    EnumParam* modeParam = nullptr;
    EnumParam* channelParam = nullptr;
    EnumParam* powerParam = nullptr;
    EnumParam* directParam = nullptr;

    int slotIndex = -1;
    bool registrationPending = false;
    bool inputSilent = false;
    bool powerState = false;
    int chainState = undecided;
    int signalState = undecided;
    int bypassState = undecided;
    bool directState = false;

    // The receiver's place in its slot's list, and how far it has read: a count of the
    // slot's written samples, re-based when the slot is emptied.
    int receiverEntry = -1;
    uint64_t readCount = 0;
    uint64_t seenClearMark = 0;
};

// Binds "Sidechain" to its rows (147 mono, 148 stereo) and installs the engine's
// side-chain hooks: the start of a block, the first side-chain module of an algorithm
// and the four-channel entry's direct feed.
void registerSidechainModules (DspModuleFactory& factory);

} // namespace velta
