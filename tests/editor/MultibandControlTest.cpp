// The multiband display's panel on the shipped engine with a multiband display module
// added: its frequency scale, placement, the coupling of partner parameters (also from
// another thread), solo by click, grip and edge drags, the meters and the spectrum.
// Snapshots "multiband-*".

#include "EditorTestSupport.h"

#include "editor/PluginMultibandController.h"
#include "editor/PluginMultibandView.h"
#include "engine/files/GuiPrefsText.h"
#include "engine/model/ParamKinds.h"
#include "modules/control/LevelParams.h"
#include "modules/control/MultibandDisplay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using namespace velta;
using namespace velta::test;

namespace
{
    class MultibandControl : public ShippedDesk
    {
    protected:
        void SetUp() override
        {
            ShippedDesk::SetUp();
            setGuiPrefsText ("<PLX4PREFS><MULTIBANDPREFS xPos=\"100\" yPos=\"200\"/><MULTIBANDPREFS xPos=\"1\" yPos=\"1\"/></PLX4PREFS>");
            module = dynamic_cast<MultibandDisplay*> (root.addModule (MultibandDisplay::typeId));
            ASSERT_NE (module, nullptr);
            control = std::make_unique<PluginMultibandController> (page, root, *module);
            view = control->getView();
        }

        void TearDown() override
        {
            control.reset();
            setGuiPrefsText (shippedPrefs);
        }

        ADspParam& f1() const { return *module->getFreqParam (0); }
        ADspParam& f2() const { return *module->getFreqParam (1); }
        std::array<int, 3> mutes() const
        {
            return { module->getMuteParam (0)->getIndex(), module->getMuteParam (1)->getIndex(), module->getMuteParam (2)->getIndex() };
        }

        // Crossovers far apart, and the parts placed from them.
        void spreadBands()
        {
            f2().setValue (2000.0f);
            refreshTwice();
        }

        // A refresh places the parts from the grips' places of the refresh before.
        void refreshTwice()
        {
            control->updateView (0);
            control->updateView (0);
        }

        static int borderOffset (float hz) { return (int) (231.0f * PluginMultibandView::frequencyToPosition (hz)); }

        MultibandDisplay* module = nullptr;
        std::unique_ptr<PluginMultibandController> control;
        PluginMultibandView* view = nullptr;
        const std::string shippedPrefs = getGuiPrefsText();
    };
} // namespace

TEST (MultibandScale, MapsTheBreakpointsToElevenEqualSegments)
{
    struct Row
    {
        float hz, position;
    };
    for (const Row& row : { Row { 0.0f, 0.0f }, Row { 10.0f, 0.5f / 11.0f }, Row { 20.0f, 1.0f / 11.0f }, Row { 1200.0f, 7.0f / 11.0f },
                            Row { 1850.0f, 7.5f / 11.0f }, Row { 15000.0f, 10.5f / 11.0f }, Row { 20000.0f, 1.0f } })
        EXPECT_FLOAT_EQ (PluginMultibandView::frequencyToPosition (row.hz), row.position) << row.hz;

    PluginMultibandView view (nullptr, 0, 0);
    EXPECT_EQ (view.positionToFrequency (20.0f), 0.0f);
    EXPECT_EQ (view.positionToFrequency (0.0f), 0.0f);
    EXPECT_FLOAT_EQ (view.positionToFrequency (251.0f), 20000.0f);
    EXPECT_FLOAT_EQ (view.positionToFrequency (400.0f), 20000.0f);
    for (float hz : { 20.0f, 95.0f, 1200.0f, 3333.0f, 12000.0f })
        EXPECT_NEAR (view.positionToFrequency (20.0f + 231.0f * PluginMultibandView::frequencyToPosition (hz)), hz, hz * 1e-5f) << hz;
}

TEST (MultibandScale, SpectrumBandsStartAtOneBinAndAverageFromBand17)
{
    const auto& ends = PluginMultibandController::getSpectrumBandEnds();
    EXPECT_EQ (ends[0], 1);
    EXPECT_EQ (ends[16], 9);
    EXPECT_EQ (ends[17], 11);
    EXPECT_EQ (ends[59], 1886);
    for (size_t i = 1; i < ends.size(); ++i)
        EXPECT_LE (ends[i - 1], ends[i]);
}

