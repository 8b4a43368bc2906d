// The output thread against the USB interface played on a pseudo-terminal (and Art-Net
// received on 127.0.0.1): frames, status texts, reconnection, suspend, foot switches
// and the handler's lifetime.

#include "OutputTestSupport.h"

#include "engine/model/Observable.h"
#include "engine/model/ParamKinds.h"
#include "support/UsbInterfaceEmulator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

using namespace velta;
using namespace velta::test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace
{
// Every text the status parameter takes, in order (the output thread notifies).
class StatusRecorder : public Observer
{
public:
    // The observer is registered on its own param for the recorder's whole life, and the
    // destructor removes it before the param member is destroyed.
    StatusRecorder() { param.addObserver (this); }
    ~StatusRecorder() override { param.removeObserver (this); }

    void update (Observable*, int code) override
    {
        if (code != Notification::valueChanged)
            return;
        // update runs on the notifying thread while getTexts runs on the test thread, so both take
        // the lock around texts.
        const std::lock_guard<std::mutex> guard (lock);
        // A repeat of the last text is dropped. For example, "Offline" set twice in a row is
        // recorded once, which expectSearchTexts relies on.
        if (texts.empty() || texts.back() != param.getText())
            texts.push_back (param.getText());
    }

    std::vector<std::string> getTexts() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        // Returns a copy made under the lock, so the caller can read it while notifications go on.
        return texts;
    }

    StringParam param { nullptr, "Error", "" };

private:
    mutable std::mutex lock;
    std::vector<std::string> texts;
};

class OutputThreadTest : public TempHomeTest
{
protected:
    void SetUp() override
    {
        // The handler's port list comes from VELTA_DMX_PORTS; here it holds only the emulator's
        // link.
        home.setEnv ("VELTA_DMX_PORTS", portLink);
        ArtNetSender::restoreDefaultSettings();
        // Settings are reset and read again, so Art-Net settings written by another test do not
        // carry over.
        UserSettings::recreate();
        // Shortened handler waits for the tests; TearDown puts back default Timings, the shipped
        // ones.
        DmxHandler::setTimings (quickHandlerTimings());
        DmxHandler::SetGrandMaster (1.0f);
        const std::lock_guard<std::recursive_mutex> guard (dmxLock);
        // outputValues is static and shared with the output thread, so it is cleared under dmxLock
        // before each test.
        DmxHandler::outputValues.fill (0);
    }

    void TearDown() override
    {
        // The handler is stopped before the statics it reads are reset.
        stop();
        DmxHandler::setTimings ({});
        DmxHandler::SetGrandMaster (1.0f);
        DmxHandler::SetSuspended (false);
        ArtNetSender::restoreDefaultSettings();
        UserSettings::recreate();
    }

    // Creates the handler and counts one user, as a processor's start-up does. The
    // setup runs under dmxLock before the thread can do anything, so every frame the
    // thread sends already carries it.
    DmxHandler& start (const std::function<void (DmxHandler&)>& setup = {})
    {
        const std::lock_guard<std::recursive_mutex> guard (dmxLock);
        // GetInstance returns the existing handler while one exists, as
        // TheLastUserStopsTheThreadAndClosesTheDevice checks.
        handler = DmxHandler::GetInstance();
        if (setup)
            setup (*handler);
        handler->Initialise();
        return *handler;
    }

    void stop()
    {
        if (handler == nullptr)
            return;
        // Kill lowers the use count, so a test that called Initialise again still ends with the
        // handler gone.
        while (DmxHandler::GetInstance()->GetUseCount() > 1)
            DmxHandler::Kill();
        DmxHandler::Kill();
        handler = nullptr;
    }

    bool waitUntilConnected (UsbInterfaceEmulator& device, int frames = 1)
    {
        // Connected means status 1 and that the emulator has taken at least `frames` frames within
        // five seconds.
        return waitUntil ([&] { return handler->GetConnectionStatus() == 1; }) && device.waitForFrames (frames, 5s);
    }

    const std::string portLink = home.path() + "/ttyDMX0";
    // The member is built before SetUp runs, so the link at portLink exists when the port list
    // names it.
    std::unique_ptr<UsbInterfaceEmulator> device = std::make_unique<UsbInterfaceEmulator> (portLink);
    DmxHandler* handler = nullptr;
};

