// The preset page of the built editor over a real banks folder in a temporary home: the
// bank and preset lists (rows, choosing by click, reordering by drag-and-drop with the
// bank files rewritten, a failed write) and the four naming buttons with their dialogs.

#include "EditorTestSupport.h"

#include "editor/PluginKnobView.h"
#include "editor/PluginListControl.h"
#include "editor/PluginStringController.h"
#include "editor/PluginUserMessage.h"
#include "engine/model/ParamKinds.h"
#include "engine/presets/CmPreset.h"
#include "engine/presets/CmPresetBank.h"
#include "presets/BankFile.h"
#include "presets/BankLoading.h"
#include "presets/BanksOnDisk.h"
#include "presets/PresetControl.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <stdexcept>

using namespace velta;
using namespace velta::test;

namespace
{
// One bank to write: its name and its presets' names in list order.
struct BankSpec
{
    std::string name;
    std::vector<std::string> presets;
};

// Fixture over the shipped view, with a "show" folder under the temporary home for the banks.
class PresetPage : public ShippedView
{
protected:
    void SetUp() override
    {
        ShippedView::SetUp();
        folder = home.path() + "/show";
        std::filesystem::create_directories (folder);
    }

    // Writes the banks' folders, preset files and bank files in this order, then loads
    // the folder as opening a show does.
    void makeShow (const std::vector<BankSpec>& banks)
    {
        // Each bank's position in the vector is passed as its number.
        for (size_t b = 0; b < banks.size(); ++b)
            writeTestBank (root, folder + "/" + banks[b].name, banks[b].name, static_cast<int> (b), banks[b].presets);
        loadBanks (root, folder);
        // A test may close the editor first; refresh is skipped then.
        if (view != nullptr)
            refresh();
    }

    // Finds the list's controller by name with argument 1 and throws, failing the test, if there
    // is none or it is not a list controller.
    PluginListView& list (const std::string& name) const
    {
        auto* c = dynamic_cast<PluginListController*> (controllerOf (name, 1));
        if (c == nullptr)
            throw std::runtime_error ("no list " + name);
        return *c->getView();
    }

    // The row count comes from the list view and each text from the "Bank" or "Preset" parameter's
    // item at that index, picked by the list's description.
    std::vector<std::string> rows (PluginListView& l) const
    {
        std::vector<std::string> texts;
        auto& p = *dynamic_cast<EnumParam*> (&param (l.getDescription() == "PlxBank" ? "Bank" : "Preset"));
        for (int i = 0; i < l.getNumRows(); ++i)
            texts.push_back (p.getItemText (i));
        return texts;
    }

    // A real click on a row of the list box.
    void clickRow (PluginListView& l, int row)
    {
        // Point 20 px in and 5 px into the row, on the list box's own coordinates: viewport top
        // plus row × row height, less the scroll, so row 2 at 22 px with no scroll and the
        // viewport at 0 lies at y 49.
        auto& box = l.getListBox();
        auto* rowComponent = box.getComponentAt (20, box.getViewport()->getY() + row * box.getRowHeight() + 5 - box.getViewport()->getViewPositionY());
        ASSERT_NE (rowComponent, nullptr) << row;
        // Ensures the hit component is the row wanted, not a neighbour or the viewport.
        ASSERT_EQ (box.getRowNumberOfComponent (rowComponent), row);
        click (*rowComponent, { 20, 5 });
        // The host's idle applies the chosen preset.
        root.idle();
        refresh();
    }

    // A drag of the selected row of `from` dropped on row `onto` of `to`, as the framework
    // delivers it to the target.
    void dropOn (PluginListView& from, PluginListView& to, int onto)
    {
        // The drop point is the middle of row `onto`, so row 5 at 22 px lies 121 px below the
        // viewport's top.
        const int rowHeight = to.getListBox().getRowHeight();
        const juce::DragAndDropTarget::SourceDetails details (from.getDescription(), &from.getListBox(),
                                                             { 20, to.getListBox().getViewport()->getY() + onto * rowHeight + rowHeight / 2 });
        // A target that refuses the source gets only the exit, the call that ends its hover state.
        if (to.isInterestedInDragSource (details))
        {
            to.itemDragMove (details);
            to.itemDropped (details);
            root.idle();
        }
        else
        {
            to.itemDragExit (details);
        }
        refresh();
    }

