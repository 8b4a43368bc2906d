/*
 * Converts the three kinds of patch file record to and from their XML elements, one attribute per
 * field, with the element names DmxConfigFile reads. Text fields pass through ExactXml both ways;
 * numeric fields are written as plain integers.
 */
#include "dmx/setup/DmxRecords.h"

#include "dmx/setup/ExactXml.h"

namespace velta
{

std::unique_ptr<juce::XmlElement> DmxChannelPatch::toXml() const
{
    auto element = std::make_unique<juce::XmlElement> ("DmxPatch");
    element->setAttribute ("startFader", startFader);
    element->setAttribute ("endFader", endFader);
    element->setAttribute ("targetCh", targetCh);
    return element;
}

void DmxChannelPatch::fromXml (const juce::XmlElement& element)
{
    // Every numeric field is overwritten from its attribute, so a reused record keeps nothing of
    // its earlier numbers.
    startFader = ExactXml::getIntAttribute (element, "startFader");
    endFader = ExactXml::getIntAttribute (element, "endFader");
    targetCh = ExactXml::getIntAttribute (element, "targetCh");
}

std::string DmxChannelPatch::toText() const
{
    // An end fader of -1 marks a single-fader patch: start 3, target 12 gives "3:12", while start
    // 3, end 7, target 12 gives "3/7:12".
    if (endFader == -1)
        return std::to_string (startFader) + ":" + std::to_string (targetCh);
    return std::to_string (startFader) + "/" + std::to_string (endFader) + ":" + std::to_string (targetCh);
}

//==============================================================================
std::unique_ptr<juce::XmlElement> DmxFixtureMapping::toXml() const
{
    auto element = std::make_unique<juce::XmlElement> ("DmxFixture");
    element->setAttribute ("name", ExactXml::toJuce (name));
    element->setAttribute ("disp", ExactXml::toJuce (disp));
    element->setAttribute ("from", from);
    element->setAttribute ("to", to);
    return element;
}

void DmxFixtureMapping::fromXml (const juce::XmlElement& element)
{
    ExactXml::readText (element, "name", name);
    ExactXml::readText (element, "disp", disp);
    from = ExactXml::getIntAttribute (element, "from");
    to = ExactXml::getIntAttribute (element, "to");
}

//==============================================================================
std::unique_ptr<juce::XmlElement> DmxZone::toXml() const
{
    auto element = std::make_unique<juce::XmlElement> ("DmxZone");
    element->setAttribute ("name", ExactXml::toJuce (name));
    element->setAttribute ("from", from);
    element->setAttribute ("to", to);
    return element;
}

void DmxZone::fromXml (const juce::XmlElement& element)
{
    ExactXml::readText (element, "name", name);
    from = ExactXml::getIntAttribute (element, "from");
    to = ExactXml::getIntAttribute (element, "to");
}

} // namespace velta
