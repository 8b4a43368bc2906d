/*
 * Keeps a list of observers under a recursive mutex, and calls each one's update with a code on
 * notify. While holding, notifications are not delivered: only the latest code is kept as pending,
 * and flushPending delivers it. The recursive mutex lets an observer call back into this object
 * from inside its update on the same thread.
 */
#include "engine/model/Observable.h"

#include <algorithm>

namespace velta
{

void Observable::addObserver (Observer* observer)
{
    const std::lock_guard<std::recursive_mutex> guard (lock);
    // Duplicates are kept, so an observer added twice is updated twice; removeObserver removes
    // only the first entry.
    observers.push_back (observer);
}

void Observable::removeObserver (Observer* observer)
{
    const std::lock_guard<std::recursive_mutex> guard (lock);
    const auto it = std::find (observers.begin(), observers.end(), observer);

    if (it != observers.end())
        observers.erase (it);
}

int Observable::getNumObservers() const
{
    const std::lock_guard<std::recursive_mutex> guard (lock);
    return static_cast<int> (observers.size());
}

void Observable::notify (int code)
{
    const std::lock_guard<std::recursive_mutex> guard (lock);
    notifyLocked (code);
}

bool Observable::tryNotify (int code)
{
    const std::unique_lock<std::recursive_mutex> guard (lock, std::try_to_lock);
    // The lock is busy only when another thread holds it; the holding thread itself always
    // succeeds.
    if (! guard.owns_lock())
        return false;
    notifyLocked (code);
    return true;
}

void Observable::notifyLocked (int code)
{
    if (holding)
    {
        // A later code overwrites an earlier pending one.
        pendingCode = code;
        pending = true;
        return;
    }

    // The length is read afresh before each call: an observer may leave the list
    // (or add to it) from inside its update.
    for (size_t i = 0; i < observers.size(); ++i)
        observers[i]->update (this, code);

    pending = false;
}

void Observable::flushPending()
{
    const std::lock_guard<std::recursive_mutex> guard (lock);

    // While still holding, notify only stores the code as pending again. Turn holding off first
    // for it to be delivered.
    if (pending)
        notify (pendingCode);
}

void Observable::setHolding (bool shouldHold)
{
    const std::lock_guard<std::recursive_mutex> guard (lock);
    holding = shouldHold;
}

bool Observable::isHolding() const
{
    const std::lock_guard<std::recursive_mutex> guard (lock);
    return holding;
}

bool Observable::isPending() const
{
    const std::lock_guard<std::recursive_mutex> guard (lock);
    return pending;
}

int Observable::getPendingCode() const
{
    const std::lock_guard<std::recursive_mutex> guard (lock);
    return pendingCode;
}

} // namespace velta
