#pragma once

// Start-up registration of the signal blocks with the module factory: volume, mixers,
// crossfaders, panners and channel converters. Each family binds its classes to the
// factory's rows in its own register function; this calls them all. Message thread,
// before the first algorithm is loaded; may be called again.

namespace velta
{

class DspModuleFactory;

// Binds every type id of Volume, VolumeSt, the 28 mixers, CrossfaderM, CrossfaderS,
// Panner, PannerS, StereoMono, MonoStereo, StereoSplitter, MonoCombiner, MSEncoder,
// MSDecoder and InvertPhase.
void registerSignalModules (DspModuleFactory& factory);

} // namespace velta
