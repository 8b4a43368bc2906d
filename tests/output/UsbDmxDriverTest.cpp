/*
 * Tests UsbDmxDriver against emulated interfaces whose paths are listed in VELTA_DMX_PORTS. The
 * tests cover opening a device with the parameters request that reads its firmware version, the
 * framing of sent messages, and the decoding of foot-switch messages out of a noisy stream. They
 * also cover the search done by InitDriver, with its time limit and stop requests. Each fixture
 * test gets one emulator and a StopSignal that its drivers share. quickTimings shortens the waits,
 * except in the tests that measure the waits themselves, and portIsFree shows whether the driver
 * still holds a port.
 */
#include "OutputTestSupport.h"

#include "output/UsbDmxDriver.h"
#include "support/TempHome.h"
#include "support/UsbInterfaceEmulator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

using namespace velta;
using test::portIsFree;
using test::UsbInterfaceEmulator;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace
{
// Short waits for the tests that only need an open device; the tests of the waits
// themselves use the real ones.
UsbDmxDriver::Timings quickTimings()
{
    UsbDmxDriver::Timings timings;
    timings.settleMs = 1;
    timings.flushStepMs = 1;
    timings.replyFirstWaitMs = 20;
    timings.replyPollMs = 50;
    timings.emptyListingWaitMs = 50;
    timings.failedOpenWaitMs = 10;
    // Search limit of 300 ms; SearchGivesUpAfterAPassStartedPastItsTime measures against this
    // value.
    timings.searchMs = 300;
    return timings;
}

long long millisecondsSince (Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - start).count();
}

// The start code and 512 channels, every byte value among them (0x7E and 0xE7 too).
Bytes everyValueFrame()
{
    // maxPayload is the start code plus 512 channels (513 bytes, as the framing test checks). The
    // cast wraps, so slot 0x7E and slot 0xE7 carry the framing bytes as data.
    Bytes frame (UsbDmxDriver::maxPayload);
    for (size_t slot = 0; slot < frame.size(); ++slot)
        frame[slot] = static_cast<uint8_t> (slot);
    return frame;
}

class UsbDmxDriverTest : public test::TempHomeTest
{
protected:
    void SetUp() override { home.setEnv ("VELTA_DMX_PORTS", emulator.path()); }

    void open (UsbDmxDriver& driver)
    {
        uint8_t high = 0, low = 0;
        // OpenDevice returns 1 on success and writes the firmware version into high and low.
        ASSERT_EQ (driver.OpenDevice (0, high, low), 1);
    }

    // Reads foot-switch events until `count` came or two seconds passed.
    std::vector<UsbDmxDriver::FootSwitchMessage> receiveFootSwitches (UsbDmxDriver& driver, size_t count)
    {
        std::vector<UsbDmxDriver::FootSwitchMessage> events;
        const auto deadline = Clock::now() + 2s;
        while (events.size() < count && Clock::now() < deadline)
        {
            std::array<UsbDmxDriver::FootSwitchMessage, 16> batch {};
            const int n = driver.ReceiveFootSwitchMessages (batch.data(), (int) batch.size());
            events.insert (events.end(), batch.begin(), batch.begin() + n);
            // It sleeps only after an empty read, so the loop does not spin while keeping the
            // two-second deadline.
            if (n == 0)
                std::this_thread::sleep_for (1ms);
        }
        return events;
    }

    UsbInterfaceEmulator emulator;
    StopSignal stop;
};

} // namespace

namespace velta
{
// Defined in velta so that gtest's EXPECT_EQ finds it by argument-dependent lookup; operator<<
// prints the messages when a comparison fails.
bool operator== (const UsbDmxDriver::FootSwitchMessage& a, const UsbDmxDriver::FootSwitchMessage& b)
{
    return a.timeStamp == b.timeStamp && a.switchIndex == b.switchIndex && a.pressed == b.pressed;
}

std::ostream& operator<< (std::ostream& out, const UsbDmxDriver::FootSwitchMessage& m)
{
    return out << "{ stamp " << m.timeStamp << ", switch " << m.switchIndex << ", pressed " << m.pressed << " }";
}
} // namespace velta

