/*
 * Storage for the shell's two shared atomic pointers, null until a processor publishes them.
 */
#include "plugin/PluginGlobals.h"

namespace velta
{

std::atomic<CompoundModule*> currentEngine { nullptr };
std::atomic<ADspParam*> hostVolumeParam { nullptr };

} // namespace velta
