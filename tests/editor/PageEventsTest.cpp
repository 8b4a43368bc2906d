// What the built page does: status texts routed to the status displays or an error
// dialog, the page commands (channel paging, the preset page, the macro and factory
// preset menus, "ConfigPopup"), changes of those commands from other threads, and the
// wheel and cursor keys on the selected channels.

#include "EditorTestSupport.h"

#include "dmx/universe/DmxChannelParam.h"
#include "editor/PageMenus.h"
#include "editor/PluginKnobController.h"
#include "editor/PluginKnobView.h"
#include "editor/PluginParamController.h"
#include "editor/PluginRemoteDisplayView.h"
#include "editor/PluginUserMessage.h"
#include "engine/model/ParamKinds.h"
#include "engine/presets/CmPreset.h"
#include "output/DmxHandler.h"
#include "platform/Folders.h"
#include "scripting/MacroInterpreter.h"
#include "scripting/MacroThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <thread>

using namespace velta;
using namespace velta::test;

namespace
{
    // The middle of the component in its own coordinates, where each click below lands.
    juce::Point<int> centreOf (const juce::Component& c) { return c.getLocalBounds().getCentre(); }

    // The button of a knob or item control.
    PluginKnobView& buttonOf (PluginController* controller)
    {
        // Only a parameter controller whose main view is a knob view has a button. Anything else,
        // a null controller included, throws, so a control the page lacks fails the case loudly
        // instead of dereferencing null.
        auto* c = dynamic_cast<PluginParamController*> (controller);
        auto* button = c != nullptr ? dynamic_cast<PluginKnobView*> (c->getMainView()) : nullptr;
        if (button == nullptr)
            throw std::runtime_error ("no such button");
        return *button;
    }

    // Counts exact matches only, so the value must be spelled with three decimals: twenty presses
    // of next page give 20 of "changed DmxNextPage 0.000".
    int count (const std::vector<std::string>& events, const std::string& event)
    {
        return static_cast<int> (std::count (events.begin(), events.end(), event));
    }

    // The menu shown last, as the user answers it from the keyboard: down n times, then Return.
    bool chooseFromMenu (int itemsDown)
    {
        // With no modal component there is no menu to answer, and false tells the caller the menu
        // never appeared.
        auto* manager = juce::ModalComponentManager::getInstance();
        if (manager->getNumModalComponents() == 0)
            return false;
        // The modal component at index 0 is taken as the menu just opened.
        auto* menu = manager->getModalComponent (0);
        // Each down key moves the highlight by one entry the menu stops on, and Return picks the
        // highlighted one.
        for (int i = 0; i < itemsDown; ++i)
            menu->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
        menu->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        // The menu's callback runs from the message loop after the menu left the modal state.
        const bool closed = pumpMessagesUntil ([manager] { return manager->getNumModalComponents() == 0; });
        // This second pump lets the callback posted as the menu closed run before the caller
        // checks what the choice did.
        pumpPendingMessages();
        return closed;
    }

    class PageEvents : public ShippedView
    {
    protected:
        // Error dialogs that a case left open are closed with their OK button before the base
        // class takes the view down.
        void TearDown() override
        {
            for (auto* dialog : view->getOpenErrorDialogs())
                click (dialog->getCentredOkButton(), centreOf (dialog->getCentredOkButton()));
            ShippedView::TearDown();
        }

        // Collects the message of every open error dialog, in the view's order, and checks that
        // each one is titled "Error" with its OK button showing.
        std::vector<std::string> errorMessages() const
        {
            std::vector<std::string> messages;
            for (auto* dialog : view->getOpenErrorDialogs())
            {
                EXPECT_EQ (dialog->getTitle(), "Error");
                EXPECT_TRUE (dialog->getCentredOkButton().isVisible());
                messages.push_back (dialog->getMessage().toStdString());
            }
            return messages;
        }

        void dismissErrors()
        {
            for (auto* dialog : view->getOpenErrorDialogs())
                click (dialog->getCentredOkButton(), centreOf (dialog->getCentredOkButton()));
            // The pump lets the closed dialogs leave the view's list, which callers check right
            // after.
            pumpPendingMessages();
        }

