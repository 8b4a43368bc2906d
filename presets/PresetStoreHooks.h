#pragma once

// What the preset store installs in the layers below it at start-up.

namespace velta
{

// Binds the Preset Controller to the module factory, tells the engine which modules are
// Preset Controllers (their parameters are no preset's business), and installs the
// universe's tempo hook, which stores a new tempo in the current bank and writes its
// bank.xml, and the global fade controls' writer of a bank's bank.xml. Message thread,
// at start-up; may be called again.
void registerPresetStore();

} // namespace velta
