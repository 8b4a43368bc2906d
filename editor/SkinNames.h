#pragma once

// How a skin file name selects an embedded image. A name such as "VELTA\slider-091.png"
// carries a product folder, the image's name and its frame count; the image itself is
// always the embedded resource the name maps to, never a file on disk. Any thread.

#include <string>

namespace velta
{

// The embedded resource of a skin file name: the part after the last backslash, then
// after the last slash, without "-" and with every "." made "_" ("VELTA\slider-091.png"
// gives "slider091_png").
std::string skinResourceName (const std::string& fileName);

// The frames of a horizontal strip: the decimal number that starts 7 characters before
// the end of the name ("-091.png" gives 91). 1 when no number stands there, the name is
// shorter, or the number is 0 or less.
int skinFrameCount (const std::string& fileName);

// The selected variant of a strip: "-s" inserted before the last 8 characters
// ("slider-091.png" gives "slider-s-091.png"); empty for a name too short to hold it.
std::string selectedStripName (const std::string& fileName);

} // namespace velta
