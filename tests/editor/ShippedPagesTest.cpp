// The two shipped pages drawn with their controls on their backgrounds: every control
// the algorithm places finds its skin. The snapshots "page-main" and "page-preset" show
// the whole look.

#include "EditorTestSupport.h"

#include "editor/ImageStore.h"
#include "editor/PluginEnumControl.h"
#include "editor/PluginKnobController.h"
#include "editor/PluginKnobView.h"
#include "engine/graph/EngineHooks.h"
#include "engine/model/ParamKinds.h"

#include <gtest/gtest.h>

using namespace velta;
using namespace velta::test;

namespace
{
    class BackgroundPage : public TestPage
    {
    public:
        explicit BackgroundPage (const std::string& file) : background (file) {}

        void paint (juce::Graphics& g) override
        {
            if (background.hasFrames())
                g.drawImageAt (background.getFrame (0), 0, 0);
        }

        PluginImage background;
    };

    class ShippedPages : public ShippedDesk
    {
    protected:
        // One controller per control the page shows: knobs, faders and buttons, the enum
        // controls; the bank and preset lists are drawn by their own views.
        std::vector<std::unique_ptr<PluginController>> build (BackgroundPage& onto, int pageBit)
        {
            std::vector<std::unique_ptr<PluginController>> controllers;
            for (auto* p : *root.getPublishedParams())
            {
                const auto pages = root.getPageFlags (p);
                if (p->getKind() != 0 || ! pages.at ((size_t) pageBit))
                    continue;
                // The channel strips of the first channel page.
                if (EngineHooks::isDmxChannelParam (*p) && std::stoi (p->getName()) > 32)
                    continue;
                const int x = root.getParamX (p), y = root.getParamY (p);
                auto* choice = dynamic_cast<EnumParam*> (p);
                if (choice != nullptr && (p->getName() == "Bank" || p->getName() == "Preset"))
                    continue;
                if (choice != nullptr && ! EngineHooks::isDmxChannelParam (*p))
                    controllers.push_back (std::make_unique<PluginEnumController> (onto, root, *choice, x, y, &host));
                else
                    controllers.push_back (std::make_unique<PluginKnobController> (onto, root, *p, x, y, &host));
            }
            return controllers;
        }
    };
} // namespace

TEST_F (ShippedPages, DrawEveryPlacedControlWithItsSkin)
{
    // A lively desk: channels at levels of a wave, some selected, the knobs part way.
    for (int n = 1; n <= 32; ++n)
        param (std::to_string (n)).setValue (0.5f + 0.5f * std::sin (static_cast<float> (n) * 0.45f));
    param ("3").setSelected (true);
    param ("4").setSelected (true);
    param ("Amount").setValue (0.7f);
    param ("Speed").setValue (0.3f);

    for (const auto& [pageBit, background, name] : { std::tuple (0, "VELTA\\bg.jpg", "page-main"), std::tuple (1, "VELTA\\bg2.jpg", "page-preset") })
    {
        SCOPED_TRACE (name);
        BackgroundPage shown (background);
        ASSERT_TRUE (shown.background.hasFrames());
        shown.setBounds (0, 0, static_cast<int> (shown.background.getWidth()), static_cast<int> (shown.background.getHeight()));
        EXPECT_EQ (shown.getBounds(), juce::Rectangle<int> (0, 0, 765, 596));

        auto controllers = build (shown, pageBit);
        EXPECT_GT (controllers.size(), pageBit == 0 ? 40u : 10u);
        if (pageBit == 1)
            param ("ShowPresetPage").setValue (1.0f);
        for (auto& c : controllers)
            c->updateView (0);

        for (auto* view : shown.getViews())
            if (auto* knob = dynamic_cast<PluginKnobView*> (view))
            {
                EXPECT_FALSE (knob->getBounds().isEmpty()) << knob->getParam()->getName();
                EXPECT_TRUE (shown.getLocalBounds().contains (knob->getBounds())) << knob->getParam()->getName();
                ASSERT_NE (knob->getFrame(), nullptr) << knob->getParam()->getName();
            }
        snapshot (shown, name);
    }
}
