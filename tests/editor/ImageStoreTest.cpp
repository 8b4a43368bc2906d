// The image store over the embedded skins: every skin decodes with its frames, frames
// are chosen by value, and a missing image is no image.

#include "EditorTestSupport.h"

#include "editor/ImageStore.h"
#include "editor/SkinNames.h"
#include "resources/EmbeddedResources.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace velta;
using namespace velta::test;

namespace
{
    // One row per embedded skin: the name as the views pass it, how many frames the image must
    // hold and the width and height that every single frame must have.
    struct SkinCase
    {
        const char* fileName;
        int frames;
        int width, height;   // of one frame
    };

    // Every skin the plug-in carries, as the views name them.
    const SkinCase shippedSkins[] = {
        { "VELTA\\bg.jpg", 1, 765, 596 },
        { "VELTA\\bg2.jpg", 1, 765, 596 },
        { "VELTA\\slider-091.png", 91, 30, 138 },
        { "VELTA\\slider-s-091.png", 91, 30, 138 },
        { "VELTA\\slider-dark-091.png", 91, 30, 138 },
        { "VELTA\\slider-046.png", 46, 30, 100 },
        { "VELTA\\slider-s-046.png", 46, 30, 100 },
        { "VELTA\\slider-disabled.png", 1, 30, 138 },
        { "VELTA\\knob-075.png", 75, 60, 40 },
        { "VELTA\\knob-disabled.png", 1, 60, 40 },
        { "VELTA\\smallknob-060.png", 60, 52, 40 },
        { "VELTA\\smallknob-disabled.png", 1, 52, 40 },
        { "VELTA\\button-up-002.png", 2, 40, 32 },
        { "VELTA\\button-down-002.png", 2, 40, 32 },
        { "VELTA\\button-left-002.png", 2, 40, 32 },
        { "VELTA\\button-right-002.png", 2, 40, 32 },
        { "VELTA\\button-next-002.png", 2, 40, 32 },
        { "VELTA\\button-prev-002.png", 2, 40, 32 },
        { "VELTA\\button-new-002.png", 2, 40, 32 },
        { "VELTA\\button-delete-002.png", 2, 40, 32 },
        { "VELTA\\button-edit-002.png", 2, 40, 32 },
        { "VELTA\\button-rename-002.png", 2, 40, 32 },
        { "VELTA\\button-sort-002.png", 2, 40, 32 },
        { "VELTA\\button-overwrite-002.png", 2, 40, 32 },
        { "VELTA\\button-macros-002.png", 2, 56, 44 },
        { "VELTA\\button-presetmanager-002.png", 2, 56, 44 },
        { "VELTA\\delete-002.png", 2, 16, 16 },
        { "okButton002_png", 2, 56, 30 },
        { "cancelButton002_png", 2, 56, 30 },
        { "VELTA\\yesButton-002.png", 2, 56, 30 },
        { "VELTA\\noButton-002.png", 2, 56, 30 },
        { "VELTA\\ledOff.png", 1, 21, 23 },
        { "VELTA\\ledOn.png", 1, 21, 23 },
        { "VELTA\\remote.png", 1, 300, 30 },
        { "dlgEditField.png", 1, 280, 26 },
        { "VELTA\\xy-001.png", 1, 92, 92 },
        { "VELTA\\xy-disabled.png", 1, 92, 92 },
        { "VELTA\\xy-trails.png", 1, 12, 12 },
        { "learn.png", 1, 320, 120 },
        { "blankDlg.png", 1, 360, 220 },
        { "emptyDlg.png", 1, 360, 220 },
        { "deleteBankDlg.png", 1, 360, 220 },
        { "deletePresetDlg.png", 1, 360, 220 },
        { "editBankDlg.png", 1, 360, 220 },
        { "editPresetDlg.png", 1, 360, 220 },
        { "editFixtureDlg.png", 1, 360, 220 },
        { "newBankDlg.png", 1, 360, 220 },
        { "newPresetDlg.png", 1, 360, 220 },
        { "overwritePresetDlg.png", 1, 360, 220 },
        { "editOrderOnDlg.png", 1, 240, 48 },
    };

    // The colour of a frame's pixel, premultiplied alpha undone.
    juce::Colour at (const juce::Image& frame, int x, int y) { return frame.getPixelAt (x, y); }
} // namespace

TEST (ImageStore, DecodesEveryShippedSkinWithTheFramesItsNameGives)
{
    // The row count is pinned at 50, so a skin added to or dropped from the table fails here until
    // the count is changed with it.
    ASSERT_EQ (std::size (shippedSkins), 50u);
    for (const auto& skin : shippedSkins)
    {
        SCOPED_TRACE (skin.fileName);
        int size = 0;
        // Each name must map through skinResourceName to an embedded resource; size is only an out
        // parameter of the lookup and is not checked.
        EXPECT_NE (findEmbeddedResource (skinResourceName (skin.fileName).c_str(), size), nullptr);

        PluginImage image (skin.fileName);
        ASSERT_TRUE (image.hasFrames());
        EXPECT_EQ (image.getNumFrames(), skin.frames);
        // The count is checked twice, against the table and against skinFrameCount, which must
        // give the same number from the name alone, e.g. 91 for "VELTA\\slider-091.png" and 1 for
        // "VELTA\\bg.jpg", whose name carries no count.
        EXPECT_EQ (image.getNumFrames(), skinFrameCount (skin.fileName));
        EXPECT_EQ (image.getWidth(), skin.width);
        EXPECT_EQ (image.getHeight(), skin.height);
        EXPECT_TRUE (image.hasValidFirstFrame());
        // Every frame, not only the first, must have the single-frame width and the ARGB format.
        for (int i = 0; i < image.getNumFrames(); ++i)
        {
            EXPECT_EQ (image.getFrame (i).getWidth(), skin.width);
            EXPECT_EQ (image.getFrame (i).getFormat(), juce::Image::ARGB);
        }
    }
}

