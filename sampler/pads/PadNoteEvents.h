#pragma once

// The pad sampler's log of pad note events, grouped by position (a voice's start
// delay): each group keeps each distinct event once. Nothing reads it back yet. Its size
// is bounded by the distinct positions and pads. Message thread (the audio thread
// hands events over through the sampler's event queue).

#include <vector>

namespace velta
{

struct PadNoteEvent
{
    int pad = 0;
    int off = 0;        // 1 for a note-off, 0 for a note-on
    int position = 0;

    bool operator== (const PadNoteEvent& other) const noexcept
    {
        return pad == other.pad && off == other.off && position == other.position;
    }
};

class PadNoteEventGroup
{
public:
    explicit PadNoteEventGroup (int groupPosition) : position (groupPosition) {}

    // Appends the event unless the group holds the same one; false then.
    bool add (const PadNoteEvent& event);

    int getPosition() const noexcept { return position; }
    const std::vector<PadNoteEvent>& getEvents() const noexcept { return events; }

private:
    int position = 0;
    std::vector<PadNoteEvent> events;
};

class PadNoteEventContainer
{
public:
    virtual ~PadNoteEventContainer() = default;

    // Into every group at the event's position, or into a new group appended for it.
    virtual void add (const PadNoteEvent& event);

    const std::vector<PadNoteEventGroup>& getGroups() const noexcept { return groups; }

private:
    std::vector<PadNoteEventGroup> groups;
};

class SxSampler;

// MIDI notes of parts for a later export; nothing fills it.
struct PartMidiNote
{
    int note = 0;
    int velocity = 0;
    int position = 0;
};

struct PartMidiInfo
{
    explicit PartMidiInfo (SxSampler* module) : owner (module) {}

    SxSampler* owner = nullptr;
    std::vector<PartMidiNote> notes;
};

} // namespace velta
