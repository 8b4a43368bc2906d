/*
 * Implements the block lock flag with its owner thread id, and the scoped guard that takes the
 * flag only when the current thread does not already hold it.
 */
#include "engine/graph/PlxLock.h"

#include "platform/Time.h"

namespace velta
{

bool PlxLockFlag::tryAcquire() noexcept
{
    // exchange returns the previous value, so true means another holder already had the flag.
    if (busy.exchange (true, std::memory_order_acquire))
        return false;

    owner.store (std::this_thread::get_id(), std::memory_order_relaxed);
    return true;
}

void PlxLockFlag::acquire() noexcept
{
    while (! tryAcquire())
        sleepMilliseconds (1);
}

void PlxLockFlag::release() noexcept
{
    // The owner is cleared before busy is released, so this reset never overwrites the next
    // holder's id.
    owner.store (std::thread::id(), std::memory_order_relaxed);
    busy.store (false, std::memory_order_release);
}

bool PlxLockFlag::isHeldByCurrentThread() const noexcept
{
    // Only the current thread can have stored its own id, so a relaxed read suffices.
    return busy.load (std::memory_order_acquire)
        && owner.load (std::memory_order_relaxed) == std::this_thread::get_id();
}

PlxLock::PlxLock (PlxLockFlag& flagToHold) noexcept : flag (flagToHold)
{
    // A nested guard on the holding thread leaves owns false, so its destructor does not release
    // the outer guard's flag.
    if (flag.isHeldByCurrentThread())
        return;

    flag.acquire();
    owns = true;
}

PlxLock::~PlxLock()
{
    if (owns)
        flag.release();
}

} // namespace velta
