/*
 * Each hook is kept as an atomic function pointer, so installing it on the message thread while
 * another thread calls it always reads a whole pointer. A caller loads it once, calls it only when
 * it is not null, and otherwise returns nothing or does nothing.
 */
#include "dmx/modules/LightingHooks.h"

#include <atomic>

namespace velta::LightingHooks
{

namespace
{
std::atomic<ReadSettingInt> readSettingIntHook { nullptr };
std::atomic<StoreBankTempo> storeBankTempoHook { nullptr };
std::atomic<WriteBankFile> writeBankFileHook { nullptr };
} // namespace

void setReadSettingInt (ReadSettingInt hook) noexcept { readSettingIntHook = hook; }
void setStoreBankTempo (StoreBankTempo hook) noexcept { storeBankTempoHook = hook; }
void setWriteBankFile (WriteBankFile hook) noexcept { writeBankFileHook = hook; }

std::optional<int> readSettingInt (const std::string& key)
{
    const auto hook = readSettingIntHook.load();
    return hook != nullptr ? hook (key) : std::nullopt;
}

void storeBankTempo (ADspModule& root, double tempo)
{
    if (const auto hook = storeBankTempoHook.load())
        hook (root, tempo);
}

void writeBankFile (CmPresetBank& bank)
{
    if (const auto hook = writeBankFileHook.load())
        hook (bank);
}

} // namespace velta::LightingHooks
