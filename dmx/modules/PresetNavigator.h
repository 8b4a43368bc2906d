#pragma once

// The choices a foot switch makes on a Preset Controller. The preset store, above the
// lighting core, implements it on its Preset Controller module; the universe finds
// every module of its owner that implements it and calls it for a foot-switch action.
// Message thread.

namespace velta
{

class PresetNavigator
{
public:
    virtual ~PresetNavigator() = default;

    virtual void nextPreset() = 0;
    virtual void prevPreset() = 0;
    virtual void randomPreset() = 0;
    virtual void nextBank() = 0;
    virtual void prevBank() = 0;
    // With at least two banks, chooses another bank at random, as nextBank chooses the
    // next one: its "Bank" item with notification, the bank-changed mark, "EditBank"
    // the bank's name and "EditPreset" empty, both without notification.
    virtual void randomBank() = 0;
    // On: remembers the current preset and chooses the last one; off: chooses the
    // remembered one again.
    virtual void jumpToLastPreset (bool on) = 0;
};

} // namespace velta
