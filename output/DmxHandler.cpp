#include "output/DmxHandler.h"

#include "engine/model/ParamKinds.h"

#include <algorithm>
#include <cmath>
#include <memory>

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

// Guards creating and deleting the handler and its user count. Taken after dmxLock
// when both are needed, like every other lock of the output.
std::mutex instanceLock;
std::unique_ptr<DmxHandler, void (*) (DmxHandler*)> instance { nullptr, nullptr };
std::atomic<DmxHandler*> instancePointer { nullptr };
int useCount = 0;
} // namespace

// Initial values hold from load, before any handler exists.
std::array<uint8_t, DmxHandler::numSlots> DmxHandler::outputValues = filledSlots<uint8_t> (0);
std::array<uint8_t, DmxHandler::numSlots> DmxHandler::invertFlags = filledSlots<uint8_t> (0);
std::array<uint8_t, DmxHandler::numSlots> DmxHandler::dimmerFlags = filledSlots<uint8_t> (1);
std::array<int32_t, DmxHandler::numSlots> DmxHandler::blackoutValues = filledSlots<int32_t> (-1);
float DmxHandler::grandMaster = 1.0f;

DmxHandler::DmxHandler() = default;
DmxHandler::~DmxHandler() = default;

DmxHandler* DmxHandler::GetInstance()
{
    // Callers often hold dmxLock already; the common path takes no lock at all.
    if (auto* handler = instancePointer.load (std::memory_order_acquire))
        return handler;

    const std::lock_guard<std::recursive_mutex> tables (dmxLock);
    const std::lock_guard<std::mutex> guard (instanceLock);
    if (instance == nullptr)
    {
        instance = std::unique_ptr<DmxHandler, void (*) (DmxHandler*)> (new DmxHandler(),
                                                                         [] (DmxHandler* h) { delete h; });
        resetTables();
        instancePointer.store (instance.get(), std::memory_order_release);
    }
    return instance.get();
}

void DmxHandler::resetTables()
{
    invertFlags.fill (0);
    dimmerFlags.fill (1);
    blackoutValues.fill (-1);
}

void DmxHandler::Initialise()
{
    {
        const std::lock_guard<std::mutex> guard (instanceLock);
        ++useCount;
    }
    const std::lock_guard<std::recursive_mutex> guard (dmxLock);
    offline = true;
    connectionStatus = 0;
}

void DmxHandler::Kill()
{
    const std::lock_guard<std::mutex> guard (instanceLock);
    const int before = useCount;
    useCount = std::max (useCount - 1, 0);
    if (before <= 1)
    {
        instancePointer.store (nullptr, std::memory_order_release);
        instance.reset();
    }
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
    grandMaster = std::max (level, 0.0f);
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

bool DmxHandler::IsOffline() const
{
    const std::lock_guard<std::recursive_mutex> guard (dmxLock);
    return offline;
}

int DmxHandler::GetConnectionStatus() const
{
    const std::lock_guard<std::recursive_mutex> guard (dmxLock);
    return connectionStatus;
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

std::string DmxHandler::GetStatusText() const
{
    const std::lock_guard<std::recursive_mutex> guard (dmxLock);
    return statusText;
}

} // namespace velta
