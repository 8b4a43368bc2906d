// Enum controls: item steps by click, the radio group of one module, position presses
// and typed item names.

#include "ControlTestModules.h"
#include "EditorTestSupport.h"

#include "editor/PluginEnumControl.h"
#include "editor/PluginLabelView.h"

#include <gtest/gtest.h>

using namespace velta;
using namespace velta::test;

namespace
{
    using Events = std::vector<std::string>;

    // Each test adds one TestChoices module whose parameters share the items Red, Green and Blue,
    // published with a graphic and a control type. Its controllers sit on the fixture's TestPage
    // and report to host.
    class EnumControl : public ShippedDesk
    {
    protected:
        TestChoices& addChoices (const std::vector<std::string>& names, int controlType, const std::string& graphic = "VELTA\\button-up-002.png")
        {
            return addPublished (root, std::make_unique<TestChoices> (root, names, std::vector<std::string> { "Red", "Green", "Blue" }), graphic,
                                 controlType);
        }

        std::unique_ptr<PluginEnumController> controllerFor (EnumParam& p, int x = 0, int y = 0)
        {
            // Each controller is built at x, y on the TestPage with host as its listener.
            return std::make_unique<PluginEnumController> (page, root, p, x, y, &host);
        }
    };
} // namespace

TEST_F (EnumControl, AClickStepsToTheNextItemWrappingAndShiftStepsBack)
{
    auto& choices = addChoices ({ "Colour" }, ControlType::drag);
    auto& colour = choices.choice (0);
    auto control = controllerFor (colour);
    auto* view = control->getView();
    EXPECT_EQ (view->getFrameCount(), 3);
    ASSERT_NE (control->getValueLabel(), nullptr);
    // The value label sits just below the view, as wide as it and 15 pixels high.
    EXPECT_EQ (control->getValueLabel()->getBounds(), juce::Rectangle<int> (0, view->getHeight(), view->getWidth(), 15));
    EXPECT_EQ (control->getValueLabel()->getText(), "Red");

    colour.setIndex (2);
    // After setIndex (2), a click wraps from the last item back to item 0.
    control->updateView (0);
    click (*view, { 5, 5 });
    EXPECT_EQ (colour.getIndex (true), 0);
    EXPECT_EQ (control->getValueLabel()->getText(), "Red");

    colour.setIndex (2);
    // Here the view is synced straight from the normalised value instead of through updateView. A
    // shift-click then steps back from 2 to 1, and a plain click goes forward again to 2.
    view->setValue (colour.getNormalisedBaseValue());
    click (*view, { 5, 5 }, juce::ModifierKeys::shiftModifier);
    EXPECT_EQ (colour.getIndex (true), 1);

    click (*view, { 5, 5 });
    EXPECT_EQ (colour.getIndex (true), 2);
}

TEST_F (EnumControl, AReleaseOnePixelAwayIsADragAndDoesNotStep)
{
    auto& choices = addChoices ({ "Colour" }, ControlType::drag);
    auto& colour = choices.choice (0);
    auto control = controllerFor (colour);
    // The release one pixel from the press marks the gesture as dragged. The item stays at 0, yet
    // the host still hears the gesture begin and end.
    drag (*control->getView(), { 5, 5 }, { { 6, 5 } });
    EXPECT_EQ (colour.getIndex (true), 0);
    EXPECT_EQ (host.events.front(), "begin Colour");
    EXPECT_EQ (host.events.back(), "end Colour");
}

TEST_F (EnumControl, RadioParametersOfOneModuleOnOnePageActAsOneGroup)
{
    auto& group = addChoices ({ "One", "Two", "Three" }, ControlType::radio);
    std::vector<std::unique_ptr<PluginEnumController>> controls;
    for (int i = 0; i < 3; ++i)
        controls.push_back (controllerFor (group.choice (i), 50 * i, 0));
    EXPECT_EQ (controls[0]->getView()->getControlType(), ControlType::radio);

    // Clicking the second button sets it to 1 and its two partners to 0. The next click moves the
    // 1 to the third button.
    click (*controls[1]->getView(), { 5, 5 });
    EXPECT_EQ (group.choice (0).getValue(), 0.0f);
    EXPECT_EQ (group.choice (1).getValue(), 1.0f);
    EXPECT_EQ (group.choice (2).getValue(), 0.0f);

    click (*controls[2]->getView(), { 5, 5 });
    EXPECT_EQ (group.choice (1).getValue(), 0.0f);
    EXPECT_EQ (group.choice (2).getValue(), 1.0f);

    // The host hears of the pressed parameter with the value it ends at; the partners
    // are set in the engine only. A click on a radio button never steps its item.
    EXPECT_EQ (host.events, (Events { "begin Two", "changed Two 1.000", "end Two", "begin Three", "changed Three 1.000", "end Three" }));

    // The views follow at the next refresh.
    for (auto& c : controls)
        c->updateView (0);
    EXPECT_EQ (controls[1]->getView()->getValue(), 0.0f);
    EXPECT_EQ (controls[2]->getView()->getValue(), 1.0f);
}

TEST_F (EnumControl, APositionPressSetsTheValueFromWhereItLiesOnOneFrame)
{
    auto& choices = addChoices ({ "Across", "Down" }, ControlType::horizontalPosition, "VELTA\\knob-075.png");
    root.setControlType (&choices.choice (1), ControlType::verticalPosition);
    auto across = controllerFor (choices.choice (0));
    auto down = controllerFor (choices.choice (1), 100, 0);

    // A horizontal position control takes the x fraction of the frame width as the value; a
    // vertical one takes the y fraction of the frame height.
    click (*across->getView(), { 45, 5 });   // 45 of 60 pixels
    EXPECT_FLOAT_EQ (choices.choice (0).getValue(), 0.75f);
    click (*down->getView(), { 5, 10 });     // 10 of 40
    EXPECT_FLOAT_EQ (choices.choice (1).getValue(), 0.25f);
}

TEST_F (EnumControl, ATypedTextThatIsNoItemNameChoosesTheFirstItem)
{
    auto& choices = addChoices ({ "Colour" }, ControlType::drag);
    auto& colour = choices.choice (0);
    auto control = controllerFor (colour);
    auto& label = control->getValueLabel()->getLabel();

    // A typed item name selects that item, so "Blue" gives index 2. An unknown name falls back to
    // item 0, and the label is rewritten to "Red".
    label.setText ("Blue", juce::sendNotificationSync);
    EXPECT_EQ (colour.getIndex (true), 2);
    label.setText ("Purple", juce::sendNotificationSync);
    EXPECT_EQ (colour.getIndex (true), 0);
    EXPECT_EQ (control->getValueLabel()->getText(), "Red");
    // Typed text changes the parameter without notifying the host listener.
    EXPECT_TRUE (host.events.empty());
}

TEST_F (EnumControl, ShowsTheFrameOfItsItem)
{
    auto& choices = addChoices ({ "Colour" }, ControlType::drag, "VELTA\\knob-075.png");
    auto& colour = choices.choice (0);
    auto control = controllerFor (colour);
    PluginImage strip ("VELTA\\knob-075.png");

    // Item 1 of 3 sits at 0.5, the centre of its third: frame 37 of 75.
    colour.setIndex (1);
    // The view only shows the new index after updateView; the snapshot must then match frame 37 of
    // the strip pixel for pixel.
    control->updateView (0);
    EXPECT_TRUE (samePixels (snapshot (*control->getView(), "enum-middle-item"), strip.getFrame (37)));
}
