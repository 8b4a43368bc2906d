#pragma once

// Calls the preset store makes when a banks folder has been loaded, into parts that
// are built elsewhere: the Preset Controller rebuilds its lists, the universe reads
// the show's patch file. Each does nothing until installed. Install on the message
// thread at start-up; the calls run on the thread that loads the banks.

#include <string>

namespace velta
{

class ADspModule;
class DmxUniverse;

namespace PresetStoreHooks
{
    // The engine's Preset Controller (see getPresetControl) notices the new banks folder
    // at once: its clock tick with 0 samples.
    using BanksLoaded = void (*) (ADspModule& presetControl);

    // The universe reads "DmxConfig.xml" of the banks folder.
    using ReadPatchFile = void (*) (DmxUniverse& universe, const std::string& banksFolder);

    // Installers; null restores the no-op.
    void setBanksLoaded (BanksLoaded hook) noexcept;
    void setReadPatchFile (ReadPatchFile hook) noexcept;

    // Callers.
    void banksLoaded (ADspModule& presetControl);
    void readPatchFile (DmxUniverse& universe, const std::string& banksFolder);
} // namespace PresetStoreHooks

// Installs what the preset store offers the layers below it: the universe's tempo
// hook, which stores a new tempo in the current bank and writes its bank.xml, and the
// global fade controls' writer of a bank's bank.xml. Message thread, at start-up; may
// be called again.
void registerPresetStore();

} // namespace velta
