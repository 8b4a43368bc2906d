// The universe's part of a preset: writing and reading the "DmxUniverse" element.

#include "dmx/universe/DmxUniverse.h"

#include "dmx/universe/CrossfadeTime.h"
#include "engine/files/TextNumbers.h"
#include "output/DmxHandler.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string_view>
#include <tuple>
#include <unordered_map>

namespace velta
{

namespace
{
constexpr int fieldIndex = -1;  // "n"

// Attribute name to setting, "n" included: one look-up per attribute instead of a search
// per setting. Never destroyed: a macro may still apply a preset while the process exits.
const std::unordered_map<std::string_view, int>& attributeFields()
{
    static const auto* fields = new std::unordered_map<std::string_view, int> ([] {
        std::unordered_map<std::string_view, int> map;
        map.emplace ("n", fieldIndex);
        for (const ChannelSettingInfo& info : channelSettings)
            map.emplace (info.attribute, static_cast<int> (info.setting));
        return map;
    }());
    return *fields;
}

std::string formatReal (float value) { return formatGeneral (static_cast<double> (value)); }
} // namespace

//==============================================================================
// One "c" element as read: the attributes present, integers and reals alike as double.
struct DmxUniverse::ParsedChannel
{
    int n = -1;
    uint32_t present = 0;
    std::array<double, numChannelSettings> values {};