    // The preset names of a bank file, in its order.
    std::vector<std::string> bankFileOrder (const std::string& bank) const
    {
        // Reads the bank file as text; the regex accepts a name attribute spelt "Name" or "name",
        // or the name as the Preset element's text, and keeps whichever group matched.
        const auto text = readFile (folder + "/" + bank + "/bank.xml");
        std::vector<std::string> names;
        const std::regex entry ("<Preset[^>]*[Nn]ame=\"([^\"]*)\"|<Preset>([^<]*)<");
        for (std::sregex_iterator it (text.begin(), text.end(), entry), end; it != end; ++it)
            names.push_back ((*it)[1].matched ? (*it)[1].str() : (*it)[2].str());
        return names;
    }

    // Dereferenced without a check; the shipped engine is expected to hold a PresetControl.
    PresetControl& control() const { return *PresetControl::findIn (root); }

    std::string folder;
};
} // namespace

TEST (ListDropRow, FollowsThePointerAndRefusesBesideOrBeyondTheRows)
{
    struct Case
    {
        int x, y, width, scroll, top, rowHeight, rows, expected;
    };
    // Row = (y − top + scroll) / row height for x inside the width: y 109 at 22 px gives row 4, y
    // 110 gives 5, past 5 rows, so -1; x 298 at width 298 is beside the rows; scroll 44 with y 5
    // gives 49 / 22 = 2; top 10 with y 30 gives 20 / 22 = 0; no rows gives -1.
    const Case cases[] = {
        { 10, 5, 298, 0, 0, 22, 5, 0 },      { 10, 22, 298, 0, 0, 22, 5, 1 },   { 10, 109, 298, 0, 0, 22, 5, 4 },
        { 10, 110, 298, 0, 0, 22, 5, -1 },   { 298, 5, 298, 0, 0, 22, 5, -1 },  { 10, 5, 298, 44, 0, 22, 5, 2 },
        { 10, 30, 298, 0, 10, 22, 5, 0 },    { 10, 5, 298, 0, 0, 22, 0, -1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (listDropRow (c.x, c.y, c.width, c.scroll, c.top, c.rowHeight, c.rows), c.expected) << c.y << " " << c.scroll;
}

TEST_F (PresetPage, ListsShowTheBanksOfTheFolderAndTheChosenBanksPresets)
{
    makeShow ({ { "Alpha", { "Wash", "Chase", "Pulse" } }, { "Beta", { "One", "Two" } }, { "Gamma", {} } });
    auto& banks = list ("Bank");
    auto& presets = list ("Preset");
    // The bank list's place on the preset page.
    EXPECT_EQ (banks.getBounds(), juce::Rectangle<int> (44, 146, 298, 362));
    EXPECT_EQ (rows (banks), (std::vector<std::string> { "Alpha", "Beta", "Gamma" }));

    // Choosing a bank fills the preset list with that bank's presets and leaves no preset row
    // selected.
    clickRow (banks, 1);
    EXPECT_EQ (control().getLastChosenBank()->getName(), "Beta");
    EXPECT_EQ (rows (presets), (std::vector<std::string> { "One", "Two" }));
    EXPECT_EQ (presets.getListBox().getSelectedRow(), -1);

    clickRow (presets, 1);
    refresh();
    EXPECT_EQ (control().getLastChosenPreset()->getName(), "Two");
    EXPECT_EQ (presets.getListBox().getSelectedRow(), 1);
    EXPECT_EQ (banks.getListBox().getSelectedRow(), 1);

    // The preset page is shown before the snapshot of page 1.
    view->showPresetPage (true);
    snapshot (view->getPage (1), "preset-page-lists");
}

TEST_F (PresetPage, DraggingAPresetReordersItsBankAndRewritesTheBankFile)
{
    makeShow ({ { "Alpha", { "P0", "P1", "P2", "P3", "P4", "P5" } } });
    auto& presets = list ("Preset");
    clickRow (list ("Bank"), 0);
    clickRow (presets, 2);

    // P2 moves from row 2 to row 5: it leaves its row and goes in at the target row of the
    // shortened list, so P3 to P5 each move up one; the selection and the chosen preset follow it.
    dropOn (presets, presets, 5);
    EXPECT_EQ (rows (presets), (std::vector<std::string> { "P0", "P1", "P3", "P4", "P5", "P2" }));
    EXPECT_EQ (bankFileOrder ("Alpha"), rows (presets));
    EXPECT_EQ (presets.getListBox().getSelectedRow(), 5);
    EXPECT_EQ (control().getLastChosenPreset()->getName(), "P2");
    EXPECT_FALSE (presets.isDragHovering());

    // Up again.
    dropOn (presets, presets, 0);
    EXPECT_EQ (bankFileOrder ("Alpha"), (std::vector<std::string> { "P2", "P0", "P1", "P3", "P4", "P5" }));
}

TEST_F (PresetPage, DraggingTheCurrentBankRenumbersTheBanks)
{
    makeShow ({ { "B0", { "x" } }, { "B1", { "x" } }, { "B2", { "x" } }, { "B3", { "x" } } });
    auto& banks = list ("Bank");

    clickRow (banks, 3);
    // B3 from row 3 to row 1 gives B0 B3 B1 B2; then B0 from row 0 to row 2 leaves B3 B1 B2 and
    // goes in at 2.
    dropOn (banks, banks, 1);
    EXPECT_EQ (rows (banks), (std::vector<std::string> { "B0", "B3", "B1", "B2" }));
    EXPECT_EQ (banks.getListBox().getSelectedRow(), 1);

    clickRow (banks, 0);
    dropOn (banks, banks, 2);
    EXPECT_EQ (rows (banks), (std::vector<std::string> { "B3", "B1", "B0", "B2" }));

    // The order is on disk: a fresh load shows the same.
    loadBanks (root, folder);
    refresh();
    EXPECT_EQ (rows (banks), (std::vector<std::string> { "B3", "B1", "B0", "B2" }));
}

TEST_F (PresetPage, APresetRowIsNotAcceptedByTheBankList)
{
    makeShow ({ { "A", { "p", "q" } }, { "B", { "r" } } });
    clickRow (list ("Bank"), 0);
    clickRow (list ("Preset"), 1);
    // The bank list is not interested in a preset row, so the drop takes the exit path and neither
    // the order nor the hover state changes.
    dropOn (list ("Preset"), list ("Bank"), 1);
    EXPECT_EQ (rows (list ("Bank")), (std::vector<std::string> { "A", "B" }));
    EXPECT_FALSE (list ("Bank").isDragHovering());
}

TEST_F (PresetPage, AFailedBankFileWriteSaysSoAndMovesNothing)
{
    makeShow ({ { "Alpha", { "P0", "P1", "P2" } } });
    auto& presets = list ("Preset");
    clickRow (list ("Bank"), 0);
    clickRow (presets, 0);
    const auto before = readFile (folder + "/Alpha/bank.xml");

    // A folder in the bank file's place cannot be replaced by a file.
    std::filesystem::remove (folder + "/Alpha/bank.xml");
    std::filesystem::create_directories (folder + "/Alpha/bank.xml/inside");
    dropOn (presets, presets, 2);
    EXPECT_EQ (rows (presets), (std::vector<std::string> { "P0", "P1", "P2" }));
    // The failure is reported in the status parameter's text, the rows keep their order and the
    // directory stays.
    EXPECT_NE (root.getStatusParam()->getText().find ("could not be written"), std::string::npos);
    EXPECT_TRUE (std::filesystem::is_directory (folder + "/Alpha/bank.xml"));
}

TEST_F (PresetPage, NewBankAndPresetFromTheDialogsAppearOnDiskAndInTheLists)
{
    makeShow ({ { "Alpha", { "Wash" } } });
    // A new bank makes its folder in the show and is listed after the existing bank.
    nameThroughDialog ("NewBank", "Encore");
    EXPECT_TRUE (std::filesystem::is_directory (folder + "/Encore"));
    EXPECT_EQ (rows (list ("Bank")), (std::vector<std::string> { "Alpha", "Encore" }));

    clickRow (list ("Bank"), 1);
    nameThroughDialog ("NewPreset", "Finale");
    EXPECT_TRUE (std::filesystem::exists (folder + "/Encore/Finale.prt"));
    EXPECT_EQ (rows (list ("Preset")), (std::vector<std::string> { "Finale" }));

    // Renaming the preset through its dialog.
    clickRow (list ("Preset"), 0);
    // No dialog exists before the button is pressed.
    EXPECT_EQ (nameButton ("EditPreset").getDialog(), nullptr);
    nameThroughDialog ("EditPreset", "Last");
    EXPECT_TRUE (std::filesystem::exists (folder + "/Encore/Last.prt"));
    EXPECT_FALSE (std::filesystem::exists (folder + "/Encore/Finale.prt"));
}

TEST_F (PresetPage, NameDialogsSayWhenNothingIsHighlighted)
{
    const struct
    {
        const char* name;
        const char* current;
        bool asks;
        const char* title;
        const char* text;
    } cases[] = {
        { "NewBank", "", true, "Type a name for your new bank:", "" },
        { "NewPreset", "x", true, "Type a name for your new preset:", "x" },
        { "EditBank", "", false, "No bank loaded", "Please highlight a bank first!" },
        { "EditBank", "Alpha", true, "Modify the bank name:", "Alpha" },
        { "EditPreset", "", false, "No preset loaded", "Please highlight a preset first!" },
        { "EditPreset", "Wash", true, "Modify the preset name:", "Wash" },
    };
    for (const auto& c : cases)
    {
        // Bank and preset names get a text question seeded with the current name, the edit buttons
        // with no current name get a message instead, and a name that is none of the four buttons
        // gets no dialog.
        const auto ask = nameDialogFor (c.name, c.current);
        ASSERT_TRUE (ask.has_value()) << c.name;
        EXPECT_EQ (ask->asksText, c.asks) << c.name;
        EXPECT_EQ (ask->title, c.title);
        EXPECT_EQ (ask->text, c.text);
    }
    EXPECT_FALSE (nameDialogFor ("Bank", "x").has_value());

    // The button itself, with no preset highlighted.
    makeShow ({ { "Alpha", { "Wash" } } });
    auto& edit = nameButton ("EditPreset");
    // A press on the edit button with no preset highlighted opens the message.
    click (*edit.getView(), { 3, 3 });
    ASSERT_NE (edit.getDialog(), nullptr);
    EXPECT_EQ (edit.getDialog()->getTitle(), "No preset loaded");
    EXPECT_EQ (edit.getDialog()->getMessage(), "Please highlight a preset first!");
}

TEST_F (PresetPage, ClosingTheEditorDropsAnOpenNameDialogAndLeavesTheLists)
{
    makeShow ({ { "Alpha", { "Wash" } } });
    auto& bankParam = param ("Bank");
    // Observers of the bank parameter while the lists are open.
    const int observersOpen = bankParam.getNumObservers();
    click (*nameButton ("NewBank").getView(), { 3, 3 });
    view.reset();
    // Lets queued messages run before the observers are counted again.
    pumpPendingMessages();
    EXPECT_LT (bankParam.getNumObservers(), observersOpen);

    // A show change after the editor closed touches no list.
    makeShow ({ { "Other", { "x" } } });
    // With the editor closed, the dialog opened by NewBank makes no "Untitled" bank when the show
    // changes.
    EXPECT_FALSE (std::filesystem::is_directory (folder + "/Untitled"));
}
