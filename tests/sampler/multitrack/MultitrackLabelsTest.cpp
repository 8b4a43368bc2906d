// The labels module, the text parameter and the time parameter of the multitrack family,
// built from an algorithm description.

#include "MultitrackTestSupport.h"
#include "sampler/multitrack/MultitrackParams.h"
#include "sampler/multitrack/TkLabels.h"

#include <gtest/gtest.h>

namespace velta
{
namespace
{
    using namespace velta::test;

    // Registers the families first, so the factory can build the described TkLabels module at
    // index 2; a null here means it was not built.
    TEST (TkLabels, OffersFortyLabelsWithTheDeskTexts)
    {
        registerMultitrackFamilies();
        DescribedEngine engine (true, moduleXml (TkLabels::typeId, "TK Labels"));
        auto* labels = engine.module<TkLabels> (2);
        ASSERT_NE (labels, nullptr);

        const auto& params = labels->getParams();
        // The first twenty parameters are Top-1 to Top-20 and the last twenty Bottom-1 to
        // Bottom-20, so Bottom-n sits at index n + 19; Bottom-1 is at 20.
        ASSERT_EQ (params.size(), 40u);
        for (int n = 1; n <= 20; ++n)
        {
            EXPECT_EQ (params[(size_t) n - 1]->getName(), "Top-" + std::to_string (n));
            EXPECT_EQ (params[(size_t) n + 19]->getName(), "Bottom-" + std::to_string (n));
        }

        // Top 1 to 16 show their number and Top 17 to 20 name subgroups in pairs. Bottom 1 to 16
        // show "Ch n" and Bottom 17 to 20 show the bare pairs.
        const std::pair<const char*, const char*> texts[] = {
            { "Top-1", "1" }, { "Top-16", "16" }, { "Top-17", "Subgroup 1-2" }, { "Top-20", "Subgroup 7-8" },
            { "Bottom-5", "Ch 5" }, { "Bottom-16", "Ch 16" }, { "Bottom-17", "1-2" }, { "Bottom-20", "7-8" },
        };
        for (const auto& [name, text] : texts)
        {
            auto* label = dynamic_cast<TkLabel*> (labels->findParam (name));
            ASSERT_NE (label, nullptr) << name;
            EXPECT_EQ (label->getValueText(), text) << name;
            EXPECT_EQ (label->getClassName(), "TkLabel");
            // Each label carries the "TimeParam" help id, while the module itself answers
            // "nohelp".
            EXPECT_EQ (label->getHelpId(), "TimeParam");
        }
        EXPECT_EQ (labels->getHelpId(), "nohelp");
    }

    TEST (TkLabel, ShowsItsTextForEveryValueAndNotifiesEachNewText)
    {
        TkLabels labels (TkLabels::typeId, "TK Labels", 44100.0, nullptr);
        auto* label = labels.getTop (3);
        // The text does not follow the value: 0, 0.5 and 1 all show the label's own text "3".
        for (float value : { 0.0f, 0.5f, 1.0f })
        {
            label->setValue (value);
            EXPECT_EQ (label->getValueText(), "3");
            EXPECT_EQ (label->valueToText (value), "3");
        }

        struct Codes : Observer
        {
            void update (Observable*, int code) override { codes.push_back (code); }
            std::vector<int> codes;
        } codes;
        label->addObserver (&codes);
        label->setText ("Kick");
        // Setting the same text twice still sends two generalChange notices; an unchanged text
        // does not suppress one.
        label->setText ("Kick");
        label->removeObserver (&codes);

        EXPECT_EQ (codes.codes, (std::vector<int> { Notification::generalChange, Notification::generalChange }));
        EXPECT_EQ (label->getValueText(), "Kick");
    }

    TEST (TkTimeParam, ShowsMinutesSecondsAndTenths)
    {
        TkTimeParam time (nullptr, "Position", 0.0f, 600000.0f, 0.0f);
        // The format is minutes, whole seconds and tenths, with the tenths cut rather than
        // rounded: 59.99 gives "0 : 59 . 9", 75.35 gives 1 min 15 s and ".3", and 600000 s gives
        // 10000 minutes with no hours field.
        const std::pair<float, const char*> cases[] = {
            { 0.0f, "0 : 0 . 0" },    { 59.99f, "0 : 59 . 9" },     { 75.35f, "1 : 15 . 3" }, { 600.0f, "10 : 0 . 0" },
            { 1.0f, "0 : 1 . 0" },    { 3599.5f, "59 : 59 . 5" },  { 600000.0f, "10000 : 0 . 0" },
        };
        for (const auto& [seconds, text] : cases)
            EXPECT_EQ (time.valueToText (seconds), text) << seconds;

        time.setValue (75.35f);
        EXPECT_EQ (time.getValueText(), "1 : 15 . 3");
        EXPECT_EQ (time.getClassName(), "TkTimeParam");
        EXPECT_EQ (time.getHelpId(), "TimeParam");
    }

    TEST (TkTimeParam, ReadsSecondsFromTextAndNothingAsZero)
    {
        TkTimeParam time (nullptr, "Position", 0.0f, 600.0f, 0.0f);
        EXPECT_FLOAT_EQ (time.textToValue ("12.5"), 12.5f);
        EXPECT_FLOAT_EQ (time.textToValue ("  3"), 3.0f);
        // Only the leading number is read, so the shown text "1 : 15 . 3" parses to 1 rather than
        // 75.3. Text that is not a number, or empty, gives 0.
        EXPECT_EQ (time.textToValue ("1 : 15 . 3"), 1.0f);
        EXPECT_EQ (time.textToValue ("none"), 0.0f);
        EXPECT_EQ (time.textToValue (""), 0.0f);
    }
} // namespace
} // namespace velta
