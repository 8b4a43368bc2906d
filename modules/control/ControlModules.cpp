#include "modules/control/ControlModules.h"

#include "engine/graph/CompoundModule.h"
#include "engine/graph/DspModuleFactory.h"
#include "modules/control/LimiterModule.h"

namespace velta
{

namespace
{
    // The table's stereo column is the variant these classes take: 1 stereo, 0 mono.
    ADspModule* createLimiter (const ModuleTypeInfo& info, CompoundModule* parent, unsigned sampleRate)
    {
        return new LimiterModule (info.typeId, info.defaultName, static_cast<double> (sampleRate), info.stereo, parent);
    }
} // namespace

void registerControlModules (DspModuleFactory& factory)
{
    factory.registerClass ("LimiterModule", &createLimiter);
}

} // namespace velta