        // Gives the channel numbers of the visible channel controls in the view's controller
        // order, so front and back are the first and last channels shown.
        std::vector<int> shownChannels() const
        {
            std::vector<int> shown;
            for (auto& controller : view->getControllers())
                if (auto* channel = dynamic_cast<DmxChannelParam*> (controller->getTarget()); channel != nullptr && controller->isVisible())
                    shown.push_back (channel->getChannel());
            return shown;
        }

        // Channel parameters are named by their number. The cast is unchecked, so n must name a
        // DMX channel.
        DmxChannelParam& channel (int n) const { return static_cast<DmxChannelParam&> (param (std::to_string (n))); }
    };
} // namespace

// Only an exact, case-sensitive "Flash:" or "Timeout:" at the very start picks a display, and only
// that first prefix is cut. Any other text, the empty one included, goes whole to an error.
TEST (StatusRoute, SendsEachTextWhereItsPrefixSays)
{
    struct Case
    {
        std::string text;
        StatusRoute::Kind kind;
        std::string shown;
    };
    const Case cases[] = {
        { "Flash:Connection lost!", StatusRoute::Kind::flash, "Connection lost!" },
        { "Flash:", StatusRoute::Kind::flash, "" },
        { "Flash:Flash:twice", StatusRoute::Kind::flash, "Flash:twice" },
        { "Timeout:Connected!", StatusRoute::Kind::timeout, "Connected!" },
        { "Timeout:Flash:x", StatusRoute::Kind::timeout, "Flash:x" },
        { "Please select a bank first.", StatusRoute::Kind::error, "Please select a bank first." },
        { "Note: Flash:not at the start", StatusRoute::Kind::error, "Note: Flash:not at the start" },
        { "flash:lower case", StatusRoute::Kind::error, "flash:lower case" },
        { " Timeout:leading blank", StatusRoute::Kind::error, " Timeout:leading blank" },
        { "", StatusRoute::Kind::error, "" },
    };
    for (const auto& c : cases)
    {
        const auto route = routeStatusText (c.text);
        EXPECT_EQ (route.kind, c.kind) << c.text;
        EXPECT_EQ (route.text, c.shown) << c.text;
    }
}

TEST_F (PageEvents, StatusTextsReachTheDisplaysOrAnErrorDialog)
{
    struct Case
    {
        std::vector<std::string> texts;  // all before one refresh
        std::string flash, timed;
        std::vector<std::string> errors;
    };
    // Cases run in order on one view, so displays keep what earlier cases left. An error leaves
    // the timed "Connected!" from the case before it. A flash text clears the timed text, and a
    // timed text clears the flash.
    const Case cases[] = {
        { { "Flash:Connection lost!" }, "Connection lost!", "", {} },
        { { "Timeout:Connected!" }, "", "Connected!", {} },
        { { "Something broke" }, "", "Connected!", { "Something broke" } },
        { { "Note: Flash:not at the start" }, "", "Connected!", { "Note: Flash:not at the start" } },
        { { "" }, "", "Connected!", { "" } },
        // Two texts before one refresh: neither is lost.
        { { "Bad thing", "Flash:After" }, "After", "", { "Bad thing" } },
        { { "Flash:A", "Timeout:B" }, "", "B", {} },
    };
    auto* status = root.getStatusParam();
    ASSERT_NE (status, nullptr);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.texts.front());
        // All of a case's texts are set before a single refresh, so the route must keep each of
        // them, not only the last.
        for (const auto& text : c.texts)
            status->setText (text, true);
        refresh();
        for (auto* display : view->getRemoteDisplays())
        {
            EXPECT_EQ (display->getFlashText(), juce::String (c.flash));
            EXPECT_EQ (display->getTimedText(), juce::String (c.timed));
            // The timer runs exactly while a timed text is shown.
            EXPECT_EQ (display->isTimerRunning(), ! c.timed.empty());
        }
        EXPECT_EQ (errorMessages(), c.errors);
        // The dialogs are closed so that the next case counts only its own errors.
        dismissErrors();
        EXPECT_TRUE (view->getOpenErrorDialogs().empty());
    }
    // No status text, errors included, ever reaches the host.
    EXPECT_TRUE (host.events.empty());
}

