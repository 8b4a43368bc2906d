#pragma once

// The metering and display family: the level meters, the multiband display, the
// pan/volume panel and the scope.

namespace velta
{

class DspModuleFactory;

// Binds "VuMeter" (97), "VuMeter_S" (9100), "MultibandDisplay" (9001),
// "PanVolGuiModule" (9000) and "OscilloscopeModule" (160). Message thread, at start-up.
void registerMeterModules (DspModuleFactory& factory);

} // namespace velta
