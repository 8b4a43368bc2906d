/*
 * Groups events by position: the container hands an event to the group at its position or appends
 * a new group, and a group refuses an event equal to one it already holds.
 */
#include "sampler/pads/PadNoteEvents.h"

#include <algorithm>

namespace velta
{

bool PadNoteEventGroup::add (const PadNoteEvent& event)
{
    if (std::find (events.begin(), events.end(), event) != events.end())
        return false;

    events.push_back (event);
    return true;
}

void PadNoteEventContainer::add (const PadNoteEvent& event)
{
    bool placed = false;
    for (auto& group : groups)
        if (group.getPosition() == event.position)
        {
            group.add (event);
            placed = true;
        }

    if (! placed)
    {
        groups.emplace_back (event.position);
        groups.back().add (event);
    }
}

} // namespace velta
