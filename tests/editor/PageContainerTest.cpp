// One page on the shipped engine: the connection indicator, the channel selection shown
// on the global fade and the X-Y pad, the corner click that clears it, the decoration
// drawn from DESIGN, the learn overlay and layout editing.

#include "EditorTestSupport.h"

#include "dmx/universe/DmxChannelParam.h"
#include "dmx/universe/DmxUniverse.h"
#include "dmx/modules/GlobalDmx.h"
#include "editor/EditorPrefs.h"
#include "editor/PluginKnobController.h"
#include "editor/PluginKnobView.h"
#include "engine/files/GuiPrefsText.h"
#include "engine/model/ParamKinds.h"
#include "modules/control/XYControl.h"

#include <gtest/gtest.h>

#include <thread>

using namespace velta;
using namespace velta::test;

namespace
{
    // One main page of 765 by 596 on the shipped engine, without building the whole view; tests
    // add their own controllers to it.
    class PageContainer : public ShippedDesk
    {
    protected:
        void SetUp() override
        {
            ShippedDesk::SetUp();
            // setEngine gives the page the engine whose universe, global fade and X-Y module the
            // helpers below read.
            shown.setEngine (root);
        }

        void TearDown() override
        {
            // Puts the shipped preferences text back, since the design tests replace it with
            // setGuiPrefsText, then pumps queued messages so none outlive the test.
            setGuiPrefsText (shippedPreferences());
            pumpPendingMessages();
        }

        // Channel parameters are published under their number as name, so channel (5) is the param
        // "5" cast to DmxChannelParam.
        DmxChannelParam& channel (int n) const { return static_cast<DmxChannelParam&> (param (std::to_string (n))); }
        DmxUniverse& universe() const { return *shown.getUniverse(); }
        GlobalDmx& fade() const { return *shown.getGlobalFade(); }

        PluginViewContainer shown { "VELTA\\bg.jpg", PluginViewContainer::mainPage, 765, 596 };
    };

    // The prefs text with the given elements under the root.
    std::string prefsWith (const std::string& elements)
    {
        return "<?xml version=\"1.0\"?><PLX4PREFS>" + elements + "</PLX4PREFS>";
    }

    juce::Colour pixel (const juce::Image& image, int x, int y) { return image.getPixelAt (x, y); }

