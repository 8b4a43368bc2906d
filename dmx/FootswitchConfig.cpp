/*
 * Keeps one process-wide footswitch settings value behind a mutex; the getter copies it under the
 * lock, so a concurrent set cannot tear it.
 */
#include "dmx/FootswitchConfig.h"

#include <mutex>

namespace velta
{

namespace
{
std::mutex settingsLock;
FootswitchSettings settings;
} // namespace

FootswitchSettings getFootswitchSettings()
{
    const std::lock_guard<std::mutex> guard (settingsLock);
    return settings;
}

void setFootswitchSettings (const FootswitchSettings& newSettings)
{
    const std::lock_guard<std::mutex> guard (settingsLock);
    settings = newSettings;
}

} // namespace velta
