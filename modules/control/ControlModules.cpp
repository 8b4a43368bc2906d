#include "modules/control/ControlModules.h"

#include "engine/graph/CompoundModule.h"
#include "engine/graph/DspModuleFactory.h"
#include "modules/control/Crossover3Module.h"
#include "modules/control/LimiterModule.h"
#include "modules/control/XYControl.h"

namespace velta
{

namespace
{
    // The table's stereo column is the variant these classes take: 1 stereo, 0 mono.
    ADspModule* createLimiter (const ModuleTypeInfo& info, CompoundModule* parent, unsigned sampleRate)
    {
        return new LimiterModule (info.typeId, info.defaultName, static_cast<double> (sampleRate), info.stereo, parent);
    }

    ADspModule* createCrossover (const ModuleTypeInfo& info, CompoundModule* parent, unsigned sampleRate)
    {
        return new Crossover3Module (info.typeId, info.defaultName, static_cast<double> (sampleRate), info.stereo, parent);
    }

    ADspModule* createXYControl (const ModuleTypeInfo& info, CompoundModule* parent, unsigned sampleRate)
    {
        return new XYControl (info.typeId, info.defaultName, static_cast<double> (sampleRate), parent);
    }
} // namespace

void registerControlModules (DspModuleFactory& factory)
{
    factory.registerClass ("LimiterModule", &createLimiter);
    factory.registerClass ("Crossover3Module", &createCrossover);
    factory.registerClass ("XYControl", &createXYControl);
}

} // namespace velta
