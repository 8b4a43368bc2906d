#pragma once

// The process-wide editor preferences text (root element PLX4PREFS) of the algorithm
// loaded last: the start-up reads the parameters hidden from the host from it and the
// editor its look. Replaced by every algorithm load. Any thread.

#include <string>

namespace velta
{

// Empty until the first load.
std::string getGuiPrefsText();
void setGuiPrefsText (const std::string& text);

} // namespace velta