    bool has (ChannelSetting s) const { return (present & (1u << static_cast<int> (s))) != 0; }
    double value (ChannelSetting s) const { return values[(size_t) s]; }
    int integer (ChannelSetting s) const { return static_cast<int> (value (s)); }
    float real (ChannelSetting s) const { return static_cast<float> (value (s)); }
};

// Everything read from the element, with the oscillator tables the enabled channels will
// need built ahead, so that the part under dmxLock only copies.
struct DmxUniverse::ParsedState
{
    std::vector<ParsedChannel> channels;  // those with a usable "n", in document order
    std::vector<std::unique_ptr<WavetableLfo>> prototypes;
    std::array<int, numChannels> prototypeOf {};  // index into prototypes, or -1
};

//==============================================================================
void DmxUniverse::writeXml (juce::XmlElement& parent)
{
    struct Row
    {
        int n;
        std::array<double, numChannelSettings> values;
    };

    // Copied under the lock, formatted after it: the tick waits on nothing slow.
    std::vector<Row> rows;
    rows.reserve (numChannels);
    {
        const std::lock_guard<std::recursive_mutex> guard (dmxLock);
        for (int i = 0; i < numChannels; ++i)
        {
            if (isChannelDefault (i))
                continue;
            Row& row = rows.emplace_back();
            row.n = i;
            for (const ChannelSettingInfo& info : channelSettings)
                row.values[(size_t) info.setting] = readChannelSetting (info.setting, (size_t) i);
        }
    }

    auto* state = new juce::XmlElement ("DmxUniverse");
    for (const Row& row : rows)
    {
        auto* c = state->createNewChildElement ("c");
        c->setAttribute ("n", juce::String (formatInt (row.n)));
        for (const ChannelSettingInfo& info : channelSettings)
        {
            const double value = row.values[(size_t) info.setting];
            if (value == info.defaultValue)
                continue;
            c->setAttribute (info.attribute, juce::String (info.isInteger ? formatInt (static_cast<int> (value))
                                                                          : formatReal (static_cast<float> (value))));
        }
    }
    parent.addChildElement (state);
}

//==============================================================================
void DmxUniverse::readXml (const juce::XmlElement& parent)
{
    const juce::XmlElement* element = parent.getChildByName ("DmxUniverse");
    if (element == nullptr)
        return;

    // Parsing, and the tables the oscillators will need, happen before dmxLock is taken
    // for the state itself.
    ParsedState parsed;
    const auto& fields = attributeFields();
    for (const auto* child : element->getChildWithTagNameIterator ("c"))
    {
        ParsedChannel channel;
        for (int k = 0; k < child->getNumAttributes(); ++k)
        {
            const std::string name = child->getAttributeName (k).toStdString();
            const auto found = fields.find (name);
            if (found == fields.end())
                continue;

            const std::string text = child->getAttributeValue (k).toStdString();
            const int field = found->second;
            if (field == fieldIndex)
            {
                channel.n = parseInt (text);
                continue;
            }

            double value = 0.0;
            if (channelSettings[(size_t) field].isInteger)
            {
                value = parseInt (text);
            }
            else
            {
                // A real that a float cannot hold (a hand-edited "nan", "1e99") is left out.
                value = parseDouble (text);
                if (! std::isfinite (static_cast<float> (value)))
                    continue;
            }
            channel.values[(size_t) field] = value;
            channel.present |= 1u << field;
        }

        // A "c" without "n", or with one outside 0..511, is ignored.
        if (isChannelIndex (channel.n))
            parsed.channels.push_back (channel);
    }

    // What every channel that stays enabled will hold: its defaults, then the attributes
    // in document order (a disabled channel keeps what it has and builds nothing).
    std::array<int, numChannels> willBeEnabled;
    willBeEnabled.fill (1);
    for (const ParsedChannel& channel : parsed.channels)
        if (channel.has (ChannelSetting::enabled))
            willBeEnabled[(size_t) channel.n] = channel.integer (ChannelSetting::enabled);

    std::array<int, numChannels> types;
    std::array<float, numChannels> amounts, shapes;
    types.fill (defaultOscType);
    amounts.fill (defaultOscAmount);
    shapes.fill (defaultOscShape);
    for (const ParsedChannel& channel : parsed.channels)
    {
        const auto c = (size_t) channel.n;
        if (channel.has (ChannelSetting::oscType)) types[c] = channel.integer (ChannelSetting::oscType);
        if (channel.has (ChannelSetting::oscAmount)) amounts[c] = channel.real (ChannelSetting::oscAmount);
        if (channel.has (ChannelSetting::oscShape)) shapes[c] = channel.real (ChannelSetting::oscShape);
    }

    std::map<std::tuple<int, float, double>, int> tableIndex;
    parsed.prototypeOf.fill (-1);
    for (int i = 0; i < numChannels; ++i)
    {
        const auto c = (size_t) i;
        if (willBeEnabled[c] == 0 || types[c] <= 0)
            continue;

        const auto key = std::make_tuple (types[c] - 1, amounts[c], std::clamp (static_cast<double> (shapes[c]), 0.0, 1.0));
        auto [entry, added] = tableIndex.emplace (key, static_cast<int> (parsed.prototypes.size()));
        if (added)
        {
            // The oscillators change under dmxLock (a new sample rate, the tick's morphs);
            // only the table is built outside it.
            float rate = 0.0f;
            int length = 0;
            {
                const std::lock_guard<std::recursive_mutex> guard (dmxLock);
                const WavetableLfo& model = lfos[c].getCurrent();
                rate = model.getSampleRate();
                length = model.getTableLength();
            }
            auto prototype = std::make_unique<WavetableLfo> (1, 1.0f, rate, 2.0f, 0.0f, length);
            prototype->setTableSettings (std::get<0> (key), std::get<1> (key), std::get<2> (key));
            parsed.prototypes.push_back (std::move (prototype));
        }
        parsed.prototypeOf[c] = entry->second;
    }

    applyParsedState (parsed);

    // One pass at once: the new offsets reach the output timer without waiting for
    // audio. While a preset is being applied it leaves the fresh crossfades alone.
    const std::lock_guard<std::recursive_mutex> guard (dmxLock);
    runTick();
}

void DmxUniverse::applyParsedState (const ParsedState& parsed)
{
    const std::lock_guard<std::recursive_mutex> guard (dmxLock);

    for (int i = 0; i < numChannels; ++i)
        setEnabled (i, 1);

    for (const ParsedChannel& channel : parsed.channels)
        if (channel.has (ChannelSetting::enabled))
            setEnabled (channel.n, channel.integer (ChannelSetting::enabled));

    resetChannels();

    for (const ParsedChannel& channel : parsed.channels)
    {
        const auto c = (size_t) channel.n;
        if (enabled[c] == 0)
            continue;

        // The enabled flags were taken first; the oscillators follow in the third pass.
        for (const ChannelSettingInfo& info : channelSettings)
        {
            if (info.setting == ChannelSetting::enabled || ! channel.has (info.setting))
                continue;
            double value = channel.value (info.setting);
            // An index outside the bar-length table is clamped to it.
            if (info.setting == ChannelSetting::oscSpeed)
                value = std::clamp (channel.integer (info.setting), 0, numSpeeds - 1);
            storeChannelSetting (info.setting, c, value);
        }
    }

    const bool synced = usesTempoSync();
    const bool fading = crossfadeSeconds.get() > 0.0f;
    for (int i = 0; i < numChannels; ++i)
    {
        const auto c = (size_t) i;
        if (enabled[c] == 0)
            continue;

        DmxChannelParam& channel = *channels[c];
        LfoPair& pair = lfos[c];
        channel.armFade (channel.isStepped());
        pair.startMorph();

        if (oscType[c] <= 0)
        {
            // The old oscillator fades out towards an offset of 0.
            pair.setLevel (0.0f);
            channel.setModulationActive (fading || followers[c].isActive());
            continue;
        }

        setFrequencyFromPeriod (i, synced ? getTempoSyncedPeriod (i) : getTimePeriod (i));
        const int prototype = parsed.prototypeOf[c];
        pair.getCurrent().setTableSettings (oscType[c] - 1, oscAmount[c], std::clamp (static_cast<double> (oscShape[c]), 0.0, 1.0),
                                            prototype >= 0 ? parsed.prototypes[(size_t) prototype].get() : nullptr);
        pair.setPhaseOffset (oscChase[c]);
        pair.syncToClock (true);
        channel.setModulationActive (true);
        pair.resetPhases();
    }
}

} // namespace velta