TEST_F (UsbDmxDriverTest, OpensTheDeviceAndReadsItsFirmwareVersion)
{
    emulator.answerParameters (0x0207);
    UsbDmxDriver driver { stop, quickTimings() };

    uint8_t high = 0, low = 0;
    ASSERT_EQ (driver.OpenDevice (0, high, low), 1);
    EXPECT_EQ (high, 0x02);
    EXPECT_EQ (low, 0x07);
    EXPECT_TRUE (driver.IsOpen());
    EXPECT_FALSE (portIsFree (0));

    // The parameters request is the only thing the driver writes while opening: start, label,
    // little-endian length, a two-byte zero payload and the end byte.
    EXPECT_EQ (emulator.bytesReceived(), (Bytes { 0x7E,        // start
                                                  0x03,        // label: parameters request
                                                  0x02, 0x00,  // length 2, low byte first
                                                  0x00, 0x00,  // payload
                                                  0xE7 }));    // end

    driver.KillDriver();
    EXPECT_FALSE (driver.IsOpen());
    EXPECT_TRUE (portIsFree (0));

    // Only one port is listed, so index 1 fails while CountDevices still sees the one device.
    EXPECT_EQ (driver.OpenDevice (1, high, low), -1);  // no such device
    EXPECT_EQ (driver.CountDevices(), 1);
}

TEST_F (UsbDmxDriverTest, GivesUpOnASilentDeviceAfterSixPolls)
{
    emulator.neverAnswer();
    // No quickTimings here: the shipped waits are the ones being measured.
    UsbDmxDriver driver { stop };

    uint8_t high = 0, low = 0;
    const auto start = Clock::now();
    EXPECT_EQ (driver.OpenDevice (0, high, low), -1);
    const auto elapsed = millisecondsSince (start);

    // 300 ms of settling, a first flush attempt of 3 x 5 ms, then 500 ms before the
    // first poll and 500 ms after each of the six.
    EXPECT_GE (elapsed, 300 + 15 + 500 + 6 * 500);
    // Worked bounds: 300 + 15 + 500 + 3000 = 3815 ms at least, and under 5315 ms with 1500 ms of
    // slack.
    EXPECT_LT (elapsed, 300 + 15 + 500 + 6 * 500 + 1500);
    // The polls only read; the request is sent once per open attempt.
    EXPECT_EQ (emulator.numParameterRequests(), 1);
    EXPECT_FALSE (driver.IsOpen());
    EXPECT_TRUE (portIsFree (0));
}

TEST_F (UsbDmxDriverTest, FindsAReplyOnTheThirdPoll)
{
    emulator.answerParametersOnPoll (0x0144, 3);
    UsbDmxDriver driver { stop };

    uint8_t high = 0, low = 0;
    const auto start = Clock::now();
    ASSERT_EQ (driver.OpenDevice (0, high, low), 1);
    const auto elapsed = millisecondsSince (start);

    // Settling and the first flush attempt, then the polls at 500, 1000 and 1500 ms.
    EXPECT_GE (elapsed, 300 + 15 + 1500);
    // The reply comes at the third poll, 1500 ms after the first flush, so the elapsed time is
    // between 1815 ms and 2315 ms.
    EXPECT_LT (elapsed, 300 + 15 + 2000);  // the fourth poll would come then
    EXPECT_EQ (high, 0x01);
    EXPECT_EQ (low, 0x44);
}

