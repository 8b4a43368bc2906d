/*
 * Registers the five meter and display module classes with the factory, each under its class name
 * and bound to signal::createModule of that class.
 */
#include "modules/control/MeterModules.h"

#include "modules/control/MultibandDisplay.h"
#include "modules/control/OscilloscopeModule.h"
#include "modules/control/PanVolGuiModule.h"
#include "modules/control/VuMeters.h"
#include "modules/signal/ModuleCreator.h"

namespace velta
{

void registerMeterModules (DspModuleFactory& factory)
{
    using signal::createModule;

    factory.registerClass ("VuMeter", &createModule<VuMeter>);
    factory.registerClass ("VuMeter_S", &createModule<VuMeter_S>);
    factory.registerClass ("MultibandDisplay", &createModule<MultibandDisplay>);
    factory.registerClass ("PanVolGuiModule", &createModule<PanVolGuiModule>);
    factory.registerClass ("OscilloscopeModule", &createModule<OscilloscopeModule>);
}

} // namespace velta
