#pragma once

// Process-wide objects of the plug-in shell that outlive any one instance: the engine the
// host link table works on and that engine's "Volume" parameter. The processor that
// creates an engine publishes both; the processor that deletes that engine clears them
// again first. Any thread reads them.

#include <atomic>

namespace velta
{

class CompoundModule;
class ADspParam;

// The most recently created engine root; null when none is alive.
extern std::atomic<CompoundModule*> currentEngine;

// The parameter "Volume" of currentEngine; null when it has none or no engine is alive.
extern std::atomic<ADspParam*> hostVolumeParam;

} // namespace velta
