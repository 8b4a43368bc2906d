// The meter controls on the shipped engine with a stereo meter added: the bar and the
// strips a meter is drawn with, the reads per refresh (level, hold and fall-back), the
// label, and the string meter's dB texts and peak hold. Snapshots "meter-*".

#include "EditorTestSupport.h"

#include "editor/PluginLabelView.h"
#include "editor/PluginLevelMeters.h"
#include "engine/files/GuiPrefsText.h"
#include "engine/model/ParamKinds.h"
#include "modules/control/LevelParams.h"
#include "modules/control/VuMeters.h"

#include <gtest/gtest.h>

#include <array>
#include <thread>

using namespace velta;
using namespace velta::test;

namespace
{
    using Block = std::array<float, 64>;

    // The fixture is the shipped desk plus one stereo VU meter module, with all its parameters
    // published. Tests replace the GUI preference text, so TearDown restores the copy taken when
    // the fixture was built.
    class MeterControls : public ShippedDesk
    {
    protected:
        void SetUp() override
        {
            ShippedDesk::SetUp();
            // The dynamic_cast yields null if the added module is of another type, and the ASSERT
            // then ends the setup.
            meter = dynamic_cast<VuMeter_S*> (root.addModule (VuMeter_S::typeId));
            ASSERT_NE (meter, nullptr);
            for (auto* p : meter->getParams())
                root.publishParam (p);
        }

        void TearDown() override { setGuiPrefsText (shippedPrefs); }

        VuParam& left() const { return *meter->getLevelParam(); }

        // The graphic and the show-value flag are stored on the root before the controller is
        // built, so the new controller is made from these settings.
        std::unique_ptr<PluginVuMeterController> meterFor (const std::string& graphic, bool showValue = false, int x = 100, int y = 100)
        {
            root.setGraphicFile (&left(), graphic);
            root.setShowValue (&left(), showValue);
            return std::make_unique<PluginVuMeterController> (page, root, left(), x, y, &host);
        }

        // A block with one sample of peak among rest as the level's input, then the
        // meter's clock tick.
        void feed (float peak, float rest = 0.0f)
        {
            // A 64-sample block with the peak at sample 7 is passed to the level. The clock tick
            // of 64 then advances the meter by one block.
            Block b;
            b.fill (rest);
            b[7] = peak;
            left().receiveModulation (b.data(), 64, 0, false);
            meter->clockTick (64);
        }

        VuMeter_S* meter = nullptr;
        const std::string shippedPrefs = getGuiPrefsText();
    };

    // The image of frame drawn alone, and of lit over unlit, as a view draws them.
    juce::Image drawn (std::initializer_list<const juce::Image*> frames, int w, int h)
    {
        // The image starts cleared and transparent. Frames are drawn in order at the origin, so
        // each later frame covers the earlier ones, as lit does over unlit.
        juce::Image image (juce::Image::ARGB, w, h, true);
        juce::Graphics g (image);
        for (const auto* f : frames)
            g.drawImageAt (*f, 0, 0);
        return image;
    }

