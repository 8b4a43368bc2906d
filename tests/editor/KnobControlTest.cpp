// Knob controls on the shipped engine: placement, drags, buttons, the right click, the
// refresh from other threads, the frame drawn for a value, and the confirm buttons.

#include "ControlTestModules.h"
#include "EditorTestSupport.h"

#include "editor/ControlMaths.h"
#include "editor/PluginKnobController.h"
#include "editor/PluginKnobView.h"
#include "editor/PluginLabelView.h"
#include "editor/PluginUserMessage.h"
#include "engine/model/ParamKinds.h"
#include "presets/BankFile.h"
#include "presets/BankLoading.h"
#include "presets/BanksOnDisk.h"
#include "presets/PresetControl.h"
#include "engine/presets/CmPreset.h"
#include "engine/presets/CmPresetBank.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

using namespace velta;
using namespace velta::test;

namespace
{
    using Events = std::vector<std::string>;

    // Fixture over the shipped desk: each controller is built on its page and root and reports to
    // its host, whose events list records every gesture and change as a string such as "begin
    // Offset".
    class KnobControl : public ShippedDesk
    {
    protected:
        // Hands the controller over as a unique_ptr, so it lives to the end of the test unless
        // reset; x and y default to 100 and place the view's top left corner on the page.
        std::unique_ptr<PluginKnobController> knobFor (const std::string& name, int x = 100, int y = 100)
        {
            return std::make_unique<PluginKnobController> (page, root, param (name), x, y, &host);
        }

        // The desktop's message dialogs, newest last, but for the pages' own.
        std::vector<PluginUserMessage*> openDialogs (PluginViewContainer* otherPage = nullptr)
        {
            // Collects message dialogs in the desktop's component order; the page's own message
            // dialog is skipped, and otherPage's too when given, so only dialogs opened by a click
            // are counted and later deleted.
            std::vector<PluginUserMessage*> dialogs;
            auto& desktop = juce::Desktop::getInstance();
            for (int i = 0; i < desktop.getNumComponents(); ++i)
                if (auto* d = dynamic_cast<PluginUserMessage*> (desktop.getComponent (i));
                    d != nullptr && d != &page.getMessageDialog() && (otherPage == nullptr || d != &otherPage->getMessageDialog()))
                    dialogs.push_back (d);
            return dialogs;
        }
    };

    // Alpha from 0 to 1 at one pixel, used to compare how opaque a drawn control is against its
    // strip frame.
    float alphaAt (const juce::Image& image, int x, int y) { return image.getPixelAt (x, y).getFloatAlpha(); }

    // Preset names in the bank's own order, so a deletion test can compare the whole remaining
    // list at once.
    std::vector<std::string> presetNames (const CmPresetBank& bank)
    {
        std::vector<std::string> names;
        for (auto* p : bank.getPresets())
            names.push_back (p->getName());
        return names;
    }
} // namespace

TEST_F (KnobControl, PlacesTheViewAndLabelsAsThePreferencesSay)
{
    // "Offset": a small knob with name and value; its entry puts the value 40 below. (The
    // shipped page prints the knobs' titles instead of showing their names.)
    root.setShowName (&param ("Offset"), true);
    // The view takes the small knob strip's frame size, 52 by 40, and 60 frames. The 104-wide name
    // label is centred on it just above: x = 300 + 52 / 2 - 104 / 2 = 274, y = 472 - 15 = 457. The
    // 58-wide value label is centred the same way, 300 + 26 - 29 = 297, at y 472 + 40 = 512.
    auto knob = knobFor ("Offset", 300, 472);
    auto* view = knob->getView();
    EXPECT_EQ (view->getBounds(), juce::Rectangle<int> (300, 472, 52, 40));
    EXPECT_EQ (view->getFrameCount(), 60);
    ASSERT_NE (knob->getNameLabel(), nullptr);
    EXPECT_EQ (knob->getNameLabel()->getBounds(), juce::Rectangle<int> (274, 457, 104, 15));
    EXPECT_EQ (knob->getNameLabel()->getText(), "Offset");
    ASSERT_NE (knob->getValueLabel(), nullptr);
    EXPECT_EQ (knob->getValueLabel()->getBounds(), juce::Rectangle<int> (297, 512, 58, 15));
    EXPECT_EQ (knob->getValueLabel()->getText(), "0.00");
    EXPECT_EQ (knob->getUpperValueLabel(), nullptr);
    EXPECT_EQ (knob->getValueLabel()->getLabel().getFont().getHeight(), 11.0f);

    // "X Value" has no entry: the value goes 155 below, as GUIPREFS says.
    auto pad = knobFor ("X Value", 15, 471);
    EXPECT_EQ (pad->getNameLabel(), nullptr);   // shown with no labels
    EXPECT_EQ (pad->getValueLabel(), nullptr);
    EXPECT_EQ (pad->getView()->getBounds(), juce::Rectangle<int> (15, 471, 92, 92));

    // Every view lies on the page, in the order the controller added them.
    const auto& views = page.getViews();
    // Four views: the knob, its name and value labels, and the pad, which brings no labels.
    ASSERT_EQ (views.size(), 4u);
    EXPECT_EQ (views[0], knob->getView());
    EXPECT_EQ (views[3], pad->getView());
    EXPECT_EQ (view->getParentComponent(), &page);
}

