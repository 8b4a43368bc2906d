/*
 * Registers every signal module family with the factory in one call, each family binding its own
 * classes through its own register function: volume, mixers, crossfaders, panners, channel
 * converters, filters, EQ filters, envelope followers, sidechain, comb, delay, modulator,
 * generator and user-control modules.
 */
#include "modules/signal/SignalModules.h"

#include "modules/signal/ChannelConverters.h"
#include "modules/signal/CombModules.h"
#include "modules/signal/Crossfaders.h"
#include "modules/signal/Delays.h"
#include "modules/signal/EnvFollower.h"
#include "modules/signal/EqFilter.h"
#include "modules/signal/FilterModules.h"
#include "modules/signal/Generators.h"
#include "modules/signal/Mixers.h"
#include "modules/signal/Modulators.h"
#include "modules/signal/Panners.h"
#include "modules/signal/Sidechain.h"
#include "modules/signal/UserControls.h"
#include "modules/signal/VolumeModules.h"

namespace velta
{

// A new family needs its header included above and a call here; without the call, this function
// binds none of its classes.
void registerSignalModules (DspModuleFactory& factory)
{
    registerVolumeModules (factory);
    registerMixerModules (factory);
    registerCrossfaderModules (factory);
    registerPannerModules (factory);
    registerChannelConverterModules (factory);
    registerFilterModules (factory);
    registerEqFilterModules (factory);
    registerEnvFollowerModules (factory);
    registerSidechainModules (factory);
    registerCombModules (factory);
    registerDelayModules (factory);
    registerModulatorModules (factory);
    registerGeneratorModules (factory);
    registerUserControlModules (factory);
}

} // namespace velta
