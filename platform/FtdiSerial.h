#pragma once

// The FTDI D2XX calls the USB DMX interface driver makes, over the FTDI serial ports
// of the Linux kernel driver. The devices are the ttyUSB ports whose USB vendor is
// FTDI (0403), in the order of their numbers; the environment variable
// VELTA_DMX_PORTS (paths separated by ":") replaces that search, so a test can hand
// in a pseudo-terminal that plays the interface.
//
// A port is opened in raw mode (no byte translation, no echo, no flow-control
// characters) and exclusively: a port another handle holds, in this process or
// another, fails to open like a busy device. Any thread, but no call on a handle may
// overlap FT_Close of that handle (the driver serialises its calls under one lock).

#include <cstdint>
#include <string>
#include <vector>

namespace velta
{

struct FtDevice;
using FT_HANDLE = FtDevice*;

enum FT_STATUS : uint32_t
{
    FT_OK = 0,
    FT_INVALID_HANDLE,
    FT_DEVICE_NOT_FOUND,
    FT_DEVICE_NOT_OPENED,  // also: the port is busy
    FT_IO_ERROR,           // also: the device has gone
    FT_INVALID_PARAMETER,
};

// FT_ListDevices flag: count the devices only.
inline constexpr uint32_t FT_LIST_NUMBER_ONLY = 0x80000000;

// FT_Purge mask bits.
inline constexpr uint32_t FT_PURGE_RX = 1;
inline constexpr uint32_t FT_PURGE_TX = 2;

// Stores the number of ports in *numDevices. Only FT_LIST_NUMBER_ONLY is offered.
FT_STATUS FT_ListDevices (uint32_t* numDevices, void* unused, uint32_t flags);

// Opens port deviceIndex (0-based, in listing order) into *handle.
FT_STATUS FT_Open (int deviceIndex, FT_HANDLE* handle);
FT_STATUS FT_Close (FT_HANDLE handle);

// How long FT_Read and FT_Write wait for the port (500 ms each until set).
FT_STATUS FT_SetTimeouts (FT_HANDLE handle, uint32_t readTimeoutMs, uint32_t writeTimeoutMs);

// Sets the port's latency timer where the kernel offers the setting; other ports
// (a pseudo-terminal) have none and report success.
FT_STATUS FT_SetLatencyTimer (FT_HANDLE handle, uint8_t milliseconds);

// The kernel keeps receiving on its own; these only check that the port is still there.
FT_STATUS FT_StopInTask (FT_HANDLE handle);
FT_STATUS FT_RestartInTask (FT_HANDLE handle);

// Discards received (FT_PURGE_RX) and unsent (FT_PURGE_TX) bytes.
FT_STATUS FT_Purge (FT_HANDLE handle, uint32_t mask);

// Stores the number of received bytes waiting to be read.
FT_STATUS FT_GetQueueStatus (FT_HANDLE handle, uint32_t* bytesWaiting);

// Reads until bytesToRead bytes have come or the read time-out has passed; a
// time-out is not an error: *bytesRead says how many came.
FT_STATUS FT_Read (FT_HANDLE handle, void* buffer, uint32_t bytesToRead, uint32_t* bytesRead);

// Writes until every byte has gone or the write time-out has passed; a time-out is
// not an error: *bytesWritten says how many went.
FT_STATUS FT_Write (FT_HANDLE handle, const void* buffer, uint32_t bytesToWrite, uint32_t* bytesWritten);

// The ports the calls above see now: VELTA_DMX_PORTS when it is set (paths that do
// not exist as devices are left out), otherwise the search below.
std::vector<std::string> listFtdiSerialPorts();

// The ttyUSB ports under sysClassTty ("/sys/class/tty") whose USB device has vendor
// 0403, as paths under devFolder ("/dev"), in the order of their numbers.
std::vector<std::string> findFtdiSerialPorts (const std::string& sysClassTty, const std::string& devFolder);

} // namespace velta
