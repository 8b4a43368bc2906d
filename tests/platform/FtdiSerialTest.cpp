/*
 * Exercises the FT_* port functions against pseudo-terminals: each FarEnd opens a master side, the
 * fixture names its slave path in VELTA_DMX_PORTS before the test body opens port 0, and TearDown
 * closes any handle still held. Bytes pass through FT_Write and FT_Read on one side and FarEnd's
 * own descriptor on the other, so what arrives shows what the port's terminal settings did. The
 * search for USB adapters is checked apart, against a fake /sys tree.
 */
#include "platform/FtdiSerial.h"
#include "support/TempHome.h"

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

using namespace velta;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace
{
// The far end of a port: the master side of a pseudo-terminal, left in the
// terminal's default (cooked, echoing) mode so that only the port's own settings
// keep bytes unchanged.
class FarEnd
{
public:
    FarEnd()
    {
        // O_NOCTTY keeps the pseudo-terminal from becoming the test's controlling terminal;
        // grantpt and unlockpt must succeed before the slave side at path can be opened.
        fd = ::posix_openpt (O_RDWR | O_NOCTTY | O_CLOEXEC);
        std::array<char, 128> name {};
        if (fd < 0 || ::grantpt (fd) != 0 || ::unlockpt (fd) != 0 || ::ptsname_r (fd, name.data(), name.size()) != 0)
            throw std::runtime_error ("cannot open a pseudo-terminal");
        path = name.data();
    }
    ~FarEnd() { close(); }

    // Closing the master early hangs up the slave, which is how a test makes the device vanish; fd
    // set to -1 stops the destructor closing it twice.
    void close()
    {
        if (fd >= 0)
            ::close (fd);
        fd = -1;
    }

    void write (const std::vector<uint8_t>& bytes) const
    {
        // Being an ASSERT in a helper, a short write fails the test but only returns from this
        // function.
        ASSERT_EQ (::write (fd, bytes.data(), bytes.size()), (ssize_t) bytes.size());
    }

    // Reads until `count` bytes have come or a second has passed.
    std::vector<uint8_t> read (size_t count) const
    {
        std::vector<uint8_t> bytes;
        const auto deadline = Clock::now() + std::chrono::seconds (1);
        while (bytes.size() < count && Clock::now() < deadline)
        {
            pollfd entry { fd, POLLIN, 0 };
            // The 50 ms poll keeps the loop checking its deadline; each read asks only for what is
            // still missing, so later bytes stay queued.
            if (::poll (&entry, 1, 50) <= 0 || (entry.revents & POLLIN) == 0)
                continue;
            std::array<uint8_t, 1024> chunk {};
            const auto got = ::read (fd, chunk.data(), std::min (chunk.size(), count - bytes.size()));
            if (got > 0)
                bytes.insert (bytes.end(), chunk.begin(), chunk.begin() + got);
        }
        return bytes;
    }

    int fd = -1;
    std::string path;
};

std::vector<uint8_t> everyByteValue()
{
    // All values 0 to 255, including the control and line-ending bytes a cooked terminal would act
    // on.
    std::vector<uint8_t> bytes (256);
    std::iota (bytes.begin(), bytes.end(), 0);
    return bytes;
}

// Waits for the port to report `count` waiting bytes (the terminal hands them over
// on a kernel worker).
bool waitForQueued (FT_HANDLE handle, uint32_t count)
{
    const auto deadline = Clock::now() + std::chrono::seconds (2);
    uint32_t waiting = 0;
    while (FT_GetQueueStatus (handle, &waiting) == FT_OK && waiting < count && Clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    // True only for exactly count bytes; a failing FT_GetQueueStatus also ends the wait.
    return waiting == count;
}

class FtdiSerialTest : public test::TempHomeTest
{
protected:
    void SetUp() override { home.setEnv ("VELTA_DMX_PORTS", farEnd.path); }

    void TearDown() override
    {
        // Closes what a test left open, also after a failed ASSERT; tests that close the handle
        // themselves set it to nullptr.
        if (handle != nullptr)
            FT_Close (handle);
    }

    void open()
    {
        ASSERT_EQ (FT_Open (0, &handle), FT_OK);
        ASSERT_NE (handle, nullptr);
    }

    FarEnd farEnd;
    FT_HANDLE handle = nullptr;
};
} // namespace

TEST_F (FtdiSerialTest, ListsAndOpensThePortsTheEnvironmentNames)
{
    FarEnd second;
    // Entries split on colons; the empty entry and the missing path drop out, leaving farEnd at
    // index 0 and second at index 1.
    home.setEnv ("VELTA_DMX_PORTS", farEnd.path + "::/nonexistent/port:" + second.path);

    uint32_t count = 99;
    ASSERT_EQ (FT_ListDevices (&count, nullptr, FT_LIST_NUMBER_ONLY), FT_OK);
    EXPECT_EQ (count, 2u);  // the missing path and the empty entry are left out

    ASSERT_EQ (FT_Open (1, &handle), FT_OK);
    uint32_t written = 0;
    ASSERT_EQ (FT_Write (handle, "B", 1, &written), FT_OK);
    EXPECT_EQ (second.read (1), std::vector<uint8_t> { 'B' });

    FT_HANDLE other = nullptr;
    // With two ports, 2 is past the end and -1 below it; a refused open leaves the handle nullptr.
    EXPECT_EQ (FT_Open (2, &other), FT_DEVICE_NOT_FOUND);
    EXPECT_EQ (FT_Open (-1, &other), FT_DEVICE_NOT_FOUND);
    EXPECT_EQ (other, nullptr);

    home.setEnv ("VELTA_DMX_PORTS", "");
    ASSERT_EQ (FT_ListDevices (&count, nullptr, FT_LIST_NUMBER_ONLY), FT_OK);
    EXPECT_EQ (count, 0u);

    // Flags without FT_LIST_NUMBER_ONLY are refused, and so is a null count pointer.
    EXPECT_EQ (FT_ListDevices (&count, nullptr, 0), FT_INVALID_PARAMETER);
    EXPECT_EQ (FT_ListDevices (nullptr, nullptr, FT_LIST_NUMBER_ONLY), FT_INVALID_PARAMETER);
}

TEST (FtdiSerialSearch, FindsTtyUsbPortsOfTheFtdiVendorInNumberOrder)
{
    test::TempHome home;
    const fs::path sys = home.path() + "/sys";

    // Like the kernel's tree: /sys/class/tty/<name>/device leads into the USB device
    // tree, and the USB device a few levels up carries idVendor.
    const auto addPort = [&] (const std::string& name, const char* vendor) {
        // The device link leads two folders below the USB device, so the search must climb to find
        // idVendor, whose value ends in a newline.
        const auto usbDevice = sys / "devices" / ("usb-" + name);
        const auto port = usbDevice / "1-1:1.0" / name;
        fs::create_directories (port);
        if (vendor != nullptr)
            home.writeFile ("sys/devices/usb-" + name + "/idVendor", std::string (vendor) + "\n");
        fs::create_directories (sys / "class" / "tty" / name);
        fs::create_symlink (port, sys / "class" / "tty" / name / "device");
    };
    // Only ttyUSB2 and ttyUSB10 should pass, in numeric rather than text order: another vendor, no
    // idVendor above, a non-USB name, a name without a number and a missing device link all drop
    // out.
    addPort ("ttyUSB10", "0403");
    addPort ("ttyUSB2", "0403");
    addPort ("ttyUSB0", "067b");  // another maker's adapter
    addPort ("ttyUSB3", nullptr); // no USB device above it
    addPort ("ttyS0", "0403");    // not a USB serial port
    addPort ("ttyUSBx", "0403");
    fs::create_directories (sys / "class" / "tty" / "ttyUSB4");  // no device link

    EXPECT_EQ (findFtdiSerialPorts ((sys / "class" / "tty").string(), "/dev"),
               (std::vector<std::string> { "/dev/ttyUSB2", "/dev/ttyUSB10" }));
    EXPECT_TRUE (findFtdiSerialPorts (home.path() + "/missing", "/dev").empty());
}

TEST_F (FtdiSerialTest, PortIsRawInBothDirections)
{
    open();

    // The master side reports the port's settings.
    termios settings {};
    ASSERT_EQ (::tcgetattr (farEnd.fd, &settings), 0);
    // Opening the port must turn off canonical mode, echo, signal keys, flow control and CR/NL
    // translation, and output processing, and set 8 data bits without parity or hardware flow
    // control.
    EXPECT_EQ (settings.c_lflag & (ICANON | ECHO | ECHONL | ISIG | IEXTEN), 0u);
    EXPECT_EQ (settings.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT | PARMRK), 0u);
    EXPECT_EQ (settings.c_oflag & OPOST, 0u);
    EXPECT_EQ (settings.c_cflag & (CSIZE | PARENB | CRTSCTS), (tcflag_t) CS8);

    // Every byte value passes unchanged out...
    const auto bytes = everyByteValue();
    uint32_t written = 0;
    ASSERT_EQ (FT_Write (handle, bytes.data(), (uint32_t) bytes.size(), &written), FT_OK);
    EXPECT_EQ (written, bytes.size());
    EXPECT_EQ (farEnd.read (bytes.size()), bytes);

    // ...and in, without an echo back to the sender.
    farEnd.write (bytes);
    std::vector<uint8_t> got (bytes.size());
    uint32_t read = 0;
    ASSERT_EQ (FT_Read (handle, got.data(), (uint32_t) got.size(), &read), FT_OK);
    EXPECT_EQ (read, got.size());
    EXPECT_EQ (got, bytes);

    // Had the port echoed the incoming bytes, they would reach the far end before this one.
    ASSERT_EQ (FT_Write (handle, "!", 1, &written), FT_OK);
    EXPECT_EQ (farEnd.read (1), std::vector<uint8_t> { '!' });

    // The settings the driver makes; a pseudo-terminal has no latency setting.
    EXPECT_EQ (FT_SetTimeouts (handle, 500, 500), FT_OK);
    EXPECT_EQ (FT_SetLatencyTimer (handle, 16), FT_OK);
    EXPECT_EQ (FT_StopInTask (handle), FT_OK);
    EXPECT_EQ (FT_RestartInTask (handle), FT_OK);
}

