/*
 * Looks up XML children and attributes by a linear scan that compares names with juce::String
 * equality. The integer and text reads build on findAttribute, and toJuce hands text to
 * toXmlString.
 */
#include "dmx/setup/ExactXml.h"

#include "engine/files/TextNumbers.h"
#include "platform/CheckedXml.h"

namespace velta::ExactXml
{

const juce::XmlElement* findChild (const juce::XmlElement& parent, const char* tag)
{
    // Children are scanned in document order, so of several children with the tag only the first
    // is ever returned.
    for (const auto* child : parent.getChildIterator())
        if (child->getTagName() == tag)
            return child;
    return nullptr;
}

std::optional<std::string> findAttribute (const juce::XmlElement& element, const char* name)
{
    for (int i = 0; i < element.getNumAttributes(); ++i)
        if (element.getAttributeName (i) == name)
            return element.getAttributeValue (i).toStdString();
    return std::nullopt;
}

void readText (const juce::XmlElement& element, const char* name, std::string& text)
{
    // An absent attribute leaves text untouched, so a caller can preset a default before reading.
    if (auto value = findAttribute (element, name))
        text = std::move (*value);
}

std::optional<int> findIntAttribute (const juce::XmlElement& element, const char* name)
{
    if (const auto value = findAttribute (element, name))
        return parseInt (*value);
    return std::nullopt;
}

int getIntAttribute (const juce::XmlElement& element, const char* name)
{
    return findIntAttribute (element, name).value_or (0);
}

juce::String toJuce (const std::string& text)
{
    return toXmlString (text);
}

} // namespace velta::ExactXml
