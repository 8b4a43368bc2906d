#include "modules/control/XYControl.h"

#include <algorithm>
#include <limits>

namespace velta
{

namespace
{
    constexpr float lowestValue = std::numeric_limits<float>::lowest();
    constexpr float largestValue = std::numeric_limits<float>::max();

    // The X-Y controls whose update runs on this thread, innermost first: a notification
    // raised inside an update finds its control here and stops, without holding back
    // updates of the same control on other threads.
    struct ActiveUpdate
    {
        const XYControl* control;
        const ActiveUpdate* next;
    };

    thread_local const ActiveUpdate* activeUpdates = nullptr;

    class ScopedActiveUpdate
    {
    public:
        explicit ScopedActiveUpdate (const XYControl* control) : entry { control, activeUpdates } { activeUpdates = &entry; }
        ~ScopedActiveUpdate() { activeUpdates = entry.next; }

        ScopedActiveUpdate (const ScopedActiveUpdate&) = delete;
        ScopedActiveUpdate& operator= (const ScopedActiveUpdate&) = delete;

        static bool isActive (const XYControl* control) noexcept
        {
            for (auto* a = activeUpdates; a != nullptr; a = a->next)
                if (a->control == control)
                    return true;
            return false;
        }

    private:
        ActiveUpdate entry;
    };

    ADspParam* findEntry (const std::vector<ADspParam*>& list, const Observable* source) noexcept
    {
        for (auto* param : list)
            if (static_cast<const Observable*> (param) == source)
                return param;
        return nullptr;
    }