TEST_F (MultibandControl, StandsWhereThePreferencesSayWithItsPartsInOrder)
{
    EXPECT_EQ (view->getBounds(), juce::Rectangle<int> (100, 200, 251, 170));
    EXPECT_EQ (view->getParentComponent(), &page);
    ASSERT_EQ (view->getNumChildComponents(), 11);
    for (int k = 0; k < 3; ++k)
    {
        const juce::Rectangle<int> box (20 + k * 77, 0, 77, 150);
        EXPECT_EQ (view->getChildComponent (k), &view->getRangeBand (k));
        EXPECT_EQ (view->getChildComponent (3 + k), &view->getVuBand (k));
        EXPECT_EQ (view->getChildComponent (6 + k), &view->getGainBand (k));
        EXPECT_EQ (view->getRangeBand (k).getBounds(), box);
        bool clicks = true, childClicks = true;
        view->getRangeBand (k).getInterceptsMouseClicks (clicks, childClicks);
        EXPECT_FALSE (clicks);
    }
    EXPECT_EQ (view->getCursor (0).getBounds(), juce::Rectangle<int> (91, 0, 12, 150));
    EXPECT_EQ (view->getCursor (1).getBounds(), juce::Rectangle<int> (168, 0, 12, 150));

    // The first refreshes apply everything: both grips at 200 Hz.
    refreshTwice();
    const int d = borderOffset (200.0f);
    EXPECT_EQ (view->getCursor (0).getX(), d + 16);
    EXPECT_EQ (view->getRangeBand (0).getBounds(), juce::Rectangle<int> (20, 0, d, 150));
    EXPECT_EQ (view->getRangeBand (1).getWidth(), 0);

    spreadBands();
    const int e = borderOffset (2000.0f);
    EXPECT_EQ (view->getCursor (1).getX(), e + 16);
    EXPECT_EQ (view->getRangeBand (1).getBounds(), juce::Rectangle<int> (d + 20, 0, e - d, 150));
    EXPECT_EQ (view->getRangeBand (2).getBounds(), juce::Rectangle<int> (e + 20, 0, 231 - e, 150));
    EXPECT_EQ (view->getGainBand (2).getBounds(), view->getRangeBand (2).getBounds());
}

TEST_F (MultibandControl, TheUpperCrossoverStaysThreeTimesTheLowerOne)
{
    f2().setValue (20000.0f);
    f1().setValue (1000.0f);
    control->updateView (0);
    f2().setValue (2000.0f);
    control->updateView (0);
    EXPECT_NEAR (f1().getValue(), 666.67f, 0.01f);
    EXPECT_EQ (f2().getValue(), 2000.0f);

    // 24000 Hz is beyond the range: F2 stops at 20000 and F1 follows it down.
    f1().setValue (8000.0f);
    control->updateView (0);
    EXPECT_EQ (f2().getValue(), 20000.0f);
    EXPECT_NEAR (f1().getValue(), 6666.67f, 0.01f);
}

TEST_F (MultibandControl, AChangeFromAnotherThreadIsCoupledOnTheMessageThread)
{
    spreadBands();
    std::thread other ([this] { f1().setValue (5000.0f); });
    other.join();
    EXPECT_EQ (f2().getValue(), 2000.0f);
    refreshTwice();
    EXPECT_EQ (f2().getValue(), 15000.0f);
    EXPECT_EQ (view->getCursor (1).getX(), borderOffset (15000.0f) + 16);
}

TEST_F (MultibandControl, ABandsThresholdNeverPassesBelowItsVolume)
{
    auto& limit = *module->getLimitParam (0);
    auto& volume = *module->getVolParam (0);

    // At -30 dB any volume fits.
    limit.setValue (-30.0f);
    control->updateView (0);
    volume.setValue (30.0f);
    control->updateView (0);
    EXPECT_EQ (limit.getValue(), -30.0f);

    // At 0 dB a volume of half the range pulls the threshold down to half.
    volume.setValue (0.0f);
    limit.setValue (0.0f);
    control->updateView (0);
    volume.setValue (15.0f);
    control->updateView (0);
    EXPECT_FLOAT_EQ (limit.getValue(), -15.0f);
    EXPECT_FLOAT_EQ (view->getRangeBand (0).getTop(), 0.5f);
    EXPECT_FLOAT_EQ (view->getRangeBand (0).getBottom(), 0.5f);
}

