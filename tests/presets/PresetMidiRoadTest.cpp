// One request's whole road: a MIDI program change in a host block reaches the Preset
// Controller, waits in its queue until the message thread's idle chooses the preset,
// which the engine's queue applies in the same pass; the universe's ticks in the
// following blocks crossfade the channels and its 25 ms timer writes the output table.
// The engine is loaded from a description shaped like the shipped one, its presets from
// files in a bank folder.

#include "dmx/LightingEngineSupport.h"
#include "support/TempHome.h"

#include "engine/presets/CmPreset.h"
#include "presets/BankLoading.h"
#include "presets/BanksOnDisk.h"
#include "presets/PresetControl.h"
#include "presets/PresetStoreHooks.h"

#include <filesystem>
#include <memory>

namespace velta::test
{

namespace
{
class PresetMidiRoadTest : public LightingTest
{
protected:
    void SetUp() override
    {
        registerPresetStore();
        engine = std::make_unique<LightingEngine> ("<MODULE id=\"11001\" x=\"0\" y=\"0\" name=\"Preset Controller\"/>");
        ASSERT_TRUE (engine->loaded);
        playback = std::make_unique<HostPlayback> (*engine);
        control = PresetControl::findIn (engine->root);
        ASSERT_NE (control, nullptr);

        // Two presets saved from the engine as a user saves them, crossfading over 2 s.
        std::filesystem::create_directories (folder + "/Show");
        engine->control ("Crossfade").setValue (2.0f);
        save ("Dark", 0, 0);
        save ("Look", 200, 100);
        setChannels (0, 0);
        loadBanks (engine->root, folder);
        play (50);
    }

    void TearDown() override
    {
        playback.reset();
        engine.reset();
        LightingTest::TearDown();
    }

    void setChannels (int first, int second)
    {
        auto* one = engine->universe->getChannelParam (0);
        one->setValue (one->indexToValue (first));
        auto* two = engine->universe->getChannelParam (1);
        two->setValue (two->indexToValue (second));
    }

    void save (const std::string& name, int first, int second)
    {
        setChannels (first, second);
        CmPreset preset (name);
        preset.setAlgoName ("VELTA");
        ASSERT_TRUE (savePresetFile (engine->root, preset, folder + "/Show/" + name + ".prt"));
    }

    void play (int milliseconds) { playback->play (milliseconds); }

    TempHome home;
    std::string folder = home.path() + "/Presets";
    std::unique_ptr<LightingEngine> engine;
    std::unique_ptr<HostPlayback> playback;
    PresetControl* control = nullptr;
};
} // namespace

TEST_F (PresetMidiRoadTest, ProgramChangeBecomesTheRightBytesInTheOutputTable)
{
    ASSERT_EQ (control->getPresetParam().getItems(), (std::vector<std::string> { "Dark", "Look" }));
    ASSERT_EQ (outputByte (1), 0);

    // Audio thread: a block, then its MIDI; program change 1 on channel 3.
    engine->run (256, 256);
    const MidiEvent programChange { 0xC2, 1, 0, 17 };
    engine->root.handleMidi (&programChange, 1);

    // Only queued: nothing is chosen or applied until the message thread's idle.
    play (100);
    EXPECT_EQ (control->getPresetParam().getIndex (true), 0);
    EXPECT_EQ (engine->root.getEnginePresets().getCurrentPreset(), nullptr);
    EXPECT_EQ (outputByte (1), 0);

    engine->root.idle();
    ASSERT_NE (engine->root.getEnginePresets().getCurrentPreset(), nullptr);
    EXPECT_EQ (engine->root.getEnginePresets().getCurrentPreset()->getName(), "Look");
    EXPECT_EQ (control->getPresetParam().getIndex (true), 1);
    EXPECT_TRUE (engine->root.getPendingPresets().isEmpty());
    EXPECT_FLOAT_EQ (crossfadeSeconds.get(), 2.0f);
    EXPECT_TRUE (engine->universe->getChannelParam (0)->isFadeArmed());

    // Two seconds at 40 ticks a second: halfway after one, there after two.
    play (1000);
    EXPECT_NEAR (outputByte (1), 100, 2);
    EXPECT_NEAR (outputByte (2), 50, 2);
    play (1050);
    EXPECT_EQ (outputByte (1), 200);
    EXPECT_EQ (outputByte (2), 100);
    EXPECT_EQ (outputByte (3), 0);

    // The same program again is no new choice: nothing moves.
    engine->root.handleMidi (&programChange, 1);
    engine->root.idle();
    EXPECT_FALSE (engine->universe->getChannelParam (0)->isFadeArmed());

    // Program change 0 fades back to dark.
    const MidiEvent back { 0xC2, 0, 0, 0 };
    engine->root.handleMidi (&back, 1);
    engine->root.idle();
    play (2050);
    EXPECT_EQ (outputByte (1), 0);
    EXPECT_EQ (outputByte (2), 0);
}

} // namespace velta::test
