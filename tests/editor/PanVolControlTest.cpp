// The pan/volume stage plan on the shipped engine with a pan/volume panel module added:
// where the icons stand, the drag maths, solo and mute, and what reaches the module.
// Snapshot "panvol".

#include "EditorTestSupport.h"

#include "editor/PluginPanVol.h"
#include "engine/model/ADspParam.h"
#include "modules/control/LevelParams.h"
#include "modules/control/PanVolGuiModule.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace velta;
using namespace velta::test;

namespace
{
    // Fixture over the shipped desk with a pan/volume panel module added to the root, and its
    // controller and view built on the desk's page.
    class PanVolControl : public ShippedDesk
    {
    protected:
        void SetUp() override
        {
            ShippedDesk::SetUp();
            // addModule hands back a base pointer; the dynamic_cast is null if the added module is
            // not a PanVolGuiModule, and the ASSERT then ends SetUp before the controller is built
            // on it.
            module = dynamic_cast<PanVolGuiModule*> (root.addModule (PanVolGuiModule::typeId));
            ASSERT_NE (module, nullptr);
            // The controller takes the page, the root and the module; every test reaches the view
            // only through the pointer got from it here.
            control = std::make_unique<PluginPanVolController> (page, root, *module);
            view = control->getView();
        }

        // Unchecked index into the view's icon list, which the first test asserts holds four
        // icons, in the order Solo, Multi 1, Multi 2, Multi 3.
        PanVolIcon& icon (int i) const { return *view->getIcons()[(size_t) i]; }
        // Truncates the icon's float position to whole pixels; after a drag that position is the
        // pointer's, so pressing here hits that icon.
        juce::Point<int> centreOf (int i) const { return { (int) icon (i).getX(), (int) icon (i).getY() }; }

        // What the module sends for channel i (0..3): the volume in dB and the pan.
        std::pair<float, float> sent (int i) const { return { module->getVolumeOutput (i), module->getPanOutput (i) }; }

        // One double click as the framework delivers its second press: a left-button down and a
        // release, both with click count 2, then the double-click call.
        void doubleClick (juce::Point<int> at)
        {
            const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
            view->mouseDown (mouseEvent (*view, at, at, left, 2));
            view->mouseUp (mouseEvent (*view, at, at, {}, 2));
            view->mouseDoubleClick (mouseEvent (*view, at, at, {}, 2));
        }

        PanVolGuiModule* module = nullptr;
        std::unique_ptr<PluginPanVolController> control;
        PluginPanVolView* view = nullptr;
    };

    // Expected icon size: 36 px scaled from half at the top edge to full at the bottom edge (y
    // 167), clamped to that range, so y 129 gives 36 × (129/167 × 0.5 + 0.5) ≈ 31.9 and y 0 or
    // less gives 18.
    float sizeAt (float y) { return 36.0f * std::clamp (y / 167.0f * 0.5f + 0.5f, 0.5f, 1.0f); }
    // Level to dB with a floor of 1e-24, so a level of zero gives 20 × -24 = -480 dB, the value
    // the tests expect a silent or muted channel to send.
    float decibels (float level) { return (float) (20.0 * std::log10 (std::max (1.0e-24, (double) level))); }
} // namespace

