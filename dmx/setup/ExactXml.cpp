#include "dmx/setup/ExactXml.h"

#include "engine/files/TextNumbers.h"
#include "platform/CheckedXml.h"

namespace velta::ExactXml
{

const juce::XmlElement* findChild (const juce::XmlElement& parent, const char* tag)
{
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
    const std::string_view upToZero (text.c_str());
    if (isValidUtf8 (upToZero))
        return juce::String::fromUTF8 (upToZero.data(), static_cast<int> (upToZero.size()));

    // Copy the valid sequences; every byte that starts none becomes U+FFFD.
    std::string repaired;
    repaired.reserve (upToZero.size() + 16);
    size_t i = 0;
    while (i < upToZero.size())
    {
        const auto lead = static_cast<unsigned char> (upToZero[i]);
        const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        if (length > 0 && i + length <= upToZero.size() && isValidUtf8 (upToZero.substr (i, length)))
        {
            repaired.append (upToZero.substr (i, length));
            i += length;
        }
        else
        {
            repaired.append ("\xEF\xBF\xBD");
            ++i;
        }
    }
    return juce::String::fromUTF8 (repaired.data(), static_cast<int> (repaired.size()));
}

} // namespace velta::ExactXml
