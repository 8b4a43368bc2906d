#pragma once

// The X-Y control ("X-Y Control", type id 11005): two axis parameters, "X Value" and
// "Y Value", that the editor draws as a pad. Each axis can be bound to a list of target
// parameters of other modules and is kept in step with them both ways: moving an axis
// sets its active targets, and a target's change is copied back into its axis. It has no
// pins and does no work per block.
//
// Threads: setTargets, setActive and setXY run on the message thread; update on whatever
// thread changed an axis or a target (the audio thread for MIDI, modulation and
// crossfades). The re-entry guard is per control and per thread. A parameter holds its
// notification lock while it notifies, so two threads syncing opposite ways (the pad
// moving a target while a crossfade moves the axis through another) would deadlock if
// either waited: a change is marked, one thread at a time applies the marks, and a thread
// that finds another at work leaves its mark to it. The target lists are immutable
// snapshots, freed once no update reads them; a deleted target leaves them from its own
// notification.

#include "engine/graph/ADspModule.h"
#include "engine/model/ADspParam.h"
#include "engine/model/Observable.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace velta
{

// An axis of an X-Y control: a plain parameter that knows which axis it is and its
// partner, so the editor can recognise the pair and draw no knob for it.
class XYParam : public ADspParam
{
public:
    // Visible and not smoothed; the axis flag starts true and the partner empty.
    XYParam (ADspModule* owner, const std::string& name, float min, float max, float def);

    void setXAxis (bool isX) noexcept { xAxis = isX; }
    bool isXAxis() const noexcept { return xAxis; }

    void setPartner (XYParam* other) noexcept { partner = other; }
    XYParam* getPartner() const noexcept { return partner; }

private:
    bool xAxis = true;
    XYParam* partner = nullptr;
};

class XYControl : public ADspModule, public Observer
{
public:
    static constexpr int typeId = 11005;

    XYControl (int typeId, const std::string& name, double sampleRate, ADspModule* parent);
    ~XYControl() override;

    XYControl (const XYControl&) = delete;
    XYControl& operator= (const XYControl&) = delete;

    //==============================================================================
    // Editor operations. Message thread.

    // Binds the X axis to xTargets and the Y axis to yTargets, replacing the earlier
    // binding; each new target's value is copied into its axis in list order, so an axis
    // ends up with its last target's value. Empty lists unbind and leave the axes as they
    // are. Null entries are skipped.
    void setTargets (std::vector<ADspParam*> xTargets, std::vector<ADspParam*> yTargets);

    // true makes both axes inactive (skipped by preset application), false active again;
    // each axis whose flag changes notifies code 11.
    void setActive (bool inactive);

    // Sets "X Value", then "Y Value", each moving its own axis's active targets.
    void setXY (float x, float y);

    //==============================================================================
    bool needsProcess() override { return false; }
    void connectionsChanged() override {}
    void reset() override {}

    // Any thread: keeps axes and targets in step (see the class comment).
    void update (Observable* source, int code) override;

    XYParam* getXParam() const noexcept { return xParam; }
    XYParam* getYParam() const noexcept { return yParam; }

    // Copies of the current bindings. Any thread.
    std::vector<ADspParam*> getXTargets() const;
    std::vector<ADspParam*> getYTargets() const;

private:
    struct Targets
    {
        std::vector<ADspParam*> x, y;
    };

    // Reads the current lists for the lifetime of the object; the lists it sees stay
    // alive until it ends.
    class Reader
    {
    public:
        explicit Reader (const XYControl& owner);
        ~Reader();
        Reader (const Reader&) = delete;
        Reader& operator= (const Reader&) = delete;

        const std::vector<ADspParam*>& x() const noexcept;
        const std::vector<ADspParam*>& y() const noexcept;

    private:
        const XYControl& control;
        const Targets* targets;
    };

    // Replaces the lists; the old ones are freed once no reader holds them. The Locked
    // forms expect writeLock held.
    void publish (std::unique_ptr<Targets> next);
    void publishLocked (std::unique_ptr<Targets> next);
    void freeRetired();

    // Empties both lists and stops observing what they held.
    void unbindAll();

    // Drops every entry of a deleted parameter from both lists.
    void forget (Observable* dying);

    static void copyToTargets (float value, const std::vector<ADspParam*>& targets);

    // Applies marked moves until none is left, unless another thread is at it.
    void drainMoves();
    bool applyMoves();

    XYParam* xParam = nullptr;
    XYParam* yParam = nullptr;

    static const Targets noTargets;
    std::atomic<const Targets*> current { &noTargets };
    mutable std::atomic<int> readers { 0 };

    // Writers (message thread, or the thread deleting a target) take it to replace the
    // lists; never held while calling out.
    std::mutex writeLock;
    std::vector<std::unique_ptr<const Targets>> owned;

    // Moves waiting to be applied: an axis moved, or a target of that axis moved (the
    // last one marked wins, as it would applied in order).
    std::atomic<bool> xAxisMoved { false };
    std::atomic<bool> yAxisMoved { false };
    std::atomic<ADspParam*> xTargetMoved { nullptr };
    std::atomic<ADspParam*> yTargetMoved { nullptr };

    // Set while a thread applies moves.
    std::atomic<bool> busy { false };
};

} // namespace velta