TEST_F (UsbDmxDriverTest, SendsA518ByteFrameWithEveryByteAsItIs)
{
    UsbDmxDriver driver { stop, quickTimings() };
    open (driver);
    const auto before = emulator.bytesReceived().size();

    const auto frame = everyValueFrame();
    ASSERT_EQ (driver.SendData (frame.data(), (uint16_t) frame.size(), UsbDmxDriver::labelDmxFrame), 1);
    ASSERT_TRUE (emulator.waitForFrames (1, 2s));

    Bytes expected { 0x7E,         // start
                     0x06,         // label: DMX frame
                     0x01, 0x02 }; // length 513, low byte first
    expected.insert (expected.end(), frame.begin(), frame.end());
    expected.push_back (0xE7);     // end
    // 4 header bytes + 513 payload bytes + 1 end byte = 518.
    ASSERT_EQ (expected.size(), 518u);

    const auto received = emulator.bytesReceived();
    // The comparison skips the bytes written while opening (the parameters request), counted in
    // `before`.
    EXPECT_EQ (Bytes (received.begin() + (long) before, received.end()), expected);
    EXPECT_EQ (emulator.frames().at (0).payload, frame);
    // No byte arrived outside a well-formed message.
    EXPECT_EQ (emulator.numJunkBytes(), 0u);
}

TEST_F (UsbDmxDriverTest, SendRefusesWithoutADeviceOrBeyondTheLongestFrame)
{
    UsbDmxDriver driver { stop, quickTimings() };
    const Bytes frame (UsbDmxDriver::maxPayload + 1, 0);
    // Without an open device, even a valid 513-byte frame is refused.
    EXPECT_EQ (driver.SendData (frame.data(), 513, UsbDmxDriver::labelDmxFrame), -1);

    open (driver);
    // 514 bytes is one past maxPayload; a payload of length 0 is accepted.
    EXPECT_EQ (driver.SendData (frame.data(), (uint16_t) frame.size(), UsbDmxDriver::labelDmxFrame), -1);
    EXPECT_EQ (driver.SendData (frame.data(), 0, UsbDmxDriver::labelDmxFrame), 1);
}

TEST_F (UsbDmxDriverTest, DecodesFootSwitchMessages)
{
    UsbDmxDriver driver { stop, quickTimings() };
    open (driver);

    // Time stamps whose low bytes are a terminal's control characters.
    const UsbDmxDriver::FootSwitchMessage sent[] = {
        { 0x000, 0, true },  { 0x011, 0, false },  // XON
        { 0x013, 1, true },  { 0xFFF, 1, false },  // XOFF; the largest stamp
        { 0x003, 0, true },  { 0x00D, 1, true },   // interrupt; carriage return
        { 0x07F, 0, false }, { 0x00A, 1, false },  // erase; line feed
        { 0x004, 0, true },  { 0x815, 1, true },   // end of file; kill line
    };
    for (const auto& m : sent)
        ASSERT_TRUE (emulator.sendFootSwitch (m.switchIndex, m.pressed, m.timeStamp));

    const auto received = receiveFootSwitches (driver, std::size (sent));
    // The messages must come back equal and in order, so none of these control-character bytes was
    // dropped or altered on the way.
    EXPECT_EQ (received, std::vector<UsbDmxDriver::FootSwitchMessage> (std::begin (sent), std::end (sent)));
}

TEST (UsbDmxDriverDecoding, FootSwitchValueIsStampSwitchAndState)
{
    struct Case
    {
        uint8_t low, high;
        int stamp, switchIndex;
        bool pressed;
    };
    // Worked case: high 0xB2 is 1011 0010. Bit 15 set gives pressed, bit 14 clear gives switch 1,
    // and the low nibble 2 joins low byte 0xA1 into stamp 0x2A1. Bits 12 and 13 (binary 11) are
    // ignored.
    const Case cases[] = {
        { 0xA1, 0xB2, 0x2A1, 1, true },    // bit 15 pressed, bit 14 clear: switch B
        { 0xFF, 0x4F, 0xFFF, 0, false },   // bit 14: switch A
        { 0x23, 0x31, 0x123, 1, false },   // bits 12 and 13 mean nothing
        { 0x00, 0xC0, 0x000, 0, true },
    };
    for (const auto& c : cases)
    {
        const auto m = UsbDmxDriver::DecodeFootSwitch (c.low, c.high);
        EXPECT_EQ (m, (UsbDmxDriver::FootSwitchMessage { c.stamp, c.switchIndex, c.pressed }))
            << (int) c.low << ' ' << (int) c.high;
    }
}

