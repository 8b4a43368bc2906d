// The table of channel settings against the universe: each setting through its own
// setter and getter, and through a preset's state and back.

#include "dmx/UniverseTestSupport.h"

#include "dmx/universe/ChannelSettings.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <string>

using namespace velta;
using namespace velta::test;

namespace
{
// A value other than the default for every setting, each on its own channel (a channel
// the state disables keeps whatever else it has).
double changedValue (const ChannelSettingInfo& info)
{
    // Each listed setting gets a non-default value; the return after the switch is reached only
    // for a setting not listed here.
    switch (info.setting)
    {
        case ChannelSetting::oscType:      return 2;
        case ChannelSetting::oscAmount:    return 0.25;
        case ChannelSetting::oscChase:     return 0.5;
        case ChannelSetting::oscSpeed:     return 3;
        case ChannelSetting::oscTime:      return 4;
        case ChannelSetting::oscShape:     return 0.75;
        case ChannelSetting::invert:       return 1;
        // Enabled is the one setting moved to 0, so its channel ends up disabled while keeping its
        // other values.
        case ChannelSetting::enabled:      return 0;
        case ChannelSetting::stlAttack:    return 2;
        case ChannelSetting::stlRelease:   return 20;
        case ChannelSetting::stlGain:      return 1.5;
        case ChannelSetting::stlDirection: return 1;
        case ChannelSetting::stlBand:      return 2;
    }
    return 0;
}

// Gives each setting channel index 10 plus its enum value, so no two settings share a channel and
// none lands on index 0.
int channelOf (const ChannelSettingInfo& info) { return 10 + static_cast<int> (info.setting); }
} // namespace

TEST_F (UniverseTest, EverySettingOfTheTableStartsAtItsDefaultAndReadsBackWhatItWasSetTo)
{
    for (const ChannelSettingInfo& info : channelSettings)
    {
        SCOPED_TRACE (info.attribute);
        const int i = channelOf (info);
        // getChannelSetting takes the 1-based channel number while setChannelSetting takes the
        // 0-based index, hence i + 1.
        EXPECT_EQ (universe->getChannelSetting (info.setting, i + 1), info.defaultValue);
        universe->setChannelSetting (info.setting, i, changedValue (info));
        EXPECT_EQ (universe->getChannelSetting (info.setting, i + 1), changedValue (info));
        // isChannelDefault takes the 0-based index; one changed setting is enough to make it
        // false.
        EXPECT_FALSE (universe->isChannelDefault (i));
        // Number 0 lies outside 1..512 and must read the table's default rather than fail.
        EXPECT_EQ (universe->getChannelSetting (info.setting, 0), info.defaultValue);  // outside
    }
}

TEST_F (UniverseTest, EverySettingOfTheTableRoundTripsThroughAPresetsState)
{
    for (const ChannelSettingInfo& info : channelSettings)
        universe->setChannelSetting (info.setting, channelOf (info), changedValue (info));

    juce::XmlElement state ("State");
    universe->writeXml (state);
    // The state must contain a "DmxUniverse" child; channel entries sit under it as "c" elements
    // whose "n" holds the 0-based index.
    const juce::XmlElement* element = state.getChildByName ("DmxUniverse");
    ASSERT_NE (element, nullptr);
    for (const ChannelSettingInfo& info : channelSettings)
    {
        SCOPED_TRACE (info.attribute);
        bool written = false;
        // Finds the entry for this setting's channel and checks that it carries the setting's
        // attribute name.
        for (const auto* c : element->getChildWithTagNameIterator ("c"))
            if (c->getIntAttribute ("n") == channelOf (info))
                written = c->hasAttribute (info.attribute);
        EXPECT_TRUE (written);
    }

    // A fresh universe on the same root reads the state, so each value it holds comes from the XML
    // or from its defaults.
    auto other = std::make_unique<DmxUniverse> (DmxUniverse::typeId, DmxUniverse::defaultName, 44100.0, &root);
    other->readXml (state);
    for (const ChannelSettingInfo& info : channelSettings)
    {
        SCOPED_TRACE (info.attribute);
        for (int n = 1; n <= DmxUniverse::numChannels; ++n)
        {
            // Every channel is checked: only number channelOf(info) + 1 may hold the changed
            // value, and all others must keep the default.
            const double expected = n == channelOf (info) + 1 ? changedValue (info) : info.defaultValue;
            ASSERT_EQ (other->getChannelSetting (info.setting, n), expected) << n;
        }
    }
}
