#pragma once

// What the engine root keeps for applying presets: the guard that serialises
// applications and drains the pending-preset queue, the index of the published
// parameters by name, and the copies an application works from (kept between calls so
// that their storage is reused). Used by CompoundModule (PresetApplication.cpp) only.

#include "engine/presets/CmPreset.h"
#include "engine/presets/ParamNameIndex.h"
#include "engine/presets/PresetApplyGuard.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velta
{

class ADspParam;

struct PresetApplyState
{
    explicit PresetApplyState (PendingPresetQueue& queue) : guard (queue) {}

    PresetApplyGuard guard;

    // Only the thread holding the guard's applying mark touches these. The index is
    // checked again only when the published list was replaced or something was renamed.
    ParamNameIndex names;
    std::shared_ptr<const std::vector<ADspParam*>> indexedList;
    uint32_t indexedRenameCount = 0;
    std::vector<CmPresetParam> values;
    std::vector<CmPresetStrParam> texts;
    std::string moduleState;
};

} // namespace velta
