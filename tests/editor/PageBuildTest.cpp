// The page built from the shipped engine as the editor builds it: two pages at the
// background's size, a controller for every published control on each page it is
// marked for, the grid for unplaced controls, the status displays, the version label and
// a tear-down that leaves no observer behind.

#include "EditorTestSupport.h"

#include "dmx/universe/DmxChannelParam.h"
#include "editor/PluginEnumControl.h"
#include "editor/DmxChannelControl.h"
#include "editor/PluginKnobController.h"
#include "editor/PluginListControl.h"
#include "editor/XYPadControl.h"
#include "editor/PluginKnobView.h"
#include "editor/PluginLabelView.h"
#include "editor/PluginParamController.h"
#include "editor/PluginRemoteDisplayView.h"
#include "engine/graph/ParamTweaks.h"
#include "engine/model/ParamKinds.h"
#include "modules/control/XYControl.h"
#include "output/DmxHandler.h"

#include <gtest/gtest.h>

#include <map>

using namespace velta;
using namespace velta::test;

namespace
{
    // A screen position compared by value so EXPECT_EQ can check where controller views landed;
    // the operator<< below lets a failed check print it.
    struct Place
    {
        int x, y;
        bool operator== (const Place& o) const { return x == o.x && y == o.y; }
    };

    std::ostream& operator<< (std::ostream& out, const Place& p) { return out << "(" << p.x << ", " << p.y << ")"; }

    // Gives the top-left of the controller's main view. It gives (-1, -1) when the controller is
    // null, is not a parameter controller or has no main view, so a missing controller fails the
    // comparison instead of being dereferenced.
    Place placeOf (const PluginController* controller)
    {
        const auto* c = dynamic_cast<const PluginParamController*> (controller);
        const auto* view = c != nullptr ? c->getMainView() : nullptr;
        return view != nullptr ? Place { view->getX(), view->getY() } : Place { -1, -1 };
    }

    // Runs on the shipped engine root and host from ShippedDesk; each test builds its own view, so
    // page construction is exercised afresh every time.
    class PageBuild : public ShippedDesk
    {
    protected:
        // Builds the view as the editor does: construct it on the host and engine, then call
        // buildPage, which creates the pages, controllers and displays the tests inspect.
        std::unique_ptr<PluginView> build()
        {
            auto view = std::make_unique<PluginView> (&host, root);
            view->buildPage (&host);
            return view;
        }

        // Finds the parameter controller for the named parameter whose container is the given
        // page. A parameter shown on both pages has one controller per page, so matching on the
        // container tells them apart; null when nothing matches.
        PluginController* controllerOf (PluginView& view, const std::string& name, int page) const
        {
            for (auto& controller : view.getControllers())
                if (auto* c = dynamic_cast<PluginParamController*> (controller.get());
                    c != nullptr && c->getParam().getName() == name && &c->getContainer() == &view.getPage (page))
                    return c;
            return nullptr;
        }
    };
} // namespace

TEST (GridCursor, PlacesUnplacedControlsInRowsOf40Pixels)
{
    struct Case
    {
        int largestX, largestY;
        std::vector<Place> expected;
    };
    // Each case gives the largest placed x and y and the places the cursor hands out next on a 765
    // by 596 page. The cursor steps 40 right of the largest x: 680 + 40 = 720 still fits, but the
    // next 760 passes 725, so it wraps to x 40 one row lower (100 + 40 = 140). With largest y 534
    // the new row 574 would pass 556, so the row is held at 556. A largest y under 50 gives row
    // 50, so (10, 20) yields (50, 50).
    const Case cases[] = {
        // 740 passes 765 - 40: a new row, 40 below.
        { 700, 504, { { 40, 544 }, { 80, 544 }, { 120, 544 } } },
        // A new row would lie below 596 - 40.
        { 700, 534, { { 40, 556 }, { 80, 556 } } },
        // Nothing placed: the cursor starts at (0, 50).
        { 0, 0, { { 40, 50 }, { 80, 50 } } },
        { 680, 100, { { 720, 100 }, { 40, 140 } } },
        { 10, 20, { { 50, 50 } } },
    };
    for (const auto& c : cases)
    {
        // Labels any failure with the case's largest x and y.
        SCOPED_TRACE (testing::Message() << c.largestX << ", " << c.largestY);
        GridCursor grid (c.largestX, c.largestY, 765, 596);
        for (const auto& place : c.expected)
        {
            const auto next = grid.next();
            EXPECT_EQ ((Place { next.x, next.y }), place);
        }
    }
}

