/*
 * Tests ArtNetSender: reading its keys from a user settings file in a temporary home, the layout
 * of an ArtDmx packet, sending frames to a local UdpReceiver with a sequence number, and decoding
 * by tshark through a capture file that writeCapture builds. The sender's settings are static and
 * outlive each sender, so the fixture resets them and recreates UserSettings around every test.
 */
#include "OutputTestSupport.h"

#include "output/ArtNetSender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

using namespace velta;
using namespace velta::test;

namespace
{
class ArtNetSenderTest : public TempHomeTest
{
protected:
    // Without this reset, keys written by an earlier test would carry over, because keys a later
    // file lacks keep their earlier values.
    void SetUp() override
    {
        ArtNetSender::restoreDefaultSettings();
        UserSettings::recreate();
    }

    void TearDown() override
    {
        ArtNetSender::restoreDefaultSettings();
        UserSettings::recreate();
    }

    // Art-Net on, to the receiver on 127.0.0.1, with these extra keys.
    void sendToReceiver (std::vector<std::pair<std::string, std::string>> extra = {})
    {
        // Transmit type 1 sends to the address in "artAdd", while type 2 keeps the broadcast
        // address, as the case table shows. The port is whatever the receiver bound.
        std::vector<std::pair<std::string, std::string>> values { { "artOn", "1" },
                                                                   { "artXmitType", "1" },
                                                                   { "artAdd", "127.0.0.1" },
                                                                   { "artPort", std::to_string (receiver.getPort()) } };
        // The extra keys come after the defaults, and the off test relies on its "artOn" "0"
        // taking effect over the "1" listed before it.
        values.insert (values.end(), extra.begin(), extra.end());
        writeSettingsFile (home, values);
    }

    // A frame whose channel n carries (n + offset) & 0xFF; the start code is 0.
    static DmxHandler::Frame countingFrame (int offset)
    {
        // Slot 0 stays 0 as the start code, and the cast wraps the values: with offset 0, slot 1
        // carries 1 and slot 256 carries 0.
        DmxHandler::Frame frame {};
        for (size_t slot = 1; slot < frame.size(); ++slot)
            frame[slot] = static_cast<uint8_t> ((int) slot + offset);
        return frame;
    }

