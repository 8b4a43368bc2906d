#pragma once

// Plays the USB DMX interface on a pseudo-terminal, for tests of the driver and the
// output thread. Hand path() to the driver through VELTA_DMX_PORTS. A thread of its
// own reads what the driver writes, records every well-formed message (0x7E, label,
// length low byte first, payload, 0xE7) and answers the parameters request (label 3)
// as told; the test sends foot-switch messages, noise and broken frames, and can
// make the interface vanish (the pseudo-terminal is closed and its path disappears).
// The terminal is left in its default (cooked, echoing) mode, so only a driver that
// sets raw mode sees the bytes unchanged. Any thread.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velta::test
{

class UsbInterfaceEmulator
{
public:
    using Clock = std::chrono::steady_clock;
    using Milliseconds = std::chrono::milliseconds;

    struct Message
    {
        int label = 0;
        std::vector<uint8_t> payload;
        Clock::time_point receivedAt;
    };

    static constexpr uint8_t labelParameters = 3;
    static constexpr uint8_t labelDmxFrame = 6;
    static constexpr uint8_t labelFootSwitch = 64;
    static constexpr uint16_t defaultFirmwareVersion = 0x0144;

    // Opens the pseudo-terminal and starts the thread; answers every parameters
    // request at once with defaultFirmwareVersion until told otherwise. Throws when
    // no pseudo-terminal can be opened.
    UsbInterfaceEmulator();
    // The same, reached through a symbolic link at linkPath (replaced when it exists,
    // removed when the interface vanishes), so that a new emulator on the same link
    // is the interface plugged in again.
    explicit UsbInterfaceEmulator (const std::string& linkPath);
    ~UsbInterfaceEmulator();

    UsbInterfaceEmulator (const UsbInterfaceEmulator&) = delete;
    UsbInterfaceEmulator& operator= (const UsbInterfaceEmulator&) = delete;

    // The device path the driver opens (the link when there is one).
    const std::string& path() const { return linkPath.empty() ? terminalPath : linkPath; }

    // --- the parameters request
    // Answers each request replyDelayMs after it came, with this firmware version.
    void answerParameters (uint16_t firmwareVersion, int replyDelayMs = 0);
    // Times the answer so that a driver that looks for it firstWaitMs after its request
    // and then every pollPeriodMs finds it on look number `poll` (1 = the first).
    void answerParametersOnPoll (uint16_t firmwareVersion, int poll, int firstWaitMs = 500, int pollPeriodMs = 500);
    void neverAnswer();
    int numParameterRequests() const;

    // --- what the driver sent
    std::vector<Message> frames() const;         // the label-6 messages
    int numFrames() const;
    std::vector<uint8_t> bytesReceived() const;  // everything, as it came
    size_t numJunkBytes() const;                 // bytes outside well-formed messages

    bool waitForFrames (int count, Milliseconds timeout) const;
    bool waitForParameterRequests (int count, Milliseconds timeout) const;

    // --- sending to the driver; false once the interface has vanished
    bool sendBytes (const std::vector<uint8_t>& bytes);  // noise and broken frames, as they are
    bool sendMessage (uint8_t label, const std::vector<uint8_t>& payload);
    // switchIndex 0 = A, 1 = B; timeStamp in 10 ms units (low 12 bits are sent).
    bool sendFootSwitch (int switchIndex, bool pressed, int timeStamp);

    static std::vector<uint8_t> framed (uint8_t label, const std::vector<uint8_t>& payload);
    static std::vector<uint8_t> footSwitchPayload (int switchIndex, bool pressed, int timeStamp);

    // True once at least `count` bytes wait on the driver's side of the terminal,
    // so that one read of the driver gets them all.
    bool waitUntilReadable (size_t count, Milliseconds timeout) const;

    // --- misbehaving
    // While false, the emulator reads nothing: the driver's writes pile up until the
    // terminal's buffer is full and then block.
    void setReading (bool shouldRead);
    // Closes the pseudo-terminal now (the path disappears; the driver's next call fails).
    void vanish();
    // Closes it once `count` more bytes have been read, wherever they end.
    void vanishAfterBytes (size_t count);
    bool waitUntilVanished (Milliseconds timeout) const;

private:
    struct PendingReply
    {
        Clock::time_point due;
        std::vector<uint8_t> bytes;
    };

    void run();
    void readFromDriver (int fd);
    void parseReceived (Clock::time_point now);  // caller holds stateLock
    int countFrames() const;                     // caller holds stateLock
    void sendDueReplies();
    bool writeToDriver (const std::vector<uint8_t>& bytes);
    void closeTerminal();
    void wake();
    int millisecondsToNextReply() const;
    bool waitForParsed (const std::function<bool()>& condition, Milliseconds timeout) const;

    std::string terminalPath;
    std::string linkPath;
    int masterFd = -1;
    int slaveFd = -1;  // kept open so the terminal lives between the driver's opens
    int wakePipe[2] = { -1, -1 };

    mutable std::mutex fdLock;  // the two terminal descriptors and writes to the driver

    mutable std::mutex stateLock;
    mutable std::condition_variable stateChanged;
    bool quit = false;
    bool reading = true;
    bool vanishRequested = false;
    bool vanished = false;
    bool vanishCounting = false;
    size_t vanishRemaining = 0;

    bool answering = true;
    uint16_t firmwareVersion = defaultFirmwareVersion;
    int replyDelayMs = 0;
    int numRequests = 0;
    std::vector<PendingReply> pendingReplies;

    std::vector<uint8_t> received;
    std::vector<uint8_t> unparsed;
    std::vector<Message> parsed;
    size_t junkBytes = 0;

    std::thread worker;
};

} // namespace velta::test
