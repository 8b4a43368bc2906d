/*
 * Checks the parameter kinds built on ADspParam. It covers each kind's value-to-text and
 * text-to-value conversions, which must come out the same under a comma-decimal locale. It also
 * covers class words and help ids, integer storage, EnumParam's index and value mapping with and
 * without fixed slots, item-text fallbacks, StringParam display, and when setters notify
 * observers. Each test builds a TestRoot and TestModule to own the parameters it needs.
 */
#include "CommaLocale.h"
#include "EngineTestSupport.h"

#include "engine/model/ParamKinds.h"

#include <gtest/gtest.h>

using namespace velta;
using velta::test::RecordingObserver;
using velta::test::TestModule;
using velta::test::TestRoot;

namespace
{
// One formatting case: the parameter, the value to format, the precise flag passed to
// `valueToText`, and the text expected back.
struct TextCase
{
    ADspParam* param;
    float value;
    bool precise;
    const char* text;
};

// Every kind's value-to-text and text-to-value, run in the C locale and again under
// a comma-decimal locale: both must give the same.
void expectKindTexts()
{
    TestRoot root;
    TestModule module (&root);
    VolParam vol (&module, "Vol", -90, 12, 0);
    FreqParam freq (&module, "Freq", 20, 20000, 1000);
    TimeParam time (&module, "Time", 0, 20000, 10);
    IntegerParam integer (&module, "Int", -100, 100, 0);
    RatioParam ratio (&module, "Ratio", 0.01f, 1, 1);
    PercentParam percent (&module, "Percent", -1, 1, 0);
    ADspParam plain (&module, "Plain", -10, 10, 0);

    // The shown digits shrink as the magnitude grows: -6 gives "-6.00", -20 gives "-20.0" and -60
    // gives "-60". Frequency switches to "k" at 2500 ("2.50k"), and time switches to seconds at
    // 1500 ("1.50s"). Ratio shows the reciprocal, so 0.25 gives "4.0:1". Percent maps its -1 to 1
    // range onto 0 to 100, so 0 gives "50.0 %".
    const TextCase toText[] = {
        { &vol, -6, false, "-6.00" }, { &vol, -20, false, "-20.0" }, { &vol, -60, false, "-60" }, { &vol, 10, false, "10.00" },
        { &freq, 440, false, "440Hz" }, { &freq, 2500, false, "2.50k" }, { &freq, 15000, false, "15.0k" },
        { &freq, 440, true, "440.00Hz" }, { &freq, 5, false, "5.00Hz" }, { &freq, 55.55f, false, "55.5Hz" },
        { &time, 5, false, "5.00ms" }, { &time, 250, false, "250ms" }, { &time, 1500, false, "1.50s" },
        { &time, 12000, false, "12.0s" }, { &time, 25.5f, false, "25.5ms" },
        { &integer, 2.5f, false, "2" }, { &integer, -7, false, "-7" },
        { &ratio, 0.25f, false, "4.0:1" }, { &ratio, 1, false, "1.0:1" },
        { &percent, 0, false, "50.0 %" }, { &percent, 1, false, "100.0 %" },
        { &plain, 1.5f, false, "1.50" },
    };

    for (const auto& c : toText)
        EXPECT_EQ (c.param->valueToText (c.value, c.precise), c.text) << c.param->getName() << " " << c.value;

    struct FromText { ADspParam* param; const char* text; float value; };
    // Leading spaces and a trailing unit are ignored, and unparsable text gives 0. Parsing stops
    // at a comma whatever the locale, so "1,5" reads as 1. Integer text rounds down, so "-2.1"
    // becomes -3. Ratio text is inverted: "4" gives 0.25, while "0.5" comes out as 1.0, the
    // range's top. Percent text maps back, so 75 gives 0.5.
    const FromText fromText[] = {
        { &plain, "1.25", 1.25f }, { &plain, "  -3.5dB", -3.5f }, { &plain, "abc", 0.0f }, { &plain, "1,5", 1.0f },
        { &integer, "2.9", 2.0f }, { &integer, "-2.1", -3.0f },
        { &ratio, "4", 0.25f }, { &ratio, "0.5", 1.0f }, { &ratio, "x", 1.0f },
        { &percent, "75", 0.5f }, { &percent, "0", -1.0f },
        { &vol, "-6.5", -6.5f }, { &freq, "440.5", 440.5f },
    };

    for (const auto& c : fromText)
        EXPECT_FLOAT_EQ (c.param->textToValue (c.text), c.value) << c.param->getName() << " '" << c.text << "'";

    vol.setValueText ("-12.25");
    EXPECT_FLOAT_EQ (vol.getStoredValue(), -12.25f);
    EXPECT_EQ (vol.getValueText(), "-12.2"); // a tie rounds to even, as printf does
    // The stored-value text is formatted the same way, with the same tie rounding.
    EXPECT_EQ (vol.getStoredValueText(), "-12.2");
}
} // namespace

