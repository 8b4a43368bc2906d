#pragma once

// Helpers of the output thread's and the Art-Net sender's tests: a settings file in the
// temporary HOME, a UDP receiver on 127.0.0.1, short waits for the thread and the
// driver, and waiting for a condition with a deadline.

#include "output/DmxHandler.h"
#include "output/UserSettings.h"
#include "support/TempHome.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace velta::test
{

using Bytes = std::vector<uint8_t>;

// Polls the condition every millisecond until it holds or the time is up.
inline bool waitUntil (const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds (5))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (! condition())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}

// The output thread's waits shortened so that a test connects within a few tens of
// milliseconds; the frame period stays as shipped.
inline DmxHandler::Timings quickHandlerTimings()
{
    DmxHandler::Timings timings;
    timings.startupSteps = 3;
    timings.startupStepMs = 10;
    timings.searchRetryMs = 20;
    timings.usb.settleMs = 1;
    timings.usb.flushStepMs = 1;
    timings.usb.replyFirstWaitMs = 10;
    timings.usb.replyPollMs = 20;
    timings.usb.emptyListingWaitMs = 20;
    timings.usb.failedOpenWaitMs = 10;
    timings.usb.searchMs = 100;
    return timings;
}

// Writes the settings file in the framework's XML form, key by key, where
// UserSettings looks for it, and makes the next read open it.
inline void writeSettingsFile (TempHome& home, const std::vector<std::pair<std::string, std::string>>& values)
{
    juce::XmlElement root ("PROPERTIES");
    for (const auto& [name, value] : values)
    {
        auto* element = root.createNewChildElement ("VALUE");
        element->setAttribute ("name", juce::String (name));
        element->setAttribute ("val", juce::String (value));
    }
    const auto path = home.writeFile (".config/VELTA/VELTA.settings", root.toString().toStdString());
    ASSERT_EQ (path, UserSettings::getFilePath());
    UserSettings::recreate();
}

// A UDP socket bound to 127.0.0.1 on a free port.
class UdpReceiver
{
public:
    UdpReceiver() { bound = socket.bindToPort (0, "127.0.0.1"); }

    bool isBound() const { return bound; }
    int getPort() const { return socket.getBoundPort(); }

    // The next datagram, or nothing when none comes in time.
    std::optional<Bytes> receive (int timeoutMs = 2000)
    {
        if (socket.waitUntilReady (true, timeoutMs) != 1)
            return std::nullopt;
        Bytes bytes (2048);
        const int n = socket.read (bytes.data(), (int) bytes.size(), false);
        if (n < 0)
            return std::nullopt;
        bytes.resize ((size_t) n);
        return bytes;
    }

    // Datagrams that are waiting now, without waiting for more.
    int drain()
    {
        int count = 0;
        while (receive (0))
            ++count;
        return count;
    }

private:
    juce::DatagramSocket socket;
    bool bound = false;
};

} // namespace velta::test
