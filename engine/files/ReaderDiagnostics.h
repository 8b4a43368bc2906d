#pragma once

// The algorithm loaders' error text: one diagnostic per line.

#include <string>

namespace velta
{

inline void addDiagnostic (std::string& error, const std::string& text)
{
    if (! error.empty())
        error += "\n";
    error += text;
}

} // namespace velta