TEST (ImageStore, ShowsFaderCapsAtTheBottomForZeroAndAtTheTopForOne)
{
    // The cap is the brightest thing in the fader's middle column.
    PluginImage fader ("VELTA\\slider-091.png");
    ASSERT_EQ (fader.getNumFrames(), 91);
    // Scans one column, 6 pixels left of the frame's middle, from top to bottom and returns the
    // row of greatest perceived brightness; the strict comparison keeps the topmost of equal rows,
    // and the start value of -1 lets row 0 win even when it is black.
    const auto brightestRow = [] (const juce::Image& frame) {
        int best = 0;
        float brightness = -1.0f;
        for (int y = 0; y < frame.getHeight(); ++y)
            if (at (frame, frame.getWidth() / 2 - 6, y).getPerceivedBrightness() > brightness)
            {
                brightness = at (frame, frame.getWidth() / 2 - 6, y).getPerceivedBrightness();
                best = y;
            }
        return best;
    };
    // Smaller rows are higher: frame 0 must put the cap below row 110 of the 138-row frame, frame
    // 90 above row 28, and frame 45 above frame 30, so the cap climbs as the frame index grows.
    EXPECT_GT (brightestRow (fader.getFrame (0)), 110);
    EXPECT_LT (brightestRow (fader.getFrame (90)), 28);
    EXPECT_LT (brightestRow (fader.getFrame (45)), brightestRow (fader.getFrame (30)));
}

TEST (ImageStore, GivesTwoFrameButtonsAnOffAndAnOnFrame)
{
    PluginImage button ("VELTA\\button-up-002.png");
    // Frame 0 is off and frame 1 on; the point (6, 16) lies inside the 40 by 32 frame, and
    // perceived brightness runs from 0 to 1, so 0.3 is nearly a third of the whole scale.
    ASSERT_EQ (button.getNumFrames(), 2);
    // The "on" frame is lit: its body is far brighter than the "off" frame's.
    EXPECT_GT (at (button.getFrame (1), 6, 16).getPerceivedBrightness(), at (button.getFrame (0), 6, 16).getPerceivedBrightness() + 0.3f);
}

TEST (ImageStore, KeepsOneEntryPerFileNameAndSharesTheDecodedResource)
{
    // Three handles over two names: the name with the folder prefix and the bare name decode to
    // the same pixels yet are two entries, since their frame addresses differ, while the repeated
    // name shares the first handle's frames.
    PluginImage withFolder ("VELTA\\slider-091.png");
    PluginImage plain ("slider-091.png");
    PluginImage again ("VELTA\\slider-091.png");
    EXPECT_EQ (withFolder.getNumFrames(), 91);
    EXPECT_EQ (plain.getNumFrames(), 91);
    // One frame list per name, shared by every handle of that name.
    EXPECT_EQ (&withFolder.getFrame (3), &again.getFrame (3));
    EXPECT_NE (&withFolder.getFrame (3), &plain.getFrame (3));
    EXPECT_TRUE (samePixels (withFolder.getFrame (3), plain.getFrame (3)));
}

TEST (ImageStore, ChoosesTheFrameOfANormalisedValue)
{
    PluginImage fader ("VELTA\\slider-091.png");
    // Expected frames: 0.5 lands on frame 45 of the 91, 1.0 and 0.999 on the last frame 90, and
    // values outside 0 to 1, negative ones and NaN included, also on frame 90 rather than on the
    // nearer end.
    const struct
    {
        float v;
        int frame;
    } cases[] = {
        { 0.5f, 45 }, { 1.0f, 90 }, { -0.1f, 90 }, { 0.0f, 0 }, { 0.999f, 90 }, { 2.0f, 90 }, { std::numeric_limits<float>::quiet_NaN(), 90 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (&fader.getFrameAt (c.v), &fader.getFrame (c.frame)) << c.v;

    // A frame index outside the list gives the last frame.
    EXPECT_EQ (&fader.getFrame (91), &fader.getFrame (90));
    // An index of -1 gives the last frame too, not the first, matching the out-of-range values
    // above.
    EXPECT_EQ (&fader.getFrame (-1), &fader.getFrame (90));
}

TEST (ImageStore, GivesAMissingImageNoFramesAndLooksItUpAgainNextTime)
{
    // The entry count is taken first so the test can show that a missing file adds no entry; the
    // loop runs twice so the second lookup is seen to fail the same way instead of finding a
    // stored empty entry.
    const int entries = ImageStore::getInstance().getNumEntries();
    for (int i = 0; i < 2; ++i)
    {
        PluginImage missing ("Backgrounds/bg-standard.png");
        EXPECT_FALSE (missing.hasFrames());
        EXPECT_FALSE (missing.hasValidFirstFrame());
        EXPECT_EQ (missing.getNumFrames(), 0);
        EXPECT_EQ (missing.getWidth(), 0.0);
        EXPECT_EQ (missing.getHeight(), 0.0);
        EXPECT_FALSE (missing.getFrame (0).isValid());
        EXPECT_FALSE (missing.getFrameAt (0.5f).isValid());
        // A missing image still answers getText, with a fixed placeholder rather than an empty
        // string.
        EXPECT_EQ (missing.getText(), "No text available");
    }
    EXPECT_EQ (ImageStore::getInstance().getNumEntries(), entries);
}
