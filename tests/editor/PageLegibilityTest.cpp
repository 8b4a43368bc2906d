// The two shipped pages as a new user first reads them, with the starter show's fixtures
// on the channel strips: every control has a title, and every text, the controls' labels
// and the texts printed on the backgrounds, is drawn whole in the face it is measured in:
// none runs past its box, none overlaps another text, a control or a panel's edge.

#include "EditorTestSupport.h"

#include "dmx/universe/DmxUniverse.h"
#include "editor/DmxChannelControl.h"
#include "editor/EditorFont.h"
#include "editor/PluginEnumControl.h"
#include "editor/PluginKnobController.h"
#include "editor/PluginKnobView.h"
#include "editor/PluginLabelView.h"
#include "editor/PluginListControl.h"
#include "editor/XYPadControl.h"
#include "engine/model/ParamKinds.h"
#include "platform/Folders.h"
#include "presets/BankLoading.h"
#include "tools/skingen/PageLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>

using namespace velta;
using namespace velta::test;

namespace
{
    using Box = juce::Rectangle<float>;

    // This is the face that the skin's printed captions and button words are measured in: bold
    // Liberation Sans at the given height.
    juce::Font skinFace (float height) { return juce::Font ("Liberation Sans", height, juce::Font::bold); }

    Box toBox (const skin::Box& b) { return { b.x, b.y, b.w, b.h }; }

    // Prints a box as (x, y, w x h) for the failure messages.
    std::string describe (const Box& b)
    {
        std::ostringstream out;
        out << "(" << b.getX() << ", " << b.getY() << ", " << b.getWidth() << " x " << b.getHeight() << ")";
        return out.str();
    }

    // One text as it is drawn: where its box lies on the page, the face, how it sits in
    // the box, and every text it may show there (a value label shows any of its values).
    struct Text
    {
        // Names the text in failure messages.
        std::string what;
        std::vector<std::string> texts;
        Box area;
        juce::Font font;
        juce::Justification justification = juce::Justification::centred;
        const juce::Component* ownControl = nullptr; // a title may lie on its own control

        // The widest of its texts, as the justification places it in the area.
        Box drawn() const
        {
            // Every candidate text is measured and the widest wins. Its width is capped at the
            // area's width, so an overlong text counts as filling the box: a 120-wide text in an
            // 80-wide area gives an 80-wide box placed by the justification.
            float width = 0.0f;
            for (const auto& t : texts)
                width = std::max (width, font.getStringWidthFloat (t));
            return justification.appliedToRectangle (Box (std::min (width, area.getWidth()), font.getHeight()), area);
        }
    };

    // Both boxes shrink by 0.01 on every side, so two boxes that meet at x = 10 do not count as
    // overlapping.
    bool overlaps (const Box& a, const Box& b)
    {
        // Edges that only touch do not overlap.
        return a.reduced (0.01f).intersects (b.reduced (0.01f));
    }

    // Whether the text crosses the panel's 1-pixel edge: it must lie wholly inside its
    // inner area or wholly outside the panel.
    bool crossesEdge (const Box& text, const Box& panel)
    {
        // A text that overlaps the panel must fit inside the panel shrunk by 1. For a panel from x
        // = 0 to 100, a text from 0.5 to 20 crosses the edge, and one from 1 to 20 does not.
        return overlaps (text, panel) && ! panel.reduced (1.0f).contains (text);
    }

    class ShippedPageTexts : public ShippedView
    {
    protected:
        // The install folder is set before the base setup builds the view, so the view finds the
        // starter show. The banks are loaded afterwards, and the refresh puts the fixtures' names
        // on the strips.
        void SetUp() override
        {
            // The installation folder with the starter show, as scripts/install lays it out.
            const std::string install = home.path() + "/install";
            std::filesystem::create_directories (install);
            std::filesystem::copy (VELTA_STARTER_DIR, install, std::filesystem::copy_options::recursive);
            setInstallFolder (install);
            ShippedView::SetUp();
            loadBanks (root, install + "/Presets");
            refresh();
        }

        void TearDown() override
        {
            ShippedView::TearDown();
            // The folder is reset only after the view is gone.
            setInstallFolder ({});
        }

        // A component shown on its page: it and every parent up to the page are visible.
        static bool shownOn (const juce::Component& c, const juce::Component& page)
        {
            // Walks from the component up through its parents and stops at the page. A hidden
            // component anywhere on that path hides it.
            for (auto* p = &c; p != nullptr && p != &page; p = p->getParentComponent())
                if (! p->isVisible())
                    return false;
            return true;
        }