    // Whether the two images differ clearly anywhere in the area.
    bool differsIn (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
    {
        // Compares brightness pixel by pixel and stops at the first difference over 0.2, so small
        // shading changes do not count.
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (std::abs (a.getPixelAt (x, y).getBrightness() - b.getPixelAt (x, y).getBrightness()) > 0.2f)
                    return true;
        return false;
    }
} // namespace

TEST (PageLed, StaysDarkWhileOfflineAndBlinksWhileOnline)
{
    // A default page starts dark and already holds a valid LED image.
    PluginViewContainer page;
    EXPECT_FALSE (page.isLedOn());
    EXPECT_TRUE (page.getLed().getImage().isValid());

    // One tick each: offline, offline, online x 3, offline, offline, online.
    const std::pair<bool, bool> ticks[] = { { true, false }, { true, false }, { false, true }, { false, false }, { false, true },
                                            { true, false }, { true, false }, { false, true } };
    // Each setLed is told whether the output is offline. Offline is always dark; online toggles on
    // each tick, so three online ticks give on, off, on, and the first online tick after being
    // offline is lit again.
    for (const auto& [offline, lit] : ticks)
    {
        page.setLed (offline);
        EXPECT_EQ (page.isLedOn(), lit);
    }

    // The two states show the two embedded images.
    page.setLed (true);
    // The lit and dark states show different images.
    const auto dark = page.getLed().getImage();
    page.setLed (false);
    EXPECT_FALSE (page.getLed().getImage() == dark);

    // The tick reads the output: no interface here, so it stays dark.
    page.timerCallback (0);
    EXPECT_FALSE (page.isLedOn());
    page.timerCallback (0);
    EXPECT_FALSE (page.isLedOn());
}

TEST_F (PageContainer, ShowsTheSelectionsCommonSettingsOnTheGlobalFade)
{
    // Channels 5 and 6 share osc type 2, set at indices n - 1 (4 and 5), but get different
    // amounts, 0.5 and 0.7.
    for (int n : { 5, 6 })
    {
        channel (n).setSelected (true);
        universe().setOscType (n - 1, 2);
    }
    universe().setOscAmount (4, 0.5f);
    universe().setOscAmount (5, 0.7f);
    shown.syncSelectionControls();

    // A setting the whole selection shares is active on the global fade with that value; a mixed
    // setting, the two amounts here, is inactive.
    EXPECT_TRUE (fade().getModType()->isActive());
    EXPECT_EQ (fade().getModType()->getIndex(), 2);
    EXPECT_FALSE (fade().getModAmount()->isActive());

    channel (7).setSelected (true);
    shown.syncSelectionControls();
    // With three channels selected the fade's phase runs from 0 to 3; with one channel it runs
    // from 0 to 1, and that single channel's amount makes the amount control active.
    EXPECT_EQ (fade().getModPhase()->getMin(), 0.0f);
    EXPECT_EQ (fade().getModPhase()->getMax(), 3.0f);

    channel (5).setSelected (false);
    channel (6).setSelected (false);
    shown.syncSelectionControls();
    EXPECT_EQ (fade().getModPhase()->getMax(), 1.0f);
    EXPECT_TRUE (fade().getModAmount()->isActive());

    channel (7).setSelected (false);
    // With nothing selected the type control turns inactive, while the phase keeps its last range
    // of 0 to 1.
    shown.syncSelectionControls();
    EXPECT_EQ (fade().getModPhase()->getMax(), 1.0f);
    EXPECT_FALSE (fade().getModType()->isActive());
}

TEST_F (PageContainer, PointsTheXYPadAtTheSelectedFixturesPanAndTilt)
{
    auto* xy = shown.getXYModule();
    ASSERT_NE (xy, nullptr);
    // The page steers the module it is handed; here that is the page's own X-Y module.
    shown.setXYPadModule (xy);
    {
        // The mapping is added under the universe's config lock, which is released before the
        // selection is synced.
        const std::lock_guard<std::recursive_mutex> setup (universe().getConfigLock());
        universe().addFixtureMapping (10, 12, "Spot.dmx", "Spot");
    }
    // Channels 10 to 12 form one fixture, so selecting 12 points the pad's x at the channel
    // labelled Pan (10) and its y at the one labelled Tilt (11).
    channel (10).setLabel ("Pan");
    channel (11).setLabel ("Tilt");
    channel (12).setSelected (true);
    shown.syncSelectionControls();
    EXPECT_EQ (xy->getXTargets(), (std::vector<ADspParam*> { &channel (10) }));
    EXPECT_EQ (xy->getYTargets(), (std::vector<ADspParam*> { &channel (11) }));
}

TEST_F (PageContainer, AClickIntoTheTopLeftCornerClearsTheSelection)
{
    // Two channel knob controllers on the page, at x 22 + 46 * n (252 and 298) and y 92.
    std::vector<std::unique_ptr<PluginKnobController>> strips;
    for (int n : { 5, 6 })
        strips.push_back (std::make_unique<PluginKnobController> (shown, root, channel (n), 22 + 46 * n, 92, &host));

    // Selects both channels, makes the pad's module inactive and syncs, so the fade shows their
    // common settings.
    const auto select = [this] {
        channel (5).setSelected (true);
        channel (6).setSelected (true);
        shown.getXYModule()->setActive (false);
        shown.syncSelectionControls();
    };

    select();
    // (150, 10) and (10, 70) lie just outside the corner, so the selection stays. (149, 69) lies
    // inside and clears both channels, the fade's controls and the pad's x axis.
    click (shown, { 150, 10 });
    click (shown, { 10, 70 });
    EXPECT_TRUE (channel (5).isSelected());
    EXPECT_TRUE (fade().getModType()->isActive());

    click (shown, { 149, 69 });
    EXPECT_FALSE (channel (5).isSelected());
    EXPECT_FALSE (channel (6).isSelected());
    EXPECT_FALSE (fade().getModType()->isActive());
    EXPECT_FALSE (fade().getModAmount()->isActive());
    EXPECT_FALSE (shown.getXYModule()->getXParam()->isActive());
}

TEST_F (PageContainer, DrawsItsBackgroundWithoutADesign)
{
    // With no DESIGN in the preferences there is no decoration, and the page draws its
    // background's first frame unchanged.
    EXPECT_FALSE (shown.getDecoration().isValid());
    EXPECT_EQ (shown.getBounds(), juce::Rectangle<int> (0, 0, 765, 596));
    const auto image = snapshot (shown, "page-background");
    EXPECT_EQ (pixel (image, 400, 300).getARGB(), shown.getBackground().getFrame (0).getPixelAt (400, 300).getARGB());

    // A background that names no image: the size the page was given.
    PluginViewContainer bare { "missing.png", 1, 500, 200 };
    EXPECT_EQ (bare.getBounds(), juce::Rectangle<int> (0, 0, 500, 200));
}

TEST_F (PageContainer, TheLastDesignIsDrawnInPlaceOfTheBackground)
{
    // Two DESIGN elements: the first one's red background gives way to the second one's blue, as
    // the corner pixel shows, and the drawn page matches the decoration's pixel exactly.
    setGuiPrefsText (prefsWith ("<DESIGN><BG colour=\"FFFF0000\"/></DESIGN><DESIGN><BG colour=\"FF0000FF\"/></DESIGN>"));
    PluginViewContainer page { "VELTA\\bg.jpg", 0, 765, 596 };
    ASSERT_TRUE (page.getDecoration().isValid());
    const auto corner = pixel (page.getDecoration(), 700, 580);
    EXPECT_GT (corner.getBlue(), corner.getRed());
    const auto image = snapshot (page, "page-design");
    EXPECT_EQ (pixel (image, 700, 580).getARGB(), corner.getARGB());

    // A DESIGN without BG draws the default background.
    setGuiPrefsText (prefsWith ("<DESIGN/>"));
    PluginViewContainer plain { "VELTA\\bg.jpg", 0, 765, 596 };
    // An empty DESIGN still yields a decoration, opaque at the centre.
    ASSERT_TRUE (plain.getDecoration().isValid());
    EXPECT_EQ (pixel (plain.getDecoration(), 382, 298).getAlpha(), 255);
}

TEST_F (PageContainer, DesignBoxesLabelsAndLogos)
{
    // Renders the first design from the prefs at 400 by 300, always over a dark BG, so each
    // element can be compared against the bare ground.
    const auto render = [] (const std::string& elements) {
        const auto designs = readDesignPrefs (prefsWith ("<DESIGN><BG colour=\"FF202020\"/>" + elements + "</DESIGN>"));
        return renderDesign (designs.at (0), 400, 300);
    };

    const auto ground = render ("");

    // A box without a title has no title bar; with one, a darker bar and black text.
    const auto plain = render ("<BOX x=\"50\" y=\"50\" w=\"200\" h=\"150\" colour=\"FF4080C0\"/>");
    const auto titled = render ("<BOX x=\"50\" y=\"50\" w=\"200\" h=\"150\" colour=\"FF4080C0\" title=\"Lights\"/>");
    const auto blankTitle = render ("<BOX x=\"50\" y=\"50\" w=\"200\" h=\"150\" colour=\"FF4080C0\" title=\" \"/>");
    // Without a title the box is one colour from top to bottom. With "Lights" its top is darker
    // than its body, and a title of a single space differs from "Lights" within the box's top 24
    // rows.
    EXPECT_EQ (pixel (plain, 150, 60).getARGB(), pixel (plain, 150, 120).getARGB());
    EXPECT_LT (pixel (titled, 60, 60).getBrightness(), pixel (titled, 60, 120).getBrightness());
    EXPECT_TRUE (differsIn (titled, blankTitle, { 50, 50, 200, 24 }));

    // A label centred in its rectangle.
    const auto labelled = render ("<LABEL x=\"0\" y=\"200\" w=\"400\" h=\"40\" text=\"CHANNELS\" fontSz=\"20\"/>");
    // A label spanning the full width draws its text in the middle hundred pixels and nothing at
    // the left edge.
    EXPECT_TRUE (differsIn (labelled, ground, { 150, 200, 100, 40 }));
    EXPECT_FALSE (differsIn (labelled, ground, { 0, 200, 100, 40 }));

    // All together, for a look.
    juce::ImageComponent all;
    // Saved as a snapshot to look at; nothing is asserted on it.
    all.setImage (render ("<BOX x=\"20\" y=\"60\" w=\"220\" h=\"150\" colour=\"FF4080C0\" title=\"Lights\"/>"
                          "<BOX x=\"260\" y=\"60\" w=\"120\" h=\"150\" colour=\"FF40C080\" bright=\"1\" alpha=\"0.6\"/>"
                          "<LABEL x=\"0\" y=\"220\" w=\"400\" h=\"40\" text=\"CHANNELS\" fontSz=\"20\"/>"
                          "<LOGO y=\"10\" h=\"30\" fontSz=\"24\" text=\"VELTA\"/>"));
    all.setBounds (0, 0, 400, 300);
    snapshot (all, "design-elements");

    // "left" aligns left; anything else, "Left" too, aligns right.
    for (const auto& [align, leftSide] : { std::pair ("left", true), std::pair ("Left", false), std::pair ("right", false) })
    {
        SCOPED_TRACE (align);
        const auto logo = render (std::string ("<LOGO y=\"10\" h=\"30\" fontSz=\"24\" text=\"VELTA\" align=\"") + align + "\"/>");
        // A left-aligned logo marks the left 150 pixels of the top band and leaves the right 150
        // as ground; the other two values do the opposite.
        EXPECT_EQ (differsIn (logo, ground, { 0, 0, 150, 50 }), leftSide);
        EXPECT_EQ (differsIn (logo, ground, { 250, 0, 150, 50 }), ! leftSide);
    }
}

TEST_F (PageContainer, TheLearnOverlayGoesWhenTheLearnCompletesOrOnAClick)
{
    const int observers = root.getNumObservers();
    shown.showLearnOverlay();
    auto* overlay = shown.getLearnOverlay();
    ASSERT_NE (overlay, nullptr);
    // The overlay is centred at 320 by 120, so at (222, 238). It is modal and adds one observer to
    // the engine, and showing it again adds no second one.
    EXPECT_EQ (overlay->getBounds(), juce::Rectangle<int> (765 / 2 - 160, 596 / 2 - 60, 320, 120));
    EXPECT_TRUE (overlay->isCurrentlyModal());
    EXPECT_EQ (root.getNumObservers(), observers + 1);

    // Shown again: the same overlay, still one observer.
    shown.showLearnOverlay();
    EXPECT_EQ (shown.getLearnOverlay(), overlay);
    EXPECT_EQ (root.getNumObservers(), observers + 1);

    // Other reports leave it; the learn's completion, from the audio thread, removes it.
    std::thread ([this] { root.notify (Notification::selectionChanged); }).join();
    // Each notification is sent from another thread and is checked only after a timer tick, where
    // the page reacts to it.
    shown.timerCallback (1);
    EXPECT_NE (shown.getLearnOverlay(), nullptr);
    std::thread ([this] { root.notify (Notification::midiLearnDone); }).join();
    shown.timerCallback (1);
    EXPECT_EQ (shown.getLearnOverlay(), nullptr);
    // Removing the overlay also removes its engine observer.
    EXPECT_EQ (root.getNumObservers(), observers);

    // A click removes it too.
    shown.showLearnOverlay();
    ASSERT_NE (shown.getLearnOverlay(), nullptr);
    shown.getLearnOverlay()->triggerClick();
    // The click's removal runs through the message loop, so messages are pumped until the overlay
    // is gone.
    pumpMessagesUntil ([this] { return shown.getLearnOverlay() == nullptr; });
    EXPECT_EQ (shown.getLearnOverlay(), nullptr);
    EXPECT_EQ (root.getNumObservers(), observers);
}

TEST_F (PageContainer, LayoutEditingMovesThePickedView)
{
    PluginKnobController knob (shown, root, param ("Grand Master"), 130, 472, &host);
    // An inactive page makes its knob view inactive too; in this state the mouse picks and moves
    // views.
    shown.setActive (false);
    EXPECT_FALSE (knob.getView()->isActive());

    const juce::Point<int> at { 140, 480 };
    // A press at (140, 480) lands on the knob placed at (130, 472), which becomes picked and
    // selected.
    shown.mouseDown (mouseEvent (shown, at, at));
    EXPECT_EQ (shown.getPickedView(), knob.getView());
    EXPECT_TRUE (knob.getView()->isSelected());
    // Dragging to (200, 300) puts the view's top-left there and stores that place in the engine.
    shown.mouseDrag (mouseEvent (shown, { 200, 300 }, at));
    EXPECT_EQ (knob.getView()->getPosition(), juce::Point<int> (200, 300));
    EXPECT_EQ (root.getParamX (&param ("Grand Master")), 200);
    EXPECT_EQ (root.getParamY (&param ("Grand Master")), 300);

    // Arrow keys move the picked view by one pixel and report the key as used: right then up gives
    // (201, 299). Other keys are not used.
    EXPECT_TRUE (shown.keyPressed (juce::KeyPress (juce::KeyPress::rightKey), &shown));
    EXPECT_TRUE (shown.keyPressed (juce::KeyPress (juce::KeyPress::upKey), &shown));
    EXPECT_EQ (knob.getView()->getPosition(), juce::Point<int> (201, 299));
    EXPECT_FALSE (shown.keyPressed (juce::KeyPress ('x'), &shown));

    // Releasing the mouse drops the pick and deselects the view, after which arrow keys are no
    // longer taken.
    shown.mouseUp (mouseEvent (shown, { 200, 300 }, at));
    EXPECT_EQ (shown.getPickedView(), nullptr);
    EXPECT_FALSE (knob.getView()->isSelected());
    EXPECT_FALSE (shown.keyPressed (juce::KeyPress (juce::KeyPress::rightKey), &shown));

    shown.setActive (true);
    EXPECT_TRUE (knob.getView()->isActive());
}

TEST (PageBackground, ABmpIsLoadedAfterAWarning)
{
    // Loading a .bmp background raises a modal alert named "Oops", yet the page still takes the
    // 300 by 200 size it was given.
    PluginViewContainer page { "VELTA\\old.bmp", 0, 300, 200 };
    auto* manager = juce::ModalComponentManager::getInstance();
    ASSERT_GT (manager->getNumModalComponents(), 0);
    auto* box = dynamic_cast<juce::AlertWindow*> (manager->getModalComponent (0));
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getName(), "Oops");
    EXPECT_EQ (page.getBounds(), juce::Rectangle<int> (0, 0, 300, 200));
    // Dismisses the alert and pumps messages so no modal window is left for later tests.
    box->exitModalState (0);
    pumpPendingMessages();
}
