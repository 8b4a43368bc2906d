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

// The member of the installation's packed files that holds the preferences of the
// algorithm last loaded from them (CompoundModule::loadAlgorithmFile); empty until such a
// load found one.
std::string getGuiPrefsMemberName();
void setGuiPrefsMemberName (const std::string& name);

} // namespace velta
