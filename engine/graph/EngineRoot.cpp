/*
 * Stores MIDI assignments into parameters, and finds the engine root, its active flag and its
 * clock from any module.
 */
#include "engine/graph/EngineRoot.h"

#include "engine/graph/ADspModule.h"
#include "engine/model/ADspParam.h"

namespace velta
{

void EngineRoot::reassignMidi (ADspParam& param, const MidiAssignment& next)
{
    // The base keeps no lists, so storing the assignment is all it does. A root that files
    // parameters overrides this.
    storeMidiAssignment (param, next);
}

void EngineRoot::storeMidiAssignment (ADspParam& param, const MidiAssignment& assignment) noexcept
{
    param.midiChannel = assignment.channel;
    param.midiController = assignment.controller;
    param.midiNrpn = assignment.nrpn;
}

EngineRoot* findEngineRoot (const ADspModule* module)
{
    if (module == nullptr)
        return nullptr;

    return const_cast<ADspModule*> (module->getRoot())->asEngineRoot();
}

bool isRootActive (const ADspModule* module)
{
    const auto* root = findEngineRoot (module);
    return root != nullptr && root->isActive();
}

ParamClock* getRootParamClock (const ADspModule* module)
{
    auto* root = findEngineRoot (module);
    // The result is null both when there is no root and when the root's clock does not exist yet.
    return root != nullptr ? root->getEngineParamClock() : nullptr;
}

} // namespace velta
