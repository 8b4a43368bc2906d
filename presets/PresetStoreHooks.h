#pragma once

// Calls the preset store makes when a banks folder has been loaded, into parts that
// are built elsewhere: the Preset Controller rebuilds its lists. Each does nothing until
// installed. Install on the message
// thread at start-up; the calls run on the thread that loads the banks.

namespace velta
{

class ADspModule;

namespace PresetStoreHooks
{
    // The engine's Preset Controller (see getPresetControl) notices the new banks folder
    // at once: its clock tick with 0 samples.
    using BanksLoaded = void (*) (ADspModule& presetControl);

    // Installers; null restores the no-op.
    void setBanksLoaded (BanksLoaded hook) noexcept;

    // Callers.
    void banksLoaded (ADspModule& presetControl);
} // namespace PresetStoreHooks

// Installs what the preset store offers the layers below it: the universe's tempo
// hook, which stores a new tempo in the current bank and writes its bank.xml, and the
// global fade controls' writer of a bank's bank.xml. Message thread, at start-up; may
// be called again.
void registerPresetStore();

} // namespace velta
