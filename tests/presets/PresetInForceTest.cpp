// What the Preset Controller shows as chosen is the preset in force: "Preset" names only
// the preset it chose, a preset the engine applied by another road becomes its choice,
// a preset chosen again after a bank choice is applied and selected again, and a refusal
// is told every time.

#include "ControllerTestSupport.h"

#include <gtest/gtest.h>

using namespace velta;
using velta::test::CodeRecorder;

namespace
{
using Strings = std::vector<std::string>;

class PresetInForce : public velta::test::ControllerTest
{
protected:
    std::string presetText() const { return control->getPresetParam().getStoredValueText (false); }
    std::string bankText() const { return control->getBankParam().getStoredValueText (false); }

    std::string selectedPreset() const
    {
        CmPreset* preset = nullptr;
        int index = -1;
        return control->findSelectedPreset (preset, index) ? preset->getName() : "";
    }
};
} // namespace

TEST_F (PresetInForce, ThePresetParameterNamesOnlyThePresetChosen)
{
    makeShow ({ { "A", { "a0", "a1" } }, { "B", { "b0", "b1" } } });

    // Loaded, nothing chosen: the value stands on the first item, which is not in force.
    EXPECT_EQ (presetItem(), 0);
    EXPECT_EQ (presetText(), "");
    EXPECT_EQ (bankText(), "A");

    control->loadPreset (1);
    EXPECT_EQ (presetText(), "a1");
    idle();

    // Another bank shows its presets; the value's item there is not chosen.
    control->loadBank (1);
    EXPECT_EQ (presetItem(), 1);
    EXPECT_EQ (presetText(), "");
    control->nextPreset();
    EXPECT_EQ (presetText(), "b0");
    idle();

    // The chosen preset deleted: nothing is chosen.
    controlParam ("DeleteEnable").setValue (1.0f);
    controlParam ("DeletePreset").setValue (1.0f);
    EXPECT_EQ (control->getPresetParam().getItems(), (Strings { "b1" }));
    EXPECT_EQ (presetText(), "");
}

TEST_F (PresetInForce, APresetAppliedByAnotherRoadBecomesTheChoiceWithoutItsBanksTempo)
{
    makeShow ({ { "A", { "a0", "a1" }, 90.0 }, { "B", { "b0", "b1" }, 100.0 } });
    control->loadPreset (0);
    idle();
    e.param ("MasterTempo").setValue (50.0f);

    // A host program: queued in the engine, applied by one tick, followed by the next.
    e.root.queuePreset (bankNamed ("B")->getPreset (1), false);
    idle();
    idle();
    EXPECT_EQ (currentPreset(), "b1");
    EXPECT_EQ (bankItem(), 1);
    EXPECT_EQ (presetItem(), 1);
    EXPECT_EQ (bankText(), "B");
    EXPECT_EQ (presetText(), "b1");
    EXPECT_EQ (control->getLastChosenBank(), bankNamed ("B"));
    EXPECT_TRUE (bankNamed ("B")->isSelected());
    EXPECT_FALSE (bankNamed ("A")->isSelected());
    EXPECT_EQ (selectedPreset(), "b1");
    EXPECT_EQ (text ("Now").getText(), "b1");
    EXPECT_EQ (text ("EditPreset").getText(), "b1");
    EXPECT_EQ (text ("EditBank").getText(), "B");
    EXPECT_FLOAT_EQ (e.param ("MasterTempo").getValue(), 50.0f);
    EXPECT_TRUE (takeQueued().empty());

    // Navigation goes on from there, in that bank.
    control->nextPreset();
    EXPECT_EQ (takeQueued(), (Strings { "b0" }));
}

TEST_F (PresetInForce, AChoiceWaitingInTheQueueIsNotOvertakenByAnEarlierApplication)
{
    makeShow ({ { "A", { "a0", "a1", "a2" } } });
    e.root.queuePreset (bankNamed ("A")->getPreset (2), false);
    idle();

    // Chosen before the next tick follows a2: the choice stands and is applied.
    control->loadPreset (1);
    idle();
    idle();
    EXPECT_EQ (currentPreset(), "a1");
    EXPECT_EQ (presetText(), "a1");
    EXPECT_EQ (presetItem(), 1);
}

TEST_F (PresetInForce, ThePresetChosenAgainAfterABankChoiceIsAppliedAndSelectedAgain)
{
    makeShow ({ { "A", { "a0", "a1" } }, { "B", { "b0" } } });
    control->loadPreset (1);
    idle();
    ASSERT_EQ (selectedPreset(), "a1");

    control->loadBank (1);
    control->loadBank (0);
    EXPECT_EQ (selectedPreset(), "");
    EXPECT_EQ (presetText(), "");

    control->loadPreset (1);
    EXPECT_EQ (e.root.getPendingPresets().size(), 1u);
    idle();
    EXPECT_EQ (selectedPreset(), "a1");
    EXPECT_EQ (presetText(), "a1");
}

TEST_F (PresetInForce, TheSameRefusalTwiceIsToldTwice)
{
    makeShow ({ { "A", { "a0" } } });
    CodeRecorder statusCodes;
    e.root.getStatusParam()->addObserver (&statusCodes);

    for (int attempt = 0; attempt < 2; ++attempt)
        text ("NewBank").setText ("no_underscores");
    EXPECT_EQ (status(), "Invalid bank name.\n\nOnly use letters, numbers and spaces");
    EXPECT_EQ (std::count (statusCodes.codes.begin(), statusCodes.codes.end(), Notification::valueChanged), 2);
    e.root.getStatusParam()->removeObserver (&statusCodes);
}
