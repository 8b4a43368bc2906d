/*
 * Handles the two universe MIDI controllers and passes foot-switch actions to the preset
 * navigators among the owner's modules. Controller 110 taps the tempo. Controller 112 sets a
 * crossfade override and asks the output to show it. Foot-switch actions are sent to each
 * navigator in a copied module list.
 */
#include "dmx/universe/UniverseInputs.h"

#include "dmx/modules/PresetNavigator.h"
#include "dmx/universe/CrossfadeTime.h"
#include "dmx/universe/DmxUniverse.h"
#include "dmx/universe/UniverseOutput.h"
#include "engine/graph/CompoundModule.h"
#include "engine/midi/MidiPreferences.h"
#include "output/FswObserver.h"

#include <vector>

namespace velta
{

float UniverseMidiInput::fadeSecondsForController (int value)
{
    // For example, 50 gives 5 s, 100 gives 10 s, 101 gives 11 s and 127 gives 37 s.
    return value <= 100 ? static_cast<float> (value) * 0.1f : static_cast<float> (value - 100 + 10);
}

bool UniverseMidiInput::receive (const MidiMessage& message)
{
    const auto& prefs = MidiPreferences::instance();
    // Either preference turns on both controllers; the code does not tell them apart.
    if (prefs.useMidiTap.load (std::memory_order_relaxed) == 0 && prefs.useMidiXfade.load (std::memory_order_relaxed) == 0)
        return false;
    if (message.kind != MidiMessage::controller)
        return false;

    if (message.data1 == tapController)
    {
        // Values of 64 or below are still taken but do not tap.
        if (message.data2 > 64)
            universe.tapTempo();
        return true;
    }

    if (message.data1 == fadeController)
    {
        const float seconds = fadeSecondsForController (message.data2);
        // The override is stored before the output is asked to show it.
        crossfadeSeconds.setMidiOverride (seconds);
        output.showFadeOverride (seconds);
        return true;
    }

    return false;
}

void UniverseFootswitches::take (int action)
{
    auto* compound = dynamic_cast<CompoundModule*> (owner);
    // An owner that is not a compound module has no modules to ask, so the action is dropped.
    if (compound == nullptr)
        return;

    // Over a copy: a choice notifies the engine's observers, and what they do may
    // change the list.
    const std::vector<ADspModule*> modules = compound->getModules();
    for (ADspModule* module : modules)
    {
        auto* controller = dynamic_cast<PresetNavigator*> (module);
        if (controller == nullptr)
            continue;

        switch (action)
        {
            case FswAction::nextPreset:     controller->nextPreset(); break;
            case FswAction::previousPreset: controller->prevPreset(); break;
            case FswAction::randomPreset:   controller->randomPreset(); break;
            case FswAction::nextBank:       controller->nextBank(); break;
            case FswAction::previousBank:   controller->prevBank(); break;
            case FswAction::randomBank:     controller->randomBank(); break;
            case FswAction::lastPresetOn:   controller->jumpToLastPreset (true); break;
            case FswAction::lastPresetOff:  controller->jumpToLastPreset (false); break;
            // Taps once per navigator found, so with no navigators there is no tap.
            case FswAction::tapTempo:       universe.tapTempo(); break;
            default: break;
        }
    }
}

} // namespace velta
