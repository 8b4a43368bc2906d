#pragma once

// Change notification with small integer codes. An Observable calls Observer::update
// on each registered observer, in registration order, on the notifying thread; while
// notifications are held only the last code is kept and sent on flush.
//
// Locking: each Observable guards its list with its own recursive mutex, held while a
// notification walks the list and while the list is changed. So an observer removed on
// the message thread is never called again once removeObserver returns, even while the
// audio thread is notifying. Observers keep update short (mark dirty, queue) and must
// not add or remove observers of this object from another thread while holding a lock
// that their own update takes: editor locks are ordered after observer-list locks.

#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/model/RelaxedAtomic.h"

namespace velta
{

class Observable;

// Codes the engine, the lighting core, the preset store and the editor exchange.
// Other module families send codes of their own; observers ignore unknown codes.
struct Notification
{
    enum Code : int
    {
        nameChanged = 0,
        valueChanged = 1,
        panelVisibilityChanged = 4,
        algorithmLoaded = 5,
        labelChanged = 6,
        paramAboutToBeDestroyed = 7,
        presetApplied = 8,          // also: a bank was selected
        midiLearnDone = 9,
        activeFlagChanged = 11,
        itemListChanged = 12,
        presetPageImageChanged = 13,
        generalChange = 17,
        selectionChanged = 18
    };
};

class Observer
{
public:
    virtual ~Observer() = default;

    // Runs on the thread that made the change.
    virtual void update (Observable* source, int code) = 0;
};

class Observable
{
public:
    Observable() = default;
    virtual ~Observable() = default;

    Observable (const Observable&) = delete;
    Observable& operator= (const Observable&) = delete;

    // Appends without a duplicate test. Any thread.
    void addObserver (Observer* observer);

    // Removes the first occurrence; nothing when absent. Waits for a notification
    // running on another thread. Any thread.
    void removeObserver (Observer* observer);

    int getNumObservers() const;

    // Calls every observer with this object and the code, reading the list length
    // afresh before each call; while holding, only remembers the code. Any thread.
    void notify (int code);

    // notify, unless another thread holds the list (changing it, or notifying): then
    // nothing is delivered or remembered and the result is false, so that the caller can
    // announce the change later instead of waiting. The audio thread's form. Any thread.
    bool tryNotify (int code);

    // Sends the remembered code when one is pending. Any thread.
    void flushPending();

    // Batching: set, make changes, clear, then flushPending (or use
    // ScopedNotificationHold).
    void setHolding (bool shouldHold);
    bool isHolding() const;
    bool isPending() const;
    int getPendingCode() const;

private:
    void notifyLocked (int code);  // caller holds lock

    mutable std::recursive_mutex lock;
    std::vector<Observer*> observers;
    bool holding = false;
    bool pending = false;
    int pendingCode = 0;
};

// Holds an Observable's notifications for its lifetime and flushes the last one.
class ScopedNotificationHold
{
public:
    explicit ScopedNotificationHold (Observable& o) : observable (o) { observable.setHolding (true); }
    ~ScopedNotificationHold()
    {
        observable.setHolding (false);
        observable.flushPending();
    }

    ScopedNotificationHold (const ScopedNotificationHold&) = delete;
    ScopedNotificationHold& operator= (const ScopedNotificationHold&) = delete;

private:
    Observable& observable;
};

// A change counter that modules, pins and parameters raise on every change. Only
// increments matter. Any thread.
class Changeable
{
public:
    virtual ~Changeable() = default;

    void raiseChangeCount() noexcept { changeCount = changeCount.get() + 1; }
    int getChangeCount() const noexcept { return changeCount; }

private:
    RelaxedAtomic<int> changeCount { 0 };
};

} // namespace velta
