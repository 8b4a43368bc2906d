#pragma once

// A shared mutex that lets a waiting writer in first: while a writer waits, readers that
// arrive wait behind it, so readers that never stop coming (macro threads calling in a
// loop) hold a writer up only for as long as the readers already inside take. The
// standard shared mutex on this platform prefers readers and can keep a writer out for
// as long as they keep coming. Readers must not take it again on a thread that already
// holds it (a writer waiting in between would wait for them, and they for it). Meets the
// SharedMutex requirements (std::unique_lock, std::shared_lock). Any thread.

#include <condition_variable>
#include <mutex>

namespace velta
{

class WriterFirstMutex
{
public:
    WriterFirstMutex() = default;
    WriterFirstMutex (const WriterFirstMutex&) = delete;
    WriterFirstMutex& operator= (const WriterFirstMutex&) = delete;

    // exclusive
    void lock();
    bool try_lock();
    void unlock();

    // shared
    void lock_shared();
    bool try_lock_shared();
    void unlock_shared();

private:
    std::mutex stateLock;
    std::condition_variable changed;
    int numReaders = 0;
    int numWritersWaiting = 0;
    bool writing = false;
};

} // namespace velta
