#pragma once

// Helpers of the output thread's, the USB driver's and the Art-Net sender's tests: a
// settings file in the temporary HOME, a UDP receiver on 127.0.0.1 and a look at the
// driver's ports.

#include "output/DmxHandler.h"
#include "output/UserSettings.h"
#include "platform/FtdiSerial.h"
#include "support/DmxHandlerSupport.h"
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

// Whether the port at index opens, that is, nothing holds it open.
inline bool portIsFree (int index = 0)
{
    FT_HANDLE handle = nullptr;
    if (FT_Open (index, &handle) != FT_OK)
        return false;
    FT_Close (handle);
    return true;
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