TEST_F (PanVolControl, TheFourSourcesStandAtTheirFirstPlaces)
{
    EXPECT_EQ (view->getBounds(), juce::Rectangle<int> (60, 48, 333, 167));
    EXPECT_EQ (view->getParentComponent(), &page);
    ASSERT_EQ (view->getIcons().size(), 4u);

    struct Row
    {
        const char* name;
        float pan, volume, x, y;
    };
    // Pan and volume are the stored fractions of width 333 and height 167, while x and y are where
    // the icon is drawn; these need not match, since Solo's volume 160/167 is drawn at y 129 and
    // Multi 1's pan 0 at x 20.
    const Row rows[] = { { "Solo", 160.0f / 333.0f, 160.0f / 167.0f, 160.0f, 129.0f },
                         { "Multi 1", 0.0f, 100.0f / 167.0f, 20.0f, 100.0f },
                         { "Multi 2", 320.0f / 333.0f, 100.0f / 167.0f, 313.0f, 100.0f },
                         { "Multi 3", 160.0f / 333.0f, 60.0f / 167.0f, 160.0f, 60.0f } };
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (rows[i].name);
        EXPECT_EQ (icon (i).getName(), rows[i].name);
        EXPECT_FLOAT_EQ (icon (i).getPan(), rows[i].pan);
        EXPECT_FLOAT_EQ (icon (i).getVolume(), rows[i].volume);
        EXPECT_FLOAT_EQ (icon (i).getX(), rows[i].x);
        EXPECT_FLOAT_EQ (icon (i).getY(), rows[i].y);
        EXPECT_FLOAT_EQ (icon (i).getSize(), sizeAt (rows[i].y));
        EXPECT_FALSE (icon (i).isMuted());
    }
    // "Solo" at 160/167 is about -0.37 dB once it is sent; nothing is sent before a change.
    EXPECT_NEAR (decibels (icon (0).getVolume()), -0.37f, 0.005f);
    // The module's outputs keep their 0.5 starting values until an icon changes.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (sent (i), std::make_pair (0.5f, 0.5f));
}

TEST_F (PanVolControl, ADragMovesTheIconToThePointerAndSendsAllFourChannels)
{
    const auto from = centreOf (3);
    drag (*view, from, { { 100, 120 } });
    // A drag gives pan and volume as the pointer's fraction of the view: x 100 of 333, y 120 of
    // 167.
    EXPECT_FLOAT_EQ (icon (3).getPan(), 100.0f / 333.0f);
    EXPECT_FLOAT_EQ (icon (3).getVolume(), 120.0f / 167.0f);
    EXPECT_FLOAT_EQ (icon (3).getX(), 100.0f);
    EXPECT_FLOAT_EQ (icon (3).getY(), 120.0f);
    EXPECT_FLOAT_EQ (icon (3).getSize(), sizeAt (120.0f));
    // -1 means no icon is held once the button is released.
    EXPECT_EQ (view->getDraggedIcon(), -1);

    // A drag of one icon sends all four channels: the volume in dB, the pan as a fraction, and
    // both parameters as fractions.
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_FLOAT_EQ (sent (i).first, decibels (icon (i).getVolume()));
        EXPECT_FLOAT_EQ (sent (i).second, icon (i).getPan());
        EXPECT_FLOAT_EQ (module->getVolParam (i)->getValue(), icon (i).getVolume());
        EXPECT_FLOAT_EQ (module->getPanParam (i)->getValue(), icon (i).getPan());
    }

    // Past the front the volume is full and the icon stops above its caption; past the
    // back it is silent and the icon about half its size.
    drag (*view, centreOf (3), { { 400, 300 } });
    // Beyond the bottom-right corner pan and volume clamp to 1, which sends 0 dB, and the icon
    // stops half its size plus 2 px inside the right edge.
    EXPECT_FLOAT_EQ (icon (3).getVolume(), 1.0f);
    EXPECT_FLOAT_EQ (icon (3).getPan(), 1.0f);
    EXPECT_FLOAT_EQ (sent (3).first, 0.0f);
    EXPECT_FLOAT_EQ (icon (3).getX(), 333.0f - sizeAt (120.0f) / 2.0f - 2.0f);
    // Above the top the volume clamps to 0 and the dB floor is sent.
    drag (*view, centreOf (3), { { 160, -40 } });
    EXPECT_FLOAT_EQ (icon (3).getVolume(), 0.0f);
    EXPECT_FLOAT_EQ (sent (3).first, -480.0f);
    EXPECT_FLOAT_EQ (module->getVolParam (3)->getValue(), 0.0f);
    // A second drag to the same point measures the stop: y rests half the current size plus 2 px
    // below the top, and an icon there is under 20 px, against 18 px at y 0.
    const float before = icon (3).getSize();
    drag (*view, centreOf (3), { { 160, -40 } });
    EXPECT_FLOAT_EQ (icon (3).getY(), before / 2.0f + 2.0f);
    EXPECT_FLOAT_EQ (icon (3).getSize(), sizeAt (before / 2.0f + 2.0f));
    EXPECT_LT (icon (3).getSize(), 20.0f);
}

