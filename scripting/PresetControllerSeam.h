#pragma once

// The calls the macro API's bank and preset functions make on the engine's Preset
// Controller (the last module of the root that EngineHooks::isPresetController names),
// gathered in one place while that module is being built: until calls are installed,
// each answers as a controller without banks would.

#include <vector>

namespace velta
{

class ADspModule;
class CmPreset;
class CmPresetBank;

struct PresetControllerCalls
{
    // The controller's bank list, in the order of its "Bank" items.
    std::vector<CmPresetBank*> (*getBankList) (ADspModule& controller) = nullptr;
    // Choose bank or preset item index (nothing out of range).
    void (*loadBank) (ADspModule& controller, int index) = nullptr;
    void (*loadPreset) (ADspModule& controller, int index) = nullptr;
    // From now on chosen presets are applied at once on the choosing thread.
    void (*setApplyAtOnce) (ADspModule& controller) = nullptr;
    // The last selected preset of the selected banks and its index in its bank.
    bool (*findSelectedPreset) (ADspModule& controller, CmPreset*& preset, int& index) = nullptr;
};

// Any thread; install before macros run.
void setPresetControllerCalls (const PresetControllerCalls& calls);
PresetControllerCalls getPresetControllerCalls();

} // namespace velta
