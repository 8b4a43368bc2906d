#include "output/DmxHandler.h"

#include "engine/model/ParamKinds.h"
#include "platform/Time.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <memory>

#include <pthread.h>

namespace velta
{

std::recursive_mutex dmxLock;

namespace
{
template <typename T>
constexpr std::array<T, DmxHandler::numSlots> filledSlots (T value)
{
    std::array<T, DmxHandler::numSlots> slots {};
    for (auto& slot : slots)
        slot = value;
    return slots;
}

// How long the constructor waits for its thread to be running.
constexpr auto threadStartLimit = std::chrono::seconds (2);

// Guards creating and forgetting the handler, its user count and the timings of the
// next handler. Taken after dmxLock when both are needed, like every other lock of the
// output.
std::mutex instanceLock;

using HandlerPointer = std::unique_ptr<DmxHandler, void (*) (DmxHandler*)>;

// Made on first use, so that a handler still alive at exit is stopped and deleted
// before the framework's own statics, which its parts use, go.
HandlerPointer& instance()
{
    static HandlerPointer handler { nullptr, nullptr };
    return handler;
}
std::atomic<DmxHandler*> instancePointer { nullptr };
int useCount = 0;
DmxHandler::Timings nextTimings;
} // namespace

// Initial values hold from load, before any handler exists.
std::array<uint8_t, DmxHandler::numSlots> DmxHandler::outputValues = filledSlots<uint8_t> (0);
std::array<uint8_t, DmxHandler::numSlots> DmxHandler::invertFlags = filledSlots<uint8_t> (0);
std::array<uint8_t, DmxHandler::numSlots> DmxHandler::dimmerFlags = filledSlots<uint8_t> (1);
std::array<int32_t, DmxHandler::numSlots> DmxHandler::blackoutValues = filledSlots<int32_t> (-1);
float DmxHandler::grandMaster = 1.0f;
std::atomic<bool> DmxHandler::outputSuspended { false };

DmxHandler::DmxHandler (const Timings& timingsToUse)
    : timings (timingsToUse),
      driver (stopSignal, timings.usb),
      artNetSender (ArtNetSender::broadcastAddress),
      fswHandler (std::make_unique<FswHandler> (&offline))
{
    // The search shows from the moment the handler exists (no parameter is attached yet).
    statusText = lookingForHardwareText;

    std::promise<void> running;
    auto started = running.get_future();
    thread = std::thread ([this, running = std::move (running)]() mutable {
        running.set_value();
        run();
    });
    started.wait_for (threadStartLimit);
}

DmxHandler::~DmxHandler()
{
    // The thread wakes from any wait and ends its pass; a write to a stalled device
    // still runs into its time-out first.
    stopSignal.requestStop();
    if (thread.joinable())
        thread.join();
    driver.KillDriver();
}

DmxHandler* DmxHandler::GetInstance()
{
    // Callers often hold dmxLock already; the common path takes no lock at all.
    if (auto* handler = instancePointer.load (std::memory_order_acquire))
        return handler;

    const std::lock_guard<std::recursive_mutex> tables (dmxLock);
    const std::lock_guard<std::mutex> guard (instanceLock);
    return findOrCreate();
}

DmxHandler* DmxHandler::findOrCreate()
{
    auto& handler = instance();
    if (handler == nullptr)
    {
        handler = HandlerPointer (new DmxHandler (nextTimings), [] (DmxHandler* h) { delete h; });
        resetTables();
        instancePointer.store (handler.get(), std::memory_order_release);
    }
    return handler.get();
}

DmxHandler* DmxHandler::GetInstanceWithoutCreating()
{
    return instancePointer.load (std::memory_order_acquire);
}

void DmxHandler::TickInstanceFootswitches (int sampleRate)
{
    if (auto* handler = GetInstanceWithoutCreating())
        handler->TickFootswitches (sampleRate);
}

void DmxHandler::setTimings (const Timings& timingsToUse)
{
    const std::lock_guard<std::mutex> guard (instanceLock);
    nextTimings = timingsToUse;
}

DmxHandler::Timings DmxHandler::getTimings()
{
    const std::lock_guard<std::mutex> guard (instanceLock);
    return nextTimings;
}

void DmxHandler::resetTables()
{
    invertFlags.fill (0);
    dimmerFlags.fill (1);
    blackoutValues.fill (-1);
}

DmxHandler* DmxHandler::Initialise()
{
    // Marked offline under the instance lock too: a Kill can only delete the handler
    // once this user is counted and done with it.
    const std::lock_guard<std::recursive_mutex> tables (dmxLock);
    const std::lock_guard<std::mutex> guard (instanceLock);
    DmxHandler* handler = findOrCreate();
    ++useCount;
    handler->markOffline();
    return handler;
}

void DmxHandler::Kill()
{
    // Forgotten under the lock, deleted after it: the thread may be waiting for dmxLock,
    // and a caller holding dmxLock may be waiting for instanceLock in GetInstance.
    HandlerPointer doomed { nullptr, nullptr };
    {
        const std::lock_guard<std::mutex> guard (instanceLock);
        const int before = useCount;
        useCount = std::max (useCount - 1, 0);
        if (before <= 1)
        {
            instancePointer.store (nullptr, std::memory_order_release);
            doomed = std::move (instance());
        }
    }
    doomed.reset();
}

void DmxHandler::markOffline()
{
    const std::lock_guard<std::recursive_mutex> guard (dmxLock);
    connectionStatus = 0;
    offline = true;
}

int DmxHandler::GetUseCount() const
{
    const std::lock_guard<std::mutex> guard (instanceLock);
    return useCount;
}

void DmxHandler::SetChannel (int slot, int value)
{
    if (! isSlot (slot))
        return;

    const auto byte = static_cast<uint8_t> (value);
    outputValues[(size_t) slot] = invertFlags[(size_t) slot] != 0 ? static_cast<uint8_t> (~byte) : byte;
    highestSlot = std::max (highestSlot, static_cast<int32_t> (slot));
    framePending = true;
}

void DmxHandler::SetInvert (int channelIndex, bool flag)
{
    if (channelIndex >= 0 && channelIndex < maxSlot)
        invertFlags[(size_t) channelIndex + 1] = flag ? 1 : 0;
}

void DmxHandler::SetDimmerFlag (int slot, bool flag)
{
    if (! isSlot (slot))
        return;
    const std::lock_guard<std::recursive_mutex> guard (dmxLock);
    framePending = true;
    dimmerFlags[(size_t) slot] = flag ? 1 : 0;
}

void DmxHandler::SetBlackoutValue (int slot, int value)
{
    if (! isSlot (slot))
        return;
    const std::lock_guard<std::recursive_mutex> guard (dmxLock);
    framePending = true;
    blackoutValues[(size_t) slot] = std::clamp (value, -1, 255);
}

void DmxHandler::NoteChannelUsed (int slot)
{
    if (isSlot (slot))
        highestSlot = std::max (highestSlot, static_cast<int32_t> (slot));
}

int DmxHandler::GetHighestSlot() const
{
    const std::lock_guard<std::recursive_mutex> guard (dmxLock);
    return highestSlot;
}

void DmxHandler::SetGrandMaster (float level)
{
    // The output thread scales every dimmer by it: a NaN would send garbage for good.
    if (! std::isfinite (level))
        return;
    const std::lock_guard<std::recursive_mutex> guard (dmxLock);
    grandMaster = std::clamp (level, 0.0f, 1.0f);
}

float DmxHandler::GetGrandMaster()
{
    const std::lock_guard<std::recursive_mutex> guard (dmxLock);
    return grandMaster;
}

void DmxHandler::AddPatch (int sourceSlot, int destinationSlot)
{
    // A slot outside 1..512 would index past the frame.
    if (sourceSlot < 1 || sourceSlot > maxSlot || destinationSlot < 1 || destinationSlot > maxSlot)
        return;
    channelPatches.push_back ({ sourceSlot, destinationSlot });
}

void DmxHandler::ClearPatches()
{
    channelPatches.clear();
}

void DmxHandler::RequestFrame()
{
    const std::lock_guard<std::recursive_mutex> guard (dmxLock);
    if (! offline)
        framePending = true;
}

bool DmxHandler::IsFramePending() const
{
    const std::lock_guard<std::recursive_mutex> guard (dmxLock);
    return framePending;
}

void DmxHandler::SetSuspended (bool flag)
{
    outputSuspended = flag;
}

void DmxHandler::SetStatusText (const std::string& text)
{
    const std::lock_guard<std::recursive_mutex> guard (dmxLock);
    statusText = text;
    if (statusParam != nullptr)
        statusParam->setText (text, false);
}

void DmxHandler::SetStatusParam (StringParam* param)
{
    const std::lock_guard<std::recursive_mutex> guard (dmxLock);
    statusParam = param;
    if (statusParam != nullptr && ! statusText.empty())
        statusParam->setText (statusText, true);
}

void DmxHandler::DetachStatusParam (StringParam* param)
{
    const std::lock_guard<std::recursive_mutex> guard (dmxLock);
    if (statusParam == param)
        statusParam = nullptr;
}

std::string DmxHandler::GetStatusText() const
{
    const std::lock_guard<std::recursive_mutex> guard (dmxLock);
    return statusText;
}

//==============================================================================
int DmxHandler::AssembleFrame (Frame& frame) const
{
    const Frame values = outputValues;

    // Exact comparisons: only a grand master of exactly 1 leaves the dimmers alone, and
    // only exactly 0 is a blackout.
    const float level = grandMaster;
    if (level != 1.0f)
    {
        for (size_t slot = 1; slot < values.size(); ++slot)
            frame[slot] = dimmerFlags[slot] != 0 ? static_cast<uint8_t> (static_cast<float> (values[slot]) * level)
                                                 : values[slot];
    }
    else
    {
        frame = values;
    }

    if (level == 0.0f)
        for (size_t slot = 1; slot < values.size(); ++slot)
            if (blackoutValues[slot] >= 0)
                frame[slot] = static_cast<uint8_t> (blackoutValues[slot]);

    frame[0] = 0;

    // Sources go dark first, then each destination takes its source's unpatched value:
    // swaps work, and of several patches onto one slot the last one wins.
    const Frame unpatched = frame;
    for (const auto& patch : channelPatches)
        frame[(size_t) patch.source] = 0;
    for (const auto& patch : channelPatches)
        frame[(size_t) patch.destination] = unpatched[(size_t) patch.source];

    return highestSlot + 1;
}

int DmxHandler::frameWaitMs (int64_t elapsedMs, const Timings& timings)
{
    int64_t remaining = timings.framePeriodMs - elapsedMs;
    if (remaining < timings.minimumSpareMs)
        remaining += timings.lateExtraMs;
    return static_cast<int> (std::clamp<int64_t> (remaining, 0, timings.framePeriodMs + timings.lateExtraMs));
}

void DmxHandler::run()
{
    ::pthread_setname_np (::pthread_self(), "DmxHandler");

    if (! showSearchingAtStart())
        return;

    while (! stopSignal.isStopRequested())
    {
        {
            const std::lock_guard<std::recursive_mutex> guard (dmxLock);
            framePending = true;  // every pass makes a frame, changed or not
        }

        if (offline)
            offlinePass();
        else
            onlinePass();
    }
}

bool DmxHandler::showSearchingAtStart()
{
    // Begun here rather than in the constructor, which runs under dmxLock; a host name is
    // looked up beside the search and the frames, however long its name server takes.
    artNetSender.beginLookUp();

    // The constructor showed the text for the first step.
    for (int step = 0; step < timings.startupSteps; ++step)
    {
        if (step > 0)
            SetStatusText (lookingForHardwareText);
        if (! stopSignal.sleep (timings.startupStepMs))
            return false;
    }
    return ! stopSignal.isStopRequested();
}

void DmxHandler::offlinePass()
{
    SetStatusText (connectionLostText);
    driver.KillDriver();
    SetStatusText (offlineText);

    if (driver.InitDriver() == 1)
    {
        SetStatusText (connectedText);
        const std::lock_guard<std::recursive_mutex> guard (dmxLock);
        offline = false;
        connectionStatus = 1;
        return;
    }

    stopSignal.sleep (timings.searchRetryMs);
}

void DmxHandler::onlinePass()
{
    // Without a device there is nothing to be online with: search.
    if (! driver.IsOpen())
    {
        markOffline();
        return;
    }

    // Device reads happen before dmxLock is taken; only queueing the events needs it.
    std::array<UsbDmxDriver::FootSwitchMessage, maxFootSwitchReadsPerPass> messages {};
    const int numMessages = driver.ReceiveFootSwitchMessages (messages.data(), (int) messages.size());

    Frame frame {};
    int length = 0;
    bool stillOnline = false;
    {
        const std::lock_guard<std::recursive_mutex> guard (dmxLock);
        for (int i = 0; i < numMessages; ++i)
        {
            const auto& message = messages[(size_t) i];
            fswHandler->pushEvent (message.timeStamp, message.switchIndex, message.pressed);
        }

        // A processor's start-up may have asked for a reconnection meanwhile.
        stillOnline = ! offline;
        if (stillOnline)
        {
            framePending = false;
            length = AssembleFrame (frame);
        }
    }

    if (! stillOnline || outputSuspended)
    {
        stopSignal.sleep (timings.framePeriodMs);
        return;
    }

    const auto frameStart = getMillisecondCounter64();
    if (driver.SendData (frame.data(), static_cast<uint16_t> (length), UsbDmxDriver::labelDmxFrame) != 1)
        markOffline();

    artNetSender.send (frame.data());

    const auto elapsed = static_cast<int64_t> (getMillisecondCounter64() - frameStart);
    stopSignal.sleep (frameWaitMs (elapsed, timings));
}

} // namespace velta
