#pragma once

// Sends each DMX frame of the output thread as one Art-Net ArtDmx packet over UDP,
// to the configured address or as a broadcast. The settings ("artOn", "artXmitType",
// "artAdd", "artPort", "artSubNo", "artUnivNo") are read once, when the handler is
// built, before its thread starts; only the output thread looks up the address and
// sends.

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
    // Looks the target address up (a host name may take a while); true when it is
    // known. Nothing is looked up while Art-Net is off.
    bool lookUpTarget();

    // per frame (output thread only)
    // Sends frame[1..512] of a 513-byte frame (frame[0] is the start code) as one packet
    // when Art-Net is on and there is a socket; every such call counts the sequence, sent
    // or not. Without a known address no packet leaves; the look-up is tried again once
    // lookupRetryMs have passed since the last try.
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
    std::string targetAddress;
    uint8_t sequence = 0;
    std::unique_ptr<juce::DatagramSocket> socket;
    Settings settings;  // what readSettings() found
    juce::String resolvedAddress;
    uint64_t nextLookupMs = 0;
    std::array<uint8_t, packetSize> packet {};
};

} // namespace velta