TEST_F (KnobControl, ADragOf150PixelsUpSetsHalfTheRangeAndTellsTheHostInOneGesture)
{
    auto knob = knobFor ("Offset");
    auto& offset = param ("Offset");
    auto* view = knob->getView();

    // The press is at y 200 and the moves at 125 and 50, 75 pixels each, giving 0.25 and then 0.5,
    // so 300 pixels span the whole range; both changes fall inside one begin and end.
    drag (*view, { 15, 200 }, { { 15, 125 }, { 15, 50 } });
    EXPECT_FLOAT_EQ (offset.getValue(), 0.5f);
    EXPECT_EQ (knob->getValueLabel()->getText(), "0.50");
    EXPECT_EQ (host.events, (Events { "begin Offset", "changed Offset 0.250", "changed Offset 0.500", "end Offset" }));
    EXPECT_FALSE (offset.isGestureActive());
    EXPECT_FALSE (offset.isDragging());

    // With shift a fifth as far; far beyond the top it stops at 1.
    offset.setValue (0.0f);
    view->setValue (0.0f);
    // 150 pixels with shift give 0.5 / 5 = 0.1.
    drag (*view, { 15, 200 }, { { 15, 50 } }, juce::ModifierKeys::shiftModifier);
    EXPECT_NEAR (offset.getValue(), 0.1f, 1e-6f);
    // 1000 pixels up would overshoot the range many times; the value stays at 1.
    drag (*view, { 15, 200 }, { { 15, -800 } });
    EXPECT_FLOAT_EQ (offset.getValue(), 1.0f);

    // Right and up both count.
    offset.setValue (0.0f);
    view->setValue (0.0f);
    // 30 pixels right plus 30 up make 60, and 60 / 300 = 0.2.
    drag (*view, { 0, 100 }, { { 30, 70 } });
    EXPECT_NEAR (offset.getValue(), 0.2f, 1e-6f);
}

TEST_F (KnobControl, DragsTheShownPositionOfACurvedParameter)
{
    auto& choices = addPublished (root, std::make_unique<TestSwitches> (root, std::vector<std::string> { "Curved" }), "VELTA\\knob-075.png",
                                  ControlType::drag);
    auto& curved = *choices.getParam (0);
    // With curve 1 the stored value and the shown position differ: 0.125 is 0.5 cubed, a 30-pixel
    // drag adds 0.1 to the shown position, and 0.6 cubed is the expected 0.216.
    curved.setCurve (1);
    curved.setValue (0.125f);
    PluginKnobController knob (page, root, curved, 10, 10, &host);
    drag (*knob.getView(), { 20, 100 }, { { 20, 70 } });
    EXPECT_NEAR (curved.getValue(), 0.216f, 1e-5f);
}

