#pragma once

// Start-up registration of the dynamics, control and metering module classes with the
// module factory. Message thread, before the first algorithm is loaded; may be called
// again.

namespace velta
{

class DspModuleFactory;

// Binds "LimiterModule" (type ids 10 stereo, 46 mono), "Crossover3Module" (9 mono,
// 39 stereo) and "XYControl" (11005), then calls each family's own register function
// (declared in the family's header).
void registerControlModules (DspModuleFactory& factory);

} // namespace velta