TEST_F (PageBuild, GivesEveryPublishedControlItsControllerOnEachOfItsPages)
{
    const auto view = build();
    // Two pages, each filling the view at the background's 765 by 596 size; only the main page 0
    // starts visible, and each page has its own background image.
    ASSERT_EQ (view->getPages().size(), 2u);
    EXPECT_EQ (view->getBounds(), juce::Rectangle<int> (0, 0, 765, 596));
    for (auto& page : view->getPages())
    {
        EXPECT_EQ (page->getBounds(), view->getLocalBounds());
        EXPECT_EQ (page->getParentComponent(), view.get());
        EXPECT_EQ (page->getEngine(), &root);
    }
    EXPECT_TRUE (view->getPage (0).isVisible());
    EXPECT_FALSE (view->getPage (1).isVisible());
    EXPECT_EQ (view->getPage (0).getBackground().getName(), "VELTA\\bg.jpg");
    EXPECT_EQ (view->getPage (1).getBackground().getName(), "VELTA\\bg2.jpg");

    // What the published list asks for, page by page and kind by kind.
    std::map<std::pair<int, ParamControllerKind>, int> wanted;
    // Counts, per page and per controller kind, the params of kind 0 whose page flags include that
    // page. A param flagged for both pages is counted once on each, and params of any other kind
    // are skipped.
    for (auto* p : *root.getPublishedParams())
    {
        if (p->getKind() != 0)
            continue;
        const auto flags = root.getPageFlags (p);
        for (int page = 0; page < 2; ++page)
            if (flags.at ((size_t) page))
                ++wanted[{ page, chooseControllerKind (*p) }];
    }
    // Expects 512 channel controllers on the main page, two lists on the preset page, and one
    // param ("X Value") whose chosen kind is none.
    EXPECT_EQ ((wanted[{ 0, ParamControllerKind::channel }]), 512);
    EXPECT_EQ ((wanted[{ 1, ParamControllerKind::list }]), 2);
    EXPECT_EQ ((wanted[{ 0, ParamControllerKind::none }]), 1);  // "X Value"

    std::map<std::pair<int, ParamControllerKind>, int> built;
    int pads = 0;
    // Tallies what was built. The pad is counted apart because it is not a parameter controller;
    // every other controller must be one, or the test stops.
    for (auto& controller : view->getControllers())
    {
        if (auto* pad = dynamic_cast<XYController*> (controller.get()))
        {
            // The X-Y pad serves the axes, at its fixed place on the main page.
            ++pads;
            EXPECT_EQ (pad->getView().getParentComponent(), &view->getPage (0));
            EXPECT_EQ (pad->getListener(), view.get());
            continue;
        }
        auto* c = dynamic_cast<PluginParamController*> (controller.get());
        ASSERT_NE (c, nullptr);
        const int page = c->getContainer().getPageIndex();
        ++built[{ page, chooseControllerKind (c->getParam()) }];

        // At its place on its page, reporting to the page.
        EXPECT_EQ (c->getListener(), view.get());
        // Its view sits at the position the engine stores for its parameter, is parented to its
        // own page and lies wholly inside that page.
        EXPECT_EQ (placeOf (c), (Place { root.getParamX (&c->getParam()), root.getParamY (&c->getParam()) })) << c->getParam().getName();
        EXPECT_EQ (c->getMainView()->getParentComponent(), &view->getPage (page));
        EXPECT_TRUE (view->getPage (page).getLocalBounds().contains (c->getMainView()->getBounds())) << c->getParam().getName();
    }
    // This list leaves out none, so "X Value" adds nothing to total. For each of these five kinds,
    // the built count on each page must equal the wanted count.
    const auto kinds = { ParamControllerKind::channel, ParamControllerKind::list, ParamControllerKind::choice, ParamControllerKind::text,
                         ParamControllerKind::knob };
    size_t total = 0;
    for (int page = 0; page < 2; ++page)
        for (auto kind : kinds)
        {
            EXPECT_EQ ((built[{ page, kind }]), (wanted[{ page, kind }])) << page << " " << int (kind);
            total += (size_t) wanted[{ page, kind }];
        }
    EXPECT_EQ ((wanted[{ 1, ParamControllerKind::text }]), 4);  // the naming buttons
    EXPECT_EQ (pads, 1);
    // Every controller is either one counted in total or the single pad, hence total + 1.
    EXPECT_EQ (view->getControllers().size(), total + 1);

    // Controls marked for both pages appear twice; the lists only as lists, the axes only
    // through the pad.
    for (const char* name : { "ShowPresetPage", "Macros" })
    {
        EXPECT_NE (controllerOf (*view, name, 0), nullptr) << name;
        EXPECT_NE (controllerOf (*view, name, 1), nullptr) << name;
    }
    for (const char* name : { "Bank", "Preset" })
    {
        EXPECT_EQ (controllerOf (*view, name, 0), nullptr) << name;
        EXPECT_NE (dynamic_cast<PluginListController*> (controllerOf (*view, name, 1)), nullptr) << name;
    }
    EXPECT_EQ (controllerOf (*view, "X Value", 0), nullptr);
    EXPECT_EQ (controllerOf (*view, "X Value", 1), nullptr);
    // The chosen kind decides the controller class: channel "1" gets a DmxChannelController,
    // "Type" an enum controller and "Grand Master" a knob.
    EXPECT_NE (dynamic_cast<DmxChannelController*> (controllerOf (*view, "1", 0)), nullptr);
    EXPECT_NE (dynamic_cast<PluginEnumController*> (controllerOf (*view, "Type", 0)), nullptr);
    EXPECT_NE (dynamic_cast<PluginKnobController*> (controllerOf (*view, "Grand Master", 0)), nullptr);

    // The X-Y pad's module steers by the channel selection on the main page only.
    EXPECT_NE (view->getPage (0).getXYPadModule(), nullptr);
    EXPECT_EQ (view->getPage (1).getXYPadModule(), nullptr);
}

