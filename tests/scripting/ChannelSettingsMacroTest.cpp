// Every setting of the channel-settings table that the macro API offers, through its
// Python pair: the value comes back as it went in, as an int or a float by its kind,
// and the setter clamps into the setting's range.

#include "MacroTestSupport.h"

#include "dmx/LightingEngineSupport.h"
#include "dmx/universe/ChannelSettings.h"

#include <cstdio>
#include <string>

namespace velta::test
{

namespace
{
std::string number (double value)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%g", value);
    return text;
}
} // namespace

class ChannelSettingsMacroTest : public MacroTest
{
protected:
    LightingEngine engine;
};

TEST_F (ChannelSettingsMacroTest, EveryMacroSettingOfTheTableRoundTripsThroughItsPythonPair)
{
    for (const ChannelSettingInfo& info : channelSettings)
    {
        if (info.setFunction == nullptr)
            continue;
        SCOPED_TRACE (info.setFunction);
        const int ch = 20 + static_cast<int> (info.setting);
        const std::string get = std::string ("_DmxApi.") + info.getFunction + "(" + std::to_string (ch) + ")";
        const auto set = [&] (double value) {
            return evaluate (std::string ("_DmxApi.") + info.setFunction + "(" + std::to_string (ch) + ", "
                             + (info.isInteger ? std::to_string (static_cast<int> (value)) : number (value)) + ")");
        };

        EXPECT_EQ (evaluate (get + " == " + number (info.defaultValue)), "True");
        EXPECT_EQ (evaluate ("type(" + get + ").__name__"), info.isInteger ? "'int'" : "'float'");

        // A value other than the default, inside the range where the macro clamps.
        const double other = info.isInteger ? (info.defaultValue == 0.0 ? 1.0 : 0.0) : 0.25;
        const double inside = info.isClamped() ? info.maximum : other;
        EXPECT_EQ (set (inside), "None");
        EXPECT_EQ (evaluate (get + " == " + number (inside)), "True");
        EXPECT_EQ (engine.universe->getChannelSetting (info.setting, ch + 1), inside);

        if (info.isClamped())
        {
            EXPECT_EQ (set (info.maximum + 7), "None");
            EXPECT_EQ (evaluate (get + " == " + number (info.maximum)), "True");
            EXPECT_EQ (set (info.minimum - 7), "None");
            EXPECT_EQ (evaluate (get + " == " + number (info.minimum)), "True");
        }
    }
}

} // namespace velta::test