// A writer thread sends 50 flash texts and then one timed text while the message thread keeps
// refreshing. After the join and a last refresh, only the final timed text may show: the flash is
// cleared and no text was mistaken for an error.
TEST_F (PageEvents, StatusTextsFromOtherThreadsAllArrive)
{
    auto* status = root.getStatusParam();
    std::atomic<bool> done { false };
    std::thread writer ([status, &done] {
        for (int i = 0; i < 50; ++i)
            status->setText ("Flash:step " + std::to_string (i));
        status->setText ("Timeout:done");
        done = true;
    });
    while (! done)
        refresh();
    writer.join();
    refresh();
    for (auto* display : view->getRemoteDisplays())
    {
        EXPECT_EQ (display->getTimedText(), "done");
        EXPECT_EQ (display->getFlashText(), "");
    }
    EXPECT_TRUE (view->getOpenErrorDialogs().empty());
}

// Once the output is given the status parameter, its own texts take the same route as any other
// status text.
TEST_F (PageEvents, TheOutputsStatusTextsReachTheDisplays)
{
    auto* output = DmxHandler::GetInstanceWithoutCreating();
    ASSERT_NE (output, nullptr);
    output->SetStatusParam (root.getStatusParam());
    output->SetStatusText (DmxHandler::connectionLostText);
    refresh();
    for (auto* display : view->getRemoteDisplays())
        EXPECT_EQ (display->getFlashText(), "Connection lost!");

    // The connected text is a timed one, and it clears the flash left by the lost connection.
    output->SetStatusText (DmxHandler::connectedText);
    refresh();
    for (auto* display : view->getRemoteDisplays())
    {
        EXPECT_EQ (display->getFlashText(), "");
        EXPECT_EQ (display->getTimedText(), "Connected!");
    }
}

// Twenty presses run past the last page. With 32 channels a page, page 15 shows channels 15 × 32 +
// 1 = 481 to 512, and the presses after that leave it there.
TEST_F (PageEvents, ChannelPagingStopsAtThePage15AndTheHostHearsOnlyTheReleases)
{
    EXPECT_EQ (shownChannels().front(), 1);
    auto& next = buttonOf (controllerOf ("DmxNextPage", 0));
    for (int press = 0; press < 20; ++press)
    {
        click (next, centreOf (next));
        refresh();
    }
    EXPECT_EQ (view->getDmxPage(), 15);
    auto shown = shownChannels();
    ASSERT_EQ (shown.size(), 32u);
    EXPECT_EQ (shown.front(), 481);
    EXPECT_EQ (shown.back(), 512);
    // Each click brings the host one begin, one change to 0 and one end, 20 of each, and never the
    // pressed value 1.
    EXPECT_EQ (count (host.events, "changed DmxNextPage 0.000"), 20);
    EXPECT_EQ (count (host.events, "changed DmxNextPage 1.000"), 0);
    EXPECT_EQ (count (host.events, "begin DmxNextPage"), 20);
    EXPECT_EQ (count (host.events, "end DmxNextPage"), 20);

    host.events.clear();
    auto& previous = buttonOf (controllerOf ("DmxPrevPage", 0));
    // Seventeen presses back run two past page 0, which holds as the floor.
    for (int press = 0; press < 17; ++press)
    {
        click (previous, centreOf (previous));
        refresh();
    }
    EXPECT_EQ (view->getDmxPage(), 0);
    shown = shownChannels();
    EXPECT_EQ (shown.front(), 1);
    EXPECT_EQ (shown.back(), 32);
    EXPECT_EQ (count (host.events, "changed DmxPrevPage 0.000"), 17);
    EXPECT_EQ (count (host.events, "changed DmxPrevPage 1.000"), 0);
}

