/*
 * Gives writers priority by guarding a reader count, a waiting-writer count and a writing flag
 * with one plain mutex, and announcing every change on one condition variable. A writer counts
 * itself as waiting before it sleeps, and this alone stops new readers in lock_shared and
 * try_lock_shared. Readers already inside finish, and the last one wakes the writer.
 */
#include "engine/model/WriterFirstMutex.h"

namespace velta
{

void WriterFirstMutex::lock()
{
    std::unique_lock<std::mutex> guard (stateLock);
    ++numWritersWaiting;
    changed.wait (guard, [this] { return ! writing && numReaders == 0; });
    --numWritersWaiting;
    writing = true;
}

bool WriterFirstMutex::try_lock()
{
    // try_lock never counts itself as waiting, so a failed attempt holds no reader back.
    const std::lock_guard<std::mutex> guard (stateLock);
    if (writing || numReaders > 0)
        return false;
    writing = true;
    return true;
}

void WriterFirstMutex::unlock()
{
    {
        const std::lock_guard<std::mutex> guard (stateLock);
        writing = false;
    }
    // notify_all wakes both writers and blocked readers; one writer gets in, and readers wait
    // again while any writer still counts as waiting.
    changed.notify_all();
}

void WriterFirstMutex::lock_shared()
{
    std::unique_lock<std::mutex> guard (stateLock);
    changed.wait (guard, [this] { return ! writing && numWritersWaiting == 0; });
    ++numReaders;
}

bool WriterFirstMutex::try_lock_shared()
{
    const std::lock_guard<std::mutex> guard (stateLock);
    if (writing || numWritersWaiting > 0)
        return false;
    ++numReaders;
    return true;
}

void WriterFirstMutex::unlock_shared()
{
    bool last = false;
    {
        const std::lock_guard<std::mutex> guard (stateLock);
        last = --numReaders == 0;
    }
    // Only a writer waits for the readers to go.
    if (last)
        changed.notify_all();
}

} // namespace velta
