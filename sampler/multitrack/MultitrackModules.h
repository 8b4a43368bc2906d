#pragma once

// The multitrack family: the control strips, the labels, the transport, the recorder
// and the solo bus.

namespace velta
{

class DspModuleFactory;

// Binds "Recorder" (12000 mono, 12006 stereo), "TkTransport" (12001), "Solo" (12002
// mono, 12003 stereo), "TkMultitracker" (12004) and "TkLabels" (12005). Message
// thread, at start-up; may be called again.
void registerMultitrackModules (DspModuleFactory& factory);

} // namespace velta
