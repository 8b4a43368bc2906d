/*
 * Registers each lighting module under its class name through one creation template, then installs
 * the engine and MIDI-learn hooks as plain functions and static members.
 */
#include "dmx/modules/LightingModules.h"

#include "dmx/modules/DmxChannel.h"
#include "dmx/universe/DmxChannelParam.h"
#include "dmx/script/DmxScript.h"
#include "dmx/modules/DmxSequencer.h"
#include "dmx/universe/DmxUniverse.h"
#include "dmx/modules/GlobalDmx.h"
#include "engine/graph/CompoundModule.h"
#include "engine/graph/DspModuleFactory.h"
#include "engine/graph/EngineHooks.h"
#include "output/DmxHandler.h"

namespace velta
{

namespace
{
template <typename Module>
ADspModule* create (const ModuleTypeInfo& info, CompoundModule* parent, unsigned sampleRate)
{
    // The type id and default name come from the factory's type info, and the rate arrives
    // unsigned; DmxSequencer's step count stays at its default.
    return new Module (info.typeId, info.defaultName, static_cast<double> (sampleRate), parent);
}

bool isDmxChannel (const ADspParam& param)
{
    // Any parameter of DmxChannelParam, or of a class derived from it, counts.
    return dynamic_cast<const DmxChannelParam*> (&param) != nullptr;
}

// The patch file keeps the root's MIDI assignments; the engine calls this from idle
// after a learn completed.
void writePatchFileAfterLearn (CompoundModule& root)
{
    // A root with no universe writes nothing.
    if (DmxUniverse* universe = DmxUniverse::findIn (root))
        universe->writeConfig();
}
} // namespace

void registerLightingModules (DspModuleFactory& factory)
{
    factory.registerClass ("DmxUniverse", &create<DmxUniverse>);
    factory.registerClass ("GlobalDmx", &create<GlobalDmx>);
    factory.registerClass ("DmxChannel", &create<DmxChannel>);
    factory.registerClass ("DmxSequencer", &create<DmxSequencer>);
    factory.registerClass ("DmxScript", &create<DmxScript>);
    EngineHooks::setIsDmxChannelParam (&isDmxChannel);
    EngineHooks::setFootswitchTick (&DmxHandler::TickInstanceFootswitches);
    EngineHooks::setRootClearing (&DmxUniverse::forgetRoot);
    EngineHooks::setRootBuilt (&DmxUniverse::publishBuiltRoot);
    setMidiLearnSaveHook (&writePatchFileAfterLearn);
}

} // namespace velta
