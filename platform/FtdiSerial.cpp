/*
 * Provides the D2XX-style calls on Linux serial ports. listFtdiSerialPorts picks the ports, either
 * from the environment list or from a scan of sysfs. FT_Open opens one of them by index into a
 * heap FtDevice, which holds the descriptor, the latency file's path and the two time-outs.
 * FT_Read and FT_Write hand a non-blocking read or write to transfer, which loops on it and on
 * poll until the count is done or the deadline passes. FT_Close releases the descriptor and
 * deletes the handle, so it must be the last call on that handle.
 */
#include "FtdiSerial.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace velta
{

// The caller owns this from FT_Open until FT_Close deletes it.
struct FtDevice
{
    int fd = -1;
    // Worked out once at open time; it is empty when the port's path could not be resolved.
    std::string latencySetting;  // the kernel's latency file of the port; may not exist
    uint32_t readTimeoutMs = 500;
    uint32_t writeTimeoutMs = 500;
};

namespace
{
namespace fs = std::filesystem;

constexpr const char* sysClassTtyFolder = "/sys/class/tty";
constexpr const char* ftdiVendor = "0403";

using Clock = std::chrono::steady_clock;

bool isCharacterDevice (const std::string& path)
{
    struct stat info {};
    return ::stat (path.c_str(), &info) == 0 && S_ISCHR (info.st_mode);
}

// Empty pieces are dropped: "a::b:" gives {"a", "b"}. The loop runs while start <= size, so the
// piece after the last ":" is still looked at.
std::vector<std::string> splitPortList (const std::string& text)
{
    std::vector<std::string> paths;
    size_t start = 0;
    while (start <= text.size())
    {
        const auto end = std::min (text.find (':', start), text.size());
        if (end > start)
            paths.push_back (text.substr (start, end - start));
        start = end + 1;
    }
    return paths;
}

// "ttyUSB12" -> 12; -1 for any other name.
int ttyUsbNumber (const std::string& name)
{
    static const std::string prefix = "ttyUSB";
    // At least one character must follow the prefix, so a bare "ttyUSB" is refused.
    if (name.size() <= prefix.size() || name.compare (0, prefix.size(), prefix) != 0)
        return -1;

    int number = 0;
    for (size_t i = prefix.size(); i < name.size(); ++i)
    {
        // Any non-digit gives -1, as in "ttyUSB1a". The test before multiplying keeps number at
        // most 99999, so number * 10 + 9 stays within int.
        if (name[i] < '0' || name[i] > '9' || number > 99999)
            return -1;
        number = number * 10 + (name[i] - '0');
    }
    return number;
}

// Walks up from the port's device to the USB device that carries the vendor id.
bool hasFtdiVendor (const fs::path& portDevice)
{
    std::error_code error;
    // canonical follows the sysfs link into the real device tree, so each parent_path below climbs
    // the USB topology.
    auto folder = fs::canonical (portDevice, error);
    if (error)
        return false;

    // The USB device sits a few levels above its serial port; stop at the root.
    for (int level = 0; level < 8 && folder.has_relative_path(); ++level, folder = folder.parent_path())
    {
        std::ifstream vendorFile (folder / "idVendor");
        if (vendorFile)
        {
            std::string vendor;
            vendorFile >> vendor;
            // The first idVendor found decides, even when it names another vendor; the walk stops
            // there.
            return vendor == ftdiVendor;
        }
    }
    return false;
}

std::string latencySettingOf (const std::string& portPath)
{
    std::error_code error;
    const auto real = fs::canonical (portPath, error);
    if (error)
        return {};
    // Uses the canonical name, so a link in /dev resolves to its ttyUSB name. For a
    // pseudo-terminal the file named here does not exist, and FT_SetLatencyTimer checks for that.
    return (fs::path (sysClassTtyFolder) / real.filename() / "device" / "latency_timer").string();
}

bool makeRaw (int fd)
{
    termios settings {};
    if (::tcgetattr (fd, &settings) != 0)
        return false;

    ::cfmakeraw (&settings);
    // Software and hardware flow control are both switched off, so no byte is held back or taken
    // as a control character. CLOCAL ignores the modem lines and CREAD turns the receiver on.
    settings.c_iflag &= ~static_cast<tcflag_t> (IXON | IXOFF | IXANY);
    settings.c_cflag &= ~static_cast<tcflag_t> (CRTSCTS);
    settings.c_cflag |= CLOCAL | CREAD;
    // Reads return what is there; FT_Read does its own waiting.
    settings.c_cc[VMIN] = 0;
    // With O_NONBLOCK and both values at 0, a read with nothing waiting returns at once instead of
    // blocking.
    settings.c_cc[VTIME] = 0;
    // The chip moves the bytes over USB at its own pace: the line speed stays as it is.
    return ::tcsetattr (fd, TCSANOW, &settings) == 0;
}

bool portHasGone (int fd)
{
    pollfd entry { fd, 0, 0 };
    // With no events asked for and a zero time-out, poll reports only hang-up, error or an invalid
    // descriptor, which it reports whatever was asked.
    return ::poll (&entry, 1, 0) < 0 || (entry.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

int millisecondsUntil (Clock::time_point deadline)
{
    // A deadline already past gives 0; the clamp also keeps the count within int for poll.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - Clock::now()).count();
    return static_cast<int> (std::clamp<long long> (left, 0, INT_MAX));
}

enum class WaitResult
{
    ready,
    timedOut,
    failed
};

WaitResult waitFor (int fd, short events, Clock::time_point deadline)
{
    for (;;)
    {
        const int timeout = millisecondsUntil (deadline);
        // The time left is worked out again on each pass, so retries after EINTR never wait beyond
        // the deadline.
        if (timeout <= 0)
            return WaitResult::timedOut;

        pollfd entry { fd, events, 0 };
        const int result = ::poll (&entry, 1, timeout);
        if (result < 0 && errno == EINTR)
            continue;
        // Hang-up or error counts as failure even when the port is also readable at the same time.
        if (result < 0 || (entry.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
            return WaitResult::failed;
        if (result == 0)
            return WaitResult::timedOut;
        return WaitResult::ready;
    }
}
// Moves `total` bytes with `step` (one read or write from a count already moved)
// until all have moved or timeoutMs has passed; a time-out is not an error. With
// idleMeansGone, a port that polls ready and then moves nothing counts as gone.
template <typename Step>
FT_STATUS transfer (int fd, short event, bool idleMeansGone, uint32_t timeoutMs, uint32_t total, uint32_t& moved, Step step)
{
    // One deadline covers the whole transfer, not each piece of it: partial writes under a 500 ms
    // time-out share the same 500 ms. A zero time-out means one attempt and no waiting, because
    // waitFor then times out at once.
    const auto deadline = Clock::now() + std::chrono::milliseconds (timeoutMs);
    uint32_t done = 0;
    bool saidReady = false;
    FT_STATUS status = FT_OK;

    while (done < total)
    {
        const auto result = step (done);
        if (result > 0)
        {
            done += static_cast<uint32_t> (result);
            // Any progress clears the flag, so only an empty result straight after a ready poll
            // can count as gone.
            saidReady = false;
            continue;
        }
        if (result < 0 && errno == EINTR)
            continue;
        // Errors other than EAGAIN end the transfer. For reads, a 0 result after poll said the
        // port was readable is end-of-file, which means the port hung up.
        if ((result < 0 && errno != EAGAIN) || (saidReady && idleMeansGone))
        {
            status = FT_IO_ERROR;
            break;
        }

        const auto wait = waitFor (fd, event, deadline);
        // A time-out leaves status at FT_OK and stops with the partial count.
        if (wait == WaitResult::failed)
            status = FT_IO_ERROR;
        if (wait != WaitResult::ready)
            break;
        saidReady = true;
    }

    // Set on every path, errors included, so the caller learns how many bytes moved before it
    // stopped; a total of 0 gives FT_OK with 0.
    moved = done;
    return status;
}
} // namespace

std::vector<std::string> findFtdiSerialPorts (const std::string& sysClassTty, const std::string& devFolder)
{
    std::vector<std::pair<int, std::string>> found;
    std::error_code error;
    // A folder that cannot be opened or read ends the scan quietly, with whatever was found so
    // far.
    for (fs::directory_iterator entry (sysClassTty, error), end; ! error && entry != end; entry.increment (error))
    {
        const auto name = entry->path().filename().string();
        const int number = ttyUsbNumber (name);
        if (number >= 0 && hasFtdiVendor (entry->path() / "device"))
            found.emplace_back (number, (fs::path (devFolder) / name).string());
    }

    // The sort is by number first, so ttyUSB2 comes before ttyUSB10, which a sort by text would
    // put after it.
    std::sort (found.begin(), found.end());
    std::vector<std::string> paths;
    for (auto& port : found)
        paths.push_back (std::move (port.second));
    return paths;
}

std::vector<std::string> listFtdiSerialPorts()
{
    // A variable that is set but empty still replaces the search, and yields no ports.
    const char* chosen = std::getenv ("VELTA_DMX_PORTS");
    if (chosen == nullptr)
        return findFtdiSerialPorts (sysClassTtyFolder, "/dev");

    auto paths = splitPortList (chosen);
    // stat follows links, so a link to a device passes; the given order is kept.
    paths.erase (std::remove_if (paths.begin(), paths.end(), [] (const auto& path) { return ! isCharacterDevice (path); }),
                 paths.end());
    return paths;
}

FT_STATUS FT_ListDevices (uint32_t* numDevices, void*, uint32_t flags)
{
    // Any other flags value, including this flag with other bits set, is refused.
    if (numDevices == nullptr || flags != FT_LIST_NUMBER_ONLY)
        return FT_INVALID_PARAMETER;

    *numDevices = static_cast<uint32_t> (listFtdiSerialPorts().size());
    return FT_OK;
}

FT_STATUS FT_Open (int deviceIndex, FT_HANDLE* handle)
{
    if (handle == nullptr)
        return FT_INVALID_PARAMETER;
    *handle = nullptr;

    // The ports are listed again on each open, so an index means the same as in the listing taken
    // now, which may differ from an earlier FT_ListDevices.
    const auto ports = listFtdiSerialPorts();
    if (deviceIndex < 0 || static_cast<size_t> (deviceIndex) >= ports.size())
        return FT_DEVICE_NOT_FOUND;

    const auto& path = ports[static_cast<size_t> (deviceIndex)];
    // O_NOCTTY keeps the port from becoming the process's controlling terminal. O_NONBLOCK makes
    // reads and writes return EAGAIN instead of blocking.
    const int fd = ::open (path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return (errno == ENOENT || errno == ENODEV || errno == ENXIO) ? FT_DEVICE_NOT_FOUND : FT_DEVICE_NOT_OPENED;

    // The lock keeps a second handle off the port, in this process or another; the
    // kernel's exclusive mode keeps other programs from opening it at all.
    if (! ::isatty (fd) || ::flock (fd, LOCK_EX | LOCK_NB) != 0 || ! makeRaw (fd))
    {
        ::close (fd);
        return FT_DEVICE_NOT_OPENED;
    }
    ::ioctl (fd, TIOCEXCL);

    *handle = new FtDevice { fd, latencySettingOf (path) };
    return FT_OK;
}

FT_STATUS FT_Close (FT_HANDLE handle)
{
    if (handle == nullptr)
        return FT_INVALID_HANDLE;

    // Unsent bytes would make close wait for a device that may be gone. The exclusive
    // mode belongs to the terminal, not to this descriptor: give it up first.
    ::tcflush (handle->fd, TCOFLUSH);
    ::ioctl (handle->fd, TIOCNXCL);
    // Closing the descriptor also releases the flock taken in FT_Open. The handle is deleted even
    // when close fails, so it must not be used again.
    const bool closed = ::close (handle->fd) == 0;
    delete handle;
    return closed ? FT_OK : FT_IO_ERROR;
}

FT_STATUS FT_SetTimeouts (FT_HANDLE handle, uint32_t readTimeoutMs, uint32_t writeTimeoutMs)
{
    if (handle == nullptr)
        return FT_INVALID_HANDLE;
    handle->readTimeoutMs = readTimeoutMs;
    handle->writeTimeoutMs = writeTimeoutMs;
    return FT_OK;
}

FT_STATUS FT_SetLatencyTimer (FT_HANDLE handle, uint8_t milliseconds)
{
    if (handle == nullptr)
        return FT_INVALID_HANDLE;
    // Checked first, so a port that has gone reports an error even when it has no latency file.
    if (portHasGone (handle->fd))
        return FT_IO_ERROR;

    std::error_code error;
    if (handle->latencySetting.empty() || ! fs::exists (handle->latencySetting, error))
        return FT_OK;

    std::ofstream setting (handle->latencySetting);
    // The cast makes the value print as a number: 2 is written as "2\n", where a uint8_t would be
    // written as a character.
    setting << static_cast<int> (milliseconds) << '\n';
    setting.flush();
    // The stream's state after the flush covers a failure to open the file as well as a failed
    // write.
    return setting ? FT_OK : FT_IO_ERROR;
}

FT_STATUS FT_StopInTask (FT_HANDLE handle)
{
    if (handle == nullptr)
        return FT_INVALID_HANDLE;
    return portHasGone (handle->fd) ? FT_IO_ERROR : FT_OK;
}

FT_STATUS FT_RestartInTask (FT_HANDLE handle)
{
    return FT_StopInTask (handle);
}

FT_STATUS FT_Purge (FT_HANDLE handle, uint32_t mask)
{
    if (handle == nullptr)
        return FT_INVALID_HANDLE;

    const bool received = (mask & FT_PURGE_RX) != 0;
    const bool unsent = (mask & FT_PURGE_TX) != 0;
    if (! received && ! unsent)
        return FT_OK;

    // Only the two purge bits matter; any other bits in mask are ignored.
    const int queues = received && unsent ? TCIOFLUSH : (received ? TCIFLUSH : TCOFLUSH);
    // Success needs the flush to work and the port to still be there afterwards.
    return ::tcflush (handle->fd, queues) == 0 && ! portHasGone (handle->fd) ? FT_OK : FT_IO_ERROR;
}

FT_STATUS FT_GetQueueStatus (FT_HANDLE handle, uint32_t* bytesWaiting)
{
    if (handle == nullptr)
        return FT_INVALID_HANDLE;
    if (bytesWaiting == nullptr)
        return FT_INVALID_PARAMETER;

    *bytesWaiting = 0;
    int waiting = 0;
    if (::ioctl (handle->fd, TIOCINQ, &waiting) != 0 || portHasGone (handle->fd))
        return FT_IO_ERROR;

    *bytesWaiting = static_cast<uint32_t> (std::max (waiting, 0));
    return FT_OK;
}

FT_STATUS FT_Read (FT_HANDLE handle, void* buffer, uint32_t bytesToRead, uint32_t* bytesRead)
{
    if (handle == nullptr)
        return FT_INVALID_HANDLE;
    // A null buffer is accepted only when the count is zero.
    if (bytesRead == nullptr || (buffer == nullptr && bytesToRead > 0))
        return FT_INVALID_PARAMETER;

    auto* bytes = static_cast<uint8_t*> (buffer);
    // A port that polls readable and then reads nothing has hung up.
    return transfer (handle->fd, POLLIN, true, handle->readTimeoutMs, bytesToRead, *bytesRead,
                     [&] (uint32_t done) { return ::read (handle->fd, bytes + done, bytesToRead - done); });
}

FT_STATUS FT_Write (FT_HANDLE handle, const void* buffer, uint32_t bytesToWrite, uint32_t* bytesWritten)
{
    if (handle == nullptr)
        return FT_INVALID_HANDLE;
    if (bytesWritten == nullptr || (buffer == nullptr && bytesToWrite > 0))
        return FT_INVALID_PARAMETER;

    const auto* bytes = static_cast<const uint8_t*> (buffer);
    // idleMeansGone is false for writes, so a port that has gone shows up only through poll's
    // hang-up and error flags or through a failing write.
    return transfer (handle->fd, POLLOUT, false, handle->writeTimeoutMs, bytesToWrite, *bytesWritten,
                     [&] (uint32_t done) { return ::write (handle->fd, bytes + done, bytesToWrite - done); });
}

} // namespace velta