    // An empty area counts as a match, as for a downward strip at full value, whose lit area has
    // zero height.
    bool sameIn (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
    {
        return area.isEmpty() || samePixels (a.getClippedImage (area), b.getClippedImage (area));
    }

    // A pixel as drawn, within the rounding of half-transparent colours.
    ::testing::AssertionResult colourAt (const juce::Image& image, int x, int y, juce::Colour expected)
    {
        // The tolerance is one step of alpha and two of each colour channel.
        const auto c = image.getPixelAt (x, y);
        const bool near = std::abs (c.getAlpha() - expected.getAlpha()) <= 1 && std::abs (c.getRed() - expected.getRed()) <= 2
                       && std::abs (c.getGreen() - expected.getGreen()) <= 2 && std::abs (c.getBlue() - expected.getBlue()) <= 2;
        if (near)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << c.toDisplayString (true) << ", not "
                                             << expected.toDisplayString (true);
    }
} // namespace

TEST_F (MeterControls, AMeterWithoutAGraphicTheResourcesHoldDrawsThePlainBar)
{
    // The three graphics are none, a knob, and a meter file the resources lack. Each falls back to
    // the plain bar at its default size, with no frame.
    for (const std::string graphic : { "", "Knobs/knob-060.png", "Meters/other-meter-010.png" })
    {
        SCOPED_TRACE (graphic);
        auto control = meterFor (graphic, false, 40, 50);
        auto* view = control->getView();
        EXPECT_FALSE (view->isDrawMode());
        EXPECT_TRUE (view->drawsBar());
        EXPECT_EQ (view->getFrame(), nullptr);
        EXPECT_EQ (view->getBounds(), juce::Rectangle<int> (40, 50, PluginVuMeterView::defaultBarWidth, PluginVuMeterView::defaultBarHeight));
    }
    // The stored graphic keeps the last name given, even though it is not drawn.
    EXPECT_EQ (root.getGraphicFile (&left()), "Meters/other-meter-010.png");

    // Full scale with nothing read yet: the bar is lit to the top, -40 dB lights a third.
    feed (1.0f, 1.0f);
    // The feed comes before the controller is built, so the new view starts at full scale.
    auto control = meterFor ("");
    auto image = snapshot (*control->getView(), "meter-default-bar-full");
    // At full scale, a pixel near the top is lit green.
    EXPECT_TRUE (colourAt (image, 5, 2, juce::Colour (0xFF008000)));
    left().resetLevel();
    control->getView()->showValue (left().getPosition());
    image = snapshot (*control->getView(), "meter-default-bar-rest");
    // After the reset, a pixel at y 50 is the half-transparent unlit colour and one at y 80 is
    // lit.
    EXPECT_TRUE (colourAt (image, 5, 50, juce::Colour (0x80006400)));
    EXPECT_TRUE (colourAt (image, 5, 80, juce::Colour (0xFF008000)));
}

// The left level is in draw mode with a 12 x 80 size; the right level is in draw mode with no
// size.
TEST_F (MeterControls, DrawModeTakesItsSizeFromThePreferences)
{
    setGuiPrefsText ("<PLX4PREFS><GUIPREFS><CONTROLPREFS name=\"L Level\" draw=\"1\" w=\"12\" h=\"80\"/>"
                     "<CONTROLPREFS name=\"R Level\" draw=\"1\"/></GUIPREFS></PLX4PREFS>");
    auto control = meterFor ("VELTA/slider-091.png", false, 30, 40);
    EXPECT_TRUE (control->getView()->isDrawMode());
    EXPECT_EQ (control->getView()->getBounds(), juce::Rectangle<int> (30, 40, 12, 80));

    // Draw mode without a size is a view of nothing.
    PluginVuMeterController unsized (page, root, *meter->getRightLevelParam(), 0, 0, &host);
    EXPECT_TRUE (unsized.getView()->getBounds().isEmpty());

    // At 0.5 on 80 pixels, the lower 40 are lit: y 60 is lit and y 10 is not.
    control->getView()->showValue (0.5f);
    const auto image = snapshot (*control->getView(), "meter-draw-half");
    EXPECT_TRUE (colourAt (image, 6, 10, juce::Colour (0x80006400)));
    EXPECT_TRUE (colourAt (image, 6, 60, juce::Colour (0xFF008000)));
}

// Each strip has two frames: frame 0 unlit, frame 1 lit drawn over it. For a downward strip at
// 0.25 on height h, the top h * 0.75 pixels are lit. A strip wider than tall fills from the left;
// otherwise it fills from the bottom.
TEST_F (MeterControls, ATwoFrameStripLightsFromTheBottomOrTheLeftOrHangsFromTheTop)
{
    struct Case
    {
        const char* graphic;
        bool down;
        float value;
        const char* snapshotName;
    };
    const Case cases[] = { { "VELTA/delete-002.png", false, 0.5f, "meter-strip-up" },
                           { "VELTA/button-up-002.png", false, 0.25f, "meter-strip-left" },
                           { "VELTA/delete-002.png", true, 0.25f, "meter-strip-down" },
                           { "VELTA/delete-002.png", true, 1.0f, "meter-strip-down-full" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.snapshotName);
        // The direction is set before the controller is built: index 1 is down.
        meter->getDirectionParam()->setIndex (c.down ? 1 : 0);
        auto control = meterFor (c.graphic);
        auto* view = control->getView();
        ASSERT_FALSE (view->drawsBar());
        EXPECT_EQ (view->isDirectionDown(), c.down);
        const int w = view->getWidth(), h = view->getHeight();
        const auto& unlit = view->getImages()->getFrame (0);
        const auto& lit = view->getImages()->getFrame (1);
        // Before any value, the view shows the unlit frame.
        EXPECT_EQ (view->getFrame(), &unlit);

        view->showValue (c.value);
        const auto image = snapshot (*view, c.snapshotName);
        const auto allUnlit = drawn ({ &unlit }, w, h);
        const auto allLit = drawn ({ &unlit, &lit }, w, h);
        juce::Rectangle<int> litArea;
        if (c.down)
            litArea = { 0, 0, w, (int) ((float) h * (1.0f - c.value)) };
        else if (w > h)
            litArea = { 0, 0, (int) ((float) w * c.value), h };
        else
            litArea = { 0, h - (int) ((float) h * c.value), w, (int) ((float) h * c.value) };
        const auto bounds = juce::Rectangle<int> (0, 0, w, h);
        EXPECT_TRUE (sameIn (image, allLit, litArea));
        // Everything outside the lit area must match the all-unlit image, whatever shape the
        // remainder has.
        juce::RectangleList<int> unlitAreas (bounds);
        unlitAreas.subtract (litArea);
        for (const auto& area : unlitAreas)
            EXPECT_TRUE (sameIn (image, allUnlit, area));
        // Without this check, identical frames would pass every comparison above.
        EXPECT_FALSE (samePixels (allLit, allUnlit));
    }
}

// The frame is the value scaled to the 91 frames: 0.5 gives 45 and 1.0 gives 90, the last frame,
// never 91.
TEST_F (MeterControls, AStripOfManyFramesShowsTheFrameOfTheLevelAndNeverOnePast)
{
    auto control = meterFor ("VELTA/slider-091.png");
    auto* view = control->getView();
    ASSERT_EQ (view->getImages()->getNumFrames(), 91);
    for (const auto& [value, frame] : { std::pair<float, int> { 0.0f, 0 }, { 0.5f, 45 }, { 1.0f, 90 } })
    {
        view->showValue (value);
        const auto& expected = view->getImages()->getFrame (frame);
        EXPECT_TRUE (samePixels (snapshot (*view, "meter-strip-" + std::to_string (frame)), drawn ({ &expected }, view->getWidth(), view->getHeight())))
            << value;
    }

    // Curve 1 (cube root) shows 0.125 half way.
    left().setCurve (1);
    // A new controller is built after the curve change. The cube root of 0.125 is 0.5, so it shows
    // frame 45.
    auto cubeRoot = meterFor ("VELTA/slider-091.png");
    cubeRoot->getView()->showValue (0.125f);
    EXPECT_TRUE (samePixels (snapshot (*cubeRoot->getView(), "meter-strip-curve"),
                             drawn ({ &view->getImages()->getFrame (45) }, view->getWidth(), view->getHeight())));
}

// Decay 0.5 halves the level on each refresh once the hold is over. The position maps -60 to 0 dB
// onto 0 to 1, so 0.5, about -6.02 dB, sits at about 0.90.
TEST_F (MeterControls, EachRefreshReadsTheLevelOnceThroughHoldAndFallUntilItRests)
{
    meter->getDecayParam()->setValue (0.5f);
    meter->getHoldParam()->setValue (0.01f);   // 441 samples: 7 blocks
    auto control = meterFor ("", true, 100, 100);
    auto* view = control->getView();
    auto position = [] (float level) { return (float) std::clamp ((20.0 * std::log10 ((double) level) + 60.0) / 60.0, 0.0, 1.0); };

    // A peak of 0.5 is held through refreshes while the scans are inside the hold.
    feed (0.5f);
    control->updateView (0);
    EXPECT_FLOAT_EQ (view->getValue(), position (0.5f));
    EXPECT_EQ (control->getValueLabel()->getText(), "-6.02");
    // The peak block and six silent ones stay inside the 7-block hold, so the level stays at 0.5.
    for (int block = 0; block < 6; ++block)
    {
        feed (0.0f);
        control->updateView (0);
        ASSERT_FLOAT_EQ (left().getLevel(), 0.5f) << block;
    }

    // Then each refresh takes one step of half the way down, without new blocks.
    feed (0.0f);
    float expected = 0.5f;
    // With the hold over, five refreshes halve 0.5 down to 0.015625, about -36.1 dB, which the
    // label shows as "-36".
    for (int refresh = 0; refresh < 5; ++refresh)
    {
        control->updateView (0);
        expected *= 0.5f;
        ASSERT_FLOAT_EQ (left().getLevel(), expected) << refresh;
        ASSERT_FLOAT_EQ (view->getValue(), position (expected)) << refresh;
    }
    EXPECT_EQ (control->getValueLabel()->getText(), "-36");

    // Below -60 dB the meter shows nothing and rests: refreshes read no more.
    while (view->getValue() > 0.0f)
        control->updateView (0);
    control->updateView (0);
    const float resting = left().getLevel();
    for (int refresh = 0; refresh < 10; ++refresh)
        control->updateView (0);
    EXPECT_EQ (left().getLevel(), resting);

    // A new block wakes it.
    feed (0.25f);
    control->updateView (0);
    EXPECT_FLOAT_EQ (view->getValue(), position (0.25f));
}

// With the hold at 0, the audio thread feeds 2000 rising blocks while the message thread refreshes
// 200 times.
TEST_F (MeterControls, AMeterFedFromAnotherThreadIsReadOnTheMessageThread)
{
    meter->getHoldParam()->setValue (0.0f);
    auto control = meterFor ("");
    std::thread audio ([this] {
        for (int i = 0; i < 2000; ++i)
            feed (0.1f + 0.0004f * (float) i);
    });
    for (int refresh = 0; refresh < 200; ++refresh)
        control->updateView (0);
    audio.join();

    // However the refreshes fell between the blocks, the next block is read.
    feed (0.9f);
    control->updateView (0);
    EXPECT_GT (control->getView()->getValue(), 0.8f);
}

// The label is as wide as the meter, 15 high, just below it, and shifted left by half the meter's
// width. A move carries both and stores the place on the root.
TEST_F (MeterControls, TheMeterAndItsLabelMoveTogetherAndThePlaceIsStored)
{
    auto control = meterFor ("VELTA/slider-091.png", true, 200, 100);
    auto* view = control->getView();
    auto* label = control->getValueLabel();
    ASSERT_NE (label, nullptr);
    EXPECT_EQ (label->getBounds(), juce::Rectangle<int> (200 - view->getWidth() / 2, 100 + view->getHeight(), view->getWidth(), 15));

    view->reportMove (300, 50);
    EXPECT_EQ (view->getPosition(), juce::Point<int> (300, 50));
    EXPECT_EQ (label->getPosition(), juce::Point<int> (300 - view->getWidth() / 2, 50 + view->getHeight()));
    EXPECT_EQ (root.getParamX (&left()), 300);
    EXPECT_EQ (root.getParamY (&left()), 50);

    // A new image is stored as the parameter's graphic, and hiding the controller hides the view
    // and its label.
    view->getListener()->imageChanged (view, "VELTA/knob-075.png");
    EXPECT_EQ (root.getGraphicFile (&left()), "VELTA/knob-075.png");
    control->setVisible (false);
    EXPECT_FALSE (view->isVisible());
    EXPECT_FALSE (label->isVisible());
}

//==============================================================================
TEST (StringMeterText, IsTheLevelInDecibelsAsAVolumeShowsIt)
{
    EXPECT_EQ (PluginStringVuController::levelText (1.0f), "0.00");
    EXPECT_EQ (PluginStringVuController::levelText (0.1f), "-20.0");
    EXPECT_EQ (PluginStringVuController::levelText (0.01f), "-40");
    EXPECT_EQ (PluginStringVuController::levelText (0.0f), "-480");
    EXPECT_EQ (PluginStringVuController::levelText (0.5f), "-6.02");
}

// The label starts at "-inf". A peak of 1.0 is held, and lower levels do not replace it. The shown
// level falls 0.02 per refresh, so refresh 45 reaches 0.1 ("-20.0") and refresh 50 reaches 0
// ("-480").
TEST_F (MeterControls, TheStringMeterHoldsAPeakAndFallsFromFullToNothingIn50Refreshes)
{
    auto& display = *meter->getDisplayParam();
    root.setShowValue (&display, true);
    PluginStringVuController control (page, root, display, 20, 30, &host);
    auto* label = control.getValueLabel();
    ASSERT_NE (label, nullptr);
    EXPECT_EQ (label->getBounds(), juce::Rectangle<int> (20, 30, 40, 15));
    EXPECT_EQ (label->getText(), "-inf");

    display.setTextAndLevel ("0.00", 1.0f);
    control.updateView (0);
    EXPECT_EQ (label->getText(), "0.00");
    for (int refresh = 1; refresh <= 50; ++refresh)
    {
        // A lower level changes nothing.
        display.setTextAndLevel ("-40", 0.01f);
        control.updateView (0);
        if (refresh == 45)
        {
            EXPECT_EQ (label->getText(), "-20.0");
        }
    }
    EXPECT_EQ (control.getShownLevel(), 0.0f);
    EXPECT_EQ (label->getText(), "-480");
    snapshot (*label, "meter-string-silence");

    // A typed text is overwritten by the next refresh.
    label->getLabel().setText ("12", juce::sendNotificationSync);
    control.updateView (0);
    EXPECT_EQ (label->getText(), "-480");
    // The typed text sends nothing to the host.
    EXPECT_TRUE (host.events.empty());

    // While the parameter is being edited its changes are not taken.
    display.setGestureActive (true);
    display.setTextAndLevel ("0.00", 1.0f);
    control.updateView (0);
    EXPECT_EQ (label->getText(), "-480");
    display.setGestureActive (false);
}

// Without its value shown, the controller has no label but still tracks the level: the first
// refresh takes 1.0 and the second falls to 0.98.
TEST_F (MeterControls, AStringMeterWithoutItsValueShownHasNoView)
{
    auto& display = *meter->getDisplayParam();
    root.setShowValue (&display, false);
    PluginStringVuController control (page, root, display, 20, 30, &host);
    EXPECT_EQ (control.getValueLabel(), nullptr);
    display.setTextAndLevel ("0.00", 1.0f);
    control.updateView (0);
    control.updateView (0);
    EXPECT_FLOAT_EQ (control.getShownLevel(), 0.98f);
}

TEST_F (MeterControls, TheMeterKindsSideBySide)
{
    // For the eye: the plain bar, the drawn bar, two-frame strips up, left and down, a
    // strip of many frames, and a string meter, written 3 times enlarged.
    setGuiPrefsText ("<PLX4PREFS><GUIPREFS><CONTROLPREFS name=\"R Level\" draw=\"1\" w=\"14\" h=\"100\"/></GUIPREFS></PLX4PREFS>");
    // The controllers are kept alive here until the sheet is written; releasing them would remove
    // their views.
    std::vector<std::unique_ptr<PluginController>> controls;
    auto add = [&] (std::unique_ptr<PluginVuMeterController> c, float value) {
        c->getView()->showValue (value);
        controls.push_back (std::move (c));
    };
    add (meterFor ("", true, 30, 10), 0.7f);
    add (std::make_unique<PluginVuMeterController> (page, root, *meter->getRightLevelParam(), 60, 10, &host), 0.4f);
    add (meterFor ("VELTA/delete-002.png", false, 100, 10), 0.5f);
    add (meterFor ("VELTA/button-up-002.png", false, 130, 10), 0.6f);
    // Only the fifth meter hangs down. The direction is set back to 0 so the last strip lights
    // upward.
    meter->getDirectionParam()->setIndex (1);
    add (meterFor ("VELTA/delete-002.png", false, 180, 10), 0.25f);
    meter->getDirectionParam()->setIndex (0);
    add (meterFor ("VELTA/slider-091.png", false, 210, 10), 0.75f);
    auto& display = *meter->getDisplayParam();
    root.setShowValue (&display, true);
    display.setTextAndLevel ("-6.02", 0.5f);
    auto text = std::make_unique<PluginStringVuController> (page, root, display, 100, 60, &host);
    text->updateView (0);
    controls.push_back (std::move (text));

    // On the desk's dark grey, where the white labels show.
    EXPECT_TRUE (writeEnlargedSnapshot (page, { 0, 0, 260, 140 }, "meter-sheet", 3.0f, juce::Colour (0xFF303030)));
}