TEST_F (UsbDmxDriverTest, SkipsNoiseBrokenFramesAndAnOverlongLengthBetweenGoodMessages)
{
    UsbDmxDriver driver { stop, quickTimings() };
    open (driver);

    const auto footSwitch = [] (int stamp) {
        return UsbInterfaceEmulator::framed (UsbInterfaceEmulator::labelFootSwitch,
                                             UsbInterfaceEmulator::footSwitchPayload (0, true, stamp));
    };
    // Bytes before any start byte, including a stray end byte, must be skipped.
    Bytes stream { 0x00, 0xE7, 0x55, 0x13 };                                   // noise
    const auto append = [&] (const Bytes& bytes) { stream.insert (stream.end(), bytes.begin(), bytes.end()); };
    append (footSwitch (1));
    // Start, label 0x40, length 2, a two-byte payload, then 0x00 where the end byte 0xE7 belongs.
    append ({ 0x7E, 0x40, 0x02, 0x00, 0x01, 0x80, 0x00 });                     // no end byte
    append (footSwitch (2));
    // A length of 0xFFFF is beyond any payload, so the driver must drop this start rather than
    // wait for 65535 bytes.
    append ({ 0x7E, 0x40, 0xFF, 0xFF, 0x01, 0x02, 0x03, 0x04 });               // over-long length
    append (footSwitch (3));
    append (UsbInterfaceEmulator::framed (3, { 0x44, 0x01, 9, 1, 40 }));        // another label
    // A start byte followed directly by a good message; that message must still be found.
    append ({ 0x7E });                                                         // a lone start byte
    append (footSwitch (4));

    ASSERT_TRUE (emulator.sendBytes (stream));
    // Waits until the whole stream is readable, so the single pass below sees all of it.
    ASSERT_TRUE (emulator.waitUntilReadable (stream.size(), 2s));

    // One pass reads all of it.
    std::array<UsbDmxDriver::FootSwitchMessage, 32> events {};
    // Only the four good presses, with stamps 1 to 4, come through, in order.
    ASSERT_EQ (driver.ReceiveFootSwitchMessages (events.data(), (int) events.size()), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (events[(size_t) i], (UsbDmxDriver::FootSwitchMessage { i + 1, 0, true }));
    EXPECT_FALSE (driver.IsMessageWaiting (UsbDmxDriver::footSwitchSize));
}

TEST_F (UsbDmxDriverTest, ChattyInterfaceCannotHoldBackFootSwitchEvents)
{
    UsbDmxDriver driver { stop, quickTimings() };
    open (driver);

    Bytes stream;
    for (int i = 0; i < 20; ++i)
    {
        // Twenty well-formed messages of label 3, each of which the driver reads and discards.
        const auto reply = UsbInterfaceEmulator::framed (3, { 0x44, 0x01, 9, 1, 40 });
        stream.insert (stream.end(), reply.begin(), reply.end());
    }
    const auto press = UsbInterfaceEmulator::framed (64, UsbInterfaceEmulator::footSwitchPayload (1, true, 77));
    stream.insert (stream.end(), press.begin(), press.end());
    ASSERT_TRUE (emulator.sendBytes (stream));
    ASSERT_TRUE (emulator.waitUntilReadable (stream.size(), 2s));

    // A pass examines a bounded number of messages...
    std::array<UsbDmxDriver::FootSwitchMessage, 32> events {};
    // With room for 4 events, this pass ends before reaching the press and returns nothing, yet
    // data is still waiting.
    EXPECT_EQ (driver.ReceiveFootSwitchMessages (events.data(), 4), 0);
    EXPECT_TRUE (driver.IsMessageWaiting (UsbDmxDriver::footSwitchSize));

    // ...but more than one: the press behind the other messages comes in the next one.
    ASSERT_EQ (driver.ReceiveFootSwitchMessages (events.data(), (int) events.size()), 1);
    EXPECT_EQ (events[0], (UsbDmxDriver::FootSwitchMessage { 77, 1, true }));
}

TEST_F (UsbDmxDriverTest, DeviceVanishingMidFrameFailsTheSend)
{
    UsbDmxDriver driver { stop, quickTimings() };
    open (driver);
    const auto before = emulator.bytesReceived().size();

    const auto frame = everyValueFrame();
    // 718 bytes: the whole first frame (518) plus 200 bytes of the second.
    emulator.vanishAfterBytes (518 + 200);
    ASSERT_EQ (driver.SendData (frame.data(), (uint16_t) frame.size(), UsbDmxDriver::labelDmxFrame), 1);
    // The second frame is taken by the terminal; the interface goes while reading it.
    ASSERT_EQ (driver.SendData (frame.data(), (uint16_t) frame.size(), UsbDmxDriver::labelDmxFrame), 1);
    ASSERT_TRUE (emulator.waitUntilVanished (2s));

    // Once the interface is gone, the send fails.
    EXPECT_EQ (driver.SendData (frame.data(), (uint16_t) frame.size(), UsbDmxDriver::labelDmxFrame), -1);
    EXPECT_EQ (emulator.numFrames(), 1);
    // The emulator took exactly the first frame and 200 bytes of the second before vanishing.
    EXPECT_EQ (emulator.bytesReceived().size(), before + 518 + 200);

    std::array<UsbDmxDriver::FootSwitchMessage, 4> events {};
    EXPECT_EQ (driver.ReceiveFootSwitchMessages (events.data(), (int) events.size()), 0);
    // The vanished link is no longer listed, so nothing counts.
    EXPECT_EQ (driver.CountDevices(), 0);
    driver.KillDriver();
    EXPECT_FALSE (driver.IsOpen());
}

TEST_F (UsbDmxDriverTest, SearchFindsTheInterfacePluggedInAgain)
{
    // Both interfaces appear at one path, as a device does under /dev/serial/by-id.
    const auto port = home.path() + "/dmx-port";
    home.setEnv ("VELTA_DMX_PORTS", port);
    UsbDmxDriver driver { stop, quickTimings() };
    const auto frame = everyValueFrame();
    {
        // The emulator lives only in this block; leaving it removes its link at `port`.
        UsbInterfaceEmulator unplugged (port);
        ASSERT_EQ (driver.InitDriver(), 1);
        unplugged.vanish();
        EXPECT_EQ (driver.SendData (frame.data(), (uint16_t) frame.size(), UsbDmxDriver::labelDmxFrame), -1);
    }
    // KillDriver drops the dead handle before the new interface appears at the same path.
    driver.KillDriver();
    EXPECT_EQ (driver.CountDevices(), 0);

    UsbInterfaceEmulator pluggedIn (port);
    ASSERT_EQ (driver.InitDriver(), 1);
    // The new interface got exactly one parameters request: the search opened it once.
    EXPECT_EQ (pluggedIn.numParameterRequests(), 1);
    EXPECT_EQ (driver.SendData (frame.data(), (uint16_t) frame.size(), UsbDmxDriver::labelDmxFrame), 1);
    EXPECT_TRUE (pluggedIn.waitForFrames (1, 2s));
}

TEST_F (UsbDmxDriverTest, StalledInterfaceFailsTheSendAfterTheWriteTimeout)
{
    UsbDmxDriver driver { stop, quickTimings() };
    open (driver);
    // The emulator stops reading, so written bytes back up until a write times out.
    emulator.setReading (false);

    // The terminal buffers some frames; then a write waits 500 ms and stops short.
    const auto frame = everyValueFrame();
    int sent = 0;
    // The cap of 1000 frames ends the loop even if no write ever fails.
    while (sent < 1000 && driver.SendData (frame.data(), (uint16_t) frame.size(), UsbDmxDriver::labelDmxFrame) == 1)
        ++sent;
    EXPECT_LT (sent, 1000);
}

TEST_F (UsbDmxDriverTest, StopRequestEndsASearchAtOnce)
{
    struct Case
    {
        const char* situation;
        bool withSilentDevice;
    };
    const Case cases[] = {
        { "waiting for a reply", true },
        { "waiting for a device to appear", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.situation);
        emulator.neverAnswer();
        // An empty port list leaves the search with no device at all.
        home.setEnv ("VELTA_DMX_PORTS", c.withSilentDevice ? emulator.path() : "");
        StopSignal searchStop;
        UsbDmxDriver driver { searchStop };

        std::atomic<bool> searching { false };
        auto search = std::async (std::launch::async, [&] {
            searching = true;
            return driver.InitDriver();
        });
        if (c.withSilentDevice)
        {
            // The request count is taken as it stands, since the emulator is reused across cases;
            // a new request means the driver is now waiting for a reply.
            ASSERT_TRUE (emulator.waitForParameterRequests (emulator.numParameterRequests() + 1, 5s));
        }
        // Also waits until the search thread has started before the stop is sent.
        while (! searching)
            std::this_thread::yield();

        const auto stopAt = Clock::now();
        searchStop.requestStop();
        ASSERT_EQ (search.wait_for (5s), std::future_status::ready);
        EXPECT_LT (millisecondsSince (stopAt), 300);
        // InitDriver returns 0 when the search ends without an open device.
        EXPECT_EQ (search.get(), 0);
        EXPECT_FALSE (driver.IsOpen());
    }
    // Restores the list so that portIsFree(0) checks the emulator's port and shows that the
    // stopped search left it closed.
    home.setEnv ("VELTA_DMX_PORTS", emulator.path());
    EXPECT_TRUE (portIsFree (0));
}

TEST_F (UsbDmxDriverTest, SearchMovesPastASilentDeviceToOneThatAnswers)
{
    UsbInterfaceEmulator answering;
    answering.answerParameters (0x0301);
    emulator.neverAnswer();
    // Paths are separated by ':'; the silent device comes first, so the search must give up on it
    // before reaching the second.
    home.setEnv ("VELTA_DMX_PORTS", emulator.path() + ":" + answering.path());

    UsbDmxDriver driver { stop, quickTimings() };
    EXPECT_EQ (driver.InitDriver(), 1);
    EXPECT_TRUE (driver.IsOpen());
    EXPECT_EQ (emulator.numParameterRequests(), 1);
    EXPECT_EQ (answering.numParameterRequests(), 1);
    // Index 0 is the silent device, closed again after its pass; index 1 is held open.
    EXPECT_TRUE (portIsFree (0));
    EXPECT_FALSE (portIsFree (1));

    // While a device is open the search answers at once.
    EXPECT_EQ (driver.InitDriver(), 1);
    EXPECT_EQ (answering.numParameterRequests(), 1);
}

TEST_F (UsbDmxDriverTest, SearchGivesUpAfterAPassStartedPastItsTime)
{
    struct Case
    {
        const char* situation;
        bool withSilentDevice;
        // The search ends only after a pass that began past searchMs. A silent-device pass starts
        // at 0 ms and ends past 300 ms, so a second pass runs: two requests.
        int requests;  // one per pass
    };
    // Quick timings: a search of 300 ms; a silent device costs a pass of more than 300 ms.
    const Case cases[] = {
        { "a silent device", true, 2 },
        { "no device", false, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.situation);
        emulator.neverAnswer();
        home.setEnv ("VELTA_DMX_PORTS", c.withSilentDevice ? emulator.path() : "");
        const int requestsBefore = emulator.numParameterRequests();

        UsbDmxDriver driver { stop, quickTimings() };
        const auto start = Clock::now();
        EXPECT_EQ (driver.InitDriver(), 0);
        // Even with nothing to find, the search lasts at least searchMs.
        EXPECT_GE (millisecondsSince (start), quickTimings().searchMs);
        EXPECT_EQ (emulator.numParameterRequests() - requestsBefore, c.requests);
        EXPECT_FALSE (driver.IsOpen());
    }
}