TEST_F (PageBuild, ShowsTheFirst32ChannelsOnly)
{
    const auto view = build();
    // Only channel controllers are looked at. Those for channels 1 to 32 are visible with their
    // main views, every higher channel is hidden, so exactly 32 show.
    int shown = 0;
    for (auto& controller : view->getControllers())
        if (auto* channel = dynamic_cast<DmxChannelParam*> (controller->getTarget()))
        {
            EXPECT_EQ (controller->isVisible(), channel->getChannel() <= 32) << channel->getChannel();
            auto* c = dynamic_cast<PluginParamController*> (controller.get());
            EXPECT_EQ (c->getMainView()->isVisible(), channel->getChannel() <= 32);
            shown += controller->isVisible() ? 1 : 0;
        }
    EXPECT_EQ (shown, 32);
}

TEST_F (PageBuild, PutsUnplacedControlsOnTheGridAndStoresTheirPlaces)
{
    // Everything placed lies at x <= 700 and y <= 504; three controls have no place.
    for (auto* p : *root.getPublishedParams())
        if (root.getParamY (p) > 504)
            root.setParamY (p, 504);
    // Setting x and y to 0 marks these three as unplaced. With the largest placed position now
    // (700, 504), the grid hands out (40, 544), (80, 544), (120, 544), as in the first GridCursor
    // case.
    for (const char* name : { "Amount", "Offset", "Speed" })
    {
        root.setParamX (&param (name), 0);
        root.setParamY (&param (name), 0);
    }

    const auto view = build();
    const std::pair<const char*, Place> expected[] = { { "Amount", { 40, 544 } }, { "Offset", { 80, 544 } }, { "Speed", { 120, 544 } } };
    for (const auto& [name, place] : expected)
    {
        EXPECT_EQ (placeOf (controllerOf (*view, name, 0)), place) << name;
        // The grid place is written back to the engine's stored position as well as applied to the
        // view.
        EXPECT_EQ ((Place { root.getParamX (&param (name)), root.getParamY (&param (name)) }), place) << name;
    }
}