TEST_F (KnobControl, ARightClickOpensTheMenuOnlyAndLeavesNoGestureOpen)
{
    auto knob = knobFor ("Amount");
    auto& amount = param ("Amount");
    const float before = amount.getValue();

    // A right click records the parameter once in page.menus and sends the host nothing, so no
    // gesture is left begun.
    rightClick (*knob->getView(), { 10, 10 });
    ASSERT_EQ (page.menus.size(), 1u);
    EXPECT_EQ (page.menus[0], &amount);
    EXPECT_TRUE (host.events.empty());
    EXPECT_FALSE (amount.isGestureActive());
    EXPECT_FALSE (amount.isDragging());
    EXPECT_EQ (amount.getValue(), before);

    // A drag with the right button held moves nothing either.
    const juce::ModifierKeys right (juce::ModifierKeys::rightButtonModifier);
    // Built by hand so the right button is held during the press and the drag; the release carries
    // no modifiers.
    knob->getView()->mouseDown (mouseEvent (*knob->getView(), { 10, 10 }, { 10, 10 }, right));
    knob->getView()->mouseDrag (mouseEvent (*knob->getView(), { 10, -100 }, { 10, 10 }, right));
    knob->getView()->mouseUp (mouseEvent (*knob->getView(), { 10, -100 }, { 10, 10 }, {}));
    EXPECT_EQ (amount.getValue(), before);
    EXPECT_TRUE (host.events.empty());

    // The controller still follows its parameter: no gesture held the refresh back.
    amount.setValue (0.9f);
    // updateView applies the pending change, so the view's own value must now equal the
    // parameter's 0.9.
    knob->updateView (0);
    EXPECT_FLOAT_EQ (knob->getView()->getValue(), 0.9f);
}

TEST_F (KnobControl, MomentaryAndToggleButtonsReportEveryChange)
{
    auto up = knobFor ("PresetUp");
    EXPECT_EQ (up->getView()->getControlType(), ControlType::momentary);
    // A momentary button sends 1 on press and 0 on release inside one gesture, so the host sees
    // both.
    click (*up->getView(), { 5, 5 });
    EXPECT_EQ (host.events, (Events { "begin PresetUp", "changed PresetUp 1.000", "changed PresetUp 0.000", "end PresetUp" }));

    host.events.clear();
    auto page2 = knobFor ("ShowPresetPage");
    EXPECT_EQ (page2->getView()->getControlType(), ControlType::toggle);
    // A toggle sends one change per click, each inside its own begin and end.
    click (*page2->getView(), { 5, 5 });
    EXPECT_FLOAT_EQ (param ("ShowPresetPage").getValue(), 1.0f);
    // Any value above 0 counts as on: 0.3 goes to 0.
    page2->getView()->setValue (0.3f);
    click (*page2->getView(), { 5, 5 });
    EXPECT_FLOAT_EQ (param ("ShowPresetPage").getValue(), 0.0f);
    EXPECT_EQ (host.events, (Events { "begin ShowPresetPage", "changed ShowPresetPage 1.000", "end ShowPresetPage", "begin ShowPresetPage",
                                      "changed ShowPresetPage 0.000", "end ShowPresetPage" }));
}

TEST_F (KnobControl, AnInactiveViewTakesNoMouse)
{
    auto knob = knobFor ("Offset");
    knob->getView()->setActive (false);
    // An inactive view neither moves the parameter nor tells the host, and it intercepts no clicks
    // for itself or its children.
    drag (*knob->getView(), { 15, 200 }, { { 15, 50 } });
    EXPECT_EQ (param ("Offset").getValue(), 0.0f);
    EXPECT_TRUE (host.events.empty());
    bool clicks = true, childClicks = true;
    knob->getView()->getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks);
    EXPECT_FALSE (childClicks);
}

TEST_F (KnobControl, RefreshesOnceWithTheLatestValueOfNotificationsFromAnyThread)
{
    root.setShowName (&param ("Amount"), true);
    auto knob = knobFor ("Amount");
    auto& amount = param ("Amount");

    // One hundred changes from another thread only mark the controller dirty; the view changes
    // only when updateView runs on this thread.
    std::thread audio ([&] {
        for (int i = 1; i <= 100; ++i)
            amount.setValue (static_cast<float> (i) / 100.0f);
    });
    audio.join();
    EXPECT_TRUE (knob->isDirty());
    // One refresh shows the last value, 1.0, and clears the flag; the value label shows the
    // parameter's own text for that value.
    knob->updateView (0);
    EXPECT_FALSE (knob->isDirty());
    EXPECT_FLOAT_EQ (knob->getView()->getValue(), 1.0f);
    EXPECT_EQ (knob->getValueLabel()->getText().toStdString(), amount.getValueText());

    // Hidden, it keeps its flag until it is shown and refreshed.
    knob->setVisible (false);
    EXPECT_FALSE (knob->getView()->isVisible());
    EXPECT_FALSE (knob->getNameLabel()->isVisible());
    // A change while hidden still sets the flag, which stays set until the refresh after showing.
    amount.setValue (0.25f);
    EXPECT_TRUE (knob->isDirty());
    knob->setVisible (true);
    knob->updateView (0);
    EXPECT_FLOAT_EQ (knob->getView()->getValue(), 0.25f);
}

