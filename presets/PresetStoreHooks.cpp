/*
 * Registers the Preset Controller with the module factory and installs three hooks in lower
 * layers: an engine test that tells Preset Controller modules apart, a lighting hook that stores a
 * tempo in the current bank, and one that writes a bank's file. The functions sit in an anonymous
 * namespace, so other code reaches them only through these installed pointers.
 */
#include "presets/PresetStoreHooks.h"

#include "dmx/modules/LightingHooks.h"
#include "engine/graph/CompoundModule.h"
#include "engine/graph/DspModuleFactory.h"
#include "engine/graph/EngineHooks.h"
#include "engine/presets/CmPresetBank.h"
#include "presets/BankFile.h"
#include "presets/PresetControl.h"

namespace velta
{

namespace
{
// A tempo change that no preset made: the current bank keeps it, in its file too.
void storeBankTempo (ADspModule& module, double tempo)
{
    auto* engine = dynamic_cast<CompoundModule*> (&module);
    // Modules that are not compound modules are ignored.
    if (engine == nullptr)
        return;

    CmPresetBank* bank = nullptr;
    // The bank lookup and setTempo happen under the guard; the file is written only after the lock
    // is released.
    engine->getPresetApplyGuard().withLock ([&] {
        bank = engine->getEnginePresets().getCurrentBank();
        if (bank != nullptr)
            bank->setTempo (tempo);
    });

    if (bank != nullptr)
        writeBankXml (*bank);
}

void writeBankFile (CmPresetBank& bank) { writeBankXml (bank); }

ADspModule* createPresetControl (const ModuleTypeInfo& info, CompoundModule* parent, unsigned sampleRate)
{
    // The sample rate is passed to the controller as a double.
    return new PresetControl (info.typeId, info.defaultName, static_cast<double> (sampleRate), parent);
}

bool isPresetControl (const ADspModule& module) { return dynamic_cast<const PresetControl*> (&module) != nullptr; }
} // namespace

void registerPresetStore()
{
    DspModuleFactory::instance().registerClass ("PresetControl", &createPresetControl);
    EngineHooks::setIsPresetController (&isPresetControl);
    LightingHooks::setStoreBankTempo (&storeBankTempo);
    LightingHooks::setWriteBankFile (&writeBankFile);
}

} // namespace velta
