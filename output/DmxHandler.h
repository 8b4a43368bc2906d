#pragma once

// The process-wide DMX output: the tables the lighting core fills (output bytes,
// invert and dimmer flags, blackout values), the grand master, the highest channel
// used, the channel patches, the status text and the foot-switch events, all guarded
// by dmxLock, and the output thread "DmxHandler". The thread finds the USB DMX
// interface, keeps it connected, and every 40 ms sends it one frame built from the
// tables and, when enabled, the same frame as Art-Net. Each method says whether it
// takes dmxLock or expects the caller to hold it. Any thread.

#include "output/ArtNetSender.h"
#include "output/FswHandler.h"
#include "output/StopSignal.h"
#include "output/UsbDmxDriver.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velta
{

class StringParam;

// The process-wide lock of the output tables and the output state. Recursive: a
// thread that holds it may take it again. universeQueueLock may be taken while this
// is held, never the other way round. The output thread never sleeps, sends or
// searches while holding it.
extern std::recursive_mutex dmxLock;

class DmxHandler
{
public:
    // Slot 0 is the start code, slots 1..512 are the channels.
    static constexpr int numSlots = 513;
    static constexpr int maxSlot = 512;

    using Frame = std::array<uint8_t, numSlots>;

    struct ChannelPatch
    {
        int32_t source = 0;       // 1..512
        int32_t destination = 0;  // 1..512
    };

    // How long the output thread waits at each step.
    struct Timings
    {
        int startupSteps = 30;      // "Flash:Looking for hardware..." for up to 30 x 100 ms
        int startupStepMs = 100;
        int framePeriodMs = 40;     // 25 frames a second
        int minimumSpareMs = 5;     // a pass that leaves less of its period than this...
        int lateExtraMs = 20;       // ...waits this much longer
        int searchRetryMs = 1000;   // after a search that found no interface
        UsbDmxDriver::Timings usb;
    };

    // The status texts of the output thread.
    static constexpr const char* lookingForHardwareText = "Flash:Looking for hardware...";
    static constexpr const char* connectionLostText = "Flash:Connection lost!";
    static constexpr const char* offlineText = "Flash:Offline - connect your VELTA box!";
    static constexpr const char* connectedText = "Timeout:Connected!";

    // lifetime
    // The process-wide handler, created on the first call: the handler reads its
    // Art-Net settings (UserSettings) and starts its thread, and the invert, dimmer and
    // blackout tables are reset. Any thread; the first call, which reads a file, is a
    // processor's start-up on the message thread.
    static DmxHandler* GetInstance();
    // The handler when one exists, else null; creates nothing. Any thread.
    static DmxHandler* GetInstanceWithoutCreating();
    // One more user, in one step with finding or creating the handler (as GetInstance),
    // so that no other thread's last Kill comes between; marks the interface offline so
    // that it is found again. Returns the handler. Any thread; not while holding dmxLock.
    // Throws std::system_error when the output thread of a new handler cannot start
    // (nothing is created or counted then).
    static DmxHandler* Initialise();
    // One user less; the last one stops the thread, waits for it and for a foot-switch
    // delivery under way, closes the device and deletes the handler. Not while holding
    // dmxLock (the thread may be waiting for it), nor from inside a delivery.
    static void Kill();

    // Handlers created after the call use these (tests and measurements shorten them).
    static void setTimings (const Timings& timings);
    static Timings getTimings();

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

    // grand master 0..1, takes dmxLock; a level that is not finite is ignored, one
    // outside 0..1 counts as the nearer end
    static void SetGrandMaster (float level);
    static float GetGrandMaster();

    // patches: callers hold dmxLock; source and destination lie in 1..512
    void AddPatch (int sourceSlot, int destinationSlot);
    void ClearPatches();
    const std::vector<ChannelPatch>& GetPatches() const { return channelPatches; }

    // The frame the thread sends next, from the tables: dimmable slots scaled by the
    // grand master, blackout values at grand master 0, start code 0, then the patches.
    // Returns the number of bytes to send (the highest slot + 1). Caller holds dmxLock.
    int AssembleFrame (Frame& frame) const;

    // flags and frames
    void RequestFrame();                 // takes dmxLock; only while online
    bool IsFramePending() const;         // takes dmxLock
    // Offline: no interface is connected and the thread is looking for one. Any thread.
    bool IsOffline() const { return offline.load(); }
    // Frames and Art-Net stop while suspended; the device stays open. Process-wide: a
    // handler created later starts suspended when the flag is set. Any thread.
    static void SetSuspended (bool flag);
    static bool IsSuspended() { return outputSuspended.load(); }
    // 1 while an interface is connected; 0 as soon as it is marked offline. Any thread.
    int GetConnectionStatus() const { return connectionStatus.load(); }
    int GetUseCount() const;

    // status
    // Stores the text and shows it on the attached status parameter ("Flash:" and
    // "Timeout:" texts go to the editor's status displays). Takes dmxLock.
    void SetStatusText (const std::string& text);
    std::string GetStatusText() const;             // takes dmxLock
    // Attaches the engine's status parameter (null detaches); a stored text is shown on
    // it at once. Takes dmxLock.
    void SetStatusParam (StringParam* param);
    // Detaches param when it is the attached one: closing one editor leaves another
    // editor's parameter attached. Takes dmxLock.
    void DetachStatusParam (StringParam* param);

    // The foot switches: the events read from the interface, the timing and the
    // delivery of actions; lives as long as the handler. Its methods say which need
    // dmxLock held.
    FswHandler& GetFswHandler() { return *fswHandler; }
    // The foot-switch timing of one 64-sample sub-block. Audio thread.
    void TickFootswitches (int sampleRate) { fswHandler->tick (sampleRate); }
    // The same on the process's handler, when there is one; the engine's foot-switch
    // hook (EngineHooks::setFootswitchTick). Creates nothing. Audio thread of an engine
    // whose processor counts as a user.
    static void TickInstanceFootswitches (int sampleRate);

    // The wait after a pass whose work since the frame left took elapsedMs: the rest of
    // the period, 20 ms more when less than 5 ms of it remain, never below 0.
    static int frameWaitMs (int64_t elapsedMs, const Timings& timings);

    // Process-wide tables, guarded by dmxLock.
    static std::array<uint8_t, numSlots> outputValues;
    static std::array<uint8_t, numSlots> invertFlags;
    static std::array<uint8_t, numSlots> dimmerFlags;
    static std::array<int32_t, numSlots> blackoutValues;

private:
    // Foot-switch messages read in one pass at most; more wait for the next pass.
    static constexpr int maxFootSwitchReadsPerPass = 16;

    explicit DmxHandler (const Timings& timings);
    ~DmxHandler();

    static void resetTables();  // caller holds dmxLock
    // The handler, created when none exists; caller holds dmxLock and the instance lock.
    static DmxHandler* findOrCreate();
    static bool isSlot (int slot) { return static_cast<unsigned> (slot) <= static_cast<unsigned> (maxSlot); }

    // output thread
    void run();
    bool showSearchingAtStart();  // false when asked to stop
    void offlinePass();
    void onlinePass();
    void markOffline();  // any thread; takes dmxLock

    static float grandMaster;
    // Set by the host application, which may suspend before any handler exists.
    static std::atomic<bool> outputSuspended;

    const Timings timings;
    StopSignal stopSignal;
    UsbDmxDriver driver;
    ArtNetSender artNetSender;

    std::vector<ChannelPatch> channelPatches;
    std::string statusText;
    StringParam* statusParam = nullptr;
    int32_t highestSlot = maxSlot;
    bool framePending = false;
    std::unique_ptr<FswHandler> fswHandler;

    // Read without dmxLock (the editor's indicator, the host link, the thread). Written
    // together under it, status 0 before offline is set and offline cleared before
    // status 1, so no reader sees an offline interface as connected.
    std::atomic<bool> offline { true };
    std::atomic<int32_t> connectionStatus { 0 };

    std::thread thread;  // last: started when everything above exists
};

} // namespace velta
