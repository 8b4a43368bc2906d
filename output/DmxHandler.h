#pragma once

// The process-wide DMX output: the tables the lighting core fills (output bytes,
// invert and dimmer flags, blackout values), the grand master, the highest channel
// used, the channel patches, the offline and suspend flags and the status text.
// All of it is guarded by dmxLock; each method says whether it takes the lock or
// expects the caller to hold it. Any thread.

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace velta
{

class StringParam;

// The process-wide lock of the output tables and the output state. Recursive: a
// thread that holds it may take it again. universeQueueLock may be taken while this
// is held, never the other way round.
extern std::recursive_mutex dmxLock;

class DmxHandler
{
public:
    // Slot 0 is the start code, slots 1..512 are the channels.
    static constexpr int numSlots = 513;
    static constexpr int maxSlot = 512;

    struct ChannelPatch
    {
        int32_t source = 0;       // 1..512
        int32_t destination = 0;  // 1..512
    };

    // lifetime
    // The process-wide handler, created on the first call (which also resets the
    // invert, dimmer and blackout tables). Any thread.
    static DmxHandler* GetInstance();
    // One more user; marks the interface offline so that it is found again.
    void Initialise();
    // One user less; the last one deletes the handler.
    static void Kill();

    DmxHandler (const DmxHandler&) = delete;
    DmxHandler& operator= (const DmxHandler&) = delete;

    // tables (slot 0..512; other slots are ignored)
    // Caller holds dmxLock. Stores value, bit-inverted when the slot's invert flag is
    // set, raises the highest channel used and marks a frame as pending.
    void SetChannel (int slot, int value);
    // Channel index 0..511 writes invert flag slot index + 1. No lock taken; the
    // lighting core holds dmxLock.
    void SetInvert (int channelIndex, bool flag);
    void SetDimmerFlag (int slot, bool flag);       // takes dmxLock
    void SetBlackoutValue (int slot, int value);    // takes dmxLock; value limited to -1..255
    void NoteChannelUsed (int slot);                // caller holds dmxLock
    int GetHighestSlot() const;                     // takes dmxLock

    // grand master 0..1, takes dmxLock; a level that is not finite is ignored, one below 0
    // counts as 0
    static void SetGrandMaster (float level);
    static float GetGrandMaster();

    // patches: callers hold dmxLock; source and destination lie in 1..512
    void AddPatch (int sourceSlot, int destinationSlot);
    void ClearPatches();
    const std::vector<ChannelPatch>& GetPatches() const { return channelPatches; }

    // flags and frames
    void RequestFrame();                 // takes dmxLock; only while online
    bool IsFramePending() const;         // takes dmxLock
    bool IsOffline() const;              // takes dmxLock
    void SetSuspended (bool flag);
    bool IsSuspended() const { return outputSuspended; }
    int GetConnectionStatus() const;     // takes dmxLock
    int GetUseCount() const;

    // status
    // Stores the text and shows it on the attached status parameter ("Flash:" and
    // "Timeout:" texts go to the editor's status displays). Takes dmxLock.
    void SetStatusText (const std::string& text);
    std::string GetStatusText() const;             // takes dmxLock
    // Attaches the engine's status parameter (null detaches); a stored text is shown on
    // it at once. Takes dmxLock.
    void SetStatusParam (StringParam* param);

    // Process-wide tables, guarded by dmxLock.
    static std::array<uint8_t, numSlots> outputValues;
    static std::array<uint8_t, numSlots> invertFlags;
    static std::array<uint8_t, numSlots> dimmerFlags;
    static std::array<int32_t, numSlots> blackoutValues;

private:
    DmxHandler();
    ~DmxHandler();

    static void resetTables();  // caller holds dmxLock
    static bool isSlot (int slot) { return static_cast<unsigned> (slot) <= static_cast<unsigned> (maxSlot); }

    static float grandMaster;

    std::vector<ChannelPatch> channelPatches;
    std::string statusText;
    StringParam* statusParam = nullptr;
    bool offline = false;
    int32_t highestSlot = maxSlot;
    bool framePending = false;
    int32_t connectionStatus = 0;
    std::atomic<bool> outputSuspended { false };  // written by the host link without the lock
};

} // namespace velta