    // Each sending test first asserts that the receiver is bound.
    UdpReceiver receiver;
};

// The packets as a capture file of raw IPv4 datagrams from 127.0.0.1 to 127.0.0.1, so
// that a dissector reads them without capture rights.
void writeCapture (const std::string& path, const std::vector<Bytes>& payloads, int port)
{
    std::ofstream out (path, std::ios::binary);
    // Both helpers write the low byte first, so the whole file header matches the byte order the
    // magic number announces.
    const auto put16 = [&] (uint32_t v) { out.put ((char) (v & 0xFF)).put ((char) (v >> 8)); };
    const auto put32 = [&] (uint32_t v) { put16 (v & 0xFFFF); put16 (v >> 16); };

    put32 (0xA1B2C3D4);  // pcap magic, written little-endian
    put16 (2);           // version 2.4
    put16 (4);
    put32 (0);           // time zone
    put32 (0);           // accuracy
    put32 (65535);       // snapshot length
    // Link type 101 means each record begins at its IPv4 header, with no Ethernet header before
    // it.
    put32 (101);         // link type: raw IP

    uint32_t second = 1;
    for (const auto& payload : payloads)
    {
        // The IP and UDP header fields are big-endian, unlike the file header.
        Bytes packet {
            0x45, 0x00, 0, 0,   // IPv4, header of 5 words; total length below
            0x00, 0x01, 0x40, 0x00,  // id 1, don't fragment
            64, 17, 0, 0,       // TTL, protocol UDP, checksum below
            127, 0, 0, 1,       // source
            127, 0, 0, 1,       // destination
            0xC0, 0x00,         // source port 49152
            (uint8_t) (port >> 8), (uint8_t) (port & 0xFF),
            0, 0, 0, 0,         // UDP length below, no checksum
        };
        // The total counts 28 header bytes plus the payload: for a 530-byte ArtDmx this is 558, so
        // bytes 2 and 3 are 0x02 and 0x2E.
        const auto total = packet.size() + payload.size();
        packet[2] = (uint8_t) (total >> 8);
        packet[3] = (uint8_t) (total & 0xFF);
        // The UDP length leaves out the 20-byte IP header, giving 538 for the same payload.
        const auto udpLength = total - 20;
        packet[24] = (uint8_t) (udpLength >> 8);
        packet[25] = (uint8_t) (udpLength & 0xFF);
        // The IPv4 header checksum sums the ten 16-bit words while the checksum field is still
        // zero, folds the carries back in, and stores the ones' complement.
        uint32_t sum = 0;
        for (size_t i = 0; i < 20; i += 2)
            sum += (uint32_t) (packet[i] << 8 | packet[i + 1]);
        while (sum > 0xFFFF)
            sum = (sum & 0xFFFF) + (sum >> 16);
        packet[10] = (uint8_t) (~sum >> 8);
        packet[11] = (uint8_t) (~sum & 0xFF);
        packet.insert (packet.end(), payload.begin(), payload.end());

        // Each record header holds the seconds, the microseconds, the captured length and the
        // original length. The two lengths are equal because nothing exceeds the 65535-byte
        // snapshot.
        put32 (second++);  // time stamp: seconds, microseconds
        put32 (0);
        put32 ((uint32_t) packet.size());
        put32 ((uint32_t) packet.size());
        out.write (reinterpret_cast<const char*> (packet.data()), (std::streamsize) packet.size());
    }
}

// Searches the PATH folders in order for an executable with this name and uses /usr/bin:/bin when
// PATH is unset. Empty entries are skipped, so "/name" is never tried. Returns an empty string
// when no folder holds the program.
std::string findProgram (const std::string& name)
{
    const char* path = std::getenv ("PATH");
    std::stringstream folders (path != nullptr ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline (folders, folder, ':'))
    {
        const auto candidate = folder + "/" + name;
        if (! folder.empty() && ::access (candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}
} // namespace

TEST_F (ArtNetSenderTest, ReadsTheKeysTheFileHoldsAndFallsBackOnPortsOutsideTheRange)
{
    // One settings file and what the sender must then report: whether it is on, its target
    // address, its port, and the sub and universe numbers.
    struct Case
    {
        std::vector<std::pair<std::string, std::string>> values;
        bool on;
        std::string target;
        int port;
        int subNumber;
        int universeNumber;
    };
    const std::string broadcast = ArtNetSender::broadcastAddress;
    // A port outside 1..65535, or one that does not begin with a number, falls back to 6454. "
    // 7000x" reads as 7000 because the leading number is taken and the rest is ignored.
    const Case cases[] = {
        { {}, false, broadcast, 6454, 0, 0 },                                            // no file
        { { { "artOn", "1" } }, true, broadcast, 6454, 0, 0 },
        { { { "artOn", "2" } }, false, broadcast, 6454, 0, 0 },                          // only 1 is on
        { { { "artOn", "1" }, { "artXmitType", "1" } }, true, "127.0.0.1", 6454, 0, 0 }, // the default address
        { { { "artXmitType", "1" }, { "artAdd", "10.1.2.3" } }, false, "10.1.2.3", 6454, 0, 0 },
        { { { "artXmitType", "2" }, { "artAdd", "10.1.2.3" } }, false, broadcast, 6454, 0, 0 },
        { { { "artPort", "9000" } }, false, broadcast, 9000, 0, 0 },
        { { { "artPort", " 7000x" } }, false, broadcast, 7000, 0, 0 },
        { { { "artPort", "65535" } }, false, broadcast, 65535, 0, 0 },
        { { { "artPort", "0" } }, false, broadcast, 6454, 0, 0 },
        { { { "artPort", "65536" } }, false, broadcast, 6454, 0, 0 },
        { { { "artPort", "-5" } }, false, broadcast, 6454, 0, 0 },
        { { { "artPort", "abc" } }, false, broadcast, 6454, 0, 0 },
        { { { "artPort", "99999999999" } }, false, broadcast, 6454, 0, 0 },
        { { { "artSubNo", "300" }, { "artUnivNo", "4660" } }, false, broadcast, 6454, 300, 4660 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.values.empty() ? std::string ("no file") : c.values.front().first + "=" + c.values.front().second);
        // Each case starts from the defaults, because keys missing from its file would otherwise
        // keep the previous case's values.
        ArtNetSender::restoreDefaultSettings();
        if (c.values.empty())
            std::filesystem::remove (UserSettings::getFilePath());
        else
            writeSettingsFile (home, c.values);
        UserSettings::recreate();

        ArtNetSender sender (ArtNetSender::broadcastAddress);
        EXPECT_EQ (sender.isOn(), c.on);
        EXPECT_EQ (sender.getTargetAddress(), c.target);
        EXPECT_EQ (sender.getPort(), c.port);
        // The socket exists even while the sender is off.
        EXPECT_TRUE (sender.hasSocket());
        EXPECT_EQ (ArtNetSender::getSettings().subNumber, c.subNumber);
        EXPECT_EQ (ArtNetSender::getSettings().universeNumber, c.universeNumber);
        EXPECT_EQ (sender.getSequence(), 0);
    }
}

TEST_F (ArtNetSenderTest, KeysMissingFromALaterFileKeepTheirEarlierValues)
{
    writeSettingsFile (home, { { "artOn", "1" }, { "artPort", "7000" }, { "artAdd", "10.0.0.9" } });
    ArtNetSender first (ArtNetSender::broadcastAddress);

    // The second file names neither "artOn", "artPort" nor "artAdd", so the second sender keeps
    // the values the first file set.
    writeSettingsFile (home, { { "artXmitType", "1" }, { "artSubNo", "3" } });
    ArtNetSender second (ArtNetSender::broadcastAddress);
    EXPECT_TRUE (second.isOn());
    EXPECT_EQ (second.getPort(), 7000);
    EXPECT_EQ (second.getTargetAddress(), "10.0.0.9");
    EXPECT_EQ (ArtNetSender::getSettings().subNumber, 3);

    // Only restoreDefaultSettings brings back the built-in values.
    ArtNetSender::restoreDefaultSettings();
    EXPECT_EQ (ArtNetSender::getSettings().port, 6454);
    EXPECT_FALSE (ArtNetSender::getSettings().on);
}

TEST_F (ArtNetSenderTest, PacketIsAnArtDmxOfAll512Channels)
{
    const auto frame = countingFrame (0);
    std::array<uint8_t, ArtNetSender::packetSize> packet {};
    ArtNetSender::buildPacket (packet, 7, 300, 0x1234, frame.data() + 1);

    // The header is 18 bytes, so channel n sits at packet[17 + n]. Sub number 300 keeps only its
    // low byte, 44, and universe 0x1234 is 4660.
    const Bytes header (packet.begin(), packet.begin() + 18);
    EXPECT_EQ (header, (Bytes { 'A', 'r', 't', '-', 'N', 'e', 't', 0,  // id
                                0x00, 0x50,                            // OpDmx, low byte first
                                0, 14,                                 // protocol version 14, high byte first
                                7,                                     // sequence
                                44,                                    // "artSubNo" 300, low byte
                                0x34, 0x12,                            // "artUnivNo", low byte first
                                0x02, 0x00 }));                        // 512 channels, high byte first
    // With offset 0, channel n carries n & 0xFF, which is what the cast to uint8_t gives.
    for (size_t n = 1; n <= 512; ++n)
        ASSERT_EQ (packet[17 + n], (uint8_t) n) << "channel " << n;
}

TEST_F (ArtNetSenderTest, SendsEachFrameToTheAddressWithASequenceCountingEveryPacketThroughZero)
{
    ASSERT_TRUE (receiver.isBound());
    sendToReceiver ({ { "artSubNo", "300" }, { "artUnivNo", "4660" } });
    ArtNetSender sender (ArtNetSender::broadcastAddress);
    // The target address must be resolved before any packet reaches the receiver.
    ASSERT_TRUE (sender.lookUpTarget());
    EXPECT_EQ (sender.getResolvedAddress(), "127.0.0.1");

    // 260 packets carry the sequence past 255, so packet 256 carries 0. Each packet is 530 bytes:
    // the 18-byte header plus 512 channels.
    for (int k = 0; k < 260; ++k)
    {
        const auto frame = countingFrame (k);
        sender.send (frame.data());
        const auto packet = receiver.receive();
        ASSERT_TRUE (packet.has_value()) << "packet " << k;
        ASSERT_EQ (packet->size(), 530u);
        ASSERT_EQ ((*packet)[12], (uint8_t) (k % 256)) << "packet " << k;  // 0..255, then 0 again
        ASSERT_EQ ((*packet)[13], 44);
        ASSERT_EQ ((*packet)[14], 0x34);
        ASSERT_EQ ((*packet)[15], 0x12);
        ASSERT_TRUE (std::equal (frame.begin() + 1, frame.end(), packet->begin() + 18)) << "packet " << k;
    }
}

TEST_F (ArtNetSenderTest, SendsNothingWhileOffAndCountsPacketsThatFindNoAddress)
{
    ASSERT_TRUE (receiver.isBound());
    const auto frame = countingFrame (0);

    // Off: no packet, no count.
    sendToReceiver ({ { "artOn", "0" } });
    // While off, the sender resolves no target, and send does not advance the sequence.
    ArtNetSender off (ArtNetSender::broadcastAddress);
    EXPECT_FALSE (off.lookUpTarget());
    off.send (frame.data());
    EXPECT_EQ (off.getSequence(), 0);

    // No address to be found (an empty one needs no name server): counted, not sent.
    sendToReceiver ({ { "artOn", "1" }, { "artAdd", "" } });
    // When the address cannot be resolved, each send still advances the sequence but nothing is
    // sent, so the count is 2 after two sends.
    ArtNetSender lost (ArtNetSender::broadcastAddress);
    EXPECT_FALSE (lost.lookUpTarget());
    lost.send (frame.data());
    lost.send (frame.data());
    EXPECT_EQ (lost.getSequence(), 2);

    // The first packet to arrive is the one sent last, by a sender that works.
    sendToReceiver ({ { "artSubNo", "9" } });
    // Only this sender uses sub number 9, so byte 13 shows which sender's packet arrived, and a
    // drain count of 0 shows that neither earlier sender reached the receiver.
    ArtNetSender working (ArtNetSender::broadcastAddress);
    working.lookUpTarget();
    working.send (frame.data());
    const auto packet = receiver.receive();
    ASSERT_TRUE (packet.has_value());
    EXPECT_EQ ((*packet)[13], 9);
    EXPECT_EQ (receiver.drain(), 0);
}

TEST_F (ArtNetSenderTest, AnArtNetDissectorDecodesThePacketsAsArtDmx)
{
    // The test is skipped, not failed, when tshark is not on PATH.
    const auto tshark = findProgram ("tshark");
    if (tshark.empty())
        GTEST_SKIP() << "tshark is not installed (Debian package tshark, see scripts/setup)";

    ASSERT_TRUE (receiver.isBound());
    sendToReceiver ({ { "artSubNo", "300" }, { "artUnivNo", "4660" } });
    ArtNetSender sender (ArtNetSender::broadcastAddress);
    ASSERT_TRUE (sender.lookUpTarget());

    std::vector<Bytes> received;
    for (int k = 0; k < 3; ++k)
    {
        const auto frame = countingFrame (k);
        sender.send (frame.data());
        auto packet = receiver.receive();
        ASSERT_TRUE (packet.has_value());
        received.push_back (std::move (*packet));
    }

    // The capture goes into the temporary home, so it is removed along with it.
    const auto capture = home.path() + "/artnet.pcap";
    writeCapture (capture, received, receiver.getPort());

    juce::ChildProcess process;
    // The -d option makes tshark decode UDP on the receiver's port as Art-Net, since that port
    // need not be Art-Net's 6454.
    const auto decodeAs = "udp.port==" + std::to_string (receiver.getPort()) + ",artnet";
    // The fields output prints one line per packet, with the fields separated by ';'.
    // "_ws.malformed" stays empty unless tshark marks the packet, which is why each expected line
    // ends in a bare ';'.
    juce::StringArray arguments { tshark.c_str(), "-r", capture.c_str(), "-d", decodeAs.c_str(), "-T", "fields", "-E", "separator=;",
                                  "-e", "artnet.header.id", "-e", "artnet.header.opcode", "-e", "artnet.header.protver",
                                  "-e", "artnet.output.sequence", "-e", "artnet.output.physical",
                                  "-e", "artnet.output.universe", "-e", "artnet.output.length", "-e", "_ws.malformed" };
    ASSERT_TRUE (process.start (arguments, juce::ChildProcess::wantStdOut));
    const auto output = process.readAllProcessOutput();
    ASSERT_TRUE (process.waitForProcessToFinish (30000));
    ASSERT_EQ (process.getExitCode(), 0u) << output;

    juce::StringArray lines;
    lines.addLines (output.trim());
    ASSERT_EQ (lines.size(), 3) << output;
    for (int k = 0; k < 3; ++k)
    {
        // id; opcode; version; sequence; byte 13 (read as the physical port); universe; length; no malformed mark
        const auto expected = "Art-Net;0x5000;14;" + std::to_string (k) + ";44;4660;512;";
        EXPECT_EQ (lines[k].toStdString(), expected);
    }
}