TEST_F (PageBuild, AnOldFormatAlgorithmStoredPositions18PixelsLower)
{
    // With algorithm version 6 a stored y is read 18 pixels higher: Grand Master's stored (10,
    // 100) shows at (10, 82).
    root.setAlgorithmVersion (6);
    root.setParamX (&param ("Grand Master"), 10);
    root.setParamY (&param ("Grand Master"), 100);
    // x = 0 and y - 18 = 0: unplaced, so it goes to the grid after (700, 534).
    root.setParamX (&param ("Crossfade"), 0);
    root.setParamY (&param ("Crossfade"), 18);

    const auto view = build();
    EXPECT_EQ (placeOf (controllerOf (*view, "Grand Master", 0)), (Place { 10, 82 }));
    // (40, 556) matches the GridCursor case with largest (700, 534): a new row at 574 would pass
    // 556, so it is held at 556.
    EXPECT_EQ (placeOf (controllerOf (*view, "Crossfade", 0)), (Place { 40, 556 }));
}

TEST_F (PageBuild, PutsAStatusDisplayOnEachPageAndTheVersionOnThePresetPage)
{
    const auto view = build();
    // One status display per page, in page order, at the same bounds on both pages and listed
    // among that page's views.
    ASSERT_EQ (view->getRemoteDisplays().size(), 2u);
    for (int page = 0; page < 2; ++page)
    {
        auto* display = view->getRemoteDisplays()[(size_t) page];
        EXPECT_EQ (display->getParentComponent(), &view->getPage (page));
        EXPECT_EQ (display->getBounds(), juce::Rectangle<int> (358, 23, 300, 30));
        const auto& views = view->getPage (page).getViews();
        EXPECT_NE (std::find (views.begin(), views.end(), display), views.end());
    }

    // Finds the version label by its text "1.7.4" among the preset page's views; it must sit at
    // (670, 22), use a bold font and have the text colour 0xFFFFFF00.
    PluginLabelView* version = nullptr;
    for (auto* v : view->getPage (1).getViews())
        if (auto* label = dynamic_cast<PluginLabelView*> (v); label != nullptr && label->getText() == "1.7.4")
            version = label;
    ASSERT_NE (version, nullptr);
    EXPECT_EQ (version->getBounds(), juce::Rectangle<int> (670, 22, 80, 30));
    EXPECT_TRUE (version->getLabel().getFont().isBold());
    EXPECT_EQ (version->getLabel().findColour (juce::Label::textColourId), juce::Colour (0xFFFFFF00));
    // The main page carries no label with the version text.
    for (auto* v : view->getPage (0).getViews())
    {
        if (auto* label = dynamic_cast<PluginLabelView*> (v))
        {
            EXPECT_NE (label->getText(), "1.7.4");
        }
    }

    // The connection indicator on both pages, dark while no interface is connected.
    for (auto& page : view->getPages())
    {
        EXPECT_EQ (page->getLed().getBounds(), juce::Rectangle<int> (160, 28, 21, 23));
        EXPECT_FALSE (page->isLedOn());
    }
}

