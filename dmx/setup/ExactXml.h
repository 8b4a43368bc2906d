#pragma once

// Element and attribute look-ups for the lighting core's XML files. Their names are
// compared exactly, case included (the framework's own look-ups ignore case), and texts
// cross into the framework as valid UTF-8. Any thread.

#include <juce_core/juce_core.h>

#include <optional>
#include <string>

namespace velta::ExactXml
{

// The first child element with exactly this tag; null when there is none.
const juce::XmlElement* findChild (const juce::XmlElement& parent, const char* tag);

// The value of the first attribute with exactly this name.
std::optional<std::string> findAttribute (const juce::XmlElement& element, const char* name);

// text := the attribute's value when it is present; otherwise text stays as it is.
void readText (const juce::XmlElement& element, const char* name, std::string& text);

// An attribute read as a decimal integer with an optional sign (saturating); nothing
// when it is absent, 0 when it holds no number.
std::optional<int> findIntAttribute (const juce::XmlElement& element, const char* name);

// The same with 0 for an absent attribute.
int getIntAttribute (const juce::XmlElement& element, const char* name);

// A text for the framework: invalid UTF-8 sequences become U+FFFD and a zero byte ends it,
// so what is written reads back as written.
juce::String toJuce (const std::string& text);

} // namespace velta::ExactXml
