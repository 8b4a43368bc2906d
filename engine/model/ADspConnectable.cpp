#include "engine/model/ADspConnectable.h"

#include "engine/graph/ADspModule.h"

namespace velta
{

ADspConnectable::ADspConnectable (ADspModule* o, const std::string& name, uint8_t k)
    : connectableName (name), owner (o), kind (k)
{
}

void ADspConnectable::setName (const std::string& newName)
{
    connectableName = newName;
    raiseChangeCount();
    notify (Notification::nameChanged);
}

void ADspConnectable::setSilent (bool shouldBeSilent)
{
    silent = shouldBeSilent;

    if (owner != nullptr)
        owner->silenceChanged (this, shouldBeSilent);
}

} // namespace velta
