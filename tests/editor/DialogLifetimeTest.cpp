// The built page over a bank on disk: every dialog its controls open, its pop-up menus and
// the MIDI-learn overlay belong to the editor. Closing the editor answers them with
// Cancel and deletes their windows before the editor goes; an answer on its way then
// reaches nothing.

#include "EditorTestSupport.h"

#include "editor/ParamMenu.h"
#include "editor/PluginKnobView.h"
#include "editor/PluginParamController.h"
#include "editor/PluginStringController.h"
#include "editor/PluginUserMessage.h"
#include "engine/model/ParamKinds.h"
#include "engine/presets/CmPreset.h"
#include "engine/presets/CmPresetBank.h"
#include "presets/BankLoading.h"
#include "presets/BanksOnDisk.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

using namespace velta;
using namespace velta::test;

namespace
{
class DialogLifetime : public ShippedView
{
protected:
    void SetUp() override
    {
        ShippedView::SetUp();
        writeTestBank (root, folder + "/Show", "Show", 0, { "A", "B" });
        loadBanks (root, folder);
    }

    // Highlights the bank "Show" and its preset "B", as the lists do.
    void highlightPreset()
    {
        auto* bank = findBank (root, "Show");
        ASSERT_NE (bank, nullptr);
        bank->setSelected (true);
        bank->getPresets().at (1)->setSelected (true);
    }

    // Presses the button of the named parameter on the preset page.
    void press (const std::string& name)
    {
        auto* controller = dynamic_cast<PluginParamController*> (controllerOf (name, 1));
        ASSERT_NE (controller, nullptr) << name;
        click (*controller->getMainView(), { 5, 5 });
    }

    // The message dialogs on the desktop, and those of them shown; not the one of the
    // fixture's page, which is no part of the editor.
    std::vector<PluginUserMessage*> dialogsOnDesktop (bool shownOnly = false)
    {
        std::vector<PluginUserMessage*> dialogs;
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* d = dynamic_cast<PluginUserMessage*> (desktop.getComponent (i));
                d != nullptr && d != &page.getMessageDialog() && (! shownOnly || d->isVisible()))
                dialogs.push_back (d);
        return dialogs;
    }

    static int shownWindows()
    {
        int shown = 0;
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            shown += desktop.getComponent (i)->isVisible() ? 1 : 0;
        return shown;
    }

    // The shown dialog with that title.
    PluginUserMessage* shownDialog (const juce::String& title)
    {
        for (auto* dialog : dialogsOnDesktop (true))
            if (dialog->getTitle() == title)
                return dialog;
        return nullptr;
    }

    std::string folder = home.path() + "/Presets";
};
} // namespace

TEST_F (DialogLifetime, ClosingTheEditorTakesEveryDialogItOpenedWithItAndAnAnswerOnItsWayReachesNothing)
{
    const auto presetFile = folder + "/Show/B.prt";
    const auto presetBytes = readFile (presetFile);

    // A message from a delete button with nothing highlighted, an error from a status
    // text, a name entry, and two questions, the second already answered with OK.
    press ("DeletePreset");
    EXPECT_NE (shownDialog ("No preset loaded"), nullptr);
    root.getStatusParam()->setText ("The interface went away.", true);
    refresh();
    ASSERT_EQ (view->getOpenErrorDialogs().size(), 1u);
    press ("NewBank");
    EXPECT_NE (shownDialog ("Type a name for your new bank:"), nullptr);
    highlightPreset();
    press ("DeletePreset");
    EXPECT_NE (shownDialog ("About to permanently delete preset!"), nullptr);
    press ("OverwrtPst");
    auto* overwrite = shownDialog ("Overwrite preset?");
    ASSERT_NE (overwrite, nullptr);
    click (overwrite->getLeftOkButton(), { 5, 5 });

    // Four are up, the answered one waits to go; the page's own dialogs are hidden.
    EXPECT_EQ (dialogsOnDesktop (true).size(), 4u);
    const auto kept = view->getKeptDialogs();
    for (auto* dialog : dialogsOnDesktop (true))
        EXPECT_NE (std::find (kept.begin(), kept.end(), dialog), kept.end()) << dialog->getTitle();
    EXPECT_NE (std::find (kept.begin(), kept.end(), overwrite), kept.end());
    const auto all = dialogsOnDesktop();
    std::vector<juce::Component::SafePointer<PluginUserMessage>> watched (all.begin(), all.end());

    view.reset();
    for (auto& dialog : watched)
        EXPECT_EQ (dialog.getComponent(), nullptr) << (dialog != nullptr ? dialog->getTitle() : juce::String()) << " outlived the editor";
    EXPECT_TRUE (dialogsOnDesktop().empty());
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);

    // The answers arrive after the editor went: nothing is deleted, overwritten or made.
    pumpPendingMessages();
    EXPECT_EQ (findBank (root, "Show")->getPresets().size(), 2u);
    EXPECT_EQ (readFile (presetFile), presetBytes);
    EXPECT_FALSE (std::filesystem::exists (folder + "/Untitled"));
    EXPECT_TRUE (host.events.empty());
}

TEST_F (DialogLifetime, TheHostClosingTheEditorLeavesNothingModalAndAnswersEachWithCancel)
{
    highlightPreset();
    auto& mainPage = view->getPage (0);
    auto& channel = param ("17");
    const struct
    {
        const char* what;
        std::function<void()> open;
    } cases[] = {
        { "confirmation", [&] { press ("DeletePreset"); } },
        { "name entry", [&] { press ("NewBank"); } },
        { "learn overlay", [&] { mainPage.applyParamMenuChoice (channel, nullptr, {}, learnItem); } },
        { "pop-up menu", [&] { mainPage.showParamMenu (&channel); } },
    };
    auto& modal = *juce::ModalComponentManager::getInstance();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.open();
        ASSERT_EQ (modal.getNumModalComponents(), 1);
        const juce::Component::SafePointer<juce::Component> opened (juce::Component::getCurrentlyModalComponent());

        // What the framework's wrapper looks for before it deletes the editor.
        view->closeDialogs();
        EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
        EXPECT_EQ (shownWindows(), 0);
        EXPECT_EQ (mainPage.getLearnOverlay(), nullptr);

        // The answer is Cancel: nothing is deleted or made; a dialog that deletes
        // itself and the menu are gone.
        pumpPendingMessages();
        EXPECT_EQ (modal.getNumModalComponents(), 0);
        EXPECT_EQ (findBank (root, "Show")->getPresets().size(), 2u);
        EXPECT_FALSE (std::filesystem::exists (folder + "/Untitled"));
        EXPECT_TRUE (host.events.empty());
        if (std::string (c.what) != "name entry")
        {
            EXPECT_EQ (opened.getComponent(), nullptr);
        }
    }
    // As after a click on the overlay, the next controller moved is still learned.
    EXPECT_TRUE (root.isMidiLearnArmed());
}

TEST_F (DialogLifetime, ThePagesOopsBoxGoesWithThePage)
{
    for (const bool editorCloses : { true, false })
    {
        SCOPED_TRACE (editorCloses ? "closed by the host" : "page deleted");
        {
            PluginViewContainer page ("Backgrounds/bg-standard.bmp", PluginViewContainer::mainPage, 765, 596);
            juce::Component::SafePointer<juce::Component> box (juce::Component::getCurrentlyModalComponent());
            ASSERT_NE (dynamic_cast<juce::AlertWindow*> (box.getComponent()), nullptr);
            if (editorCloses)
            {
                page.closeDialogs();
                EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
            }
        }
        pumpPendingMessages();
        EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
        EXPECT_EQ (shownWindows(), 0);
    }
}
