/*
 * Emulates a serial interface device on a pseudo-terminal. The driver opens the terminal device
 * (or a symlink to it), while a worker thread polls the master side, reads what the driver writes,
 * splits it into framed messages, counts parameter requests and schedules delayed replies. Test
 * threads read the shared state under stateLock and wait on stateChanged. fdLock guards the
 * descriptors used by the worker, by writers and by closeTerminal. A pipe wakes the worker's poll
 * when settings change or on shutdown. vanish and vanishAfterBytes close the terminal to make the
 * device disappear.
 */
#include "UsbInterfaceEmulator.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace velta::test
{

namespace
{
// A message is the start byte, a label byte, a two-byte little-endian payload length, the payload
// and the end byte.
constexpr uint8_t startByte = 0x7E;
constexpr uint8_t endByte = 0xE7;
// Longer than any message a driver sends (start code and 512 channels): a length
// beyond it is a broken frame.
constexpr size_t longestPayload = 600;
constexpr auto writeTimeout = std::chrono::seconds (2);
} // namespace

UsbInterfaceEmulator::UsbInterfaceEmulator()
    : UsbInterfaceEmulator (std::string())
{
}

UsbInterfaceEmulator::UsbInterfaceEmulator (const std::string& link)
    : linkPath (link)
{
    // The master side is switched to non-blocking below, so the worker's reads and the emulator's
    // writes never stall.
    masterFd = ::posix_openpt (O_RDWR | O_NOCTTY | O_CLOEXEC);
    std::array<char, 128> name {};
    if (masterFd < 0 || ::grantpt (masterFd) != 0 || ::unlockpt (masterFd) != 0
        || ::ptsname_r (masterFd, name.data(), name.size()) != 0)
        throw std::runtime_error ("cannot open a pseudo-terminal");

    terminalPath = name.data();
    ::fcntl (masterFd, F_SETFL, ::fcntl (masterFd, F_GETFL) | O_NONBLOCK);
    slaveFd = ::open (terminalPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slaveFd < 0 || ::pipe2 (wakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error ("cannot open the pseudo-terminal's device");

    if (! linkPath.empty())
    {
        ::unlink (linkPath.c_str());
        if (::symlink (terminalPath.c_str(), linkPath.c_str()) != 0)
            throw std::runtime_error ("cannot link " + linkPath + " to the pseudo-terminal");
    }

    // The worker starts only after every descriptor and the link exist.
    worker = std::thread ([this] { run(); });
}

UsbInterfaceEmulator::~UsbInterfaceEmulator()
{
    {
        const std::lock_guard<std::mutex> guard (stateLock);
        // quit is set under the lock, and then the wake byte interrupts poll. Joining before
        // closing the descriptors ensures the worker no longer uses them.
        quit = true;
    }
    wake();
    worker.join();
    closeTerminal();
    ::close (wakePipe[0]);
    ::close (wakePipe[1]);
}

//==============================================================================
void UsbInterfaceEmulator::answerParameters (uint16_t version, int delayMs)
{
    const std::lock_guard<std::mutex> guard (stateLock);
    answering = true;
    firmwareVersion = version;
    // Negative delays are treated as zero.
    replyDelayMs = std::max (delayMs, 0);
}

void UsbInterfaceEmulator::answerParametersOnPoll (uint16_t version, int poll, int firstWaitMs, int pollPeriodMs)
{
    // Half a period before the driver's look number `poll`.
    answerParameters (version, firstWaitMs + (poll - 1) * pollPeriodMs - pollPeriodMs / 2);
}

void UsbInterfaceEmulator::neverAnswer()
{
    const std::lock_guard<std::mutex> guard (stateLock);
    // Requests are still counted, and replies already queued are still sent.
    answering = false;
}

int UsbInterfaceEmulator::numParameterRequests() const
{
    const std::lock_guard<std::mutex> guard (stateLock);
    return numRequests;
}

std::vector<UsbInterfaceEmulator::Message> UsbInterfaceEmulator::frames() const
{
    const std::lock_guard<std::mutex> guard (stateLock);
    std::vector<Message> found;
    std::copy_if (parsed.begin(), parsed.end(), std::back_inserter (found),
                  [] (const Message& m) { return m.label == labelDmxFrame; });
    return found;
}

int UsbInterfaceEmulator::numFrames() const
{
    const std::lock_guard<std::mutex> guard (stateLock);
    return countFrames();
}

// The caller must hold stateLock; the wait predicates call this while wait_for holds it.
int UsbInterfaceEmulator::countFrames() const
{
    return (int) std::count_if (parsed.begin(), parsed.end(), [] (const Message& m) { return m.label == labelDmxFrame; });
}

std::vector<uint8_t> UsbInterfaceEmulator::bytesReceived() const
{
    const std::lock_guard<std::mutex> guard (stateLock);
    return received;
}

size_t UsbInterfaceEmulator::numJunkBytes() const
{
    const std::lock_guard<std::mutex> guard (stateLock);
    return junkBytes;
}

bool UsbInterfaceEmulator::waitForFrames (int count, Milliseconds timeout) const
{
    return waitForParsed ([&] { return countFrames() >= count; }, timeout);
}

bool UsbInterfaceEmulator::waitForParameterRequests (int count, Milliseconds timeout) const
{
    return waitForParsed ([&] { return numRequests >= count; }, timeout);
}

bool UsbInterfaceEmulator::waitForParsed (const std::function<bool()>& condition, Milliseconds timeout) const
{
    std::unique_lock<std::mutex> guard (stateLock);
    // The predicate form re-checks after spurious wakeups and returns its final value when the
    // timeout expires.
    return stateChanged.wait_for (guard, timeout, condition);
}

//==============================================================================
std::vector<uint8_t> UsbInterfaceEmulator::framed (uint8_t label, const std::vector<uint8_t>& payload)
{
    // The result is five bytes longer than the payload. A two-byte payload gives seven bytes with
    // length bytes 2 and 0. Lengths are kept to 16 bits.
    std::vector<uint8_t> bytes (payload.size() + 5);
    bytes[0] = startByte;
    bytes[1] = label;
    bytes[2] = static_cast<uint8_t> (payload.size() & 0xFF);
    bytes[3] = static_cast<uint8_t> ((payload.size() >> 8) & 0xFF);
    std::copy (payload.begin(), payload.end(), bytes.begin() + 4);
    bytes.back() = endByte;
    return bytes;
}

std::vector<uint8_t> UsbInterfaceEmulator::footSwitchPayload (int switchIndex, bool pressed, int timeStamp)
{
    // Bits 0 to 11 hold the time stamp, bit 14 marks switch 0 and bit 15 marks a press. For switch
    // 0 pressed at time 5 the value is 0xC005, sent as 0x05 then 0xC0.
    const int value = (timeStamp & 0xFFF) | (switchIndex == 0 ? 0x4000 : 0) | (pressed ? 0x8000 : 0);
    return { static_cast<uint8_t> (value & 0xFF), static_cast<uint8_t> (value >> 8) };
}

bool UsbInterfaceEmulator::sendBytes (const std::vector<uint8_t>& bytes)
{
    // Sends the bytes as they are, without framing, so tests can inject broken or partial
    // messages.
    return writeToDriver (bytes);
}

bool UsbInterfaceEmulator::sendMessage (uint8_t label, const std::vector<uint8_t>& payload)
{
    return writeToDriver (framed (label, payload));
}

bool UsbInterfaceEmulator::sendFootSwitch (int switchIndex, bool pressed, int timeStamp)
{
    return sendMessage (labelFootSwitch, footSwitchPayload (switchIndex, pressed, timeStamp));
}

bool UsbInterfaceEmulator::waitUntilReadable (size_t count, Milliseconds timeout) const
{
    const auto deadline = Clock::now() + timeout;
    for (;;)
    {
        int waiting = 0;
        {
            const std::lock_guard<std::mutex> guard (fdLock);
            // FIONREAD on the terminal side counts the bytes still waiting for the driver to read.
            // A closed terminal ends the wait with false.
            if (slaveFd < 0 || ::ioctl (slaveFd, FIONREAD, &waiting) != 0)
                return false;
        }
        if (static_cast<size_t> (waiting) >= count)
            return true;
        if (Clock::now() >= deadline)
            return false;
        // The terminal hands bytes over on a kernel worker: nothing to wait on but time.
        std::this_thread::sleep_for (Milliseconds (1));
    }
}

//==============================================================================
void UsbInterfaceEmulator::setReading (bool shouldRead)
{
    {
        const std::lock_guard<std::mutex> guard (stateLock);
        // While reading is off, the worker stops polling for input, so the driver's bytes
        // accumulate in the terminal.
        reading = shouldRead;
    }
    wake();
}

void UsbInterfaceEmulator::vanish()
{
    {
        const std::lock_guard<std::mutex> guard (stateLock);
        vanishRequested = true;
    }
    wake();
    // Blocks for up to five seconds until the worker has closed the terminal.
    waitUntilVanished (std::chrono::seconds (5));
}

void UsbInterfaceEmulator::vanishAfterBytes (size_t count)
{
    {
        const std::lock_guard<std::mutex> guard (stateLock);
        vanishCounting = true;
        // readFromDriver limits each read to this count, so exactly count bytes are accepted
        // before the worker closes the terminal. A count of zero closes it on the next pass.
        vanishRemaining = count;
    }
    wake();
}

bool UsbInterfaceEmulator::waitUntilVanished (Milliseconds timeout) const
{
    return waitForParsed ([&] { return vanished; }, timeout);
}

//==============================================================================
void UsbInterfaceEmulator::run()
{
    for (;;)
    {
        bool shouldRead = false;
        bool closeNow = false;
        {
            const std::lock_guard<std::mutex> guard (stateLock);
            if (quit)
                return;
            // The vanished check makes sure the terminal is closed only once.
            closeNow = ! vanished && (vanishRequested || (vanishCounting && vanishRemaining == 0));
            shouldRead = reading && ! vanished;
        }
        if (closeNow)
        {
            closeTerminal();
            // On the next pass fd is -1, so poll watches only the wake pipe.
            continue;
        }

        int fd = -1;
        {
            const std::lock_guard<std::mutex> guard (fdLock);
            fd = masterFd;
        }

        // With reading off, the master entry asks for no events, and only POLLIN is acted on
        // below.
        pollfd entries[2] = { { wakePipe[0], POLLIN, 0 }, { fd, static_cast<short> (shouldRead ? POLLIN : 0), 0 } };
        // A timeout of -1 (no replies pending) waits until a wake byte or input arrives. Otherwise
        // the worker wakes in time to send the next reply.
        const int result = ::poll (entries, fd >= 0 ? 2 : 1, millisecondsToNextReply());
        // Any poll error other than an interrupted call ends the worker.
        if (result < 0 && errno != EINTR)
            return;

        if ((entries[0].revents & POLLIN) != 0)
        {
            std::array<char, 64> drained {};
            // Drains every pending wake byte. The non-blocking read returns -1 once the pipe is
            // empty.
            while (::read (wakePipe[0], drained.data(), drained.size()) > 0)
            {
            }
        }
        if (fd >= 0 && shouldRead && (entries[1].revents & POLLIN) != 0)
            readFromDriver (fd);

        sendDueReplies();
    }
}

void UsbInterfaceEmulator::readFromDriver (int fd)
{
    std::array<uint8_t, 4096> buffer {};
    // Bytes past the cut-off point stay unread in the terminal.
    size_t limit = buffer.size();
    {
        const std::lock_guard<std::mutex> guard (stateLock);
        if (vanishCounting)
            limit = std::min (limit, vanishRemaining);
    }
    if (limit == 0)
        return;

    const auto count = ::read (fd, buffer.data(), limit);
    if (count <= 0)
        return;

    {
        const std::lock_guard<std::mutex> guard (stateLock);
        received.insert (received.end(), buffer.begin(), buffer.begin() + count);
        unparsed.insert (unparsed.end(), buffer.begin(), buffer.begin() + count);
        // All messages parsed from one read share a single arrival time.
        parseReceived (Clock::now());
        if (vanishCounting)
            vanishRemaining -= static_cast<size_t> (count);
    }
    // Notifies after the lock is released, so woken waiters can take it at once.
    stateChanged.notify_all();
}

void UsbInterfaceEmulator::parseReceived (Clock::time_point now)
{
    size_t at = 0;
    for (;;)
    {
        // Bytes before the next start byte are counted as junk. If no start byte is left,
        // everything remaining is junk, at reaches the end and the loop stops.
        const auto start = std::find (unparsed.begin() + (long) at, unparsed.end(), startByte);
        junkBytes += static_cast<size_t> (start - (unparsed.begin() + (long) at));
        at = static_cast<size_t> (start - unparsed.begin());

        const size_t left = unparsed.size() - at;
        // Fewer than four bytes cannot hold a label and a length yet, so they are kept for the
        // next read.
        if (left < 4)
            break;

        const size_t length = unparsed[at + 2] | (size_t (unparsed[at + 3]) << 8);
        // A length beyond longestPayload, or a complete candidate whose end byte does not match,
        // means this start byte was not a real message start, and scanning resumes one byte later.
        // For example, bytes 00 7E 01 02 00 AA BB E7 give one junk byte and then a message with
        // label 01 and payload AA BB.
        if (length > longestPayload || (left >= length + 5 && unparsed[at + length + 4] != endByte))
        {
            ++junkBytes;  // not a message: look again after its start byte
            ++at;
            continue;
        }
        // An incomplete but plausible message waits for more input.
        if (left < length + 5)
            break;

        Message message;
        message.label = unparsed[at + 1];
        message.payload.assign (unparsed.begin() + (long) at + 4, unparsed.begin() + (long) (at + 4 + length));
        message.receivedAt = now;
        at += length + 5;

        if (message.label == labelParameters)
        {
            ++numRequests;
            if (answering)
            {
                // Firmware version low and high; the other three bytes mean nothing to the driver.
                const std::vector<uint8_t> reply { static_cast<uint8_t> (firmwareVersion & 0xFF),
                                                   static_cast<uint8_t> (firmwareVersion >> 8), 9, 1, 40 };
                // The reply is queued with its due time and sent by the worker in sendDueReplies.
                pendingReplies.push_back ({ now + Milliseconds (replyDelayMs), framed (labelParameters, reply) });
            }
        }
        parsed.push_back (std::move (message));
    }
    // Drops what has been consumed and keeps any partial message for the next read.
    unparsed.erase (unparsed.begin(), unparsed.begin() + (long) at);
}

void UsbInterfaceEmulator::sendDueReplies()
{
    std::vector<PendingReply> due;
    {
        const std::lock_guard<std::mutex> guard (stateLock);
        const auto now = Clock::now();
        // The stable partition keeps the due replies and the later replies in their queued order.
        // The writes happen after stateLock is released, so a slow write does not block tests that
        // query state.
        const auto firstLater = std::stable_partition (pendingReplies.begin(), pendingReplies.end(),
                                                       [now] (const PendingReply& r) { return r.due <= now; });
        due.assign (pendingReplies.begin(), firstLater);
        pendingReplies.erase (pendingReplies.begin(), firstLater);
    }

    for (const auto& reply : due)
        writeToDriver (reply.bytes);
}

int UsbInterfaceEmulator::millisecondsToNextReply() const
{
    const std::lock_guard<std::mutex> guard (stateLock);
    if (pendingReplies.empty())
        return -1;

    auto next = pendingReplies.front().due;
    for (const auto& reply : pendingReplies)
        next = std::min (next, reply.due);
    const auto wait = std::chrono::duration_cast<Milliseconds> (next - Clock::now()).count();
    // Adding 1 ms keeps the truncation to whole milliseconds from waking poll just before a reply
    // is due. A reply due in 0.4 ms gives a wait of 1 ms. The result is clamped to between 0 and
    // 60000 ms.
    return static_cast<int> (std::clamp<long long> (wait + 1, 0, 60000));
}

bool UsbInterfaceEmulator::writeToDriver (const std::vector<uint8_t>& bytes)
{
    // Holding fdLock for the whole write keeps closeTerminal from closing the descriptor
    // mid-message and keeps writes from the test thread and from the worker from interleaving.
    const std::lock_guard<std::mutex> guard (fdLock);
    const auto deadline = Clock::now() + writeTimeout;
    size_t done = 0;
    while (done < bytes.size())
    {
        if (masterFd < 0)
            return false;

        const auto count = ::write (masterFd, bytes.data() + done, bytes.size() - done);
        if (count > 0)
        {
            done += static_cast<size_t> (count);
            continue;
        }
        // A full terminal (EAGAIN), an interrupted call or a zero-byte write falls through to wait
        // for POLLOUT. The two-second deadline covers the whole message, not each attempt.
        if (count < 0 && errno != EAGAIN && errno != EINTR)
            return false;

        const auto left = std::chrono::duration_cast<Milliseconds> (deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd entry { masterFd, POLLOUT, 0 };
        ::poll (&entry, 1, static_cast<int> (left));
    }
    return true;
}

void UsbInterfaceEmulator::closeTerminal()
{
    {
        const std::lock_guard<std::mutex> guard (fdLock);
        // The link is removed only while the master descriptor is still open, so a second call
        // leaves a path reused since then alone.
        if (masterFd >= 0 && ! linkPath.empty())
            ::unlink (linkPath.c_str());
        if (masterFd >= 0)
            ::close (masterFd);
        if (slaveFd >= 0)
            ::close (slaveFd);
        // -1 marks both descriptors as closed, which the other methods check before using them.
        masterFd = slaveFd = -1;
    }
    {
        const std::lock_guard<std::mutex> guard (stateLock);
        vanished = true;
    }
    stateChanged.notify_all();
}

void UsbInterfaceEmulator::wake()
{
    const char byte = 1;
    // A failed write can only mean the non-blocking pipe is full, and then a wake is already
    // pending.
    [[maybe_unused]] const auto ignored = ::write (wakePipe[1], &byte, 1);
}

} // namespace velta::test