// A value set on another thread only marks an update as pending. The page moves when the message
// thread refreshes.
TEST_F (PageEvents, ACommandChangedOnAnotherThreadActsAtTheNextRefresh)
{
    auto& nextPage = param ("DmxNextPage");
    std::thread ([&nextPage] { nextPage.setValue (1.0f); }).join();
    EXPECT_TRUE (view->isUpdatePending());
    EXPECT_EQ (view->getDmxPage(), 0);
    refresh();
    EXPECT_EQ (view->getDmxPage(), 1);
    // Page 1 starts at channel 32 + 1 = 33.
    EXPECT_EQ (shownChannels().front(), 33);

    // The release goes on to the host, as a controller's would.
    std::thread ([&nextPage] { nextPage.setValue (0.0f); }).join();
    refresh();
    EXPECT_EQ (host.events, (std::vector<std::string> { "changed DmxNextPage 0.000" }));

    // While the user holds the control, a change from elsewhere is dropped.
    nextPage.setDragging (true);
    std::thread ([&nextPage] { nextPage.setValue (1.0f); }).join();
    refresh();
    nextPage.setDragging (false);
    // The dropped change leaves page 1 even after the drag ends and a refresh has run.
    EXPECT_EQ (view->getDmxPage(), 1);

    // Changes that are not of the value do nothing.
    nextPage.setValue (0.0f);
    nextPage.setValue (1.0f);
    refresh();
    EXPECT_EQ (view->getDmxPage(), 2);
    // Toggling the active state changes no value, so the page stays at 2.
    nextPage.setActive (false);
    nextPage.setActive (true);
    refresh();
    EXPECT_EQ (view->getDmxPage(), 2);
}

// The switch between pages happens in the view alone: the host hears neither value of
// ShowPresetPage.
TEST_F (PageEvents, ThePresetPageButtonSwitchesPagesWithoutTheHost)
{
    auto& toPresets = buttonOf (controllerOf ("ShowPresetPage", 0));
    click (toPresets, centreOf (toPresets));
    refresh();
    EXPECT_FALSE (view->getPage (0).isVisible());
    EXPECT_TRUE (view->getPage (1).isVisible());

    // The refresh showed the parameter on the preset page's button too.
    auto& back = buttonOf (controllerOf ("ShowPresetPage", 1));
    EXPECT_EQ (back.getValue(), 1.0f);
    click (back, centreOf (back));
    refresh();
    EXPECT_TRUE (view->getPage (0).isVisible());
    EXPECT_FALSE (view->getPage (1).isVisible());
    EXPECT_EQ (count (host.events, "changed ShowPresetPage 1.000") + count (host.events, "changed ShowPresetPage 0.000"), 0);
}

// ConfigPopup is built here without an owner. The view sets it back to 0 and passes that 0, not
// the 1, on to the host.
TEST_F (PageEvents, ConfigPopupGoesBackToZeroAndOnToTheHost)
{
    IntegerParam configPopup (nullptr, "ConfigPopup", 0, 1, 0);
    configPopup.setValue (1.0f);
    view->paramChanged (&configPopup);
    EXPECT_EQ (configPopup.getValue(), 0.0f);
    EXPECT_EQ (host.events, (std::vector<std::string> { "changed ConfigPopup 0.000" }));

    // Other parameters go to the host as they are.
    host.events.clear();
    // Grand Master's value reaches the host unchanged, as 1.000.
    view->paramChanged (&param ("Grand Master"));
    EXPECT_EQ (host.events, (std::vector<std::string> { "changed Grand Master 1.000" }));
}

TEST_F (PageEvents, TheFactoryPresetsMenuAppliesTheChosenPreset)
{
    // Names that share the text before a colon form one group. The menu puts a separator between
    // groups, and a name with no colon stands alone.
    for (const char* name : { "Warm:One", "Warm:Two", "Cold:Three", "Plain" })
        root.addPreset (new CmPreset (name));

    // The title entry has id 0, and the presets are numbered from 1 in the order they were added.
    EXPECT_EQ (entriesOf (buildFactoryPresetsMenu (root)),
               (std::vector<MenuEntry> { item ("Factory Presets", 0), item ("Warm:One", 1), item ("Warm:Two", 2), separator(),
                                         item ("Cold:Three", 3), separator(), item ("Plain", 4) }));

    IntegerParam popup (nullptr, "FactoryPresetsPopup", 0, 1, 0);
    popup.setValue (1.0f);
    // The popup parameter opens the menu and goes back to 0, and it is not passed on to the host.
    view->paramChanged (&popup);
    EXPECT_EQ (popup.getValue(), 0.0f);
    EXPECT_TRUE (host.events.empty());
    // Three steps down must make "Cold:Three" the current preset.
    ASSERT_TRUE (chooseFromMenu (3));
    ASSERT_NE (root.getEnginePresets().getCurrentPreset(), nullptr);
    EXPECT_EQ (root.getEnginePresets().getCurrentPreset()->getName(), "Cold:Three");
}

