#pragma once

// The engine root's MIDI-mapped parameters, indexed by what reaches them: the
// parameters with a controller or note assigned, and those with an NRPN assigned, each
// listed under its channel and number. The dispatch looks up the parameters one event
// reaches instead of asking every assigned parameter, and an assignment that does not
// change is not touched. A channel and number once used keeps its (possibly empty)
// list. Not locked: the root guards it with its MIDI list lock.

#include "engine/midi/MidiAssignment.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace velta
{

class ADspParam;

class MidiAssignmentIndex
{
public:
    MidiAssignmentIndex() = default;
    MidiAssignmentIndex (const MidiAssignmentIndex&) = delete;
    MidiAssignmentIndex& operator= (const MidiAssignmentIndex&) = delete;

    // The assignment of param changes from before to after. A controller or NRPN whose
    // channel or number changed moves to the end of the assignment order; one that
    // stays keeps its place; "none" leaves the list.
    void update (ADspParam* param, const MidiAssignment& before, const MidiAssignment& after);

    // Drops param with its current assignment (it is going away).
    void remove (ADspParam* param, const MidiAssignment& current) { update (param, current, MidiAssignment {}); }

    // The parameters that a controller or note key (an NRPN) on channel 1..16 reaches:
    // those assigned to that number on that channel or on any channel, in assignment
    // order. out is cleared first and allocates nothing while its capacity is at least
    // getLargestMatch(). Audio thread.
    void findControllerParams (int channel, int controller, std::vector<ADspParam*>& out) const;
    void findNrpnParams (int channel, int nrpn, std::vector<ADspParam*>& out) const;

    // Every parameter with a controller (an NRPN) assigned, in assignment order.
    std::vector<ADspParam*> getControllerParams() const { return controllers.listAll(); }
    std::vector<ADspParam*> getNrpnParams() const { return nrpns.listAll(); }

    // What one find can return at most.
    size_t getLargestMatch() const noexcept { return controllers.size() > nrpns.size() ? controllers.size() : nrpns.size(); }

private:
    // Parameters under (channel, number); a channel of 128 or more files as "any".
    class Table
    {
    public:
        static uint32_t keyOf (int channel, int number) noexcept;

        // Files param under to instead of from; had and has tell whether it was and is
        // listed at all. Nothing happens when nothing changes.
        void move (ADspParam* param, bool had, uint32_t from, bool has, uint32_t to);
        void find (int channel, int number, std::vector<ADspParam*>& out) const;
        std::vector<ADspParam*> listAll() const;
        size_t size() const noexcept { return count; }

    private:
        struct Entry
        {
            ADspParam* param;
            uint64_t order;
        };

        void add (ADspParam* param, uint32_t key);
        void remove (ADspParam* param, uint32_t key);
        const std::vector<Entry>* bucket (uint32_t key) const;

        std::unordered_map<uint32_t, std::vector<Entry>> buckets;
        size_t count = 0;
        uint64_t nextOrder = 0;
    };

    Table controllers;
    Table nrpns;
};

} // namespace velta