// The texts of a handler that connected `connections` times: "Looking for hardware..."
// once, then for each connection one or more searches ("Connection lost!", "Offline -
// connect your VELTA box!") and "Connected!".
void expectSearchTexts (const std::vector<std::string>& texts, int connections)
{
    ASSERT_FALSE (texts.empty());
    EXPECT_EQ (texts.front(), DmxHandler::lookingForHardwareText);
    // Index 0 is the first text, so counting starts at 1.
    size_t i = 1;
    for (int c = 0; c < connections; ++c)
    {
        int searches = 0;
        // Each search is the pair lost-then-offline. For texts {looking, lost, offline, connected}
        // with one connection, one pair is counted, i reaches 3, the connected text matches, and i
        // ends at 4, equal to the size.
        while (i + 1 < texts.size() && texts[i] == DmxHandler::connectionLostText && texts[i + 1] == DmxHandler::offlineText)
        {
            i += 2;
            ++searches;
        }
        EXPECT_GE (searches, 1) << "connection " << c;
        // This check stops the index from going past the end when a connected text is missing.
        ASSERT_LT (i, texts.size());
        EXPECT_EQ (texts[i++], DmxHandler::connectedText) << "connection " << c;
    }
    EXPECT_EQ (i, texts.size()) << "texts after the last connection";
}
} // namespace

TEST_F (OutputThreadTest, StatusTextsFollowTheSearchUntilTheInterfaceAnswers)
{
    StatusRecorder status;
    // The emulator never answers, so the handler stays searching and its offline state can be
    // observed.
    device->neverAnswer();
    auto& h = start ([&] (DmxHandler& created) { created.SetStatusParam (&status.param); });

    // Searching, and offline while it does.
    ASSERT_TRUE (device->waitForParameterRequests (1, 5s));
    EXPECT_TRUE (h.IsOffline());
    EXPECT_EQ (h.GetConnectionStatus(), 0);
    // No frame goes out before the interface answers.
    EXPECT_EQ (device->numFrames(), 0);

    // The emulator answers with firmware version 0x0144, and the handler connects.
    device->answerParameters (0x0144);
    ASSERT_TRUE (waitUntilConnected (*device, 2));
    EXPECT_FALSE (h.IsOffline());

    expectSearchTexts (status.getTexts(), 1);

    // The param is detached before `status` is destroyed, while the handler lives until TearDown.
    h.SetStatusParam (nullptr);
}