// Channels 5 and 6 are selected and 7 is not. Channel 6 starts at the top index, 255.
TEST_F (PageEvents, TheWheelAndTheCursorKeysStepTheSelectedChannels)
{
    channel (5).setValue (channel (5).indexToValue (10));
    channel (6).setValue (channel (6).indexToValue (255));
    channel (7).setValue (channel (7).indexToValue (20));
    channel (5).setSelected (true);
    channel (6).setSelected (true);

    const auto wheel = [this] (float deltaY, bool reversed) {
        juce::MouseWheelDetails details {};
        details.deltaY = deltaY;
        details.isReversed = reversed;
        view->mouseWheelMove (mouseEvent (*view, { 300, 200 }, { 300, 200 }, {}), details);
    };
    // A positive wheel step raises each selected channel by one index. Channel 5 goes from 10 to
    // 11, 6 stays at its top of 255, and the unselected 7 stays at 20.
    wheel (0.2f, false);
    EXPECT_EQ (channel (5).getIndex(), 11);
    EXPECT_EQ (channel (6).getIndex(), 255);
    EXPECT_EQ (channel (7).getIndex(), 20);
    // Only the channel that moved reaches the host, once, with its value printed to three
    // decimals.
    EXPECT_EQ (count (host.events, "changed 5 " + juce::String (channel (5).indexToValue (11), 3).toStdString()), 1);
    // A reversed wheel steps down: 5 goes back to 10, and 6 goes from 255 to 254.
    wheel (0.2f, true);
    EXPECT_EQ (channel (5).getIndex(), 10);
    EXPECT_EQ (channel (6).getIndex(), 254);
    // A zero delta moves nothing.
    wheel (0.0f, false);
    EXPECT_EQ (channel (5).getIndex(), 10);

    channel (6).setSelected (false);
    channel (5).setValue (channel (5).indexToValue (250));
    // Shift with up takes channel 5 from 250 to the top, 255, and a plain down then steps one
    // index.
    EXPECT_TRUE (view->keyPressed (juce::KeyPress (juce::KeyPress::upKey, juce::ModifierKeys::shiftModifier, 0), view.get()));
    EXPECT_EQ (channel (5).getIndex(), 255);
    EXPECT_TRUE (view->keyPressed (juce::KeyPress (juce::KeyPress::downKey), view.get()));
    EXPECT_EQ (channel (5).getIndex(), 254);
    // Left and a letter are not taken and change nothing.
    EXPECT_FALSE (view->keyPressed (juce::KeyPress (juce::KeyPress::leftKey), view.get()));
    EXPECT_FALSE (view->keyPressed (juce::KeyPress ('a'), view.get()));
    EXPECT_EQ (channel (5).getIndex(), 254);

    // Without a selection the keys are still taken.
    channel (5).setSelected (false);
    // The key is taken, but no channel moves: 5 stays at 254.
    EXPECT_TRUE (view->keyPressed (juce::KeyPress (juce::KeyPress::upKey), view.get()));
    EXPECT_EQ (channel (5).getIndex(), 254);
}

//==============================================================================
class MacroMenuTest : public PageEvents
{
protected:
    // The install folder points into the temporary home before any macro is listed. The remembered
    // last macro is cleared so that no earlier run puts a recent entry at the top.
    void SetUp() override
    {
        PageEvents::SetUp();
        setInstallFolder (home.path() + "/install");
        forgetLastMacro();
    }

