/*
 * Holds forty text labels in two rows of twenty: sixteen channel labels followed by four subgroup
 * labels per row. The constructor adds them in a fixed order: top channels, top subgroups, bottom
 * channels, bottom subgroups. getTop and getBottom rely on that order to find a label by its
 * parameter index.
 */
#include "sampler/multitrack/TkLabels.h"

#include "engine/files/TextNumbers.h"
#include "sampler/multitrack/MultitrackParams.h"

namespace velta
{

TkLabels::TkLabels (int id, const std::string& name, double rate, ADspModule* parentModule)
    : ADspModule (id, name, rate, parentModule, 0, 1)
{
    // Subgroup n covers the channel pair 2n - 1, 2n.
    for (int n = 1; n <= numChannels; ++n)
        addParam (new TkLabel (this, formatText ("Top-%d", n), formatInt (n)));
    // Top labels 17..20 read "Subgroup 1-2" through "Subgroup 7-8": for example g = 2 gives
    // "Top-18" with "Subgroup 3-4".
    for (int g = 1; g <= numSubgroups; ++g)
        addParam (new TkLabel (this, formatText ("Top-%d", numChannels + g), formatText ("Subgroup %d-%d", 2 * g - 1, 2 * g)));
    for (int n = 1; n <= numChannels; ++n)
        addParam (new TkLabel (this, formatText ("Bottom-%d", n), formatText ("Ch %d", n)));
    for (int g = 1; g <= numSubgroups; ++g)
        addParam (new TkLabel (this, formatText ("Bottom-%d", numChannels + g), formatText ("%d-%d", 2 * g - 1, 2 * g)));
}

TkLabel* TkLabels::getTop (int n) const
{
    // Top label n is parameter n - 1. An n of 0 or 21 gives null.
    return n >= 1 && n <= numLabelsPerRow ? static_cast<TkLabel*> (getParam (n - 1)) : nullptr;
}

TkLabel* TkLabels::getBottom (int n) const
{
    // The bottom row starts after all twenty top labels, so "Bottom-3" is parameter 20 + 3 - 1 =
    // 22.
    return n >= 1 && n <= numLabelsPerRow ? static_cast<TkLabel*> (getParam (numLabelsPerRow + n - 1)) : nullptr;
}

} // namespace velta
