#pragma once

// What a parameter or a module reaches at the top of its parent chain: the engine's
// active flag, its parameter clock and transport, the MIDI-mapped parameter lists, the
// MIDI receiver list and the creation flag. The root CompoundModule implements it and
// returns itself from ADspModule::asEngineRoot; a parameter finds its root once, at
// construction, so per-sample reads never walk parents. Objects without a root (test modules, unowned parameters) skip every
// registration.

#include "engine/midi/MidiAssignment.h"

#include <atomic>

namespace velta
{

class ADspModule;
class ADspParam;
class HostInfo;
class MidiReceiver;
class ParamClock;

class EngineRoot
{
public:
    virtual ~EngineRoot() = default;

    // The engine's active flag (prepare sets it, release clears it). Read per sample on
    // the audio thread, written by the host's prepare and release calls. Any thread.
    bool isActive() const noexcept { return activeFlag.load (std::memory_order_relaxed); }
    virtual void setActive (bool shouldBeActive) { activeFlag.store (shouldBeActive, std::memory_order_relaxed); }

    // 1 for the plug-in's engine: its parameters add modulation to their value.
    virtual bool getCreationFlag() const = 0;

    // The root's own clock and transport; nullptr while they do not exist.
    virtual ParamClock* getEngineParamClock() = 0;
    virtual HostInfo* getHostInfo() = 0;

    // Gives param the assignment next (which differs from its current one) and files
    // it accordingly in the root's lists of parameters with a controller or note and
    // with an NRPN assigned, in one step that a dispatch never sees half done. This
    // base only stores it. Message thread, or the audio thread when a learn completes.
    virtual void reassignMidi (ADspParam& param, const MidiAssignment& next);

    // Modules that take MIDI, in registration order. Message thread.
    virtual void addMidiReceiver (MidiReceiver* receiver) = 0;
    virtual void removeMidiReceiver (MidiReceiver* receiver) = 0;

    // A parameter under this root is being destroyed: forget every reference to it
    // (mapped lists, an armed MIDI learn). Runs from the parameter's destructor, so the
    // root must delete its modules while it is still whole (in its destructor's body).
    virtual void parameterDestroyed (ADspParam*) {}

    // True while the root is being built (an algorithm loads into it): a module under it
    // must not hand itself, its root or the root's other modules to other threads yet.
    // The root's builder tells the layers once it is complete (CompoundModule::BuildHold).
    // Any thread.
    bool isBeingBuilt() const noexcept { return numBuildHolds.load (std::memory_order_acquire) > 0; }

protected:
    std::atomic<int> numBuildHolds { 0 };

    // Writes the assignment into the parameter; for reassignMidi.
    static void storeMidiAssignment (ADspParam& param, const MidiAssignment& assignment) noexcept;

private:
    std::atomic<bool> activeFlag { false };
};

// The EngineRoot at the top of the chain that starts at module (the module itself
// when it has no parent); nullptr when that top module is no root.
EngineRoot* findEngineRoot (const ADspModule* module);

// The active flag and the clock of the root reached from module; false and nullptr
// without a root.
bool isRootActive (const ADspModule* module);
ParamClock* getRootParamClock (const ADspModule* module);

} // namespace velta