TEST_F (OutputThreadTest, FramesCarryTheTableWithGrandMasterBlackoutAndPatches)
{
    struct Case
    {
        const char* name;
        std::function<void (DmxHandler&)> setup;          // under dmxLock, on a fresh handler
        std::function<void (DmxHandler::Frame&)> expect;  // changes from the plain table
    };

    // Every case starts from the same table: channel n holds n & 0xFF.
    const auto fillTable = [] (DmxHandler& h) {
        // Values wrap at 256; for example, slot 300 holds 44. The expected frame below uses the
        // same (uint8_t) truncation.
        for (int slot = 1; slot <= DmxHandler::maxSlot; ++slot)
            h.SetChannel (slot, slot & 0xFF);
    };

    const Case cases[] = {
        { "values and inverted channels",
          [] (DmxHandler& h) {
              // Channel 2 set to 200 and inverted is sent as 255 - 200 = 55.
              h.SetInvert (1, true);  // channel index 1 is slot 2
              h.SetChannel (2, 200);
              h.SetChannel (3, 0x1FF);  // low 8 bits
          },
          [] (DmxHandler::Frame& f) { f[2] = 55; f[3] = 0xFF; } },
        { "grand master 0.5 halves dimmable slots, truncating",
          [] (DmxHandler& h) {
              h.SetChannel (1, 255);
              h.SetDimmerFlag (4, false);
              DmxHandler::SetGrandMaster (0.5f);
          },
          [] (DmxHandler::Frame& f) {
              for (size_t slot = 1; slot < f.size(); ++slot)
                  f[slot] = (uint8_t) (f[slot] / 2);
              // 255 × 0.5 = 127.5, truncated to 127. Slot 4 keeps its 4 because it is not
              // dimmable.
              f[1] = 127;
              f[4] = 4;  // not dimmable
          } },
        { "grand master 0 forces the blackout values, dimmable or not",
          [] (DmxHandler& h) {
              h.SetDimmerFlag (5, false);
              h.SetDimmerFlag (6, false);
              h.SetBlackoutValue (6, 77);
              h.SetBlackoutValue (7, 99);
              h.SetBlackoutValue (8, 0);
              DmxHandler::SetGrandMaster (0.0f);
          },
          [] (DmxHandler::Frame& f) {
              // At grand master 0, dimmable slots go to 0 unless they have a blackout value. Slot
              // 5 keeps 5, slot 6 takes its 77, slot 7 takes 99, and slot 8's blackout value of 0
              // gives 0.
              f.fill (0);
              f[5] = 5;   // not dimmable, no blackout value
              f[6] = 77;  // not dimmable, blackout value
              f[7] = 99;
          } },
        { "a blackout value waits for exactly 0",
          [] (DmxHandler& h) {
              h.SetChannel (9, 200);
              h.SetBlackoutValue (9, 99);
              DmxHandler::SetGrandMaster (0.01f);
          },
          [] (DmxHandler::Frame& f) {
              for (size_t slot = 1; slot < f.size(); ++slot)
                  f[slot] = (uint8_t) ((float) f[slot] * 0.01f);
              // Slot 9 is scaled like the rest (200 to 2); its blackout value of 99 is not used at
              // grand master 0.01.
              f[9] = 2;
          } },
        { "patches move a channel, swap two, and the last onto one slot wins",
          [] (DmxHandler& h) {
              h.AddPatch (10, 20);
              h.AddPatch (1, 2);
              h.AddPatch (2, 1);
              h.AddPatch (30, 40);
              h.AddPatch (31, 40);
          },
          [] (DmxHandler::Frame& f) {
              // Patching 10 to 20 empties slot 10 and puts channel 10's value in slot 20. Slots 1
              // and 2 swap. Slots 30 and 31 both patch onto 40; 31, added last, wins, and both
              // source slots end at 0.
              f[10] = 0;
              f[20] = 10;
              f[1] = 2;
              f[2] = 1;
              f[30] = 0;
              f[31] = 0;
              f[40] = 31;
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        device.reset();  // the old one takes its link with it
        // A fresh emulator for each case, so frames() holds only this case's frames.
        device = std::make_unique<UsbInterfaceEmulator> (portLink);
        start ([&] (DmxHandler& h) {
            fillTable (h);
            c.setup (h);
        });
        ASSERT_TRUE (waitUntilConnected (*device, 3));
        // Stopping before reading the frames means none arrives during the comparison.
        stop();

        DmxHandler::Frame expected {};
        for (size_t slot = 1; slot < expected.size(); ++slot)
            expected[slot] = (uint8_t) slot;
        c.expect (expected);
        // Slot 0 is the start code and must be 0 whatever a case wrote.
        expected[0] = 0;  // start code

        const auto frames = device->frames();
        ASSERT_GE (frames.size(), 3u);
        for (const auto& frame : frames)
        {
            // 513 bytes = start code + 512 channels.
            ASSERT_EQ (frame.payload.size(), 513u);
            for (size_t slot = 0; slot < expected.size(); ++slot)
                ASSERT_EQ (frame.payload[slot], expected[slot]) << "slot " << slot;
        }

        // Grand master is static, so it is set back to 1.0 before the next case's setup.
        DmxHandler::SetGrandMaster (1.0f);
    }
}

TEST_F (OutputThreadTest, ArtNetCarriesEachFrameAsSentToTheInterface)
{
    UdpReceiver receiver;
    ASSERT_TRUE (receiver.isBound());
    writeSettingsFile (home, { { "artOn", "1" }, { "artXmitType", "1" }, { "artAdd", "127.0.0.1" },
                               { "artPort", std::to_string (receiver.getPort()) }, { "artSubNo", "300" },
                               { "artUnivNo", "4660" } });
    start ([] (DmxHandler& h) {
        for (int slot = 1; slot <= DmxHandler::maxSlot; ++slot)
            h.SetChannel (slot, 255 - (slot & 0xFF));
        // Channel 1 holds 254 (255 - 1); patched to 512 and halved, it gives 127, and slot 1 is
        // left empty.
        h.AddPatch (1, 512);
        DmxHandler::SetGrandMaster (0.5f);
    });
    ASSERT_TRUE (waitUntilConnected (*device));

    std::vector<Bytes> packets;
    for (int k = 0; k < 5; ++k)
    {
        auto packet = receiver.receive();
        ASSERT_TRUE (packet.has_value()) << "packet " << k;
        packets.push_back (std::move (*packet));
    }
    stop();

    // The table does not change during the test, so every frame equals the first one, and each
    // packet is compared with it.
    const auto frame = device->frames().front().payload;
    for (size_t k = 0; k < packets.size(); ++k)
    {
        const auto& p = packets[k];
        // 530 bytes = 18 header bytes + 512 channels.
        ASSERT_EQ (p.size(), 530u);
        EXPECT_EQ (Bytes (p.begin(), p.begin() + 18),
                   (Bytes { 'A', 'r', 't', '-', 'N', 'e', 't', 0,  // id
                            0x00, 0x50,                            // OpDmx, low byte first
                            0, 14,                                 // protocol version 14
                            (uint8_t) k,                           // sequence, from 0, every packet
                            44,                                    // "artSubNo" 300, low byte
                            0x34, 0x12,                            // "artUnivNo" 0x1234, low byte first
                            0x02, 0x00 }));                        // 512 channels, high byte first
        // The packet's data is the frame without its start code.
        EXPECT_TRUE (std::equal (frame.begin() + 1, frame.end(), p.begin() + 18)) << "packet " << k;
    }
    EXPECT_EQ (frame[1], 0);    // patched away
    EXPECT_EQ (frame[512], 127);  // channel 1's 254, halved
}

TEST_F (OutputThreadTest, SuspendedOutputSendsNothingButKeepsTheDeviceAndReadsFootSwitches)
{
    UdpReceiver receiver;
    writeSettingsFile (home, { { "artOn", "1" }, { "artXmitType", "1" }, { "artAdd", "127.0.0.1" },
                               { "artPort", std::to_string (receiver.getPort()) } });
    auto& h = start();
    ASSERT_TRUE (waitUntilConnected (*device));

    h.SetSuspended (true);
    const auto queuedEvents = [&] {
        const std::lock_guard<std::recursive_mutex> guard (dmxLock);
        return h.GetFswHandler().getNumQueuedEvents();
    };
    const auto pressAndWait = [&] (int stamp) {
        // Switch 0 is pressed on odd stamps and released on even ones. The queue is never cleared
        // here, so after event n it holds n events.
        return device->sendFootSwitch (0, stamp % 2 == 1, stamp) && waitUntil ([&] { return queuedEvents() == stamp; });
    };
    // A pass that reads an event sent after the suspension sends nothing; by the second
    // event, whatever went out before it has reached the interface.
    ASSERT_TRUE (pressAndWait (1));
    ASSERT_TRUE (pressAndWait (2));
    const int framesBefore = device->numFrames();
    // Art-Net packets sent before the baseline are discarded.
    receiver.drain();
    ASSERT_TRUE (pressAndWait (3));
    ASSERT_TRUE (pressAndWait (4));

    EXPECT_EQ (device->numFrames(), framesBefore);
    EXPECT_EQ (receiver.drain(), 0);
    EXPECT_EQ (h.GetConnectionStatus(), 1);
    EXPECT_FALSE (h.IsOffline());
    EXPECT_FALSE (portIsFree());
    // Still connected, the port still held, and no second parameters request: suspending did not
    // close or reconnect the device.
    EXPECT_EQ (device->numParameterRequests(), 1);

    h.SetSuspended (false);
    // Resuming brings back at least two more frames and Art-Net packets.
    EXPECT_TRUE (device->waitForFrames (framesBefore + 2, 5s));
    EXPECT_TRUE (receiver.receive().has_value());
}

TEST_F (OutputThreadTest, FootSwitchEventsAreQueuedInOrderWithTheInvertSetting)
{
    // Only switch 1 is inverted.
    auto& h = start ([] (DmxHandler& created) { created.GetFswHandler().setInvert (1, 1); });
    ASSERT_TRUE (waitUntilConnected (*device));

    ASSERT_TRUE (device->sendFootSwitch (0, true, 100));
    ASSERT_TRUE (device->sendBytes ({ 0x00, 0x7E, 0x03 }));  // noise and a broken start, skipped
    ASSERT_TRUE (device->sendFootSwitch (1, true, 4095));
    ASSERT_TRUE (device->sendMessage (3, { 1, 2, 3, 4, 5 }));  // another kind, skipped
    ASSERT_TRUE (device->sendFootSwitch (1, false, 5));

    std::vector<FswHandler::Event> events;
    ASSERT_TRUE (waitUntil ([&] {
        const std::lock_guard<std::recursive_mutex> guard (dmxLock);
        auto& queue = h.GetFswHandler();
        for (int i = 0; i < queue.getNumQueuedEvents(); ++i)
            events.push_back (queue.getQueuedEvent (i));
        // The queue is cleared after each copy, so across polls no event is counted twice.
        queue.clearEvents();
        return events.size() >= 3;
    }));

    ASSERT_EQ (events.size(), 3u);
    EXPECT_EQ (events[0].timeStamp, 100);
    EXPECT_EQ (events[0].switchIndex, 0);
    EXPECT_TRUE (events[0].pressed);
    EXPECT_EQ (events[1].timeStamp, 4095);
    EXPECT_EQ (events[1].switchIndex, 1);
    // Switch 1 is inverted, so a press reads as released and a release as pressed.
    EXPECT_FALSE (events[1].pressed);  // pressed, inverted
    EXPECT_EQ (events[2].timeStamp, 5);
    EXPECT_TRUE (events[2].pressed);   // released, inverted
}

TEST_F (OutputThreadTest, ReconnectsWhenTheInterfaceComesBackAfterVanishing)
{
    StatusRecorder status;
    auto& h = start ([&] (DmxHandler& created) { created.SetStatusParam (&status.param); });
    ASSERT_TRUE (waitUntilConnected (*device));

    // The emulator vanishes and its link goes with it; the handler must notice and go offline.
    device->vanish();
    ASSERT_TRUE (waitUntil ([&] { return h.IsOffline(); }));
    EXPECT_EQ (h.GetConnectionStatus(), 0);
    ASSERT_TRUE (waitUntil ([&] { return h.GetStatusText() == DmxHandler::offlineText; }));

    // A new emulator at the same link stands for the interface plugged in again.
    device = std::make_unique<UsbInterfaceEmulator> (portLink);  // plugged in again
    ASSERT_TRUE (waitUntilConnected (*device, 2));
    EXPECT_EQ (h.GetStatusText(), DmxHandler::connectedText);

    expectSearchTexts (status.getTexts(), 2);
    h.SetStatusParam (nullptr);
}

TEST_F (OutputThreadTest, AnotherUsersStartForcesOneReconnectionAndReadsStatusZeroAtOnce)
{
    auto& h = start();
    ASSERT_TRUE (waitUntilConnected (*device));

    // A second user's Initialise drops the status to 0 at once, before the thread reconnects.
    h.Initialise();
    EXPECT_EQ (h.GetConnectionStatus(), 0);
    EXPECT_TRUE (h.IsOffline());

    ASSERT_TRUE (device->waitForParameterRequests (2, 5s));
    ASSERT_TRUE (waitUntil ([&] { return h.GetConnectionStatus() == 1; }));
    const int frames = device->numFrames();
    EXPECT_TRUE (device->waitForFrames (frames + 2, 5s));
    // Exactly two requests in all: the extra user caused one reconnection.
    EXPECT_EQ (device->numParameterRequests(), 2);
}

TEST_F (OutputThreadTest, TheLastUserStopsTheThreadAndClosesTheDevice)
{
    auto& h = start();
    h.Initialise();  // a second processor
    ASSERT_TRUE (waitUntilConnected (*device));

    // The first Kill removes only the second user; the handler and its frames go on.
    DmxHandler::Kill();
    EXPECT_EQ (DmxHandler::GetInstance(), &h);
    const int frames = device->numFrames();
    EXPECT_TRUE (device->waitForFrames (frames + 2, 5s));

    DmxHandler::Kill();
    // The handler is already gone, so TearDown's stop has nothing left to do.
    handler = nullptr;
    // The port can be opened again, so the last Kill closed the device.
    EXPECT_TRUE (portIsFree());
}

TEST_F (OutputThreadTest, StoppingEndsASearchAtOnce)
{
    // The shipped waits, where a search for a silent interface takes seconds.
    DmxHandler::Timings shipped;
    // The shipped waits, except startupSteps, set to 0.
    shipped.startupSteps = 0;
    DmxHandler::setTimings (shipped);
    device->neverAnswer();
    start();
    ASSERT_TRUE (device->waitForParameterRequests (1, 5s));

    const auto before = Clock::now();
    stop();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - before);
    // Stopping must end the search within one second even with the shipped waits.
    EXPECT_LT (took.count(), 1000);
    EXPECT_TRUE (portIsFree());
}

// A name server that does not answer: each look-up waits until the test lets it go (or
// ten seconds, the resolver's own time-out), then finds the name on 127.0.0.1.
struct SilentNameServer
{
    static inline std::mutex lock;
    static inline std::condition_variable released;
    static inline bool answering = false;
    static inline std::atomic<int> asked { 0 };

    static std::string lookUp (const std::string&)
    {
        // The look-up is counted before it blocks, so the test can see that one has started.
        ++asked;
        std::unique_lock<std::mutex> guard (lock);
        // The predicate covers spurious wake-ups and an answer given before the wait begins;
        // either way the same address is returned.
        released.wait_for (guard, 10s, [] { return answering; });
        return "127.0.0.1";
    }

    static void answer()
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            answering = true;
        }
        // All waiting look-ups are woken after the flag is set under the lock.
        released.notify_all();
    }
};

