#pragma once

// Start-up registration of the lighting core's module classes with the module factory
// and of its engine hooks. Message thread, before the first algorithm is loaded; may be
// called again.

namespace velta
{

class DspModuleFactory;

// Binds "DmxUniverse" (11006, "DMX Univ"), "GlobalDmx" (11002, "Global Fade"),
// "DmxChannel" (11000, "DMX Channel"), "DmxSequencer" (11003, "8 Step Seq") and
// "DmxScript" (11004, "Script Engine"), tells the engine which parameters are DMX
// channels, has a completed MIDI learn write the show's patch file, has every sub-block
// run the DMX output's foot-switch timing, and has a root that drops its modules stop
// offering its universe to other threads.
void registerLightingModules (DspModuleFactory& factory);

} // namespace velta