TEST (ParamKinds, TextsInBothDirections)
{
    expectKindTexts();
}

TEST (ParamKinds, TextsAreTheSameUnderACommaDecimalLocale)
{
    test::ScopedCommaLocale locale;
    // Without the locale in force, the second run would repeat the first and prove nothing, so the
    // test stops here.
    ASSERT_TRUE (locale.isActive()) << "the comma-decimal locale could not be set";
    expectKindTexts();
}

TEST (ParamKinds, KindsCarryTheirClassWordsAndHelpIds)
{
    TestRoot root;
    TestModule module (&root);
    IntegerParam integer (&module, "I", 0, 1, 0);
    EnumParam enumParam (&module, "E", std::vector<std::string> { "A" });
    StringParam string (&module, "S", "", 0);
    RatioParam ratio (&module, "R", 0, 1, 1);
    FreqParam freq (&module, "F", 0, 1, 0);
    PercentParam percent (&module, "P", 0, 1, 0);

    const std::tuple<ADspParam*, const char*, const char*> cases[] = {
        { &integer, "IntegerParam", "IntegerParam" }, { &enumParam, "EnumParam", "EnumParam" },
        { &string, "StringParam", "nohelp" }, { &ratio, "RatioParam", "nohelp" },
        { &freq, "FreqParam", "FreqParam" }, { &percent, "PercentParam", "PercentParam" },
    };

    for (const auto& [param, classWord, helpId] : cases)
    {
        EXPECT_EQ (param->getClassName(), classWord);
        EXPECT_EQ (param->getHelpId(), helpId);
    }

    EXPECT_EQ (freq.getCurve(), 1);
    EXPECT_TRUE (percent.isSmoothable());
    // Of the six parameters, only the percent one is counted as smoothable by the root clock.
    EXPECT_EQ (root.clock.getNumSmoothables(), 1);
}

TEST (IntegerParam, TruncatesTowardsZeroBeforeStoring)
{
    TestRoot root;
    TestModule module (&root);
    IntegerParam p (&module, "I", -10, 10.5f, 0);

    // Storing truncates toward zero, unlike text parsing, which rounds -2.1 down to -3. Values
    // above the 10.5 top land on 10, so the stored value stays whole even at the limit.
    const std::pair<float, float> cases[] = { { 2.9f, 2 }, { -2.9f, -2 }, { 11, 10 }, { 1e30f, 10 }, { -1e30f, -10 } };

    for (const auto& [in, stored] : cases)
    {
        p.setValue (in, 1);
        EXPECT_FLOAT_EQ (p.getStoredValue(), stored) << in;
    }
}

TEST (EnumParam, MapsIndexesAndValuesWithoutFixedSlots)
{
    TestRoot root;
    TestModule module (&root);
    const char* const names[] = { "A", "B", "C" };
    EnumParam p (&module, "E", names, 3);

    // Three items spread evenly over 0 to 1, an index past the end gives the last item's value,
    // and unknown text gives 0.
    EXPECT_FLOAT_EQ (p.indexToValue (0), 0.0f);
    EXPECT_FLOAT_EQ (p.indexToValue (1), 0.5f);
    EXPECT_FLOAT_EQ (p.indexToValue (2), 1.0f);
    EXPECT_FLOAT_EQ (p.indexToValue (7), 1.0f);
    EXPECT_EQ (p.valueToText (0.5f), "B");
    EXPECT_FLOAT_EQ (p.textToValue ("C"), 1.0f);
    EXPECT_FLOAT_EQ (p.textToValue ("D"), 0.0f);

    p.setIndex (1);
    EXPECT_EQ (p.getIndex(), 1);
    EXPECT_EQ (p.getValueText(), "B");
    p.setValue (0.4f, 1);
    // For a stored 0.4, the two getIndex flags give different answers: 1 with both false and 0
    // with the second true.
    EXPECT_EQ (p.getIndex (false, false), 1);
    EXPECT_EQ (p.getIndex (false, true), 0);

    EnumParam four (&module, "F", std::vector<std::string> { "a", "b", "c", "d" });
    // With four items, indexes 1 and 2 map to 0.375 and 0.625, not thirds.
    EXPECT_FLOAT_EQ (four.indexToValue (1), 0.375f);
    EXPECT_FLOAT_EQ (four.indexToValue (2), 0.625f);

    EnumParam one (&module, "O", std::vector<std::string> { "only" });
    EXPECT_FLOAT_EQ (one.indexToValue (0), 0.0f);
    EXPECT_EQ (one.valueToText (0.7f), "only");
    // A single item is shown for any value.
    EXPECT_EQ (one.valueToText (1.0f), "only");
}