TEST_F (FtdiSerialTest, SecondOpenIsRefusedAsBusyUntilTheFirstCloses)
{
    // Keeps the terminal alive across the opens, as the kernel keeps a plugged-in device.
    const int watcher = ::open (farEnd.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE (watcher, 0);
    // Reads the slave's exclusive-use flag through the watcher; -1 means the ioctl failed.
    const auto isExclusive = [watcher] {
        int exclusive = -1;
        ::ioctl (watcher, TIOCGEXCL, &exclusive);
        return exclusive;
    };

    open();
    EXPECT_EQ (isExclusive(), 1);

    FT_HANDLE second = nullptr;
    EXPECT_EQ (FT_Open (0, &second), FT_DEVICE_NOT_OPENED);
    EXPECT_EQ (second, nullptr);

    // Another process cannot take the port either.
    const auto command = "flock --nonblock --exclusive " + farEnd.path + " true 2>/dev/null";
    // A non-zero status means flock could neither open nor lock the port while the handle holds
    // it.
    EXPECT_NE (std::system (command.c_str()), 0);

    // Closing gives the port back to everybody.
    ASSERT_EQ (FT_Close (handle), FT_OK);
    handle = nullptr;
    EXPECT_EQ (isExclusive(), 0);
    ASSERT_EQ (FT_Open (0, &second), FT_OK);
    FT_Close (second);
    ::close (watcher);
}

TEST_F (FtdiSerialTest, QueueStatusCountsWaitingBytesAndPurgeDropsThem)
{
    open();
    farEnd.write ({ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 });
    // Waits for all ten bytes to reach the port's queue before purging them.
    ASSERT_TRUE (waitForQueued (handle, 10));

    // waiting starts at 99, so a call that left it untouched would fail the check for zero.
    EXPECT_EQ (FT_Purge (handle, FT_PURGE_RX | FT_PURGE_TX), FT_OK);
    uint32_t waiting = 99;
    ASSERT_EQ (FT_GetQueueStatus (handle, &waiting), FT_OK);
    EXPECT_EQ (waiting, 0u);
}

TEST_F (FtdiSerialTest, ReadAndWriteReturnWhatMovedWhenTheirTimeoutsPass)
{
    open();
    ASSERT_EQ (FT_SetTimeouts (handle, 100, 100), FT_OK);

    farEnd.write ({ 7, 8, 9 });
    ASSERT_TRUE (waitForQueued (handle, 3));
    std::array<uint8_t, 10> got {};
    uint32_t read = 0;
    // FT_Read asks for 10 bytes but only 3 come, so it returns FT_OK with those 3 once the 100 ms
    // timeout passes; 95 ms allows for clock granularity.
    const auto start = Clock::now();
    ASSERT_EQ (FT_Read (handle, got.data(), (uint32_t) got.size(), &read), FT_OK);
    EXPECT_GE (Clock::now() - start, std::chrono::milliseconds (95));
    EXPECT_EQ (read, 3u);
    EXPECT_EQ (got[2], 9);

    // Nobody reads the far end: the terminal's buffer fills and the write stops short.
    const std::vector<uint8_t> lots (1 << 20, 0x55);
    uint32_t written = 0;
    // With 1 MiB and no reader, the write still answers FT_OK after its timeout, counting only
    // what the terminal took.
    ASSERT_EQ (FT_Write (handle, lots.data(), (uint32_t) lots.size(), &written), FT_OK);
    EXPECT_GT (written, 0u);
    EXPECT_LT (written, lots.size());
}

TEST_F (FtdiSerialTest, VanishedDeviceFailsEveryCallAndLeavesTheList)
{
    open();
    // With the slave hung up, each call on the open handle answers FT_IO_ERROR and the port drops
    // out of the list.
    farEnd.close();

    std::array<uint8_t, 4> bytes { 1, 2, 3, 4 };
    uint32_t moved = 0;
    EXPECT_EQ (FT_Write (handle, bytes.data(), 4, &moved), FT_IO_ERROR);
    EXPECT_EQ (FT_Read (handle, bytes.data(), 4, &moved), FT_IO_ERROR);
    EXPECT_EQ (FT_GetQueueStatus (handle, &moved), FT_IO_ERROR);
    EXPECT_EQ (FT_StopInTask (handle), FT_IO_ERROR);
    EXPECT_EQ (FT_Purge (handle, FT_PURGE_RX | FT_PURGE_TX), FT_IO_ERROR);

    uint32_t count = 99;
    ASSERT_EQ (FT_ListDevices (&count, nullptr, FT_LIST_NUMBER_ONLY), FT_OK);
    EXPECT_EQ (count, 0u);
}

TEST_F (FtdiSerialTest, RefusesNoHandleAndDevicesThatAreNotTerminals)
{
    uint32_t value = 0;
    std::array<uint8_t, 1> byte {};
    // A null handle is refused first with FT_INVALID_HANDLE; FT_Open instead refuses a null place
    // to put the handle.
    EXPECT_EQ (FT_Close (nullptr), FT_INVALID_HANDLE);
    EXPECT_EQ (FT_SetTimeouts (nullptr, 1, 1), FT_INVALID_HANDLE);
    EXPECT_EQ (FT_SetLatencyTimer (nullptr, 16), FT_INVALID_HANDLE);
    EXPECT_EQ (FT_StopInTask (nullptr), FT_INVALID_HANDLE);
    EXPECT_EQ (FT_RestartInTask (nullptr), FT_INVALID_HANDLE);
    EXPECT_EQ (FT_Purge (nullptr, FT_PURGE_RX), FT_INVALID_HANDLE);
    EXPECT_EQ (FT_GetQueueStatus (nullptr, &value), FT_INVALID_HANDLE);
    EXPECT_EQ (FT_Read (nullptr, byte.data(), 1, &value), FT_INVALID_HANDLE);
    EXPECT_EQ (FT_Write (nullptr, byte.data(), 1, &value), FT_INVALID_HANDLE);
    EXPECT_EQ (FT_Open (0, nullptr), FT_INVALID_PARAMETER);

    // /dev/null exists but is not a terminal, so FT_Open refuses it and leaves handle nullptr.
    home.setEnv ("VELTA_DMX_PORTS", "/dev/null");
    EXPECT_EQ (FT_Open (0, &handle), FT_DEVICE_NOT_OPENED);
    EXPECT_EQ (handle, nullptr);
}