TEST_F (KnobControl, ADraggedKnobDoesNotFollowItsParameterUntilReleased)
{
    auto knob = knobFor ("Offset");
    auto& offset = param ("Offset");
    auto* view = knob->getView();
    // Press and move without release, so the knob is in mid-drag.
    view->mouseDown (mouseEvent (*view, { 15, 200 }, { 15, 200 }));
    view->mouseDrag (mouseEvent (*view, { 15, 170 }, { 15, 200 }));
    offset.setValue (0.9f);   // a modulation or a preset while the user holds the knob
    // While dragged the controller does not mark itself dirty, so the parameter's 0.9 is not
    // pushed into the view under the user's hand.
    EXPECT_FALSE (knob->isDirty());
    view->mouseUp (mouseEvent (*view, { 15, 170 }, { 15, 200 }, {}));

    offset.setValue (0.7f);
    // After the release, changes mark it dirty again and the next refresh shows them.
    EXPECT_TRUE (knob->isDirty());
    knob->updateView (0);
    EXPECT_FLOAT_EQ (view->getValue(), 0.7f);
}

TEST_F (KnobControl, ATypedValueSetsTheParameterWithoutTellingTheHost)
{
    auto knob = knobFor ("Level");   // 0..5
    auto* label = knob->getValueLabel();
    // Typing into the value label sets Level straight from the text: 2.5 lies inside its 0 to 5
    // range, the label shows it with two decimals, and no gesture reaches the host.
    label->getLabel().setText ("2.5", juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (param ("Level").getValue(), 2.5f);
    EXPECT_EQ (label->getText(), "2.50");
    EXPECT_TRUE (host.events.empty());
}

TEST_F (KnobControl, DrawsTheFrameOfItsValueAndDimsAnInactiveParameter)
{
    auto knob = knobFor ("Offset");
    auto& offset = param ("Offset");
    offset.setValue (0.5f);
    // The refresh moves the view to 0.5 before it is drawn.
    knob->updateView (0);

    PluginImage strip ("VELTA\\smallknob-060.png");
    const auto shown = snapshot (*knob->getView(), "knob-offset-half");
    // 0.5 of 60 frames: the centre of frame 30.
    EXPECT_TRUE (samePixels (shown, strip.getFrame (30)));
    ASSERT_NE (knob->getView()->getFrame(), nullptr);
    // The view holds the store's frame itself: its address is the one the handle gives for frame
    // 30.
    EXPECT_EQ (knob->getView()->getFrame(), &strip.getFrame (30));

    // Deactivating the parameter dims the same frame: every third pixel of the clearly opaque
    // parts must be drawn at 0.4 of the strip's alpha, within 0.02.
    offset.setActive (false);
    const auto dimmed = snapshot (*knob->getView(), "knob-offset-inactive");
    const auto& frame = strip.getFrame (30);
    int compared = 0;
    for (int y = 0; y < frame.getHeight(); y += 3)
        for (int x = 0; x < frame.getWidth(); x += 3)
            if (alphaAt (frame, x, y) > 0.5f)
            {
                EXPECT_NEAR (alphaAt (dimmed, x, y), 0.4f * alphaAt (frame, x, y), 0.02f) << x << "," << y;
                ++compared;
            }
    // More than 20 samples must pass the alpha filter, so the check cannot succeed on an almost
    // empty frame.
    EXPECT_GT (compared, 20);
}

TEST_F (KnobControl, DimsAOneFrameButtonBelowHalfWay)
{
    auto& switches = addPublished (root, std::make_unique<TestSwitches> (root, std::vector<std::string> { "Lamp" }), "VELTA\\remote.png",
                                   ControlType::toggle);
    auto& lamp = *switches.getParam (0);
    PluginKnobController knob (page, root, lamp, 0, 0, &host);
    PluginImage image ("VELTA\\remote.png");
    const int x = 150, y = 15;

    // A one-frame toggle at 0 is drawn at half the strip's alpha at the sample point; after a
    // click it draws frame 0 at full strength, pixel for pixel.
    const auto off = snapshot (*knob.getView(), "one-frame-off");
    EXPECT_NEAR (alphaAt (off, x, y), 0.5f * alphaAt (image.getFrame (0), x, y), 0.02f);
    click (*knob.getView(), { x, y });
    const auto on = snapshot (*knob.getView(), "one-frame-on");
    EXPECT_TRUE (samePixels (on, image.getFrame (0)));
}

TEST_F (KnobControl, ShowsASelectedChannelWithTheSelectedStripAndItsTwoValueLabels)
{
    auto fader = knobFor ("1", 22, 92);
    auto& channel = param ("1");
    ASSERT_NE (fader->getUpperValueLabel(), nullptr);
    // A channel fader has a second value label 12 pixels above the first.
    EXPECT_EQ (fader->getUpperValueLabel()->getY(), fader->getValueLabel()->getY() - 12);

    PluginImage plain ("VELTA\\slider-091.png");
    PluginImage selected ("VELTA\\slider-s-091.png");
    EXPECT_TRUE (samePixels (snapshot (*fader->getView(), "channel-plain"), plain.getFrame (0)));
    // Selecting the channel swaps the plain strip for its selected variant.
    channel.setSelected (true);
    EXPECT_TRUE (samePixels (snapshot (*fader->getView(), "channel-selected"), selected.getFrame (0)));

    // A strip without a selected variant shows selection with the plain strip.
    auto& switches = addPublished (root, std::make_unique<TestSwitches> (root, std::vector<std::string> { "Chosen" }), "VELTA\\knob-075.png",
                                   ControlType::drag);
    // The skins hold no selected variant of the knob strip, so the selected knob is drawn with its
    // plain frame 0.
    switches.getParam (0)->setSelected (true);
    PluginKnobController knob (page, root, *switches.getParam (0), 0, 0, &host);
    PluginImage knobStrip ("VELTA\\knob-075.png");
    EXPECT_TRUE (samePixels (snapshot (*knob.getView(), "knob-selected"), knobStrip.getFrame (0)));
}

TEST_F (KnobControl, DrawsVectorControlsWithoutAStrip)
{
    auto& switches = addPublished (root, std::make_unique<TestSwitches> (root, std::vector<std::string> { "Bare", "Lit" }), "", ControlType::drag);
    auto& bare = *switches.getParam (0);
    bare.setValue (0.75f);
    // The strip name is empty, so although drawStrip is asked for, the view draws a vector knob;
    // its centre must be nearly opaque.
    PluginKnobView knob (nullptr, &bare, "", 0, 0, 0.75f, PluginKnobView::drawStrip, 48, 48, juce::Colour (0xFFFFFF00));
    EXPECT_EQ (knob.getDrawMode(), PluginKnobView::drawVectorKnob);
    const auto drawnKnob = snapshot (knob, "vector-knob");
    EXPECT_GT (alphaAt (drawnKnob, 24, 24), 0.9f);

    // A vector button keeps a graphic file (the preferences' "draw" 2 over the algorithm's
    // strip) and draws at the preferences' size.
    PluginKnobView button (nullptr, switches.getParam (1), "VELTA\\button-up-002.png", 0, 0, 1.0f, PluginKnobView::drawVectorButton, 60, 30,
                           juce::Colour (0xFFFF8000));
    // The bounds come from the 60 by 30 given here, not from the 40 by 32 frame of the named
    // strip; the orange colour makes the centre pixel's red exceed 200.
    EXPECT_EQ (button.getBounds(), juce::Rectangle<int> (0, 0, 60, 30));
    const auto drawnButton = snapshot (button, "vector-button");
    EXPECT_GT (drawnButton.getPixelAt (30, 15).getRed(), 200);
}

TEST_F (KnobControl, KeepsTheTwoSideChainSwitchesFromBeingOnTogether)
{
    auto& switches = addPublished (root, std::make_unique<TestSwitches> (root, std::vector<std::string> { "SChain", "SChain34" }),
                                   "VELTA\\button-up-002.png", ControlType::toggle);
    auto& sc = *switches.getParam (0);
    auto& sc34 = *switches.getParam (1);
    // Two toggle controllers on the page, 50 pixels apart, one per switch.
    PluginKnobController first (page, root, sc, 0, 0, &host);
    PluginKnobController second (page, root, sc34, 50, 0, &host);

    click (*first.getView(), { 5, 5 });
    EXPECT_EQ (sc.getValue(), 1.0f);
    // Turning SChain34 on turns SChain off; only the two clicked switches reach the host.
    click (*second.getView(), { 5, 5 });
    EXPECT_EQ (sc34.getValue(), 1.0f);
    EXPECT_EQ (sc.getValue(), 0.0f);
    // The host hears of the two switches the user set, never of the one switched off.
    EXPECT_EQ (host.events, (Events { "begin SChain", "changed SChain 1.000", "end SChain", "begin SChain34", "changed SChain34 1.000", "end SChain34" }));
}

//==============================================================================
namespace
{
    class ConfirmButtons : public KnobControl
    {
    protected:
        // Registers the preset store before looking up the PresetControl in root, and ends the
        // test at once if none is found.
        void SetUp() override
        {
            KnobControl::SetUp();
            registerPresetStore();
            control = PresetControl::findIn (root);
            ASSERT_NE (control, nullptr);
        }

        void TearDown() override
        {
            // Deletes any dialog a test left on the desktop, so the next test does not count it.
            for (auto* d : openDialogs())
                delete d;
        }

        // One bank "Show" of the presets "A" and "B", written and loaded.
        void makeShow()
        {
            // Writes the bank under folder/Show with presets A and B, then loads the banks from
            // folder, so findBank can reach it.
            writeTestBank (root, folder + "/Show", "Show", 0, { "A", "B" });
            loadBanks (root, folder);
        }

        // Highlights the bank and, when asked, its preset "B", as the lists do.
        void highlight (bool preset)
        {
            auto* bank = findBank (root, "Show");
            ASSERT_NE (bank, nullptr);
            bank->setSelected (true);
            // Index 1 is B, the second preset written.
            if (preset)
                bank->getPresets().at (1)->setSelected (true);
        }

        // The bank folder under the fixture's home path; makeShow writes to it and loads from it.
        std::string folder = home.path() + "/Presets";
        PresetControl* control = nullptr;
    };
} // namespace

TEST (KnobConfirmation, NamesTheTextsOfEachConfirmButton)
{
    const struct
    {
        const char* name;
        bool bank, preset;
        bool question;
        const char* title;
    } cases[] = {
        { "DeleteBank", false, true, false, "No bank loaded" },
        { "DeleteBank", true, false, true, "About to permanently delete bank!" },
        { "DeletePreset", true, false, false, "No preset loaded" },
        { "DeletePreset", false, true, true, "About to permanently delete preset!" },
        { "OverwrtPst", true, false, false, "No preset loaded" },
        { "OverwrtPst", true, true, true, "Overwrite preset?" },
    };
    for (const auto& c : cases)
    {
        // knobConfirmation takes the button's name and whether a bank and a preset are
        // highlighted; for DeletePreset only the preset flag decides, for DeleteBank only the bank
        // flag, and OverwrtPst asks only when a preset is highlighted.
        const auto confirmation = knobConfirmation (c.name, c.bank, c.preset);
        ASSERT_TRUE (confirmation.has_value()) << c.name;
        EXPECT_EQ (confirmation->isQuestion, c.question) << c.name;
        EXPECT_EQ (confirmation->title, c.title) << c.name;
    }
    EXPECT_EQ (knobConfirmation ("DeletePreset", true, false)->text, "Please highlight a preset first!");
    EXPECT_EQ (knobConfirmation ("DeleteBank", true, true)->text,
               "Really delete the selected\nbank and all its presets?\n\nThis action cannot be undone!");
    // A button that needs no confirmation gives no value at all.
    EXPECT_FALSE (knobConfirmation ("PresetUp", true, true).has_value());
}

TEST_F (ConfirmButtons, SayWhatIsMissingAndChangeNothing)
{
    makeShow();
    auto button = knobFor ("DeletePreset", 583, 100);
    // DeletePreset is a confirm button; with no preset highlighted the click opens an information
    // dialog with a centred OK and no Cancel.
    EXPECT_EQ (button->getView()->getControlType(), ControlType::confirm);

    click (*button->getView(), { 5, 5 });
    auto dialogs = openDialogs();
    ASSERT_EQ (dialogs.size(), 1u);
    EXPECT_EQ (dialogs[0]->getTitle(), "No preset loaded");
    EXPECT_EQ (dialogs[0]->getMessage(), "Please highlight a preset first!");
    EXPECT_TRUE (dialogs[0]->isVisible());
    EXPECT_TRUE (dialogs[0]->getCentredOkButton().isVisible());
    EXPECT_FALSE (dialogs[0]->getCancelButton().isVisible());
    snapshot (*dialogs[0], "dialog-no-preset");

    // Neither the enable switch nor the button moves, and the host hears nothing.
    EXPECT_EQ (param ("DeleteEnable").getValue(), 0.0f);
    EXPECT_EQ (param ("DeletePreset").getValue(), 0.0f);
    EXPECT_TRUE (host.events.empty());

    click (dialogs[0]->getCentredOkButton(), { 5, 5 });
    // The dialog closes through the message loop, so messages are pumped until none is left; both
    // presets remain.
    EXPECT_TRUE (pumpMessagesUntil ([this] { return openDialogs().empty(); }));
    EXPECT_EQ (findBank (root, "Show")->getPresets().size(), 2u);
}

TEST_F (ConfirmButtons, ActOnlyAfterTheUserSaysOk)
{
    makeShow();
    highlight (true);
    auto button = knobFor ("DeletePreset", 583, 100);

    click (*button->getView(), { 5, 5 });
    auto dialogs = openDialogs();
    ASSERT_EQ (dialogs.size(), 1u);
    EXPECT_EQ (dialogs[0]->getTitle(), "About to permanently delete preset!");
    // With B highlighted the dialog asks instead, with OK on the left and a Cancel.
    EXPECT_EQ (dialogs[0]->getMessage(), "Really delete the selected preset?\n\nThis action cannot be undone!");
    EXPECT_TRUE (dialogs[0]->getLeftOkButton().isVisible());
    EXPECT_TRUE (dialogs[0]->getCancelButton().isVisible());
    snapshot (*dialogs[0], "dialog-delete-preset");

    // Cancel: nothing happens, and the dialog goes.
    click (dialogs[0]->getCancelButton(), { 5, 5 });
    EXPECT_TRUE (pumpMessagesUntil ([this] { return openDialogs().empty(); }));
    EXPECT_EQ (findBank (root, "Show")->getPresets().size(), 2u);
    EXPECT_TRUE (host.events.empty());

    // OK: the answer arrives after the click; the button pulses and the preset goes.
    click (*button->getView(), { 5, 5 });
    dialogs = openDialogs();
    ASSERT_EQ (dialogs.size(), 1u);
    // Right after the OK click nothing has run yet: the host has heard nothing and B's file is
    // still on disk, because the answer is delivered through the message loop.
    click (dialogs[0]->getLeftOkButton(), { 5, 5 });
    EXPECT_TRUE (host.events.empty());
    EXPECT_TRUE (std::filesystem::exists (folder + "/Show/B.prt"));
    EXPECT_TRUE (pumpMessagesUntil ([this] { return openDialogs().empty(); }));

    // The button pulses 1 then 0 with no begin or end, rests at 0, and only A is left in the bank.
    EXPECT_EQ (host.events, (Events { "changed DeletePreset 1.000", "changed DeletePreset 0.000" }));
    EXPECT_EQ (param ("DeletePreset").getValue(), 0.0f);
    EXPECT_FALSE (std::filesystem::exists (folder + "/Show/B.prt"));
    EXPECT_EQ (presetNames (*findBank (root, "Show")), (std::vector<std::string> { "A" }));
}

TEST_F (ConfirmButtons, DropAnAnswerThatArrivesAfterTheirViewIsGone)
{
    makeShow();
    highlight (true);
    auto ownPage = std::make_unique<TestPage>();
    // The controller is built on a page of its own, so page and controller can be destroyed while
    // the answer is still pending.
    auto button = std::make_unique<PluginKnobController> (*ownPage, root, param ("DeletePreset"), 583, 100, &host);
    click (*button->getView(), { 5, 5 });
    auto dialogs = openDialogs (ownPage.get());
    ASSERT_EQ (dialogs.size(), 1u);

    // The page goes while the answer is on its way; it then reaches nobody.
    click (dialogs[0]->getLeftOkButton(), { 5, 5 });
    // Both go after OK is clicked but before messages are pumped; the answer then finds no
    // controller, so B stays and the host hears nothing.
    button.reset();
    ownPage.reset();
    EXPECT_TRUE (pumpMessagesUntil ([this] { return openDialogs().empty(); }));
    EXPECT_TRUE (std::filesystem::exists (folder + "/Show/B.prt"));
    EXPECT_TRUE (host.events.empty());
}
