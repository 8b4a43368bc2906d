// The meters, the multiband panel and the pan/volume stage plan on the page the editor
// builds: an engine with a stereo meter, a mono meter, a multiband display and a
// pan/volume panel gets their controls at their places on the main page, the meters
// follow their levels through the page's refresh, and closing the page leaves no
// observer behind. Snapshot "page-displays".

#include "EditorTestSupport.h"

#include "editor/PluginLabelView.h"
#include "editor/PluginLevelMeters.h"
#include "editor/PluginMultibandController.h"
#include "editor/PluginMultibandView.h"
#include "editor/PluginPanVol.h"
#include "engine/files/GuiPrefsText.h"
#include "engine/model/ParamKinds.h"
#include "modules/control/LevelParams.h"
#include "modules/control/MultibandDisplay.h"
#include "modules/control/PanVolGuiModule.h"
#include "modules/control/VuMeters.h"

#include <gtest/gtest.h>

#include <array>

using namespace velta;
using namespace velta::test;

namespace
{
    // Each test starts from the shipped engine plus four display modules added to root. Their
    // level and display parameters are published on page 0 at fixed spots, and the multiband panel
    // is placed through an overridden preferences text that TearDown puts back.
    class DisplayPanelsPage : public ShippedDesk
    {
    protected:
        void SetUp() override
        {
            ShippedDesk::SetUp();
            // These attributes set the multiband panel's position; StandOnTheMainPageAtTheirPlaces
            // expects its bounds to start at 480,300.
            setGuiPrefsText ("<PLX4PREFS><MULTIBANDPREFS xPos=\"480\" yPos=\"300\"/></PLX4PREFS>");

            // Each dynamic_cast gives null when addModule returns no module of the expected type.
            // A fatal failure in SetUp keeps the test body from running, so the tests may
            // dereference all four pointers.
            stereo = dynamic_cast<VuMeter_S*> (root.addModule (VuMeter_S::typeId));
            mono = dynamic_cast<VuMeter*> (root.addModule (VuMeter::typeId));
            multiband = dynamic_cast<MultibandDisplay*> (root.addModule (MultibandDisplay::typeId));
            panVol = dynamic_cast<PanVolGuiModule*> (root.addModule (PanVolGuiModule::typeId));
            ASSERT_TRUE (stereo != nullptr && mono != nullptr && multiband != nullptr && panVol != nullptr);

            // The three level parameters sit in a row 20 pixels apart, and the display parameter
            // sits below the first. The placement test compares each meter's view position with
            // these stored coordinates.
            place (*stereo->getLevelParam(), 420, 250);
            place (*stereo->getRightLevelParam(), 440, 250);
            place (*mono->getLevelParam(), 460, 250);
            place (*stereo->getDisplayParam(), 420, 360);
            // The placement test expects this parameter's controller to carry a value label at
            // 420,360.
            root.setShowValue (stereo->getDisplayParam(), true);
            // With no graphic file, the placement test expects the third meter controller found to
            // draw a bar.
            root.setGraphicFile (mono->getLevelParam(), "");
        }

        void TearDown() override { setGuiPrefsText (shippedPrefs); }

        // Publishes the parameter, stores its coordinates and sets its flag for page 0, which the
        // tests read through getPage (0) as the main page.
        void place (ADspParam& param, int x, int y)
        {
            root.publishParam (&param);
            root.setParamX (&param, x);
            root.setParamY (&param, y);
            root.setPageFlag (&param, 0, true);
        }

        // The host records every call the page makes to its listener. Destroying the returned view
        // is the step the observer test relies on to release every parameter.
        std::unique_ptr<PluginView> build()
        {
            auto view = std::make_unique<PluginView> (&host, root);
            view->buildPage (&host);
            return view;
        }

        // Keeps the view's own controller order. The index checks such as meters[0] and meters[2]
        // depend on that order.
        template <typename Controller>
        std::vector<Controller*> controllersOf (const PluginView& view) const
        {
            std::vector<Controller*> found;
            for (auto& controller : view.getControllers())
                if (auto* c = dynamic_cast<Controller*> (controller.get()))
                    found.push_back (c);
            return found;
        }

        // A block of level as the stereo meter's left input and the mono meter's input,
        // then both meters' clock tick.
        void feed (float level)
        {
            // Only the left input of the stereo meter and the input of the mono meter get the
            // block. The right input is left as it was.
            std::array<float, 64> block;
            block.fill (level);
            for (auto* param : { stereo->getLevelParam(), mono->getLevelParam() })
                param->receiveModulation (block.data(), 64, 0, false);
            stereo->clockTick (64);
            mono->clockTick (64);
        }

        VuMeter_S* stereo = nullptr;
        VuMeter* mono = nullptr;
        MultibandDisplay* multiband = nullptr;
        PanVolGuiModule* panVol = nullptr;
        // Initialised when the fixture is constructed, before SetUp replaces the text, so TearDown
        // restores what was current before the test.
        const std::string shippedPrefs = getGuiPrefsText();
    };
} // namespace

