#include "output/FswHandler.h"

#include <algorithm>

namespace velta
{

void FswHandler::pushEvent (int timeStamp, int switchIndex, bool pressed)
{
    if (! isSwitch (switchIndex))
        return;

    if (numEvents == maxQueuedEvents)
    {
        firstEvent = (firstEvent + 1) % maxQueuedEvents;
        --numEvents;
        ++numDropped;
    }

    auto& event = events[(size_t) ((firstEvent + numEvents) % maxQueuedEvents)];
    event.timeStamp = timeStamp;
    event.switchIndex = switchIndex;
    event.pressed = pressed != (invertSettings[(size_t) switchIndex] != 0);
    ++numEvents;
}

const FswHandler::Event& FswHandler::getQueuedEvent (int index) const
{
    return events[(size_t) ((firstEvent + index) % maxQueuedEvents)];
}

int FswHandler::takeEvents (Event* destination, int maxEvents)
{
    if (destination == nullptr)
        return 0;

    const int count = std::clamp (maxEvents, 0, numEvents);
    for (int i = 0; i < count; ++i)
        destination[i] = getQueuedEvent (i);

    firstEvent = (firstEvent + count) % maxQueuedEvents;
    numEvents -= count;
    return count;
}

void FswHandler::setInvert (int switchIndex, int32_t invert)
{
    if (isSwitch (switchIndex))
        invertSettings[(size_t) switchIndex] = invert;
}

int32_t FswHandler::getInvert (int switchIndex) const
{
    return isSwitch (switchIndex) ? invertSettings[(size_t) switchIndex] : 0;
}

} // namespace velta
