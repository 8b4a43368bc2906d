#include "dmx/setup/FootswitchConfig.h"

#include "output/DmxHandler.h"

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
    // dmxLock first, as everywhere: the switches never see settings the store does not hold.
    const std::lock_guard<std::recursive_mutex> tables (dmxLock);
    const std::lock_guard<std::mutex> guard (settingsLock);
    settings = newSettings;
    DmxHandler::GetInstance()->GetFswHandler().setSettings (newSettings);
}

} // namespace velta
