#pragma once

// The foot-switch settings in force for the process: the interface and its two switches
// are shared by every plug-in instance, so there is one set. The show's patch file
// reads and writes them here, and setting them hands them to the DMX output's foot
// switches (creating the output when there is none yet). Any thread; the setter takes
// dmxLock.

#include "output/FootswitchSettings.h"

namespace velta
{

FootswitchSettings getFootswitchSettings();
void setFootswitchSettings (const FootswitchSettings& settings);

} // namespace velta
