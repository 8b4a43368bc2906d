#pragma once

// A host application attached through the host link table takes the next-preset and
// previous-preset foot-switch actions in place of the plug-in's own observers. The
// table's attach call registers the client here; the foot-switch handler asks for it
// when it delivers. The client is process-wide and stays attached until another
// attach replaces it, whatever plug-in instances come and go. Any thread.

namespace velta
{

// The client's record, laid out as the host application hands it over: two functions
// in the platform's C convention, each called with the record's address and the action
// number. The client's own fields may follow; the record stays the client's.
struct HostLinkClient
{
    void (*nextPreset) (void* client, int action);      // action 1
    void (*previousPreset) (void* client, int action);  // action 2
};

namespace HostLink
{
    // Attaches the client (null detaches). The record must outlive its attachment.
    void attachClient (HostLinkClient* client) noexcept;
    HostLinkClient* getClient() noexcept;
    bool isClientAttached() noexcept;

    // Hands action 1 or 2 to the attached client, calling its function for it; true
    // when the client took the action, which then goes to no one else. False, with
    // nothing called, for another action or without a client. A record without that
    // function still takes the action and drops it.
    bool callClient (int action);
} // namespace HostLink

} // namespace velta
