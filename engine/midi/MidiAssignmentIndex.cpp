/*
 * Keeps two tables of parameters, one for controllers and notes and one for NRPNs, each filed
 * under a 32-bit key built from channel and number, so the dispatch can reach the parameters one
 * event addresses without scanning them all. update moves a parameter between keys in each table
 * when its assignment changes. find merges the event's own-channel list with the any-channel list.
 * Every entry carries an order number taken from a per-table counter when it is filed, and results
 * come out sorted by it.
 */
#include "engine/midi/MidiAssignmentIndex.h"

#include <algorithm>

namespace velta
{

namespace
{
    constexpr uint32_t anyChannelKey = MidiAssignment::firstAnyChannel;
}

uint32_t MidiAssignmentIndex::Table::keyOf (int channel, int number) noexcept
{
    // Every channel of 128 or more collapses to the single key 128, so all any-channel assignments
    // of one number share a bucket. Example: channel 3, controller 7 gives (3 << 16) | 7 =
    // 0x30007; channel 200, controller 7 gives (128 << 16) | 7.
    const auto channelKey = channel >= MidiAssignment::firstAnyChannel ? anyChannelKey : static_cast<uint32_t> (channel & 0xff);
    // Sixteen bits hold any NRPN (0..16383) and keep note keys (128..255) apart from controllers
    // (0..127). A key built from an absent assignment, such as an NRPN of -1, is passed to move
    // but never used, because its had or has flag is false.
    return (channelKey << 16) | static_cast<uint32_t> (number & 0xffff);
}

void MidiAssignmentIndex::Table::add (ADspParam* param, uint32_t key)
{
    // nextOrder only grows, so a parameter filed again sorts after every entry already in the
    // table.
    buckets[key].push_back ({ param, nextOrder++ });
    ++count;
}

void MidiAssignmentIndex::Table::remove (ADspParam* param, uint32_t key)
{
    // A key that was never used, or a parameter not listed under it, leaves the table and count
    // unchanged.
    auto found = buckets.find (key);
    if (found == buckets.end())
        return;

    auto& entries = found->second;
    auto it = std::find_if (entries.begin(), entries.end(), [param] (const Entry& e) { return e.param == param; });
    if (it == entries.end())
        return;

    // An emptied list stays with its storage: presets that switch assignments back and
    // forth then allocate nothing.
    entries.erase (it);
    --count;
}

const std::vector<MidiAssignmentIndex::Table::Entry>* MidiAssignmentIndex::Table::bucket (uint32_t key) const
{
    auto found = buckets.find (key);
    return found != buckets.end() ? &found->second : nullptr;
}

void MidiAssignmentIndex::Table::find (int channel, int number, std::vector<ADspParam*>& out) const
{
    out.clear();
    // With nothing assigned, both hash lookups are skipped and out stays empty.
    if (count == 0)
        return;

    // Both lists are in assignment order; merging keeps it across them.
    const auto* own = bucket (keyOf (channel, number));
    // An event on channel 5 reads the buckets (5, n) and (128, n); assignments to any channel
    // reach every channel.
    const auto* any = bucket (keyOf (MidiAssignment::anyChannel, number));
    const size_t numOwn = own != nullptr ? own->size() : 0;
    const size_t numAny = any != nullptr ? any->size() : 0;

    size_t i = 0, j = 0;
    while (i < numOwn || j < numAny)
    {
        // Order numbers are unique within a table, so there are never ties. Example: own orders
        // {2, 7} and any orders {4} give 2, 4, 7.
        if (j >= numAny || (i < numOwn && (*own)[i].order < (*any)[j].order))
            out.push_back ((*own)[i++].param);
        else
            out.push_back ((*any)[j++].param);
    }
}

std::vector<ADspParam*> MidiAssignmentIndex::Table::listAll() const
{
    std::vector<Entry> all;
    // count matches the total of all bucket sizes, since add and remove change it only together
    // with a bucket.
    all.reserve (count);
    for (const auto& [key, entries] : buckets)
        all.insert (all.end(), entries.begin(), entries.end());

    // The unordered map walks its buckets in no set order, so the entries are sorted back into
    // filing order.
    std::sort (all.begin(), all.end(), [] (const Entry& a, const Entry& b) { return a.order < b.order; });

    std::vector<ADspParam*> params;
    params.reserve (all.size());
    for (const auto& e : all)
        params.push_back (e.param);
    return params;
}

//==============================================================================
void MidiAssignmentIndex::Table::move (ADspParam* param, bool had, uint32_t from, bool has, uint32_t to)
{
    // An unchanged key keeps the entry and its place in the order. Example: channel 3 to channel
    // 200 with the same controller changes the key, so the entry is removed and added again with a
    // new, larger order.
    if (had == has && (! has || from == to))
        return;

    // Removal comes before adding, so the parameter is never listed twice in one table.
    if (had)
        remove (param, from);
    if (has)
        add (param, to);
}

void MidiAssignmentIndex::update (ADspParam* param, const MidiAssignment& before, const MidiAssignment& after)
{
    // Both tables are moved on every update because the channel is shared: changing it re-files
    // the controller and the NRPN entries alike.
    controllers.move (param, before.hasController(), Table::keyOf (before.channel, before.controller),
                      after.hasController(), Table::keyOf (after.channel, after.controller));
    nrpns.move (param, before.hasNrpn(), Table::keyOf (before.channel, before.nrpn),
                after.hasNrpn(), Table::keyOf (after.channel, after.nrpn));
}

void MidiAssignmentIndex::findControllerParams (int channel, int controller, std::vector<ADspParam*>& out) const
{
    controllers.find (channel, controller, out);
}

void MidiAssignmentIndex::findNrpnParams (int channel, int nrpn, std::vector<ADspParam*>& out) const
{
    nrpns.find (channel, nrpn, out);
}

} // namespace velta
