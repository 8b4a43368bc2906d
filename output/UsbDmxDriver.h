#pragma once

// Talks to the USB DMX interface through the D2XX-style calls of platform/: finds
// and opens it, sends framed messages (DMX frames, the parameters request) and reads
// framed messages back (the parameters reply, foot-switch events) through a fixed
// receive queue. The output thread owns it and is its only caller, except
// KillDriver, which any thread may call: every device call is made under usbLock.
// Every wait goes through the owner's StopSignal, so a stop request ends a search at
// once.

#include "output/StopSignal.h"
#include "output/UsbReceiveQueue.h"
#include "platform/FtdiSerial.h"

#include <array>
#include <cstdint>
#include <mutex>

namespace velta
{

class UsbDmxDriver
{
public:
    // Message labels.
    static constexpr uint8_t GET_INTERFACE_PARAMS = 3;  // to the interface, and its reply
    static constexpr uint8_t labelDmxFrame = 6;         // to the interface: start code and channels
    static constexpr uint8_t labelFootSwitch = 64;      // from the interface

    // The longest payload sent: the start code and 512 channels.
    static constexpr int maxPayload = 513;
    // Payload sizes of the messages read.
    static constexpr int parametersReplySize = 5;
    static constexpr int footSwitchSize = 2;

    static constexpr int flushAttempts = 10;
    static constexpr int replyPolls = 6;

    // How long the driver waits at each step of a search.
    struct Timings
    {
        int settleMs = 100;             // after opening, and after each port setting
        int flushStepMs = 5;            // flush attempt k waits k times this after each step
        int replyFirstWaitMs = 500;     // from the parameters request to the first look for the reply
        int replyPollMs = 500;          // after each look that found no reply
        int emptyListingWaitMs = 2000;  // when no device is connected
        int failedOpenWaitMs = 500;     // after a device that did not answer
        int searchMs = 10000;           // a search starts no new pass after this
    };

    // One foot-switch event as the interface reports it.
    struct FootSwitchMessage
    {
        int timeStamp = 0;    // the interface's clock in 10 ms units, wrapping at 4096
        int switchIndex = 0;  // 0 = switch A, 1 = switch B
        bool pressed = false;
    };

    explicit UsbDmxDriver (StopSignal& stopSignal);
    UsbDmxDriver (StopSignal& stopSignal, Timings timings);
    ~UsbDmxDriver();  // closes the device

    UsbDmxDriver (const UsbDmxDriver&) = delete;
    UsbDmxDriver& operator= (const UsbDmxDriver&) = delete;

    // finding the interface (output thread)
    // Returns the remembered status at once while a device is open. Otherwise searches
    // every device in turn, pass after pass, and returns 1 with the first one that
    // answers the parameters request left open, or 0 when no pass started within
    // searchMs found one, or at once when a stop is requested.
    int InitDriver();
    // Opens device `index`, prepares it and asks for its parameters: 1 with the
    // firmware version stored and the device left open, or -1 with it closed.
    int OpenDevice (int index, uint8_t& firmwareHigh, uint8_t& firmwareLow);
    // Number of connected devices; 0 when the listing fails.
    int CountDevices();
    // Closes the device when one is open. Any thread.
    void KillDriver();
    bool IsOpen() const;  // any thread

    // messages (output thread)
    // Frames the payload and writes it in one call: 1, or -1 when the write failed or
    // wrote fewer bytes (or the payload is longer than maxPayload).
    int SendData (const uint8_t* payload, uint16_t length, uint8_t label);
    // Reads what the device holds into the receive queue, then takes the front message
    // (see UsbReceiveQueue::take): count, or -1.
    int ReceiveData (int label, uint8_t* buffer, int count);
    void DropReceivedBytes (int n);
    // True when the receive queue holds a message that ReceiveData would take or drop.
    bool IsMessageWaiting (int count) const;

    // Reads the foot-switch events waiting, past messages of other kinds: keeps going
    // while complete messages are queued, examining at most maxMessages of them.
    // Stores the events in `messages` and returns how many.
    int ReceiveFootSwitchMessages (FootSwitchMessage* messages, int maxMessages);

    // The 16-bit value of a foot-switch message (low byte first): bits 0-11 the time
    // stamp, bit 14 set for switch A, bit 15 the pressed state.
    static FootSwitchMessage DecodeFootSwitch (uint8_t low, uint8_t high);

private:
    // One D2XX call each, under usbLock, on the open device.
    FT_STATUS FtOpen (int index);
    FT_STATUS FtListDevices (uint32_t& count);
    FT_STATUS FtSetTimeouts();
    FT_STATUS FtSetLatencyTimer();
    FT_STATUS FtStopInTask();
    FT_STATUS FtPurge();
    FT_STATUS FtRestartInTask();
    FT_STATUS FtGetQueueStatus (uint32_t& count);
    FT_STATUS FtRead (uint8_t* buffer, uint32_t n, uint32_t& read);
    FT_STATUS FtWrite (const uint8_t* buffer, uint32_t n, uint32_t& written);

    // Steps of OpenDevice; false when they failed or a stop was requested.
    bool prepareDevice();
    bool flushAndRequestParameters();
    bool pause (int milliseconds) { return stop.sleep (milliseconds); }

    // One device read takes at most this much.
    static constexpr int readBufferSize = 608;

    StopSignal& stop;
    const Timings timings;

    mutable std::mutex usbLock;
    FT_HANDLE deviceHandle = nullptr;  // guarded by usbLock
    int driverStatus = 0;

    UsbReceiveQueue receiveQueue;
    std::array<uint8_t, readBufferSize> readBuffer {};
    std::array<uint8_t, maxPayload + UsbReceiveQueue::framingSize> sendBuffer {};
};

} // namespace velta
