/*
 * Checks ParamTweaks, the per-parameter panel layout record. It covers the record's defaults and
 * that only a real visibility change notifies, sending `panelVisibilityChanged`. It also checks
 * that a visible record hides itself on deletion and that TextViewTweak has its own defaults.
 * CompoundModule keeps these settings for parameters of its own modules, ignores setters for any
 * other parameter, and answers defaults for it.
 */
#include "engine/graph/CompoundModule.h"
#include "engine/graph/ParamTweaks.h"

#include "EngineTestModules.h"

#include <gtest/gtest.h>

#include <memory>

using namespace velta;

namespace
{
    // Records each code it receives, in order, so tests can compare the whole sequence.
    struct CodeCounter : Observer
    {
        void update (Observable*, int code) override { codes.push_back (code); }
        std::vector<int> codes;
    };
} // namespace

TEST (ParamTweaks, NewRecordHasPanelDefaults)
{
    test::CountingModule module (nullptr);
    ParamTweaks record (module.level);

    EXPECT_EQ (record.getParam(), module.level);
    EXPECT_FALSE (record.isVisible());
    EXPECT_EQ (record.getX(), -1);
    EXPECT_EQ (record.getY(), -1);
    EXPECT_EQ (record.getGraphicFile(), "");
    EXPECT_TRUE (record.getShowName());
    EXPECT_TRUE (record.getShowValue());
    EXPECT_EQ (record.getControlType(), 0);
    // Two pages, with the parameter on the first only.
    EXPECT_EQ (record.getPageFlags(), (std::vector<bool> { true, false }));
}

TEST (ParamTweaks, VisibilityChangeNotifiesCodeFourOnceAndOtherSettersStaySilent)
{
    test::CountingModule module (nullptr);
    ParamTweaks record (module.level);
    CodeCounter counter;
    record.addObserver (&counter);

    record.setVisible (true);
    record.setVisible (true);
    record.setX (10);
    record.setGraphicFile ("knob.png");
    record.setControlType (3);
    record.setPageFlag (1, true);
    record.setPageFlag (0, false);
    // Index 5 is past the two pages and is ignored, so the list stays two long.
    record.setPageFlag (5, true);

    // The repeated `setVisible` (true) and every other setter send nothing, leaving a single code.
    EXPECT_EQ (counter.codes, std::vector<int> { Notification::panelVisibilityChanged });
    EXPECT_EQ (record.getPageFlags(), (std::vector<bool> { false, true }));
    record.removeObserver (&counter);
}

TEST (ParamTweaks, DeletingAVisibleRecordHidesItFirst)
{
    test::CountingModule module (nullptr);
    CodeCounter counter;
    {
        ParamTweaks record (module.level);
        record.setVisible (true);
        // The observer is added only after the record became visible, so the code it hears comes
        // from the destructor hiding the record.
        record.addObserver (&counter);
    }
    EXPECT_EQ (counter.codes, std::vector<int> { Notification::panelVisibilityChanged });
}

TEST (TextViewTweak, StartsEmptyOffBothPagesAndListsDuplicates)
{
    test::CountingModule module (nullptr);
    TextViewTweak record;
    EXPECT_EQ (record.getX(), -1);
    EXPECT_EQ (record.getGraphicFile(), "empty");
    EXPECT_EQ (record.getPageFlags(), (std::vector<bool> { false, false }));
    EXPECT_TRUE (record.getParams().empty());

    record.addParam (module.level);
    // Adding the same parameter twice keeps both entries.
    record.addParam (module.level);
    EXPECT_EQ (record.getParams().size(), 2u);
}

TEST (ParamTweaks, CompoundAccessorsAnswerDefaultsForForeignParameters)
{
    auto root = std::make_unique<CompoundModule> (CompoundModule::typeIdCompound, "VELTA", 44100, nullptr, nullptr, true);
    // `addModule` takes ownership and returns a raw pointer, which stays valid as long as the root
    // does.
    auto* own = static_cast<test::CountingModule*> (root->addModule (std::make_unique<test::CountingModule> (root.get())));
    test::CountingModule foreign (nullptr);

    root->setParamX (own->level, 12);
    root->setParamY (own->level, 34);
    root->setGraphicFile (own->level, "fader.png");
    root->setShowName (own->level, false);
    root->setControlType (own->level, 2);
    root->setPageFlag (own->level, 1, true);
    EXPECT_EQ (root->getParamX (own->level), 12);
    EXPECT_EQ (root->getParamY (own->level), 34);
    EXPECT_EQ (root->getGraphicFile (own->level), "fader.png");
    EXPECT_FALSE (root->getShowName (own->level));
    EXPECT_TRUE (root->getShowValue (own->level));
    EXPECT_EQ (root->getControlType (own->level), 2);
    // Setting page 1 leaves the default on page 0, giving two true flags.
    EXPECT_EQ (root->getPageFlags (own->level), (std::vector<bool> { true, true }));

    root->setParamX (foreign.level, 99);
    // The setter on a parameter outside the root is ignored, and the getters answer 0, empty text,
    // false and no pages. These differ from a new record's defaults of true and two pages.
    EXPECT_EQ (root->getParamX (foreign.level), 0);
    EXPECT_EQ (root->getParamY (foreign.level), 0);
    EXPECT_EQ (root->getGraphicFile (foreign.level), "");
    EXPECT_FALSE (root->getShowName (foreign.level));
    EXPECT_FALSE (root->getShowValue (foreign.level));
    EXPECT_EQ (root->getControlType (foreign.level), 0);
    EXPECT_TRUE (root->getPageFlags (foreign.level).empty());

    root->publishParam (foreign.level);
    // A foreign parameter is not added to the root's published list.
    EXPECT_TRUE (root->getParams().empty());
}
