/*
 * Drives the USB DMX interface. Every device call goes through a one-line wrapper that takes
 * usbLock, so KillDriver on another thread cannot close the handle while a call is using it.
 * InitDriver counts the devices and tries OpenDevice on each in turn. OpenDevice opens a device,
 * applies its port settings in prepareDevice, flushes and sends the parameters request in
 * flushAndRequestParameters, and then polls ReceiveData for the reply. Received bytes go from the
 * device through readBuffer into receiveQueue, where framed messages are taken by label; outgoing
 * messages are framed in sendBuffer. Every wait is pause, which a stop request cuts short, and the
 * step that was waiting then gives up.
 */
#include "output/UsbDmxDriver.h"

#include "platform/Time.h"

#include <algorithm>

namespace velta
{

namespace
{
// Read and write timeouts in milliseconds, handed to the device by FtSetTimeouts; the latency
// timer below is set by FtSetLatencyTimer.
constexpr uint32_t readTimeoutMs = 500;
constexpr uint32_t writeTimeoutMs = 500;
constexpr uint8_t latencyTimerMs = 16;
} // namespace

// Delegates with default-constructed Timings, so the search waits are the defaults declared in the
// header.
UsbDmxDriver::UsbDmxDriver (StopSignal& stopSignal)
    : UsbDmxDriver (stopSignal, Timings())
{
}

// stop is a reference to the owner's StopSignal, which must outlive the driver. timings is held
// const for the driver's whole life.
UsbDmxDriver::UsbDmxDriver (StopSignal& stopSignal, Timings timingsToUse)
    : stop (stopSignal), timings (timingsToUse)
{
}

UsbDmxDriver::~UsbDmxDriver()
{
    // Closes any handle still open, under usbLock like every other device call.
    KillDriver();
}

//==============================================================================
FT_STATUS UsbDmxDriver::FtOpen (int index)
{
    // The lock covers both the close and the open. IsOpen or KillDriver on another thread
    // therefore waits until the old handle has been replaced.
    const std::lock_guard<std::mutex> guard (usbLock);
    // At most one device is open: a handle left over is closed, not lost.
    if (deviceHandle != nullptr)
    {
        FT_Close (deviceHandle);
        deviceHandle = nullptr;
    }
    return FT_Open (index, &deviceHandle);
}

FT_STATUS UsbDmxDriver::FtListDevices (uint32_t& count)
{
    const std::lock_guard<std::mutex> guard (usbLock);
    // Needs no open handle: it only counts what is connected, so InitDriver can call it before any
    // FtOpen.
    return FT_ListDevices (&count, nullptr, FT_LIST_NUMBER_ONLY);
}

FT_STATUS UsbDmxDriver::FtSetTimeouts()
{
    const std::lock_guard<std::mutex> guard (usbLock);
    return FT_SetTimeouts (deviceHandle, readTimeoutMs, writeTimeoutMs);
}

FT_STATUS UsbDmxDriver::FtSetLatencyTimer()
{
    const std::lock_guard<std::mutex> guard (usbLock);
    return FT_SetLatencyTimer (deviceHandle, latencyTimerMs);
}

FT_STATUS UsbDmxDriver::FtStopInTask()
{
    const std::lock_guard<std::mutex> guard (usbLock);
    return FT_StopInTask (deviceHandle);
}

FT_STATUS UsbDmxDriver::FtPurge()
{
    const std::lock_guard<std::mutex> guard (usbLock);
    // Empties both the receive and the transmit buffers, so bytes left from before cannot sit in
    // front of the reply to the new request.
    return FT_Purge (deviceHandle, FT_PURGE_RX | FT_PURGE_TX);
}

FT_STATUS UsbDmxDriver::FtRestartInTask()
{
    const std::lock_guard<std::mutex> guard (usbLock);
    return FT_RestartInTask (deviceHandle);
}

FT_STATUS UsbDmxDriver::FtGetQueueStatus (uint32_t& count)
{
    const std::lock_guard<std::mutex> guard (usbLock);
    return FT_GetQueueStatus (deviceHandle, &count);
}

FT_STATUS UsbDmxDriver::FtRead (uint8_t* buffer, uint32_t n, uint32_t& read)
{
    const std::lock_guard<std::mutex> guard (usbLock);
    return FT_Read (deviceHandle, buffer, n, &read);
}

FT_STATUS UsbDmxDriver::FtWrite (const uint8_t* buffer, uint32_t n, uint32_t& written)
{
    const std::lock_guard<std::mutex> guard (usbLock);
    return FT_Write (deviceHandle, buffer, n, &written);
}

//==============================================================================
void UsbDmxDriver::KillDriver()
{
    const std::lock_guard<std::mutex> guard (usbLock);
    // A second call finds the handle null and does nothing.
    if (deviceHandle != nullptr)
    {
        FT_Close (deviceHandle);
        deviceHandle = nullptr;
    }
}

bool UsbDmxDriver::IsOpen() const
{
    // Reads under the lock even though it only reads, so a handle being replaced by FtOpen or
    // cleared by KillDriver is never seen halfway.
    const std::lock_guard<std::mutex> guard (usbLock);
    return deviceHandle != nullptr;
}

int UsbDmxDriver::CountDevices()
{
    uint32_t count = 0;
    // A failed listing counts as no devices, so InitDriver waits emptyListingWaitMs and then lists
    // again.
    if (FtListDevices (count) != FT_OK)
        return 0;
    // Clamped to the largest int, so a huge count cannot turn negative in the cast.
    return static_cast<int> (std::min<uint32_t> (count, 0x7FFFFFFF));
}

int UsbDmxDriver::SendData (const uint8_t* payload, uint16_t length, uint8_t label)
{
    // Limiting length to maxPayload keeps index 4 + length inside sendBuffer, whose size is
    // maxPayload + framingSize. A null payload is accepted only with length 0, and then nothing is
    // copied.
    if (length > maxPayload || (payload == nullptr && length > 0))
        return -1;

    // Example: a 3-byte payload with label 6 becomes 7E 06 03 00 p0 p1 p2 E7, so total is 3 + 5 =
    // 8 bytes, written in one call.
    sendBuffer[0] = UsbReceiveQueue::startByte;
    sendBuffer[1] = label;
    sendBuffer[2] = static_cast<uint8_t> (length & 0xFF);
    sendBuffer[3] = static_cast<uint8_t> (length >> 8);
    std::copy (payload, payload + length, sendBuffer.begin() + 4);
    sendBuffer[4 + (size_t) length] = UsbReceiveQueue::endByte;

    const uint32_t total = length + (uint32_t) UsbReceiveQueue::framingSize;
    uint32_t written = 0;
    // A short write counts as failure too, since the interface would otherwise receive a cut-off
    // message.
    if (FtWrite (sendBuffer.data(), total, written) != FT_OK || written < total)
        return -1;
    return 1;
}

int UsbDmxDriver::ReceiveData (int label, uint8_t* buffer, int count)
{
    uint32_t waiting = 0;
    // At most one device read per call. A message that has only partly arrived stays in the queue,
    // take returns -1, and a later call completes it.
    if (FtGetQueueStatus (waiting) == FT_OK && waiting > 0)
    {
        // The rest stays in the device for the next call.
        const auto toRead = std::min<uint32_t> (waiting, readBufferSize);
        uint32_t read = 0;
        // The read status is not checked; only the count of bytes reported read matters.
        FtRead (readBuffer.data(), toRead, read);
        // The count is clamped to toRead, so a larger reported count cannot copy past the bytes
        // actually requested into readBuffer.
        receiveQueue.append (readBuffer.data(), static_cast<int> (std::min<uint32_t> (read, toRead)));
    }

    // take runs even when nothing new was read, so messages already queued are still delivered.
    return receiveQueue.take (label, buffer, count);
}

void UsbDmxDriver::DropReceivedBytes (int n)
{
    receiveQueue.drop (n);
}

bool UsbDmxDriver::IsMessageWaiting (int count) const
{
    return receiveQueue.isMessageWaiting (count);
}

int UsbDmxDriver::ReceiveFootSwitchMessages (FootSwitchMessage* messages, int maxMessages)
{
    if (messages == nullptr)
        return 0;

    int numMessages = 0;
    // examined counts messages looked at, not events found, so a run of other labels also ends the
    // loop after maxMessages. IsOpen is checked each round, so KillDriver from another thread
    // stops the loop; messages must have room for maxMessages events.
    for (int examined = 0; examined < maxMessages && IsOpen(); ++examined)
    {
        std::array<uint8_t, footSwitchSize> payload {};
        // A message of another kind at the front is dropped by take. The loop then goes on only
        // while IsMessageWaiting reports another complete message; a partial one ends it.
        if (ReceiveData (labelFootSwitch, payload.data(), footSwitchSize) == footSwitchSize)
            messages[numMessages++] = DecodeFootSwitch (payload[0], payload[1]);
        else if (! IsMessageWaiting (footSwitchSize))
            break;
    }
    return numMessages;
}

UsbDmxDriver::FootSwitchMessage UsbDmxDriver::DecodeFootSwitch (uint8_t low, uint8_t high)
{
    // Example: low 0x05 and high 0x80 give 0x8005. That is time stamp 5, bit 14 clear so
    // switchIndex 1 (switch B), and bit 15 set so pressed.
    const int value = low | (high << 8);
    FootSwitchMessage message;
    message.timeStamp = value & 0xFFF;
    message.switchIndex = (value & 0x4000) != 0 ? 0 : 1;
    message.pressed = (value & 0x8000) != 0;
    return message;
}

//==============================================================================
bool UsbDmxDriver::prepareDevice()
{
    // Failed settings are ignored: whether the interface answers decides.
    if (! pause (timings.settleMs))
        return false;
    // Three settle pauses surround the two settings, so preparing takes 3 × settleMs (300 ms by
    // default) unless a stop cuts it short.
    FtSetTimeouts();
    if (! pause (timings.settleMs))
        return false;
    FtSetLatencyTimer();
    return pause (timings.settleMs);
}

bool UsbDmxDriver::flushAndRequestParameters()
{
    // The request payload is two zero bytes, sent with the GET_INTERFACE_PARAMS label.
    static constexpr std::array<uint8_t, 2> request { 0, 0 };

    // Up to flushAttempts rounds of stop, purge, restart and request, with pauses growing each
    // round: with flushStepMs 5, round 1 waits 5 ms after each step and round 10 waits 50 ms.
    for (int attempt = 1; attempt <= flushAttempts; ++attempt)
    {
        const int delay = timings.flushStepMs * attempt;

        // A failed call skips the rest of the round, its pauses included, and the next round
        // starts at once.
        if (FtStopInTask() != FT_OK)
            continue;
        if (! pause (delay))
            return false;
        if (FtPurge() != FT_OK)
            continue;
        if (! pause (delay))
            return false;
        if (FtRestartInTask() != FT_OK)
            continue;
        if (! pause (delay))
            return false;
        // Success here only means the request was written; OpenDevice still has to wait for the
        // reply.
        if (SendData (request.data(), (uint16_t) request.size(), GET_INTERFACE_PARAMS) == 1)
            return true;
        if (! pause (delay))
            return false;
    }
    return false;
}

int UsbDmxDriver::OpenDevice (int index, uint8_t& firmwareHigh, uint8_t& firmwareLow)
{
    // Checked before opening, so a stop requested before this point never opens a handle.
    if (stop.isStopRequested() || FtOpen (index) != FT_OK)
        return -1;

    // The reply is looked for replyFirstWaitMs after the request, then up to replyPolls more
    // times, each after replyPollMs. By default that is 500 + 6 × 500 = 3500 ms at most.
    if (prepareDevice() && flushAndRequestParameters() && pause (timings.replyFirstWaitMs))
    {
        for (int poll = 0; poll < replyPolls; ++poll)
        {
            std::array<uint8_t, parametersReplySize> reply {};
            // A message of another label or size at the front is dropped by take, so the reply can
            // still turn up on a later poll.
            if (ReceiveData (GET_INTERFACE_PARAMS, reply.data(), parametersReplySize) == parametersReplySize)
            {
                firmwareHigh = reply[1];
                firmwareLow = reply[0];
                return 1;
            }
            if (! pause (timings.replyPollMs))
                break;
        }
    }

    // Every failure ends here, including a stop during any step, and the handle is closed, so
    // InitDriver can move on to the next index.
    KillDriver();
    return -1;
}

int UsbDmxDriver::InitDriver()
{
    // While a device is open, the remembered status is returned with no device call; it becomes 1
    // after the first successful search.
    if (IsOpen())
        return driverStatus;

    // elapsed is taken at the start of each pass, so a pass that begins before searchMs runs to
    // its end. With searchMs 10000, a pass starting at 9.9 s still tries every device.
    const auto start = getMillisecondCounter64();
    while (! stop.isStopRequested())
    {
        const auto elapsed = getMillisecondCounter64() - start;
        const int numDevices = CountDevices();

        // With no device connected, this wait keeps the loop from listing devices continuously.
        if (numDevices == 0 && ! pause (timings.emptyListingWaitMs))
            return 0;

        // OpenDevice leaves a device that does not answer closed.
        for (int index = 0; index < numDevices; ++index)
        {
            uint8_t firmwareHigh = 0, firmwareLow = 0;
            if (OpenDevice (index, firmwareHigh, firmwareLow) == 1)
            {
                driverStatus = 1;
                return 1;
            }
            // A stop during the wait after a device that did not answer ends the search with 0.
            if (! pause (timings.failedOpenWaitMs))
                return 0;
        }

        // std::max turns a negative searchMs into 0, so exactly one pass is made.
        if (elapsed >= static_cast<uint64_t> (std::max (timings.searchMs, 0)))
            return 0;
    }
    // Reached when a stop is requested between passes.
    return 0;
}

} // namespace velta