TEST_F (MultibandControl, AClickSolosItsBandAndASecondClickEndsTheSolo)
{
    spreadBands();
    const auto& low = view->getRangeBand (0).getBounds();
    click (*view, { low.getCentreX(), 75 });
    EXPECT_EQ (mutes(), (std::array<int, 3> { 0, 1, 1 }));
    control->updateView (0);
    EXPECT_EQ (view->getSoloState(), 1);
    EXPECT_FALSE (view->getRangeBand (0).isMuteShown());
    EXPECT_TRUE (view->getRangeBand (1).isMuteShown());
    EXPECT_TRUE (view->getRangeBand (2).isMuteShown());

    click (*view, { low.getCentreX(), 75 });
    EXPECT_EQ (mutes(), (std::array<int, 3> { 0, 0, 0 }));
    control->updateView (0);
    EXPECT_EQ (view->getSoloState(), 0);

    click (*view, { view->getRangeBand (1).getBounds().getCentreX(), 75 });
    EXPECT_EQ (mutes(), (std::array<int, 3> { 1, 0, 1 }));
    click (*view, { view->getRangeBand (2).getBounds().getCentreX(), 75 });
    EXPECT_EQ (mutes(), (std::array<int, 3> { 1, 1, 0 }));
    control->updateView (0);
    EXPECT_EQ (view->getSoloState(), 3);

    // All three muted by other means is no solo state: the view stays as it was.
    module->getMuteParam (2)->setIndex (1);
    control->updateView (0);
    EXPECT_EQ (view->getSoloState(), 3);

    // Outside every box, or on an edge, a press is no click.
    module->getMuteParam (0)->setIndex (0);
    control->updateView (0);
    click (*view, { 10, 75 });
    click (*view, { low.getCentreX(), 5 });
    EXPECT_EQ (mutes(), (std::array<int, 3> { 0, 1, 1 }));
    EXPECT_TRUE (host.events.empty());
}

TEST_F (MultibandControl, DraggingAGripSetsItsCrossoverAndTheRefreshPlacesIt)
{
    spreadBands();
    const auto grip = view->getCursor (0).getBounds();
    drag (*view, grip.getCentre(), { grip.getCentre().translated (0, 1), { 130, 60 } });
    EXPECT_FLOAT_EQ (f1().getValue(), view->positionToFrequency (130.0f));
    EXPECT_NEAR (f1().getValue(), 371.43f, 0.01f);

    // The grip waits for the refresh to place it from the parameter.
    EXPECT_EQ (view->getCursor (0).getBounds(), grip);
    refreshTwice();
    EXPECT_EQ (view->getCursor (0).getX(), borderOffset (f1().getValue()) + 16);

    // A press that does not move is no drag.
    const float before = f1().getValue();
    drag (*view, view->getCursor (0).getBounds().getCentre(), { view->getCursor (0).getBounds().getCentre() });
    EXPECT_EQ (f1().getValue(), before);
}

TEST_F (MultibandControl, DraggingABoxsEdgesSetsItsThresholdAndItsVolume)
{
    spreadBands();
    auto& high = view->getRangeBand (2);

    // The top edge follows the pointer: half way down its travel is -15 dB.
    drag (*view, { high.getBounds().getCentreX(), 5 }, { { high.getBounds().getCentreX(), 60 } });
    EXPECT_FLOAT_EQ (high.getTop(), 0.5f);
    EXPECT_FLOAT_EQ (module->getLimitParam (2)->getValue(), -15.0f);
    EXPECT_EQ (high.getY(), 60);
    EXPECT_EQ (high.getHeight(), 90);

    // The bottom edge a fifth of the way up lifts the low box by 6 dB, which pulls its
    // 0 dB threshold down to -6 dB.
    auto& low = view->getRangeBand (0);
    drag (*view, { low.getBounds().getCentreX(), 145 }, { { low.getBounds().getCentreX(), 120 } });
    EXPECT_FLOAT_EQ (low.getBottom(), 0.2f);
    EXPECT_FLOAT_EQ (module->getVolParam (0)->getValue(), 6.0f);
    EXPECT_FLOAT_EQ (module->getLimitParam (0)->getValue(), -6.0f);
    EXPECT_NEAR (low.getY(), -24, 1);

    // The refresh brings the top edge down with the threshold: 24 pixels each way.
    control->updateView (0);
    EXPECT_FLOAT_EQ (low.getTop(), 0.8f);
    EXPECT_NEAR (low.getY(), 0, 1);
    EXPECT_NEAR (low.getHeight(), 126, 1);
}

