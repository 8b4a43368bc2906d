#include "output/ArtNetSender.h"

#include "output/UserSettings.h"
#include "platform/Time.h"

#include <algorithm>
#include <mutex>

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
juce::String lookUpIPv4 (const std::string& host)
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
    return ok ? juce::String (text) : juce::String();
}
} // namespace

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
}

bool ArtNetSender::lookUpTarget()
{
    if (! settings.on)
        return false;

    resolvedAddress = lookUpIPv4 (targetAddress);
    if (resolvedAddress.isEmpty())
        nextLookupMs = getMillisecondCounter64() + (uint64_t) lookupRetryMs;
    return resolvedAddress.isNotEmpty();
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

    if (resolvedAddress.isEmpty() && getMillisecondCounter64() >= nextLookupMs)
        lookUpTarget();

    // A failed send is not retried: the next frame follows 40 ms later.
    if (resolvedAddress.isNotEmpty())
        socket->write (resolvedAddress, settings.port, packet.data(), packetSize);

    ++sequence;
}

} // namespace velta