        static void collectLabels (const juce::Component& parent, const juce::Component& page, std::vector<const juce::Label*>& labels)
        {
            // A hidden child is skipped together with all its children, since a hidden parent
            // hides them too.
            for (auto* child : parent.getChildren())
            {
                if (! shownOn (*child, page))
                    continue;
                if (auto* label = dynamic_cast<const juce::Label*> (child))
                    labels.push_back (label);
                collectLabels (*child, page, labels);
            }
        }

        // The value texts a control's label may show: every item of a choice, the ends
        // and the present value of a knob.
        static std::vector<std::string> valueTexts (ADspParam& p)
        {
            // The present text comes first.
            std::vector<std::string> texts { p.getValueText (false) };
            // A choice can show any one of its items, so each item is a candidate.
            if (auto* choice = dynamic_cast<EnumParam*> (&p))
            {
                for (const auto& item : choice->getItems())
                    texts.push_back (item);
                return texts;
            }
            // A knob is set to its minimum and then its maximum to read those texts. It is then
            // set back to the value it had, so the page is left as it was.
            const float present = p.getValue (0);
            for (float v : { p.getMin(), p.getMax() })
            {
                p.setValue (v);
                texts.push_back (p.getValueText (false));
            }
            p.setValue (present);
            return texts;
        }

        // Holds what textsOf gathers for one page: the texts to check, each control with its name
        // and its title, and the panels whose edges no text may cross.
        struct PageTexts
        {
            std::vector<Text> texts;
            std::map<const juce::Component*, std::string> titles; // control -> its title
            std::vector<const juce::Component*> controls;
            std::map<const juce::Component*, std::string> controlNames;
            std::vector<std::pair<std::string, Box>> panels;
        };