TEST_F (OutputThreadTest, AHostNameWhoseNameServerDoesNotAnswerHoldsUpNeitherFramesNorTheEnd)
{
    UdpReceiver receiver;
    ASSERT_TRUE (receiver.isBound());
    writeSettingsFile (home, { { "artOn", "1" }, { "artXmitType", "1" }, { "artAdd", "lights.stage" },
                               { "artPort", std::to_string (receiver.getPort()) } });
    // answering is static and may still be true from an earlier run, so it is reset to make the
    // look-up hang.
    SilentNameServer::answering = false;
    ArtNetSender::setHostLookUp (&SilentNameServer::lookUp);

    // The interface connects and the frames keep their 40 ms while the name is unknown.
    const auto started = Clock::now();
    start();
    ASSERT_TRUE (waitUntilConnected (*device));
    // Connecting is not held up by the hanging look-up.
    EXPECT_LT (Clock::now() - started, 2s);
    EXPECT_TRUE (waitUntil ([] { return SilentNameServer::asked.load() > 0; }));
    const int framesBefore = device->numFrames();
    std::this_thread::sleep_for (1s);
    EXPECT_GE (device->numFrames() - framesBefore, 20);  // 25 a second
    // No Art-Net packet goes out while the name is still unknown.
    EXPECT_EQ (receiver.drain(), 0);

    // Once the name is known, Art-Net follows.
    SilentNameServer::answer();
    EXPECT_TRUE (receiver.receive().has_value());

    // The end comes at once, with a look-up hanging: a new handler asks again.
    stop();
    SilentNameServer::answering = false;
    // Both reset so the second handler's look-up hangs again and is counted anew.
    SilentNameServer::asked = 0;
    start();
    ASSERT_TRUE (waitUntilConnected (*device));
    EXPECT_TRUE (waitUntil ([] { return SilentNameServer::asked.load() > 0; }));
    const auto stopping = Clock::now();
    stop();
    // Stopping must not wait for the hanging look-up.
    EXPECT_LT (Clock::now() - stopping, 1s);

    // The hanging look-up is released before the hook is removed, so it does not sit out its ten
    // seconds.
    SilentNameServer::answer();
    ArtNetSender::setHostLookUp (nullptr);
}

TEST (DmxHandlerTiming, WaitIsTheRestOfThePeriodOr20MoreWhenLessThan5Remain)
{
    const DmxHandler::Timings shipped;
    struct Case { int64_t elapsed; int wait; };
    // With a 40 ms period: 35 ms elapsed leaves 5, which is not under 5, so the wait is 5; 36
    // leaves 4, so 4 + 20 = 24; 50 gives -10 + 20 = 10; 60 gives 0; 500 is clamped to 0.
    for (const auto& c : { Case { 0, 40 }, Case { 10, 30 }, Case { 35, 5 }, Case { 36, 24 }, Case { 40, 20 },
                           Case { 50, 10 }, Case { 60, 0 }, Case { 500, 0 } })
        EXPECT_EQ (DmxHandler::frameWaitMs (c.elapsed, shipped), c.wait) << c.elapsed;
}
