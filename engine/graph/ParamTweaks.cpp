/*
 * Implements the panel records' visibility notification and page flags, and the text view's
 * parameter list.
 */
#include "engine/graph/ParamTweaks.h"

#include <algorithm>

namespace velta
{

ParamTweaks::ParamTweaks (ADspParam* p) : param (p) {}

ParamTweaks::ParamTweaks (ADspParam* p, int newX, int newY, const std::string& file, bool page1, bool page2)
    : param (p), x (newX), y (newY), graphicFile (file), pageFlags { page1, page2 }
{
}

ParamTweaks::~ParamTweaks()
{
    setVisible (false);
}

void ParamTweaks::setVisible (bool shouldBeVisible)
{
    // The early return keeps a repeated call with the same value from notifying again.
    if (visible == shouldBeVisible)
        return;

    visible = shouldBeVisible;
    notify (Notification::panelVisibilityChanged);
}

void ParamTweaks::setPageFlag (int bit, bool on)
{
    if (bit >= 0 && bit < numPages)
        pageFlags[static_cast<size_t> (bit)] = on;
}

// The text view record has no parameter, no position (-1, -1), the graphic "empty" and neither
// page flag set.
TextViewTweak::TextViewTweak() : ParamTweaks (nullptr, -1, -1, "empty", false, false) {}

void TextViewTweak::removeParam (const ADspParam* p)
{
    // Erase-remove drops every matching entry, so all duplicates added by addParam go at once.
    params.erase (std::remove (params.begin(), params.end(), p), params.end());
}

} // namespace velta
