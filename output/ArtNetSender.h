#pragma once

// Sends each DMX frame of the output thread as one Art-Net ArtDmx packet over UDP,
// to the configured address or as a broadcast. The settings ("artOn", "artXmitType",
// "artAdd", "artPort", "artSubNo", "artUnivNo") are read once, when the handler is
// built, before its thread starts; only the output thread sends. A host name is looked
// up on a thread of its own: a name server that does not answer (an isolated stage
// network) holds up neither the frames nor the handler's end.

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace velta
{

class ArtNetSender
{
public:
    static constexpr int packetSize = 530;   // 18 header bytes and 512 channels
    static constexpr int numChannels = 512;
    static constexpr int defaultPort = 6454;  // the UDP port Art-Net nodes listen on
    static constexpr uint16_t opDmx = 0x5000;
    static constexpr uint8_t protocolVersion = 14;
    // After a failed look-up of the address, the next one waits this long.
    static constexpr int lookupRetryMs = 5000;
    static constexpr const char* broadcastAddress = "255.255.255.255";

    // The process-wide settings. Each read of the settings file changes only the keys it
    // holds; the others keep the values they had.
    struct Settings
    {
        bool on = false;                     // "artOn" is exactly 1
        int transmitType = 0;                // "artXmitType": 1 sends to address, others broadcast
        int port = defaultPort;              // "artPort", 1..65535
        std::string address = "127.0.0.1";  // "artAdd": a host name or dotted address
        int subNumber = 0;                   // "artSubNo", sent as its low byte
        int universeNumber = 0;              // "artUnivNo", sent as its low 16 bits
    };
    static Settings getSettings();
    // Back to the values at load, for a fresh start in tests.
    static void restoreDefaultSettings();

    // Sequence 0, no socket; then readSettings().
    explicit ArtNetSender (const std::string& targetAddress);
    ~ArtNetSender();

    ArtNetSender (const ArtNetSender&) = delete;
    ArtNetSender& operator= (const ArtNetSender&) = delete;

    // setup (before the output thread sends)
    // Reads the keys the settings file holds into the process-wide settings, then
    // chooses the target and makes a new socket: to "artAdd" without broadcast when
    // "artXmitType" is 1, else to 255.255.255.255 with broadcast. An "artPort" outside
    // 1..65535 counts as 6454.
    void readSettings();
    // Looks the target address up on the calling thread and waits for the answer (a
    // host name may take a while); true when it is known. Nothing is looked up while
    // Art-Net is off.
    bool lookUpTarget();

    // How a host name becomes a dotted IPv4 address (empty when there is none); the
    // system's resolver unless a test puts in its own. Any thread.
    using HostLookUp = std::string (*) (const std::string& host);
    static void setHostLookUp (HostLookUp lookUp);  // null: the system's again

    // per frame (output thread only)
    // Starts looking the target address up, unless it is known or a look-up runs; a
    // dotted address is known at once, a host name is looked up on a thread of its own.
    // Never waits.
    void beginLookUp();

    // Sends frame[1..512] of a 513-byte frame (frame[0] is the start code) as one packet
    // when Art-Net is on and there is a socket; every such call counts the sequence, sent
    // or not. Never waits for a look-up: without a known address no packet leaves, and a
    // look-up begins, again once lookupRetryMs have passed since one found nothing.
    void send (const uint8_t* frame);

    // The 530 bytes of one ArtDmx packet.
    static void buildPacket (std::array<uint8_t, packetSize>& packet, uint8_t sequence, int subNumber,
                             int universeNumber, const uint8_t* channels);

    bool isOn() const { return settings.on; }
    bool hasSocket() const { return socket != nullptr; }
    const std::string& getTargetAddress() const { return targetAddress; }
    int getPort() const { return settings.port; }
    // The dotted address packets go to; empty until looked up.
    std::string getResolvedAddress() const { return resolvedAddress.toStdString(); }
    uint8_t getSequence() const { return sequence; }

private:
    class Resolver;

    void takeLookUpResult();

    std::string targetAddress;
    uint8_t sequence = 0;
    std::unique_ptr<juce::DatagramSocket> socket;
    Settings settings;  // what readSettings() found
    juce::String resolvedAddress;
    uint64_t nextLookupMs = 0;
    std::unique_ptr<Resolver> resolver;
    std::array<uint8_t, packetSize> packet {};
};

} // namespace velta
