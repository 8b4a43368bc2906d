#include "output/ArtNetSender.h"

#include "output/UserSettings.h"
#include "platform/Time.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

namespace velta
{

namespace
{
std::mutex settingsLock;
ArtNetSender::Settings processSettings;  // guarded by settingsLock

bool isPort (int port)
{
    return port >= 1 && port <= 65535;
}

// The first IPv4 address of a host name or dotted address, as dotted text; empty when
// there is none. The socket is IPv4, so other families are of no use.
std::string systemLookUp (const std::string& host)
{
    addrinfo hints {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;

    addrinfo* found = nullptr;
    if (host.empty() || ::getaddrinfo (host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr)
        return {};

    char text[INET_ADDRSTRLEN] = {};
    const auto* address = reinterpret_cast<const sockaddr_in*> (found->ai_addr);
    const bool ok = ::inet_ntop (AF_INET, &address->sin_addr, text, sizeof (text)) != nullptr;
    ::freeaddrinfo (found);
    return ok ? std::string (text) : std::string();
}

std::atomic<ArtNetSender::HostLookUp> hostLookUp { &systemLookUp };

// A dotted IPv4 address needs no name server.
bool isDottedAddress (const std::string& host)
{
    in_addr address {};
    return ::inet_pton (AF_INET, host.c_str(), &address) == 1;
}

juce::String lookUp (const std::string& host)
{
    return host.empty() ? juce::String() : juce::String (hostLookUp.load() (host));
}
} // namespace

//==============================================================================
// One look-up at a time on a detached thread, which shares only this state: the sender
// (and with it the handler) may go while a name server keeps the look-up waiting.
class ArtNetSender::Resolver
{
public:
    // Starts looking host up; false when a look-up still runs. Throws std::system_error
    // when the thread cannot start.
    bool start (const std::string& host)
    {
        {
            const std::lock_guard<std::mutex> guard (state->lock);
            if (state->running)
                return false;
            state->running = true;
            state->finished = false;
        }

        try
        {
            std::thread ([shared = state, host] {
                const juce::String found = lookUp (host);
                const std::lock_guard<std::mutex> guard (shared->lock);
                shared->address = found;
                shared->running = false;
                shared->finished = true;
            }).detach();
        }
        catch (...)
        {
            const std::lock_guard<std::mutex> guard (state->lock);
            state->running = false;
            throw;
        }
        return true;
    }

    // The answer of a look-up that finished since the last call (empty: nothing found);
    // false while none did. Never waits for the look-up.
    bool takeResult (juce::String& address)
    {
        const std::unique_lock<std::mutex> guard (state->lock, std::try_to_lock);
        if (! guard.owns_lock() || ! state->finished)
            return false;
        state->finished = false;
        address = state->address;
        return true;
    }

    bool isRunning()
    {
        const std::lock_guard<std::mutex> guard (state->lock);
        return state->running;
    }

private:
    struct State
    {
        std::mutex lock;
        bool running = false;
        bool finished = false;
        juce::String address;
    };
    std::shared_ptr<State> state = std::make_shared<State>();
};

void ArtNetSender::setHostLookUp (HostLookUp lookUpToUse)
{
    hostLookUp = lookUpToUse != nullptr ? lookUpToUse : &systemLookUp;
}

ArtNetSender::Settings ArtNetSender::getSettings()
{
    const std::lock_guard<std::mutex> guard (settingsLock);
    return processSettings;
}

void ArtNetSender::restoreDefaultSettings()
{
    const std::lock_guard<std::mutex> guard (settingsLock);
    processSettings = Settings();
}

ArtNetSender::ArtNetSender (const std::string& target)
    : targetAddress (target)
{
    readSettings();
}

ArtNetSender::~ArtNetSender() = default;

void ArtNetSender::readSettings()
{
    {
        const std::lock_guard<std::mutex> guard (settingsLock);
        if (const auto on = UserSettings::readInt ("artOn"))
            processSettings.on = (*on == 1);
        if (const auto type = UserSettings::readInt ("artXmitType"))
            processSettings.transmitType = *type;
        if (const auto port = UserSettings::readInt ("artPort"))
            processSettings.port = isPort (*port) ? *port : defaultPort;
        if (const auto address = UserSettings::readText ("artAdd"))
            processSettings.address = *address;
        if (const auto sub = UserSettings::readInt ("artSubNo"))
            processSettings.subNumber = *sub;
        if (const auto universe = UserSettings::readInt ("artUnivNo"))
            processSettings.universeNumber = *universe;
        settings = processSettings;
    }

    const bool unicast = settings.transmitType == 1;
    targetAddress = unicast ? settings.address : std::string (broadcastAddress);
    socket = std::make_unique<juce::DatagramSocket> (! unicast);
    resolvedAddress.clear();
    nextLookupMs = 0;
    resolver = std::make_unique<Resolver>();  // a look-up of an earlier target answers nobody
}

bool ArtNetSender::lookUpTarget()
{
    if (! settings.on)
        return false;

    resolvedAddress = isDottedAddress (targetAddress) ? juce::String (targetAddress) : lookUp (targetAddress);
    if (resolvedAddress.isEmpty())
        nextLookupMs = getMillisecondCounter64() + (uint64_t) lookupRetryMs;
    return resolvedAddress.isNotEmpty();
}

void ArtNetSender::beginLookUp()
{
    takeLookUpResult();
    if (! settings.on || resolvedAddress.isNotEmpty() || getMillisecondCounter64() < nextLookupMs)
        return;

    if (targetAddress.empty() || isDottedAddress (targetAddress))
    {
        lookUpTarget();
        return;
    }

    try
    {
        resolver->start (targetAddress);
    }
    catch (const std::system_error&)
    {
        // No thread to be had now: tried again later.
        nextLookupMs = getMillisecondCounter64() + (uint64_t) lookupRetryMs;
    }
}

void ArtNetSender::takeLookUpResult()
{
    juce::String found;
    if (! resolver->takeResult (found))
        return;
    resolvedAddress = found;
    if (found.isEmpty())
        nextLookupMs = getMillisecondCounter64() + (uint64_t) lookupRetryMs;
}

void ArtNetSender::buildPacket (std::array<uint8_t, packetSize>& bytes, uint8_t sequenceNumber, int subNumber,
                                int universeNumber, const uint8_t* channels)
{
    static constexpr char id[8] = { 'A', 'r', 't', '-', 'N', 'e', 't', 0 };
    std::copy (std::begin (id), std::end (id), bytes.begin());
    bytes[8] = static_cast<uint8_t> (opDmx & 0xFF);  // operation code, low byte first
    bytes[9] = static_cast<uint8_t> (opDmx >> 8);
    bytes[10] = 0;                                    // protocol version, high byte first
    bytes[11] = protocolVersion;
    bytes[12] = sequenceNumber;
    bytes[13] = static_cast<uint8_t> (subNumber & 0xFF);
    bytes[14] = static_cast<uint8_t> (universeNumber & 0xFF);  // universe, low byte first
    bytes[15] = static_cast<uint8_t> ((universeNumber >> 8) & 0xFF);
    bytes[16] = static_cast<uint8_t> (numChannels >> 8);       // data length, high byte first
    bytes[17] = static_cast<uint8_t> (numChannels & 0xFF);
    std::copy (channels, channels + numChannels, bytes.begin() + 18);
}

void ArtNetSender::send (const uint8_t* frame)
{
    if (! settings.on || socket == nullptr || frame == nullptr)
        return;

    buildPacket (packet, sequence, settings.subNumber, settings.universeNumber, frame + 1);

    if (resolvedAddress.isEmpty())
        beginLookUp();

    // A failed send is not retried: the next frame follows 40 ms later.
    if (resolvedAddress.isNotEmpty())
        socket->write (resolvedAddress, settings.port, packet.data(), packetSize);

    ++sequence;
}

} // namespace velta