TEST_F (PanVolControl, ARightClickSolosAnIconAndOnTheOnlyOneUnmutedUnmutesAll)
{
    // A right click on Multi 1 mutes the other three; a muted channel sends the -480 dB floor.
    rightClick (*view, centreOf (1));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (icon (i).isMuted(), i != 1) << i;
    EXPECT_FLOAT_EQ (sent (0).first, -480.0f);
    EXPECT_FLOAT_EQ (sent (1).first, decibels (icon (1).getVolume()));
    EXPECT_EQ (view->getDraggedIcon(), -1);

    // A right click on a muted icon moves the solo to it rather than adding it.
    rightClick (*view, centreOf (2));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (icon (i).isMuted(), i != 2) << i;

    // A right click on the only unmuted icon unmutes all four.
    rightClick (*view, centreOf (2));
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE (icon (i).isMuted()) << i;
    EXPECT_FLOAT_EQ (sent (0).first, decibels (icon (0).getVolume()));
}

TEST_F (PanVolControl, ADoubleClickTogglesEveryIconItHitsAndAPressTakesTheFirst)
{
    // Multi 3 onto Solo: both under the pointer.
    drag (*view, centreOf (3), { centreOf (0) });
    ASSERT_EQ (centreOf (3), centreOf (0));

    // The double click toggles the mute of each icon under the pointer, not only the first.
    doubleClick (centreOf (0));
    EXPECT_TRUE (icon (0).isMuted());
    EXPECT_TRUE (icon (3).isMuted());
    EXPECT_FLOAT_EQ (sent (3).first, -480.0f);
    doubleClick (centreOf (0));
    EXPECT_FALSE (icon (0).isMuted());
    EXPECT_FALSE (icon (3).isMuted());

    // A press on the pair drags "Solo", the first in the list.
    const auto multi3 = centreOf (3);
    drag (*view, centreOf (0), { { 250, 150 } });
    EXPECT_FLOAT_EQ (icon (0).getX(), 250.0f);
    EXPECT_EQ (centreOf (3), multi3);
}

// Presses of each kind at points no icon covers.
TEST_F (PanVolControl, APressOutsideEveryIconSendsNothing)
{
    click (*view, { 5, 5 });
    rightClick (*view, { 330, 5 });
    doubleClick ({ 5, 5 });
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (sent (i), std::make_pair (0.5f, 0.5f));
        EXPECT_FALSE (icon (i).isMuted());
    }
    // Channel 0's volume parameter keeps 0.75, and the host sees no event.
    EXPECT_EQ (module->getVolParam (0)->getValue(), 0.75f);
    EXPECT_TRUE (host.events.empty());
}

// reportMove places the view at the given position.
TEST_F (PanVolControl, TheViewMovesWhereLayoutEditingPutsIt)
{
    view->reportMove (10, 20);
    EXPECT_EQ (view->getPosition(), juce::Point<int> (10, 20));
}

TEST_F (PanVolControl, ThePlanAsItLooks)
{
    // A solo of Multi 2 and a drag of Solo before the selected view is drawn, so the snapshot
    // shows muted and lit icons.
    rightClick (*view, centreOf (2));
    drag (*view, centreOf (0), { { 200, 140 } });
    view->setSelected (true);
    // The snapshot at twice the size over a dark grey background, written under the name "panvol".
    EXPECT_TRUE (writeEnlargedSnapshot (*view, view->getLocalBounds(), "panvol", 2.0f, juce::Colour (0xFF202020)));
    const auto image = snapshot (*view, "panvol-actual");
    // The selection outline, and a lit icon's highlight.
    EXPECT_EQ (image.getPixelAt (0, 80).getARGB(), 0xFFFFFF00u);
    EXPECT_GT (image.getPixelAt ((int) icon (2).getX(), (int) icon (2).getY()).getBrightness(), 0.1f);
}
