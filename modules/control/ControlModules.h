#pragma once

// Start-up registration of the dynamics, control and metering module classes with the
// module factory. Message thread, before the first algorithm is loaded; may be called
// again.

namespace velta
{

class DspModuleFactory;

// Binds "LimiterModule" (type ids 10 stereo, 46 mono).
void registerControlModules (DspModuleFactory& factory);

} // namespace velta
