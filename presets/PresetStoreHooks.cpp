#include "presets/PresetStoreHooks.h"

#include "dmx/LightingHooks.h"
#include "engine/graph/CompoundModule.h"
#include "engine/presets/CmPresetBank.h"
#include "presets/BankFile.h"

#include <atomic>

namespace velta
{

namespace
{
std::atomic<PresetStoreHooks::BanksLoaded> banksLoadedHook { nullptr };

// A tempo change that no preset made: the current bank keeps it, in its file too.
void storeBankTempo (ADspModule& module, double tempo)
{
    auto* engine = dynamic_cast<CompoundModule*> (&module);
    if (engine == nullptr)
        return;

    CmPresetBank* bank = nullptr;
    engine->getPresetApplyGuard().withLock ([&] {
        bank = engine->getEnginePresets().getCurrentBank();
        if (bank != nullptr)
            bank->setTempo (tempo);
    });

    if (bank != nullptr)
        writeBankXml (*bank);
}

void writeBankFile (CmPresetBank& bank) { writeBankXml (bank); }
} // namespace

void PresetStoreHooks::setBanksLoaded (BanksLoaded hook) noexcept { banksLoadedHook = hook; }

void PresetStoreHooks::banksLoaded (ADspModule& presetControl)
{
    if (const auto hook = banksLoadedHook.load())
        hook (presetControl);
}

void registerPresetStore()
{
    LightingHooks::setStoreBankTempo (&storeBankTempo);
    LightingHooks::setWriteBankFile (&writeBankFile);
}

} // namespace velta
