/*
 * Registers the five lighting module classes with the factory under their class names, and
 * installs the engine hooks through which generic engine code recognises DMX channel parameters,
 * ticks footswitches, lets the universe forget a cleared root and saves after a MIDI learn.
 */
#include "dmx/LightingModules.h"

#include "dmx/DmxChannel.h"
#include "dmx/DmxChannelParam.h"
#include "dmx/DmxScript.h"
#include "dmx/DmxSequencer.h"
#include "dmx/DmxUniverse.h"
#include "dmx/GlobalDmx.h"
#include "engine/graph/CompoundModule.h"
#include "engine/graph/DspModuleFactory.h"
#include "engine/graph/EngineHooks.h"
#include "output/DmxHandler.h"

namespace velta
{

namespace
{
// Each factory entry builds its module from the type info's id and default name, passing the rate
// as double and the compound as parent.
template <typename Module>
ADspModule* create (const ModuleTypeInfo& info, CompoundModule* parent, unsigned sampleRate)
{
    return new Module (info.typeId, info.defaultName, static_cast<double> (sampleRate), parent);
}

bool isDmxChannel (const ADspParam& param)
{
    // True for DmxChannelParam and any class derived from it.
    return dynamic_cast<const DmxChannelParam*> (&param) != nullptr;
}

// The patch file keeps the root's MIDI assignments; the engine calls this from idle
// after a learn completed.
void writePatchFileAfterLearn (CompoundModule& root)
{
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
    setMidiLearnSaveHook (&writePatchFileAfterLearn);
}

} // namespace velta