TEST_F (PageBuild, AnAlgorithmWithoutBackgroundGivesTheSmallStandardPage)
{
    // A bare compound module with nothing loaded has no background, so the view falls back to the
    // 500 by 200 standard page and builds no controllers or displays.
    CompoundModule bare { CompoundModule::typeIdCompound, "Bare", 44100, nullptr, nullptr, true };
    PluginView view (&host, bare);
    view.buildPage (&host);
    EXPECT_EQ (view.getBounds(), juce::Rectangle<int> (0, 0, 500, 200));
    for (auto& page : view.getPages())
    {
        EXPECT_EQ (page->getBackground().getName(), "Backgrounds/bg-standard.png");
        // No such image: the page takes the view's size.
        EXPECT_EQ (page->getBounds(), juce::Rectangle<int> (0, 0, 500, 200));
    }
    EXPECT_TRUE (view.getControllers().empty());
    EXPECT_TRUE (view.getRemoteDisplays().empty());
}

TEST_F (PageBuild, ATornDownPageLeavesNoObserverBehind)
{
    // The status param plus controls from both pages: channels at both ends of the range, lists, a
    // knob and an enum. Each must gain observers while the view lives and return to its earlier
    // count once the view is gone.
    std::vector<ADspParam*> watched { root.getStatusParam() };
    for (const char* name : { "ShowPresetPage", "DmxNextPage", "DmxPrevPage", "Preset", "Bank", "1", "512", "Grand Master", "Type" })
        watched.push_back (&param (name));
    std::vector<int> before;
    for (auto* p : watched)
        before.push_back (p->getNumObservers());
    // The engine itself gains exactly one observer, from the learn overlay shown below.
    const int rootObservers = root.getNumObservers();

    {
        // The inner block bounds the view's lifetime, so the checks after it run once the view is
        // destroyed.
        const auto view = build();
        for (size_t i = 0; i < watched.size(); ++i)
            EXPECT_GT (watched[i]->getNumObservers(), before[i]) << watched[i]->getName();
        view->getPage (0).showLearnOverlay();
        EXPECT_NE (view->getPage (0).getLearnOverlay(), nullptr);
        EXPECT_EQ (root.getNumObservers(), rootObservers + 1);
    }

    for (size_t i = 0; i < watched.size(); ++i)
        EXPECT_EQ (watched[i]->getNumObservers(), before[i]) << watched[i]->getName();
    // The page that showed the learn overlay left the engine's observers too.
    EXPECT_EQ (root.getNumObservers(), rootObservers);
}

TEST_F (PageBuild, ClosingTheViewDetachesOnlyItsOwnStatusParameter)
{
    auto* output = DmxHandler::GetInstanceWithoutCreating();
    ASSERT_NE (output, nullptr);  // the universe brought the DMX output up
    auto* status = root.getStatusParam();

    // A second engine loaded from the same shipped text, so a second view can be built on it.
    CompoundModule other { CompoundModule::typeIdCompound, "VELTA", 44100, nullptr, nullptr, true };
    std::string diagnostics;
    ASSERT_TRUE (other.loadAlgorithmText (shippedDescription(), shippedPreferences(), diagnostics)) << diagnostics;

    // While only the first view is open, a status text sent to the output reaches its engine's
    // status param.
    auto first = build();
    output->SetStatusText ("Flash:First");
    EXPECT_EQ (status->getText(), "Flash:First");

    // A second editor takes the output's texts; closing the first leaves them there.
    PluginView second (&host, other);
    second.buildPage (&host);
    // With the second view built and the first destroyed, new texts go to the other engine's
    // status param, and the first engine's status keeps its last text.
    first.reset();
    output->SetStatusText ("Flash:Second");
    EXPECT_EQ (other.getStatusParam()->getText(), "Flash:Second");
    EXPECT_EQ (status->getText(), "Flash:First");

    // Detaches the other engine's status param before that engine goes out of scope at the end of
    // the test.
    output->DetachStatusParam (other.getStatusParam());
}
