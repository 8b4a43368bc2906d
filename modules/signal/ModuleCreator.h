#pragma once

// How a module family binds its classes to the factory's rows: a class constructed from
// (type id, default name, sample rate, parent) gets createModule<Class> as its creator,
//
//     factory.registerClass ("VolumeSt", &signal::createModule<VolumeSt>);
//
// and the row supplies id and name. Message thread, at start-up.

#include "engine/graph/CompoundModule.h"
#include "engine/graph/DspModuleFactory.h"

namespace velta::signal
{

template <typename Module>
ADspModule* createModule (const ModuleTypeInfo& info, CompoundModule* parent, unsigned sampleRate)
{
    return new Module (info.typeId, info.defaultName, static_cast<double> (sampleRate), parent);
}

// The same for a class that takes the row's stereo column (1 stereo, 0 mono) as its
// variant, after the sample rate.
template <typename Module>
ADspModule* createVariantModule (const ModuleTypeInfo& info, CompoundModule* parent, unsigned sampleRate)
{
    return new Module (info.typeId, info.defaultName, static_cast<double> (sampleRate), info.stereo, parent);
}

} // namespace velta::signal
