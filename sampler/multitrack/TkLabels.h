#pragma once

// "TK Labels" (type id 12005): the forty scribble-strip labels of a sixteen-channel desk
// with four subgroups, "Top-1" .. "Top-20" then "Bottom-1" .. "Bottom-20". The
// multitracker's strips find them by name and show their texts. No pins, no block work.
// Message thread.

#include "engine/graph/ADspModule.h"

#include <string>

namespace velta
{

class TkLabel;

class TkLabels : public ADspModule
{
public:
    static constexpr int typeId = 12005;
    static constexpr int numChannels = 16;
    static constexpr int numSubgroups = 4;
    static constexpr int numLabelsPerRow = numChannels + numSubgroups;

    TkLabels (int typeId, const std::string& name, double sampleRate, ADspModule* parent);

    TkLabels (const TkLabels&) = delete;
    TkLabels& operator= (const TkLabels&) = delete;

    // Channel or subgroup n (1..20) of the top or bottom row; null outside.
    TkLabel* getTop (int n) const;
    TkLabel* getBottom (int n) const;
};

} // namespace velta
