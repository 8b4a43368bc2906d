#include "output/HostLinkClient.h"

#include "output/FswObserver.h"

#include <atomic>

namespace velta
{

namespace
{
// Nothing clears it when plug-in instances go away: the application owns the record and
// detaches by attaching null or another client.
std::atomic<HostLinkClient*> hostLinkClient { nullptr };
} // namespace

void HostLink::attachClient (HostLinkClient* client) noexcept
{
    hostLinkClient.store (client, std::memory_order_release);
}

HostLinkClient* HostLink::getClient() noexcept
{
    return hostLinkClient.load (std::memory_order_acquire);
}

bool HostLink::isClientAttached() noexcept
{
    return getClient() != nullptr;
}

bool HostLink::callClient (int action)
{
    if (action != FswAction::nextPreset && action != FswAction::previousPreset)
        return false;

    // Read once: the application may attach another client meanwhile.
    HostLinkClient* client = getClient();
    if (client == nullptr)
        return false;

    if (auto* function = action == FswAction::nextPreset ? client->nextPreset : client->previousPreset)
        function (client, action);
    return true;
}

} // namespace velta
