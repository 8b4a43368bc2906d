/*
 * Reads and writes the text of the patch file. parse removes a byte order mark, blanks a leading
 * XML declaration, wraps the text in a root of its own so that several top-level elements parse as
 * one document, and then reads the sections inside "DmxUniverse" or, without it, directly under
 * the wrapper. Patches, fixtures and zones are each read up to maxRecordsPerList; MIDI assignments
 * are read without a cap. format writes the "DmxUniverse" tree with every section, empty ones
 * included. The footswitchFields table, also used by setFootswitch and applyFootswitch, ties each
 * attribute to its FootswitchSettings member, so reading and writing keep one order.
 */
#include "dmx/setup/DmxConfigFile.h"

#include "dmx/setup/ExactXml.h"
#include "platform/CheckedXml.h"

#include <limits>

namespace velta
{

// Position i here is position i of DmxConfig::footswitch; a new field also needs
// numFootswitchFields raised.
const std::array<DmxConfig::FootswitchField, DmxConfig::numFootswitchFields> DmxConfig::footswitchFields { {
    { "dct", &FootswitchSettings::doubleClickTime },
    { "cht", &FootswitchSettings::holdTime },
    { "sca", &FootswitchSettings::singleClickActionA },
    { "scb", &FootswitchSettings::singleClickActionB },
    { "dca", &FootswitchSettings::doubleClickActionA },
    { "dcb", &FootswitchSettings::doubleClickActionB },
    { "cnha", &FootswitchSettings::holdActionA },
    { "cnhb", &FootswitchSettings::holdActionB },
    { "ta", &FootswitchSettings::invertA },
    { "tb", &FootswitchSettings::invertB },
} };

void DmxConfig::setFootswitch (const FootswitchSettings& settings)
{
    // Every field is filled, so format writes all the foot-switch attributes afterwards.
    for (size_t i = 0; i < footswitchFields.size(); ++i)
        footswitch[i] = settings.*(footswitchFields[i].setting);
}

void DmxConfig::applyFootswitch (FootswitchSettings& settings) const
{
    // Attributes absent from the file leave the matching setting unchanged.
    for (size_t i = 0; i < footswitchFields.size(); ++i)
        if (footswitch[i].has_value())
            settings.*(footswitchFields[i].setting) = *footswitch[i];
}

namespace
{
constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
// 6 bytes for "<ROOT>" plus 7 for "</ROOT>"; maxBytes is raised by this amount so that a file at
// the limit still fits once wrapped.
constexpr size_t wrapperBytes = 13;  // "<ROOT>" and "</ROOT>"

bool isXmlSpace (char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The text to wrap: without byte order mark, and with a leading XML declaration
// blanked (its line ends kept, so line numbers in a refusal stay true). Inside the
// wrapper the declaration would be a processing instruction, which the checked reader
// refuses.
std::string unwrapped (std::string_view text)
{
    // Removed only at the very start of the text.
    if (text.substr (0, byteOrderMark.size()) == byteOrderMark)
        text.remove_prefix (byteOrderMark.size());

    std::string result (text);
    size_t start = 0;
    while (start < result.size() && isXmlSpace (result[start]))
        ++start;

    const std::string_view opening = "<?xml";
    // The name must be followed by white space or '?', so a processing instruction whose name
    // merely begins with "xml" is left alone; the size check keeps the look-ahead inside the text.
    if (result.compare (start, opening.size(), opening) == 0 && start + opening.size() < result.size()
        && (isXmlSpace (result[start + opening.size()]) || result[start + opening.size()] == '?'))
    {
        // Searched from the declaration on; without a closing "?>" nothing is blanked. "<?xml
        // version=\"1.0\"?>\r\n<A/>" becomes spaces, then CR LF, then "<A/>".
        const size_t end = result.find ("?>", start);
        if (end != std::string::npos)
            for (size_t i = start; i < end + 2; ++i)
                if (result[i] != '\n' && result[i] != '\r')
                    result[i] = ' ';
    }
    return result;
}

// The children of section (when there is one) with exactly this tag, at most the limit.
template <typename Function>
void forEachChild (const juce::XmlElement* section, const char* tag, size_t limit, Function&& f)
{
    if (section == nullptr)
        return;

    size_t count = 0;
    for (const auto* child : section->getChildIterator())
    {
        if (child->getTagName() != tag)
            continue;
        // Only children with the tag are counted, and the one after the limit ends the walk, so at
        // most limit children reach f.
        if (count++ == limit)
            return;
        f (*child);
    }
}
} // namespace

bool DmxConfigFile::parse (std::string_view text, DmxConfig& config, std::string& reason)
{
    // Reset first, so the config stays empty when the text is refused.
    config = DmxConfig();

    // The wrapper makes one root of files with several top-level elements.
    XmlLimits limits;
    limits.maxBytes += wrapperBytes;
    const auto result = parseXmlText ("<ROOT>" + unwrapped (text) + "</ROOT>", limits);
    if (! result)
    {
        reason = result.reason;
        return false;
    }

    const juce::XmlElement& wrapper = *result.root;
    const juce::XmlElement* universe = ExactXml::findChild (wrapper, "DmxUniverse");
    // Files without "DmxUniverse" keep their sections among the wrapper's children.
    const juce::XmlElement& parent = universe != nullptr ? *universe : wrapper;
    constexpr size_t limit = DmxConfig::maxRecordsPerList;

    forEachChild (ExactXml::findChild (parent, "DmxPatches"), "DmxPatch", limit, [&] (const juce::XmlElement& e) {
        config.patches.emplace_back();
        config.patches.back().fromXml (e);
    });
    forEachChild (ExactXml::findChild (parent, "DmxFixtures"), "DmxFixture", limit, [&] (const juce::XmlElement& e) {
        config.fixtures.emplace_back();
        config.fixtures.back().fromXml (e);
    });
    forEachChild (ExactXml::findChild (parent, "DmxZones"), "DmxZone", limit, [&] (const juce::XmlElement& e) {
        config.zones.emplace_back();
        config.zones.back().fromXml (e);
    });
    // The largest size_t as limit means no cap for the assignments.
    forEachChild (ExactXml::findChild (parent, "MidiAssignments"), "Param", std::numeric_limits<size_t>::max(),
                  [&] (const juce::XmlElement& e) {
                      DmxConfig::MidiAssignment assignment;
                      ExactXml::readText (e, "name", assignment.name);
                      assignment.val = ExactXml::getIntAttribute (e, "val");
                      assignment.nrpn = ExactXml::getIntAttribute (e, "nrpn");
                      assignment.channel = ExactXml::getIntAttribute (e, "channel");
                      config.midiAssignments.push_back (std::move (assignment));
                  });

    if (const auto* footswitch = ExactXml::findChild (parent, "FswHandler"))
        for (size_t i = 0; i < DmxConfig::footswitchFields.size(); ++i)
            config.footswitch[i] = ExactXml::findIntAttribute (*footswitch, DmxConfig::footswitchFields[i].attribute);

    return true;
}

std::string DmxConfigFile::format (const DmxConfig& config)
{
    juce::XmlElement universe ("DmxUniverse");

    // Every section is written even when empty, in the order parse reads them.
    auto* patches = universe.createNewChildElement ("DmxPatches");
    for (const auto& patch : config.patches)
        patches->addChildElement (patch.toXml().release());

    auto* fixtures = universe.createNewChildElement ("DmxFixtures");
    for (const auto& fixture : config.fixtures)
        fixtures->addChildElement (fixture.toXml().release());

    auto* zones = universe.createNewChildElement ("DmxZones");
    for (const auto& zone : config.zones)
        zones->addChildElement (zone.toXml().release());

    auto* assignments = universe.createNewChildElement ("MidiAssignments");
    for (const auto& assignment : config.midiAssignments)
    {
        auto* param = assignments->createNewChildElement ("Param");
        param->setAttribute ("name", ExactXml::toJuce (assignment.name));
        param->setAttribute ("val", assignment.val);
        param->setAttribute ("nrpn", assignment.nrpn);
        param->setAttribute ("channel", assignment.channel);
    }

    auto* footswitch = universe.createNewChildElement ("FswHandler");
    for (size_t i = 0; i < DmxConfig::footswitchFields.size(); ++i)
        if (config.footswitch[i].has_value())
            footswitch->setAttribute (DmxConfig::footswitchFields[i].attribute, *config.footswitch[i]);

    // The framework's default: UTF-8 declaration and CR LF line ends.
    return universe.toString().toStdString();
}

} // namespace velta