        PageTexts textsOf (int pageIndex)
        {
            auto& page = view->getPage (pageIndex);
            PageTexts result;

            // The labels of the controls, and any other label the page shows.
            std::map<const juce::Label*, std::vector<std::string>> candidates;
            std::map<const juce::Label*, std::string> names;
            // Only controllers on this page whose main view is visible count as controls.
            for (auto& controller : view->getControllers())
            {
                auto* c = dynamic_cast<PluginParamController*> (controller.get());
                if (c == nullptr || &c->getContainer() != &page || ! c->getMainView()->isVisible())
                    continue;
                auto& p = c->getParam();
                const auto name = p.getName();
                result.controls.push_back (c->getMainView());
                result.controlNames[c->getMainView()] = name;
                // A channel strip has three labels: name, fixture label and value. Its title is
                // the name, or the fixture label when the name is empty.
                if (auto* strip = dynamic_cast<DmxChannelController*> (c))
                {
                    candidates[&strip->getValueLabel()->getLabel()] = valueTexts (p);
                    names[&strip->getNameLabel()->getLabel()] = "channel " + name + " name";
                    names[&strip->getFixtureLabel()->getLabel()] = "channel " + name + " label";
                    names[&strip->getValueLabel()->getLabel()] = "channel " + name + " value";
                    const auto title = strip->getNameLabel()->getText().isNotEmpty() ? strip->getNameLabel()->getText()
                                                                                    : strip->getFixtureLabel()->getText();
                    result.titles[c->getMainView()] = title.toStdString();

                    // The value under a function's name does not say the name again.
                    const auto function = strip->getFixtureLabel()->getText().trim().toStdString();
                    for (const auto& value : candidates[&strip->getValueLabel()->getLabel()])
                        if (! function.empty() && value.rfind (function + " ", 0) == 0)
                        {
                            ADD_FAILURE() << "channel " << name << " shows \"" << function << "\" over \"" << value << "\"";
                            break;
                        }
                }
                else if (auto* knob = dynamic_cast<PluginKnobController*> (c))
                {
                    // A knob's value label can show any of its values. Its name label, only when
                    // visible, becomes the knob's title.
                    if (auto* label = knob->getValueLabel())
                    {
                        candidates[&label->getLabel()] = valueTexts (p);
                        names[&label->getLabel()] = name + " value";
                    }
                    if (auto* label = knob->getNameLabel(); label != nullptr && label->isVisible())
                    {
                        names[&label->getLabel()] = name + " name";
                        result.titles[c->getMainView()] = label->getText().toStdString();
                    }
                }
                else if (auto* choice = dynamic_cast<PluginEnumController*> (c))
                {
                    // A choice control adds only its value label, so its title has to come from
                    // elsewhere, such as a printed caption.
                    if (auto* label = choice->getValueLabel())
                    {
                        candidates[&label->getLabel()] = valueTexts (p);
                        names[&label->getLabel()] = name + " value";
                    }
                }
                // A button whose image carries its word, drawn inside the button's edge.
                const auto graphic = root.getGraphicFile (&p);
                for (const auto& word : skin::buttonWords)
                    if (graphic.size() >= std::strlen (word.fileName)
                        && graphic.compare (graphic.size() - std::strlen (word.fileName), std::string::npos, word.fileName) == 0)
                    {
                        result.titles[c->getMainView()] = word.word;
                        result.texts.push_back ({ name + " word", { word.word }, c->getMainView()->getBounds().toFloat().reduced (1.5f),
                                                  skinFace (word.height), juce::Justification::centred, c->getMainView() });
                    }
            }
            // The X-Y pad serves the published "X Value".
            for (auto* v : page.getViews())
                if (dynamic_cast<XYView*> (v) != nullptr && shownOn (*v, page))
                {
                    // The pad is found among the page's views, and the name lets a caption that
                    // lists "X Value" title it.
                    result.controls.push_back (v);
                    result.controlNames[v] = "X Value";
                }

            std::vector<const juce::Label*> labels;
            // Collects every shown label on the page, nested ones included.
            collectLabels (page, page, labels);
            for (auto* label : labels)
            {
                Text t;
                // A label that belongs to no control is named by its text.
                t.what = names.count (label) ? names[label] : "label \"" + label->getText().toStdString() + "\"";
                t.texts = candidates.count (label) ? candidates[label] : std::vector<std::string> { label->getText().toStdString() };
                // The area is the label's bounds inside its border, moved into page coordinates so
                // that every box compares in the same space.
                t.area = page.getLocalArea (label, label->getBorderSize().subtractedFrom (label->getLocalBounds())).toFloat();
                t.font = label->getFont();
                t.justification = label->getJustificationType();
                // An empty label with no other value to show draws nothing and is skipped.
                if (label->getText().isNotEmpty() || t.texts.size() > 1)
                    result.texts.push_back (t);
            }

            // The page, taken as a panel, reaches one pixel past each side. Its inner area is then
            // exactly the page, so any text that leaves the page crosses its edge.
            result.panels.emplace_back ("the page", Box (-1.0f, -1.0f, skin::pageWidth + 2.0f, skin::pageHeight + 2.0f));
            result.panels.emplace_back ("the header", Box (0.0f, 0.0f, (float) skin::pageWidth, skin::headerHeight + 1.0f));
            for (const auto& panel : skin::headerPanels)
                result.panels.emplace_back ("the status well", toBox (panel.area));
            // The main page adds the channel lanes and its panels. The preset page adds its own
            // panels, where a well frames a list.
            if (pageIndex == 0)
            {
                for (const auto& lane : skin::channelLanes)
                    result.panels.emplace_back ("a channel lane", toBox (lane));
                for (const auto& panel : skin::mainPanels)
                    result.panels.emplace_back ("a panel", toBox (panel.area));
            }
            else
            {
                for (const auto& panel : skin::presetPanels)
                    result.panels.emplace_back (panel.fill == skin::Fill::well ? "a well" : "a panel", toBox (panel.area));
            }

            // The texts printed on the background. A caption that names a control titles
            // it: it stands over the control, in the panel that holds the control (a well only
            // frames a list).
            const auto panelHolding = [&] (const Box& bounds) {
                // Finds the smallest panel by area that holds the control's bounds and is not a
                // well. The page, first in the list, is the fallback.
                Box smallest = result.panels.front().second;
                for (const auto& [what, panel] : result.panels)
                    if (what != "a well" && panel.contains (bounds)
                        && panel.getWidth() * panel.getHeight() < smallest.getWidth() * smallest.getHeight())
                        smallest = panel;
                return smallest;
            };
            const auto addCaptions = [&] (const auto& captions) {
                for (const auto& caption : captions)
                {
                    Text t { std::string ("printed \"") + caption.text + "\"", { caption.text }, toBox (caption.area),
                             skinFace (caption.height), caption.centred ? juce::Justification::centred : juce::Justification::centredLeft };
                    // A caption's controls field, split at "|", lists the names of the controls it
                    // titles.
                    const auto titled = juce::StringArray::fromTokens (caption.controls, "|", "");
                    for (auto* control : result.controls)
                    {
                        const auto& name = result.controlNames[control];
                        if (! titled.contains (name))
                            continue;
                        const auto bounds = control->getBounds().toFloat();
                        const auto drawn = t.drawn();
                        // The caption must overlap the control horizontally and lie wholly within
                        // the inner area of the panel holding the control.
                        const bool over = drawn.getX() < bounds.getRight() && bounds.getX() < drawn.getRight();
                        EXPECT_TRUE (over && panelHolding (bounds).reduced (1.0f).contains (drawn))
                            << t.what << " is not over " << name << " at " << describe (bounds);
                        result.titles[control] = caption.text;
                        // A caption drawn over its control's bounds is marked as lying on its own
                        // control, so that overlap is not reported later. If it overlaps several
                        // of them, the last one wins.
                        if (bounds.intersects (drawn))
                            t.ownControl = control;
                    }
                    result.texts.push_back (t);
                }
            };
            addCaptions (skin::headerCaptions);
            if (pageIndex == 0)
                addCaptions (skin::mainCaptions);
            else
                addCaptions (skin::presetCaptions);
            return result;
        }
    };
} // namespace

