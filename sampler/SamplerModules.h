#pragma once

// Start-up registration of the sampler's module classes with the module factory, and of
// the sample-file pool every compound module carries. Message thread, before the first
// engine is built (a compound made earlier has no pool); may be called again.

namespace velta
{

class DspModuleFactory;

// Binds "SxSampler" (type id 184) and installs the compounds' SampleFilePool.
void registerSamplerModules (DspModuleFactory& factory);

} // namespace velta
