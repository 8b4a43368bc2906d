#pragma once

// Checks that keep JUCE's XML parser away from text it mishandles: it steps past the
// end of a broken UTF-8 sequence, loops for ever on a processing instruction followed
// by text inside an element, and expands entities that refer to each other without
// end. Descriptions and preset module states pass here before they are parsed. Any
// thread; no allocation.

#include <string_view>

namespace velta
{

enum class XmlTextProblem
{
    none,
    invalidUtf8,
    processingInstruction,  // any after an optional leading XML declaration
    entityDeclaration
};

// xml starts at its first '<'.
XmlTextProblem findXmlTextProblem (std::string_view xml) noexcept;

} // namespace velta
