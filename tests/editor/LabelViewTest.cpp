// The text labels of the controls.

#include "EditorTestSupport.h"

#include "editor/EditorFont.h"
#include "editor/PluginLabelView.h"

#include <gtest/gtest.h>

using namespace velta;
using namespace velta::test;

namespace
{
    // Listener that keeps each view that reports a value change, in order, so a test can count the
    // notifications and check which view sent them; moves are ignored.
    struct LabelListener : PluginObjectListener
    {
        void valueChanged (PluginObjectView* view) override { changed.push_back (view); }
        void viewMoved (PluginObjectView*, int, int) override {}
        std::vector<PluginObjectView*> changed;
    };
} // namespace

// A size of 0.0f falls back to 12 points, while 16.0f is used as given. The inner label fills the
// whole view, is centred and carries a fixed component name.
TEST (PluginLabelView, DrawsInTheArialFaceAtTwelvePointsUnlessGivenASize)
{
    LabelListener listener;
    PluginLabelView plain (&listener, 0, 0, 80, 15, "Level", false, juce::Colours::white, 0.0f, false);
    PluginLabelView sized (&listener, 0, 0, 80, 15, "Level", false, juce::Colours::white, 16.0f, false);
    EXPECT_EQ (plain.getLabel().getFont().getHeight(), 12.0f);
    EXPECT_EQ (sized.getLabel().getFont().getHeight(), 16.0f);
    EXPECT_EQ (plain.getLabel().getFont().getTypefaceName(), resolveTypefaceName ("Arial"));
    EXPECT_EQ (plain.getLabel().getJustificationType(), juce::Justification::centred);
    EXPECT_EQ (plain.getBounds(), juce::Rectangle<int> (0, 0, 80, 15));
    EXPECT_EQ (plain.getLabel().getBounds(), plain.getLocalBounds());
    EXPECT_EQ (plain.getLabel().getName(), "PluginLabelView");
}

TEST (PluginLabelView, FindsAFaceWithArialsMetricsOrFallsBackToTheDefault)
{
    // The expected face depends on what the machine has installed, so the check holds whether or
    // not Liberation Sans is present. An unknown name always resolves to the default sans-serif
    // face.
    EXPECT_EQ (resolveTypefaceName ("Arial"), juce::Font::findAllTypefaceNames().contains ("Liberation Sans")
                                                  ? juce::String ("Liberation Sans")
                                                  : juce::Font::getDefaultSansSerifFontName());
    EXPECT_EQ (resolveTypefaceName ("No Such Face"), juce::Font::getDefaultSansSerifFontName());
    // The glyphs are there: a text in the face has a width.
    EXPECT_GT (makeArialFont (12.0f).getStringWidthFloat ("Grand Master"), 40.0f);
}

TEST (PluginLabelView, ReportsATypedTextButNotOneSetByTheProgram)
{
    LabelListener listener;
    // The sixth argument makes the label editable, which the single-click check below confirms.
    PluginLabelView label (&listener, 0, 0, 80, 15, "1.00", true, juce::Colours::white, 11.0f, false);
    // A text set through the view is the program's own and must not reach the listener.
    label.setText ("2.00");
    EXPECT_EQ (label.getText(), "2.00");
    EXPECT_TRUE (listener.changed.empty());

    // A synchronous change on the inner label stands for typing: it reaches the listener once,
    // with the wrapping view as the sender, not the inner label.
    label.getLabel().setText ("3.00", juce::sendNotificationSync);
    ASSERT_EQ (listener.changed.size(), 1u);
    EXPECT_EQ (listener.changed[0], &label);
    EXPECT_TRUE (label.getLabel().isEditableOnSingleClick());

    label.makeNotEditable();
    EXPECT_FALSE (label.getLabel().isEditableOnSingleClick());
}

TEST (PluginLabelView, KeepsWhatTheUserTypesWhileARefreshArrives)
{
    LabelListener listener;
    PluginLabelView label (&listener, 0, 0, 80, 15, "1.00", true, juce::Colours::white, 11.0f, false);
    // The editor is opened before the refresh so the view's setText meets a label that is being
    // edited.
    label.getLabel().showEditor();
    ASSERT_TRUE (label.getLabel().isBeingEdited());
    label.getLabel().getCurrentTextEditor()->setText ("2.5");
    // The refresh must neither close the editor nor replace the half-typed "2.5".
    label.setText ("1.01");
    EXPECT_TRUE (label.getLabel().isBeingEdited());
    EXPECT_EQ (label.getLabel().getCurrentTextEditor()->getText(), "2.5");
}

TEST (PluginLabelView, DrawsABoxOnlyWhenAsked)
{
    // Both views have no listener; drawing needs none. Pixel (20, 7) is the centre of the 40 x 15
    // view.
    PluginLabelView boxed (nullptr, 0, 0, 40, 15, "", false, juce::Colours::white, 0.0f, true);
    PluginLabelView open (nullptr, 0, 0, 40, 15, "", false, juce::Colours::white, 0.0f, false);
    // With the box the centre is opaque dark grey, and without it the pixel stays fully
    // transparent.
    EXPECT_EQ (snapshot (boxed, "label-boxed").getPixelAt (20, 7).getARGB(), 0xFF3F3F3Fu);
    EXPECT_EQ (snapshot (open, "label-open").getPixelAt (20, 7).getAlpha(), 0);
}
