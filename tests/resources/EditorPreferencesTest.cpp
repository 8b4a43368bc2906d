// The embedded editor preferences through the checked XML reader.

#include "ShippedTexts.h"

#include <gtest/gtest.h>

using namespace velta;
using namespace velta::test;

namespace
{
    // getStringAttribute gives an empty string when the attribute is missing, so a missing
    // attribute fails the comparisons below instead of throwing.
    std::string attribute (const juce::XmlElement& e, const char* name) { return e.getStringAttribute (name).toStdString(); }
} // namespace

TEST (EditorPreferences, ParseAsOneGuiPrefsElementWithTheControlAndListSettings)
{
    // The text goes through the checked reader. A failed parse reports the reader's reason and
    // stops the test before root is used.
    auto result = parseXmlText (shippedPreferences());
    ASSERT_TRUE (result) << result.reason;
    const auto& root = *result.root;
    EXPECT_EQ (root.getTagName(), "PLX4PREFS");

    // Nothing but the look: no page decoration, no multiband display place, and no
    // parameter hidden from the host.
    ASSERT_EQ (root.getNumChildElements(), 1);
    const auto* gui = root.getChildByName ("GUIPREFS");
    ASSERT_NE (gui, nullptr);
    EXPECT_EQ (root.getChildByName ("HIDDENPARAMS"), nullptr);

    EXPECT_EQ (attribute (*gui, "valueColour"), "FFFFFFFF");
    EXPECT_EQ (gui->getDoubleAttribute ("fontSize"), 11.0);
    EXPECT_EQ (gui->getIntAttribute ("valOffsetX"), 0);
    EXPECT_EQ (gui->getIntAttribute ("valOffsetY"), 155);

    std::vector<std::string> controls;
    // Attributes are compared as text, so "0" and "40" must be written exactly like that.
    for (auto* c : gui->getChildWithTagNameIterator ("CONTROLPREFS"))
    {
        controls.push_back (attribute (*c, "name"));
        EXPECT_EQ (attribute (*c, "valOffsetX"), "0") << controls.back();
        EXPECT_EQ (attribute (*c, "valOffsetY"), "40") << controls.back();
    }
    // The order is document order. "Shape" appears twice, so a duplicate entry is expected rather
    // than an error.
    EXPECT_EQ (controls, (std::vector<std::string> { "Enabled", "Invert", "Level", "Band", "Attack", "Release", "Dir", "Type", "Amount", "Offset",
                                                     "Speed", "Shape", "Shape", "Fade In", "Crossfade", "MasterTempo", "Autoplay Bank",
                                                     "Master Speed", "Grand Master" }));

    std::vector<std::string> lists;
    // Both lists must share one size and one font size.
    for (auto* l : gui->getChildWithTagNameIterator ("LISTPREFS"))
    {
        lists.push_back (attribute (*l, "name"));
        EXPECT_EQ (l->getIntAttribute ("width"), 298);
        EXPECT_EQ (l->getIntAttribute ("height"), 362);
        EXPECT_EQ (l->getDoubleAttribute ("fontSize"), 16.0);
    }
    EXPECT_EQ (lists, (std::vector<std::string> { "Bank", "Preset" }));
}

TEST (EditorPreferences, NameOnlyControlsTheDescriptionPublishes)
{
    const auto desk = deskParameterNames();
    auto result = parseXmlText (shippedPreferences());
    ASSERT_TRUE (result) << result.reason;

    // All children of GUIPREFS are checked, the LISTPREFS entries "Bank" and "Preset" as well as
    // the CONTROLPREFS ones, so every one of them must be a desk parameter.
    for (auto* c : result.root->getChildByName ("GUIPREFS")->getChildIterator())
    {
        // A child without a name attribute yields "", which no desk name matches, so it fails.
        const auto name = attribute (*c, "name");
        // "Fade In" is the preset's fade time; the desk's own control for it is not published.
        if (name != "Fade In")
        {
            EXPECT_NE (std::find (desk.begin(), desk.end(), name), desk.end()) << name;
        }
    }
}