TEST (EnumParam, FixedSlotsKeepItemValuesWhileTheListChanges)
{
    TestRoot root;
    TestModule module (&root);
    EnumParam p (&module, "E", std::vector<std::string> { "A", "B", "C" });
    p.setValue (0.9f, 1);
    p.useFixedSlots();

    EXPECT_EQ (p.getFixedItemCount(), 100);
    // Switching to fixed slots lowers the stored 0.9 to the three items × 0.01 = 0.03.
    EXPECT_FLOAT_EQ (p.getStoredValue(), 0.03f); // lowered to item count x 0.01
    EXPECT_FLOAT_EQ (p.indexToValue (2), 0.0225f);
    EXPECT_EQ (p.valueToText (0.9f), "C");
    // A value beyond the last item still shows the last item, and 0.015 falls in the slot of index
    // 1.
    EXPECT_EQ (p.valueToText (0.015f), "B");

    p.setIndex (2);
    EXPECT_EQ (p.getIndex(), 2);
    p.addItem ("D");
    // Adding an item leaves existing item values and the selected index unchanged.
    EXPECT_FLOAT_EQ (p.indexToValue (2), 0.0225f);
    EXPECT_EQ (p.getIndex(), 2);
}

TEST (EnumParam, ItemTextsClampOrFallBackToDefault)
{
    TestRoot root;
    TestModule module (&root);
    EnumParam p (&module, "E", std::vector<std::string> { "A", "B", "C" });
    // The OrDefault form answers "Default" out of range, while `getItemText` clamps to the first
    // or last item.
    EXPECT_EQ (p.getItemTextOrDefault (5), "Default");
    EXPECT_EQ (p.getItemTextOrDefault (-1), "Default");
    EXPECT_EQ (p.getItemTextOrDefault (1), "B");
    EXPECT_EQ (p.getItemText (5), "C");
    EXPECT_EQ (p.getItemText (-3), "A");

    RecordingObserver observer;
    p.addObserver (&observer);
    p.setItems ({ "X", "Y" });
    // Replacing the list sends exactly one `itemListChanged`.
    EXPECT_EQ (observer.codes, (std::vector<int> { Notification::itemListChanged }));
    EXPECT_EQ (p.getNumItems(), 2);
    p.removeObserver (&observer);

    // A default-built EnumParam has no items, and every query answers empty text, index 0 or value
    // 0.
    EnumParam empty;
    EXPECT_TRUE (empty.isEmpty());
    EXPECT_EQ (empty.getItemText (0), "");
    EXPECT_EQ (empty.getValueText(), "");
    EXPECT_EQ (empty.getIndex(), 0);
    EXPECT_FLOAT_EQ (empty.indexToValue (3), 0.0f);
}

TEST (EnumParam, ForceIndexAlwaysNotifies)
{
    TestRoot root;
    TestModule module (&root);
    EnumParam p (&module, "E", std::vector<std::string> { "A", "B" });
    RecordingObserver observer;
    p.addObserver (&observer);
    // Setting the index it already has sends nothing, while `forceIndex` notifies even without a
    // change.
    p.setIndex (0);
    EXPECT_TRUE (observer.codes.empty());
    p.forceIndex (0);
    EXPECT_EQ (observer.codes.size(), 1u);
    p.removeObserver (&observer);
}

TEST (StringParam, ShowsShortTextsAsTheyAreAndPathsAsFileNames)
{
    // Paths with either separator show the bare file name without extension. "abc" shows as given,
    // "abcd" shows empty, and "Hello world" shows its first seven characters.
    const std::pair<const char*, const char*> cases[] = {
        { "abc", "abc" }, { "abcd", "" }, { "C:\\Shows\\Club.dmx", "Club" }, { "/home/x/Map.txt", "Map" },
        { "Hello world", "Hello w" }, { "", "" },
    };

    TestRoot root;
    TestModule module (&root);
    StringParam p (&module, "S", "", 0);

    for (const auto& [text, shown] : cases)
    {
        p.assignText (text);
        EXPECT_EQ (p.getValueText(), shown) << text;
        EXPECT_EQ (p.getStoredValueText(), shown) << text;
    }

    EXPECT_EQ (p.valueToText (0.5f), "");
    // The text does not touch the numeric value, which stays 0.
    EXPECT_FLOAT_EQ (p.getStoredValue(), 0.0f);
}

TEST (StringParam, SetTextNotifiesOnlyOnChangeUnlessForced)
{
    TestRoot root;
    TestModule module (&root);
    StringParam p (&module, "S", "start", 0);
    RecordingObserver observer;
    p.addObserver (&observer);
    const int count = p.getChangeCount();

    // An unchanged text is silent unless the second argument forces a notification.
    p.setText ("start");
    EXPECT_TRUE (observer.codes.empty());
    p.setText ("start", true);
    EXPECT_EQ (observer.codes, (std::vector<int> { Notification::valueChanged }));
    p.setValueText ("next");
    EXPECT_EQ (p.getText(), "next");
    EXPECT_EQ (observer.codes.size(), 2u);
    // `setValueText` replaces the text and notifies, but leaves the change count as it was.
    EXPECT_EQ (p.getChangeCount(), count);
    p.removeObserver (&observer);
}