    std::vector<ADspParam*> withoutNulls (std::vector<ADspParam*> list)
    {
        list.erase (std::remove (list.begin(), list.end(), nullptr), list.end());
        return list;
    }
} // namespace

//==============================================================================
XYParam::XYParam (ADspModule* owner, const std::string& name, float min, float max, float def)
    : ADspParam (owner, name, min, max, def, 0, 0)
{
    setClassName ("XYParam");
}

//==============================================================================
const XYControl::Targets XYControl::noTargets;

XYControl::Reader::Reader (const XYControl& owner) : control (owner)
{
    // Counted before the lists are read: a writer that sees no reader has already
    // published lists this reader will load.
    control.readers.fetch_add (1, std::memory_order_seq_cst);
    targets = control.current.load (std::memory_order_seq_cst);
}

XYControl::Reader::~Reader()
{
    control.readers.fetch_sub (1, std::memory_order_release);
}

const std::vector<ADspParam*>& XYControl::Reader::x() const noexcept { return targets->x; }
const std::vector<ADspParam*>& XYControl::Reader::y() const noexcept { return targets->y; }

//==============================================================================
XYControl::XYControl (int id, const std::string& name, double rate, ADspModule* parentModule)
    : ADspModule (id, name, rate, parentModule, 1, 1)
{
    setClassName ("XYControl");

    xParam = new XYParam (this, "X Value", lowestValue, largestValue, 0.0f);
    yParam = new XYParam (this, "Y Value", lowestValue, largestValue, 0.0f);
    addParam (xParam);
    addParam (yParam);

    xParam->setXAxis (true);
    xParam->setPartner (yParam);
    yParam->setXAxis (false);
    yParam->setPartner (xParam);

    xParam->addObserver (this);
    yParam->addObserver (this);
}

XYControl::~XYControl()
{
    // Once the axes and targets no longer list us, no update can start or still run.
    xParam->removeObserver (this);
    yParam->removeObserver (this);

    unbindAll();
}

//==============================================================================
void XYControl::publish (std::unique_ptr<Targets> next)
{
    const std::lock_guard<std::mutex> guard (writeLock);
    publishLocked (std::move (next));
}

void XYControl::publishLocked (std::unique_ptr<Targets> next)
{
    current.store (next.get(), std::memory_order_seq_cst);
    owned.push_back (std::move (next));
    freeRetired();
}

void XYControl::unbindAll()
{
    Targets old;
    {
        const std::lock_guard<std::mutex> guard (writeLock);
        old = *current.load (std::memory_order_relaxed);
        publishLocked (std::make_unique<Targets>());
    }

    // From here on no update reaches the old targets.
    for (auto* param : old.x)
        param->removeObserver (this);
    for (auto* param : old.y)
        param->removeObserver (this);
}

void XYControl::freeRetired()
{
    if (readers.load (std::memory_order_seq_cst) != 0)
        return;

    const auto* now = current.load (std::memory_order_relaxed);
    owned.erase (std::remove_if (owned.begin(), owned.end(), [now] (const auto& lists) { return lists.get() != now; }),
                 owned.end());
}

void XYControl::forget (Observable* dying)
{
    const std::lock_guard<std::mutex> guard (writeLock);
    const auto* now = current.load (std::memory_order_relaxed);
    auto* param = findEntry (now->x, dying);
    if (param == nullptr)
        param = findEntry (now->y, dying);
    if (param == nullptr)
        return;

    auto next = std::make_unique<Targets> (*now);
    next->x.erase (std::remove (next->x.begin(), next->x.end(), param), next->x.end());
    next->y.erase (std::remove (next->y.begin(), next->y.end(), param), next->y.end());

    publishLocked (std::move (next));

    // A move it marked is no longer wanted.
    for (auto* mark : { &xTargetMoved, &yTargetMoved })
    {
        auto* expected = param;
        mark->compare_exchange_strong (expected, nullptr);
    }
}

std::vector<ADspParam*> XYControl::getXTargets() const
{
    Reader lists (*this);
    return lists.x();
}

std::vector<ADspParam*> XYControl::getYTargets() const
{
    Reader lists (*this);
    return lists.y();
}

//==============================================================================
void XYControl::setTargets (std::vector<ADspParam*> xTargets, std::vector<ADspParam*> yTargets)
{
    xTargets = withoutNulls (std::move (xTargets));
    yTargets = withoutNulls (std::move (yTargets));

    unbindAll();

    // Each axis takes its targets' values in list order; the Y list is still empty while
    // the X axis binds, so a parameter in both lists drives X only.
    for (auto* param : xTargets)
        param->addObserver (this);
    publish (std::make_unique<Targets> (Targets { xTargets, {} }));
    for (auto* param : xTargets)
        update (param, Notification::nameChanged);

    for (auto* param : yTargets)
        param->addObserver (this);
    publish (std::make_unique<Targets> (Targets { getXTargets(), yTargets }));
    for (auto* param : yTargets)
        update (param, Notification::nameChanged);
}

void XYControl::setActive (bool inactive)
{
    xParam->setActive (! inactive);
    yParam->setActive (! inactive);
}

void XYControl::setXY (float x, float y)
{
    xParam->setValue (x, Notification::valueChanged);
    yParam->setValue (y, Notification::valueChanged);
}

//==============================================================================
void XYControl::copyToTargets (float value, const std::vector<ADspParam*>& targets)
{
    for (auto* param : targets)
        if (param->isActive())
            param->setValue (value, Notification::valueChanged);
}

void XYControl::update (Observable* source, int code)
{
    if (code == Notification::activeFlagChanged)
        return;

    if (code == Notification::paramAboutToBeDestroyed)
    {
        forget (source);
        return;
    }

    // A notification raised by our own work on this thread.
    if (ScopedActiveUpdate::isActive (this))
        return;

    {
        const Reader lists (*this);
        if (source == static_cast<Observable*> (xParam))
            xAxisMoved.store (true);
        else if (source == static_cast<Observable*> (yParam))
            yAxisMoved.store (true);

        // The X list is searched first.
        if (auto* target = findEntry (lists.x(), source))
            xTargetMoved.store (target);
        else if (auto* targetY = findEntry (lists.y(), source))
            yTargetMoved.store (targetY);
    }

    drainMoves();
}

void XYControl::drainMoves()
{
    for (;;)
    {
        // Another thread is at work: it takes our marks over before it finishes.
        if (busy.exchange (true))
            return;

        {
            const ScopedActiveUpdate active (this);
            while (applyMoves())
            {
            }
        }

        busy.store (false);

        // A mark set after the last pass but before we let go: nobody else saw it.
        if (! xAxisMoved.load() && ! yAxisMoved.load() && xTargetMoved.load() == nullptr && yTargetMoved.load() == nullptr)
            return;
    }
}

bool XYControl::applyMoves()
{
    const Reader lists (*this);
    bool applied = false;

    // An axis moved: its active targets follow.
    if (xAxisMoved.exchange (false))
    {
        copyToTargets (xParam->getValue (0), lists.x());
        applied = true;
    }
    if (yAxisMoved.exchange (false))
    {
        copyToTargets (yParam->getValue (0), lists.y());
        applied = true;
    }

    // A target moved: its axis follows (the other targets do not).
    if (auto* target = xTargetMoved.exchange (nullptr))
    {
        xParam->setValue (target->getValue (0), Notification::valueChanged);
        applied = true;
    }
    if (auto* target = yTargetMoved.exchange (nullptr))
    {
        yParam->setValue (target->getValue (0), Notification::valueChanged);
        applied = true;
    }

    return applied;
}

} // namespace velta