    // The last macro is forgotten so it cannot reach later cases, and the folder is reset only
    // after the view is torn down.
    void TearDown() override
    {
        forgetLastMacro();
        PageEvents::TearDown();
        setInstallFolder ({});
    }

    // Files go under install/Macros, the folder the menu is built from. The default body "pass"
    // does nothing when run.
    void write (const std::string& path, const std::string& text = "pass\n") { home.writeFile ("install/Macros/" + path, text); }
};

// Only .py files are listed, without their extension. Hidden files and folders, the Python and
// System folders, and folders holding no macro (Empty, __pycache__) are left out. Entries are
// numbered from 1 in menu order, and each number maps to its path under the macros folder.
TEST_F (MacroMenuTest, ListsTheMacroFilesByLinuxRules)
{
    write ("b.py");
    write ("A.py");
    write (".hidden.py");
    write ("notes.txt");
    write ("a.py.bak");
    write ("Python/module.py");
    write ("System/Startup.py");
    write ("Empty/readme.txt");
    write ("sub/c.py");
    write ("sub/__pycache__/c.cpython-311.pyc");
    write ("sub/Deeper/d.py");
    write (".Hidden/e.py");

    auto menu = buildMacroMenu (getMacrosFolder());
    EXPECT_EQ (entriesOf (menu.menu),
               (std::vector<MenuEntry> { item ("A", 1), item ("b", 2), subMenu ("sub", { item ("c", 3), subMenu ("Deeper", { item ("d", 4) }) }) }));
    EXPECT_EQ (menu.relativePaths, (std::map<int, std::string> { { 1, "A.py" }, { 2, "b.py" }, { 3, "sub/c.py" }, { 4, "sub/Deeper/d.py" } }));

    // The macro run last comes first.
    runChosenMacro (menu, getMacrosFolder(), 4);
    ASSERT_TRUE (waitForMacroThreadIdle (5000));
    EXPECT_EQ (getLastMacroName(), "d");
    EXPECT_EQ (getLastMacroPath(), "sub/Deeper/d.py");
    menu = buildMacroMenu (getMacrosFolder());
    const auto entries = entriesOf (menu.menu);
    ASSERT_GE (entries.size(), 3u);
    EXPECT_EQ (entries[0], item ("d", 1));
    EXPECT_EQ (entries[1], separator());
    EXPECT_EQ (entries[2], item ("A", 2));
    EXPECT_EQ (menu.relativePaths.at (1), "sub/Deeper/d.py");

    // Nothing chosen runs nothing.
    runChosenMacro (menu, getMacrosFolder(), 0);
    EXPECT_EQ (getLastMacroName(), "d");
}

// No install/Macros folder exists, and the menu comes out empty without an error.
TEST_F (MacroMenuTest, AMissingMacrosFolderGivesAnEmptyMenu)
{
    EXPECT_TRUE (entriesOf (buildMacroMenu (getMacrosFolder()).menu).empty());
}

// The probe writes the name of the thread it runs on into a file. Finding "VeltaMacros" there
// shows the macro ran on the macro thread.
TEST_F (MacroMenuTest, TheMacrosButtonRunsTheChosenMacroOnTheMacroThread)
{
    startMacroInterpreter();
    const auto result = home.path() + "/ran-on.txt";
    write ("Probe.py", "with open (r'" + result + "', 'w') as f:\n    f.write (open ('/proc/thread-self/comm').read().strip())\n");

    auto& macros = buttonOf (controllerOf ("Macros", 0));
    click (macros, centreOf (macros));
    // Clicking the button opens the menu, and the host hears only the release.
    EXPECT_EQ (count (host.events, "changed Macros 0.000"), 1);
    EXPECT_EQ (count (host.events, "changed Macros 1.000"), 0);
    // One step down chooses Probe, the only macro.
    ASSERT_TRUE (chooseFromMenu (1));
    ASSERT_TRUE (waitForMacroThreadIdle (5000));
    EXPECT_EQ (readFile (result), "VeltaMacros");
    EXPECT_EQ (getLastMacroName(), "Probe");
}
