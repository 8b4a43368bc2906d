/*
 * Holds the name, help id, owner and silent flag shared by pins and parameters. Each rename raises
 * a process-wide counter, which indexes built by name compare with to know whether they are still
 * good.
 */
#include "engine/model/ADspConnectable.h"

#include "engine/graph/ADspModule.h"

#include <atomic>

namespace velta
{

ADspConnectable::ADspConnectable (ADspModule* o, const std::string& name, uint8_t k)
    : connectableName (name), owner (o), kind (k)
{
}

namespace
{
    std::atomic<uint32_t> renameCount { 0 };
}

void ADspConnectable::setName (const std::string& newName)
{
    connectableName = newName;
    // The release order pairs with the acquire load in getRenameCount.
    renameCount.fetch_add (1, std::memory_order_release);
    raiseChangeCount();
    notify (Notification::nameChanged);
}

uint32_t ADspConnectable::getRenameCount() noexcept { return renameCount.load (std::memory_order_acquire); }

void ADspConnectable::setSilent (bool shouldBeSilent)
{
    silent = shouldBeSilent;

    // The owner can be null, as for a parameter built with the default constructor, so only the
    // flag is stored then.
    if (owner != nullptr)
        owner->silenceChanged (this, shouldBeSilent);
}

} // namespace velta
