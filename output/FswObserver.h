#pragma once

// What the foot switches can do, and who is told. The foot-switch handler decides a
// gesture and hands its action to every observer on the message thread; the lighting
// core, above this layer, implements the observer.

namespace velta
{

// The actions of the "sca", "dca", "cnha" (and B) settings.
namespace FswAction
{
    enum : int
    {
        none = 0,
        nextPreset = 1,
        previousPreset = 2,
        randomPreset = 3,
        nextBank = 4,
        previousBank = 5,
        randomBank = 6,
        lastPresetOn = 7,
        lastPresetOff = 8,
        tapTempo = 9
    };
} // namespace FswAction

class FswObserver
{
public:
    virtual ~FswObserver() = default;

    // A decided action of switch 0 (A) or 1 (B); also action 0, or any number a show's
    // settings hold, which an observer ignores when it does not know it. Message thread.
    virtual void onFootswitch (int switchIndex, int action) = 0;
};

} // namespace velta
