/*
 * Fills the module factory with the control-side classes. Three classes are bound here by name to
 * a creator template, and every other family gets the same factory through its own register
 * function, declared in the headers included above.
 */
#include "modules/control/ControlModules.h"

#include "modules/control/CompressorModules.h"
#include "modules/control/Crossover3Module.h"
#include "modules/control/DitherModule.h"
#include "modules/control/FftModules.h"
#include "modules/control/LimiterModule.h"
#include "modules/control/MathModules.h"
#include "modules/control/MeterModules.h"
#include "modules/control/MidiModules.h"
#include "modules/control/MusicalControls.h"
#include "modules/control/RangeDisplay.h"
#include "modules/control/Saturate.h"
#include "modules/control/Sequencers.h"
#include "modules/control/SwitchModules.h"
#include "modules/control/TapeStop.h"
#include "modules/control/ThresholdModules.h"
#include "modules/control/XYControl.h"
#include "modules/signal/ModuleCreator.h"

namespace velta
{

void registerControlModules (DspModuleFactory& factory)
{
    using signal::createModule;
    using signal::createVariantModule;

    // The two classes with a mono and a stereo type id are created through createVariantModule;
    // XYControl has a single id and uses createModule.
    factory.registerClass ("LimiterModule", &createVariantModule<LimiterModule>);
    factory.registerClass ("Crossover3Module", &createVariantModule<Crossover3Module>);
    factory.registerClass ("XYControl", &createModule<XYControl>);
    registerCompressorModules (factory);
    registerSaturateModules (factory);
    registerFftModules (factory);
    registerThresholdModules (factory);
    registerDitherModules (factory);
    registerTapeStopModules (factory);
    registerSwitchModules (factory);
    registerSequencerModules (factory);
    registerRangeDisplayModules (factory);
    registerMusicalControlModules (factory);
    registerMathModules (factory);
    registerMidiModules (factory);
    registerMeterModules (factory);
}

} // namespace velta
