#pragma once

// The editor's text faces. Where the layout was drawn for "Arial", texts use a face with
// the same metrics (Liberation Sans, which scripts/setup installs), so they take the room
// the layout gives them; without it the framework's default sans-serif face. The
// framework itself would find no "Arial" here and draw no glyphs. Message thread.

#include <juce_graphics/juce_graphics.h>

namespace velta
{

// The face to use for name: name itself when it is installed, the metric-compatible face
// for "Arial", else the default sans-serif face.
juce::String resolveTypefaceName (const juce::String& name);

// "Arial" at height, in the given style flags (juce::Font::plain, bold, ...).
juce::Font makeArialFont (float height, int styleFlags = juce::Font::plain);

} // namespace velta
