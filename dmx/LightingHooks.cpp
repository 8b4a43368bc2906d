/*
 * Optional function pointers let other code answer the lighting code's setting, product-name and
 * preset queries and store the bank tempo; each wrapper falls back to a neutral result when no
 * hook is set.
 */
#include "dmx/LightingHooks.h"

#include <atomic>

namespace velta::LightingHooks
{

namespace
{
std::atomic<ReadSettingInt> readSettingIntHook { nullptr };
std::atomic<GetProductName> getProductNameHook { nullptr };
std::atomic<IsApplyingPreset> isApplyingPresetHook { nullptr };
std::atomic<StoreBankTempo> storeBankTempoHook { nullptr };
} // namespace

void setReadSettingInt (ReadSettingInt hook) noexcept { readSettingIntHook = hook; }
void setGetProductName (GetProductName hook) noexcept { getProductNameHook = hook; }
void setIsApplyingPreset (IsApplyingPreset hook) noexcept { isApplyingPresetHook = hook; }
void setStoreBankTempo (StoreBankTempo hook) noexcept { storeBankTempoHook = hook; }

std::optional<int> readSettingInt (const std::string& key)
{
    // Loaded once into a local, so the null test and the call use the same pointer even if a
    // setter runs meanwhile.
    const auto hook = readSettingIntHook.load();
    return hook != nullptr ? hook (key) : std::nullopt;
}

std::string getProductName (const ADspModule& root)
{
    const auto hook = getProductNameHook.load();
    return hook != nullptr ? hook (root) : std::string();
}

bool isApplyingPreset (const ADspModule& root)
{
    const auto hook = isApplyingPresetHook.load();
    // Without a hook, no preset counts as being applied.
    return hook != nullptr && hook (root);
}

void storeBankTempo (ADspModule& root, double tempo)
{
    if (const auto hook = storeBankTempoHook.load())
        hook (root, tempo);
}

} // namespace velta::LightingHooks
