// A chosen preset's road to the output table, in simulated time: queued, applied by the
// message thread's idle drain, crossfaded by the universe's ticks in the audio blocks and
// written by its 25 ms timer. The global fade's "Crossfade" sets the fade time.

#include "dmx/LightingEngineSupport.h"

#include "engine/model/ParamKinds.h"
#include "engine/presets/CmPreset.h"

#include <cmath>

namespace velta::test
{

namespace
{
class PresetRoadTest : public LightingTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (engine.loaded);
        dark = addPreset ("Dark", { { "1", 0 }, { "2", 0 }, { "Crossfade", 2.0f } });
        look = addPreset ("Look", { { "1", 200 }, { "2", 100 }, { "Grand Master", 0.3f }, { "Crossfade", 3.0f } });
    }

    // Item indices for channel names, plain values otherwise.
    CmPreset* addPreset (const std::string& name, std::vector<std::pair<std::string, float>> values)
    {
        auto* preset = new CmPreset (name);
        for (auto [param, v] : values)
        {
            const bool channel = param == "1" || param == "2";
            const float value = channel ? engine.universe->getChannelParam (0)->indexToValue ((int) v) : v;
            preset->addParam (param, value, 0, 255, -1);
        }
        preset->setXmlState ("<State><DmxUniverse/></State>");
        engine.root.addPreset (preset);
        return preset;
    }

    void play (int milliseconds) { playback.play (milliseconds); }

    LightingEngine engine;
    HostPlayback playback { engine };
    CmPreset* dark = nullptr;
    CmPreset* look = nullptr;
};
} // namespace

TEST_F (PresetRoadTest, HostProgramChangeCrossfadesOverTheGlobalTimeIntoTheOutputTable)
{
    engine.control ("Crossfade").setValue (2.0f);
    ASSERT_FLOAT_EQ (crossfadeSeconds.get(), 2.0f);

    // Chosen: nothing moves until the message thread drains the queue.
    engine.root.selectPreset (1, false);
    play (100);
    EXPECT_EQ (outputByte (1), 0);

    engine.root.idle();
    EXPECT_EQ (engine.root.getEnginePresets().getCurrentPreset(), look);
    // Its own crossfade time is the global one from now on; the grand master is no
    // preset's business.
    EXPECT_FLOAT_EQ (engine.control ("Crossfade").getValue(), 3.0f);
    EXPECT_FLOAT_EQ (crossfadeSeconds.get(), 3.0f);
    EXPECT_FLOAT_EQ (DmxHandler::GetGrandMaster(), 1.0f);

    // Two seconds at 40 ticks a second: halfway after one.
    play (1000);
    EXPECT_NEAR (outputByte (1), 100, 2);
    EXPECT_NEAR (outputByte (2), 50, 2);
    play (1050);
    EXPECT_EQ (outputByte (1), 200);
    EXPECT_EQ (outputByte (2), 100);
    EXPECT_FALSE (engine.universe->getChannelParam (0)->isFadeArmed());

    // Back to dark over the three seconds "Look" brought along.
    engine.root.selectPreset (0, false);
    engine.root.idle();
    play (1500);
    EXPECT_NEAR (outputByte (1), 100, 2);
    play (1550);
    EXPECT_EQ (outputByte (1), 0);
    EXPECT_FLOAT_EQ (crossfadeSeconds.get(), 2.0f);
}

TEST_F (PresetRoadTest, WithoutGlobalTimeAPresetSwitchesAtTheNextTimer)
{
    engine.control ("Crossfade").setValue (0.0f);
    dark->setParamValue ("Crossfade", 0.0f);
    look->setParamValue ("Crossfade", 0.0f);

    engine.root.selectPreset (1, false);
    engine.root.idle();
    EXPECT_EQ (outputByte (1), 0);  // the table is the timer's to write
    play (25);
    EXPECT_EQ (outputByte (1), 200);
    EXPECT_EQ (outputByte (2), 100);
}

TEST_F (PresetRoadTest, MidiCrossfadeOverrideOutranksTheControlForTheNextPreset)
{
    engine.control ("Crossfade").setValue (2.0f);
    crossfadeSeconds.setMidiOverride (0.5f);

    engine.root.selectPreset (1, false);
    engine.root.idle();
    // "Look" stores 3 s, but the override stays in force.
    EXPECT_FLOAT_EQ (crossfadeSeconds.get(), 0.5f);
    play (250);
    EXPECT_NEAR (outputByte (1), 100, 2);
    play (275);
    EXPECT_EQ (outputByte (1), 200);
}

} // namespace velta::test