// For both pages, every control must have a title. Each text must fit its area, overlap no other
// text, overlap no control but its own, and cross no panel edge.
TEST_F (ShippedPageTexts, EveryControlHasATitleAndEveryTextFitsWithoutTouchingAnother)
{
    // Measured in the face the pages are drawn with.
    ASSERT_EQ (resolveTypefaceName ("Arial"), "Liberation Sans") << "scripts/setup installs fonts-liberation2";
    // A blank label on the first channel means the starter show's fixtures were not placed, so the
    // strips' titles would not be the ones a new user reads.
    ASSERT_NE (DmxUniverse::findIn (root)->getChannelParam (0)->getLabel(), "") << "the starter show's fixtures are not placed";

    for (int pageIndex : { 0, 1 })
    {
        SCOPED_TRACE (pageIndex == 0 ? "main page" : "preset page");
        const auto page = textsOf (pageIndex);
        // The lower bounds on the control count keep a page that lost its controls from passing
        // with nothing to check.
        EXPECT_GT (page.controls.size(), pageIndex == 0 ? 45u : 12u);

        for (auto* control : page.controls)
        {
            // A title from any source counts: a strip's name or fixture label, a knob's name, a
            // button word or a printed caption.
            const auto title = page.titles.count (control) ? page.titles.at (control) : std::string();
            EXPECT_FALSE (title.empty()) << "the control " << page.controlNames.at (control) << " at "
                                         << describe (control->getBounds().toFloat()) << " has no title";
        }

        for (const auto& t : page.texts)
        {
            // The widest candidate decides the fit, for example a knob whose maximum text is wider
            // than its present one.
            const auto widest = *std::max_element (t.texts.begin(), t.texts.end(), [&] (const auto& a, const auto& b) {
                return t.font.getStringWidthFloat (a) < t.font.getStringWidthFloat (b);
            });
            // A text wider or taller than its area is cut.
            if (t.font.getStringWidthFloat (widest) > t.area.getWidth() || t.font.getHeight() > t.area.getHeight())
                ADD_FAILURE() << t.what << ": \"" << widest << "\" (" << t.font.getStringWidthFloat (widest) << " x " << t.font.getHeight()
                              << ") is cut in " << describe (t.area);
            // Every pair of texts is checked from both sides, so one overlap is reported twice.
            const auto drawn = t.drawn();
            for (const auto& other : page.texts)
                if (&other != &t && overlaps (drawn, other.drawn()))
                    ADD_FAILURE() << t.what << " " << describe (drawn) << " overlaps " << other.what << " " << describe (other.drawn());
            // A text may lie on its own control, such as a button word on its button, but on no
            // other control.
            for (auto* control : page.controls)
                if (control != t.ownControl && overlaps (drawn, control->getBounds().toFloat()))
                    ADD_FAILURE() << t.what << " " << describe (drawn) << " overlaps a control at " << describe (control->getBounds().toFloat());
            // Every panel is checked, including the page itself and the header.
            for (const auto& [what, panel] : page.panels)
                if (crossesEdge (drawn, panel))
                    ADD_FAILURE() << t.what << " " << describe (drawn) << " crosses the edge of " << what << " " << describe (panel);
        }
    }
}