// Both meters' level parameters get the meter kind, the display parameter gets levelText, and the
// direction parameter stays a plain choice.
TEST_F (DisplayPanelsPage, MetersAreChosenBeforeTheirParametersOtherKinds)
{
    EXPECT_EQ (chooseControllerKind (*stereo->getLevelParam()), ParamControllerKind::meter);
    EXPECT_EQ (chooseControllerKind (*mono->getLevelParam()), ParamControllerKind::meter);
    // The string meter is a text parameter too.
    EXPECT_EQ (chooseControllerKind (*stereo->getDisplayParam()), ParamControllerKind::levelText);
    EXPECT_EQ (chooseControllerKind (*stereo->getDirectionParam()), ParamControllerKind::choice);
}

TEST_F (DisplayPanelsPage, StandOnTheMainPageAtTheirPlaces)
{
    const auto view = build();
    auto& mainPage = view->getPage (0);

    const auto meters = controllersOf<PluginVuMeterController> (*view);
    // Three meter controllers, one for each placed level parameter: left, right and mono.
    ASSERT_EQ (meters.size(), 3u);
    for (auto* meter : meters)
    {
        auto& level = meter->getLevelParam();
        SCOPED_TRACE (level.getName());
        EXPECT_EQ (&meter->getContainer(), &mainPage);
        EXPECT_EQ (meter->getView()->getParentComponent(), &mainPage);
        EXPECT_EQ (meter->getView()->getPosition(), juce::Point<int> (root.getParamX (&level), root.getParamY (&level)));
        EXPECT_EQ (meter->getListener(), view.get());
    }
    EXPECT_TRUE (meters[2]->getView()->drawsBar());

    const auto strings = controllersOf<PluginStringVuController> (*view);
    ASSERT_EQ (strings.size(), 1u);
    ASSERT_NE (strings[0]->getValueLabel(), nullptr);
    EXPECT_EQ (strings[0]->getValueLabel()->getParentComponent(), &mainPage);
    // The label takes the parameter's place and is 40 by 15.
    EXPECT_EQ (strings[0]->getValueLabel()->getBounds(), juce::Rectangle<int> (420, 360, 40, 15));

    const auto bands = controllersOf<PluginMultibandController> (*view);
    ASSERT_EQ (bands.size(), 1u);
    EXPECT_EQ (bands[0]->getView()->getParentComponent(), &mainPage);
    // The size, 251 by 170, is fixed by the panel; only the position comes from the preferences.
    EXPECT_EQ (bands[0]->getView()->getBounds(), juce::Rectangle<int> (480, 300, 251, 170));

    const auto plans = controllersOf<PluginPanVolController> (*view);
    ASSERT_EQ (plans.size(), 1u);
    EXPECT_EQ (plans[0]->getView()->getParentComponent(), &mainPage);
    // The fixture placed nothing for the pan/volume panel, yet it still has to land at this spot
    // on page 0.
    EXPECT_EQ (plans[0]->getView()->getBounds(), juce::Rectangle<int> (60, 48, 333, 167));

    // Nothing of them is on the preset page.
    for (auto* c : meters)
        EXPECT_NE (&c->getContainer(), &view->getPage (1));
}

TEST_F (DisplayPanelsPage, TheRefreshShowsTheLevelsAndTheHostHearsNothing)
{
    const auto view = build();
    const auto meters = controllersOf<PluginVuMeterController> (*view);
    ASSERT_EQ (meters.size(), 3u);
    const auto strings = controllersOf<PluginStringVuController> (*view);
    ASSERT_EQ (strings.size(), 1u);

    // A linear level of 0.1 is 20·log10 (0.1) = -20 dB. On a -60..0 dB scale that is (-20 + 60) /
    // 60 = 2/3, shown as "-20.0" in the label.
    feed (0.1f);
    view->timerCallback();
    // -20 dB lights two thirds of the -60..0 dB scale.
    EXPECT_NEAR (meters[0]->getView()->getValue(), 2.0f / 3.0f, 0.01f);
    EXPECT_NEAR (meters[2]->getView()->getValue(), 2.0f / 3.0f, 0.01f);
    EXPECT_EQ (strings[0]->getValueLabel()->getText(), "-20.0");

    const auto image = snapshot (*view, "page-displays");
    EXPECT_EQ (image.getWidth(), 765);
    // Refreshing the meters must not notify the host listener at all.
    EXPECT_TRUE (host.events.empty());
}

// The watched set covers the meters, the display parameter and several multiband parameters,
// including one band's level meter.
TEST_F (DisplayPanelsPage, ClosingThePageLeavesEveryObservedParameterAsItWas)
{
    std::vector<ADspParam*> watched { stereo->getLevelParam(), stereo->getRightLevelParam(), mono->getLevelParam(),
                                      stereo->getDisplayParam(), multiband->getFreqParam (0), multiband->getMuteParam (2),
                                      multiband->getFftDispParam(), multiband->getLevelMeter (1)->getLevelParam() };
    // The counts are recorded before the view exists, so observers added elsewhere are not counted
    // against the page.
    std::vector<int> before;
    for (auto* p : watched)
        before.push_back (p->getNumObservers());

    auto view = build();
    for (size_t i = 0; i < watched.size(); ++i)
        EXPECT_GT (watched[i]->getNumObservers(), before[i]) << watched[i]->getName();
    view.reset();
    // After the view is destroyed, every count must be back to its earlier value.
    for (size_t i = 0; i < watched.size(); ++i)
        EXPECT_EQ (watched[i]->getNumObservers(), before[i]) << watched[i]->getName();
}