TEST_F (MultibandControl, MetersAreReadOnEveryRefresh)
{
    auto feed = [this] (VuParam& level, float x) {
        const std::vector<float> block (64, x);
        level.receiveModulation (block.data(), 64, 0, false);
    };
    feed (*module->getLevelMeter (1)->getLevelParam(), 0.5f);
    feed (*module->getGainMeter (2)->getLevelParam(), 0.25f);
    module->clockTick (64);

    control->updateView (0);
    const auto position = [] (double level) { return (float) ((20.0 * std::log10 (level) + 60.0) / 60.0); };
    EXPECT_FLOAT_EQ (view->getVuBand (1).getLevel(), position (0.5));
    EXPECT_FLOAT_EQ (view->getGainBand (2).getGain(), position (0.25));

    // The input stops: each refresh moves the level a tenth of the way to 0.
    feed (*module->getLevelMeter (1)->getLevelParam(), 0.0f);
    module->clockTick (64);
    control->updateView (0);
    control->updateView (0);
    EXPECT_FLOAT_EQ (module->getLevelMeter (1)->getLevelParam()->getLevel(), 0.5f * 0.9f * 0.9f);
}

TEST_F (MultibandControl, TheSpectrumOfASineRisesInItsOwnBand)
{
    spreadBands();
    EXPECT_FALSE (control->isSpectrumOn());
    module->getFftDispParam()->setIndex (1);
    control->updateView (0);
    EXPECT_TRUE (control->isSpectrumOn());
    EXPECT_TRUE (view->isSpectrumVisible());
    EXPECT_FALSE (view->getVuBand (0).isVisible());

    // 1 kHz is bin 92.9: band 35 takes bins 89 to 100.
    std::vector<float> x (4097);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * (double) i / 44100.0);
    module->onFftIn (x.data(), x.data(), 64, 0, false);
    for (size_t start = 64; start < x.size(); start += 64)
        module->onFftIn (x.data() + start, x.data() + start, (int) std::min<size_t> (64, x.size() - start), 0, false);
    ASSERT_TRUE (module->isSpectrumFrameReady());

    control->updateView (0);
    EXPECT_FALSE (module->isSpectrumFrameReady());
    const auto& levels = control->getBandLevels();
    EXPECT_EQ (std::max_element (levels.begin(), levels.end()) - levels.begin(), 35);
    EXPECT_GT (levels[35], levels[30] + 40.0f);
    EXPECT_FLOAT_EQ (view->getShownLevels()[35], 0.9f * levels[35]);

    // No new frame: the shown spectrum keeps falling slowly towards the last one.
    control->updateView (0);
    EXPECT_NEAR (view->getShownLevels()[35], 0.99f * levels[35], 1e-3f);
    snapshot (*view, "multiband-spectrum");

    module->getFftDispParam()->setIndex (0);
    control->updateView (0);
    EXPECT_TRUE (view->getVuBand (0).isVisible());
}

TEST_F (MultibandControl, ThePanelAsItLooks)
{
    spreadBands();
    module->getLimitParam (1)->setValue (-12.0f);
    module->getVolParam (2)->setValue (9.0f);
    module->getLimitParam (2)->setValue (-20.0f);
    module->getMuteParam (0)->setIndex (1);
    module->getMuteParam (2)->setIndex (1);
    const std::vector<float> level (64, 0.3f), gain (64, 0.8f);
    for (int b = 0; b < 3; ++b)
    {
        module->getLevelMeter (b)->getLevelParam()->receiveModulation (level.data(), 64, 0, false);
        module->getGainMeter (b)->getLevelParam()->receiveModulation (gain.data(), 64, 0, false);
    }
    module->clockTick (64);
    control->updateView (0);
    EXPECT_EQ (view->getSoloState(), 2);
    EXPECT_TRUE (writeEnlargedSnapshot (*view, view->getLocalBounds(), "multiband-panel", 3.0f, juce::Colours::black));
    const auto image = snapshot (*view, "multiband-panel-actual");
    // The grid's scale on the left, a box's fill, a gain bar hanging from the top.
    EXPECT_EQ (image.getPixelAt (5, 160).getARGB(), 0xFF000000u);
    EXPECT_NE (image.getPixelAt (60, 100).getARGB(), 0xFF000000u);
}
