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
// The attributes of a "c" element, in the order they are written.
enum Field
{
    fieldType,       // "t"
    fieldAmount,     // "a"
    fieldChase,      // "p"
    fieldSpeed,      // "s"
    fieldTime,       // "tm"
    fieldShape,      // "sh"
    fieldInvert,     // "i"
    fieldEnabled,    // "en"
    fieldAttack,     // "fa"
    fieldRelease,    // "fr"
    fieldGain,       // "fg"
    fieldDirection,  // "fd"
    fieldBand,       // "ff"
    numFields
};

constexpr const char* fieldNames[numFields] = { "t", "a", "p", "s", "tm", "sh", "i", "en", "fa", "fr", "fg", "fd", "ff" };

constexpr bool isIntegerField (int field)
{
    return field == fieldType || field == fieldSpeed || field == fieldInvert || field == fieldEnabled
        || field == fieldDirection || field == fieldBand;
}

constexpr int fieldIndex = -1;  // "n"

// Attribute name to field, "n" included: one look-up per attribute instead of a search
// per field.
const std::unordered_map<std::string_view, int>& attributeFields()
{
    static const std::unordered_map<std::string_view, int> fields = [] {
        std::unordered_map<std::string_view, int> map;
        map.emplace ("n", fieldIndex);
        for (int f = 0; f < numFields; ++f)
            map.emplace (fieldNames[f], f);
        return map;
    }();
    return fields;
}

std::string formatReal (float value) { return formatGeneral (static_cast<double> (value)); }
} // namespace

//==============================================================================
// One "c" element as read: the attributes present, integers and reals alike as double.
struct DmxUniverse::ParsedChannel
{
    int n = -1;
    uint32_t present = 0;
    std::array<double, numFields> values {};

    bool has (int field) const { return (present & (1u << field)) != 0; }
    int integer (int field) const { return static_cast<int> (values[(size_t) field]); }
    float real (int field) const { return static_cast<float> (values[(size_t) field]); }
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
        int type, speed, invert, enabled, direction, band;
        float amount, chase, time, shape, attack, release, gain;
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
            const auto c = (size_t) i;
            const StlFollower& f = followers[c];
            rows.push_back ({ i, oscType[c], oscSpeed[c], invert[c], enabled[c], f.getDirection(), f.getBand(),
                              oscAmount[c], oscChase[c], oscTime[c], oscShape[c], f.getAttack(), f.getRelease(), f.getGain() });
        }
    }

    auto* state = new juce::XmlElement ("DmxUniverse");
    for (const Row& row : rows)
    {
        auto* c = state->createNewChildElement ("c");
        auto setInt = [c] (const char* name, int value) { c->setAttribute (name, juce::String (formatInt (value))); };
        auto setReal = [c] (const char* name, float value) { c->setAttribute (name, juce::String (formatReal (value))); };

        setInt ("n", row.n);
        if (row.type != defaultOscType) setInt ("t", row.type);
        if (row.amount != defaultOscAmount) setReal ("a", row.amount);
        if (row.chase != defaultOscChase) setReal ("p", row.chase);
        if (row.speed != defaultOscSpeed) setInt ("s", row.speed);
        if (row.time != defaultOscTime) setReal ("tm", row.time);
        if (row.shape != defaultOscShape) setReal ("sh", row.shape);
        if (row.invert != 0) setInt ("i", row.invert);
        if (row.enabled != 1) setInt ("en", row.enabled);
        if (row.attack != StlFollower::defaultAttack) setReal ("fa", row.attack);
        if (row.release != StlFollower::defaultRelease) setReal ("fr", row.release);
        if (row.gain != 0.0f) setReal ("fg", row.gain);
        if (row.direction != 0) setInt ("fd", row.direction);
        if (row.band != 0) setInt ("ff", row.band);
    }
    parent.addChildElement (state);
}

//==============================================================================
void DmxUniverse::readXml (const juce::XmlElement& parent)
{
    const juce::XmlElement* element = parent.getChildByName ("DmxUniverse");
    if (element == nullptr)
        return;

    // Parsing, and the tables the oscillators will need, happen before dmxLock is taken.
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
            if (isIntegerField (field))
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
        if (channel.has (fieldEnabled))
            willBeEnabled[(size_t) channel.n] = channel.integer (fieldEnabled);

    std::array<int, numChannels> types;
    std::array<float, numChannels> amounts, shapes;
    types.fill (defaultOscType);
    amounts.fill (defaultOscAmount);
    shapes.fill (defaultOscShape);
    for (const ParsedChannel& channel : parsed.channels)
    {
        const auto c = (size_t) channel.n;
        if (channel.has (fieldType)) types[c] = channel.integer (fieldType);
        if (channel.has (fieldAmount)) amounts[c] = channel.real (fieldAmount);
        if (channel.has (fieldShape)) shapes[c] = channel.real (fieldShape);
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
            const WavetableLfo& model = lfos[c].getCurrent();
            auto prototype = std::make_unique<WavetableLfo> (1, 1.0f, model.getSampleRate(), 2.0f, 0.0f, model.getTableLength());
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
    DmxHandler* handler = DmxHandler::GetInstance();

    for (int i = 0; i < numChannels; ++i)
        setEnabled (i, 1);

    for (const ParsedChannel& channel : parsed.channels)
        if (channel.has (fieldEnabled))
            setEnabled (channel.n, channel.integer (fieldEnabled));

    resetChannels();

    for (const ParsedChannel& channel : parsed.channels)
    {
        const auto c = (size_t) channel.n;
        if (enabled[c] == 0)
            continue;

        StlFollower& follower = followers[c];
        if (channel.has (fieldType)) oscType[c] = channel.integer (fieldType);
        if (channel.has (fieldAmount)) oscAmount[c] = channel.real (fieldAmount);
        if (channel.has (fieldChase)) oscChase[c] = channel.real (fieldChase);
        // An index outside the table is clamped to it.
        if (channel.has (fieldSpeed)) oscSpeed[c] = std::clamp (channel.integer (fieldSpeed), 0, numSpeeds - 1);
        if (channel.has (fieldTime)) oscTime[c] = channel.real (fieldTime);
        if (channel.has (fieldShape)) oscShape[c] = channel.real (fieldShape);
        if (channel.has (fieldInvert))
        {
            invert[c] = channel.integer (fieldInvert);
            handler->SetInvert (channel.n, invert[c] != 0);
        }
        if (channel.has (fieldAttack)) follower.setAttack (channel.real (fieldAttack));
        if (channel.has (fieldRelease)) follower.setRelease (channel.real (fieldRelease));
        if (channel.has (fieldGain)) follower.setGain (channel.real (fieldGain));
        if (channel.has (fieldDirection)) follower.setDirection (channel.integer (fieldDirection));
        if (channel.has (fieldBand)) follower.setBand (channel.integer (fieldBand));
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
