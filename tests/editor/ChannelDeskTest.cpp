// The channel desk of the built page: the strips with their labels, the selection by
// click, shift, ctrl, double click and drag on the real universe, the channel menu with
// MIDI learn, forget and the fixture library, and the X-Y pad steering the pan and tilt
// of the selected fixtures.

#include "EditorTestSupport.h"

#include "dmx/universe/CrossfadeTime.h"
#include "dmx/universe/DmxChannelParam.h"
#include "dmx/universe/DmxUniverse.h"
#include "editor/DmxChannelControl.h"
#include "editor/ParamMenu.h"
#include "editor/PluginLabelView.h"
#include "editor/PluginUserMessage.h"
#include "editor/XYPadControl.h"
#include "engine/midi/MidiDispatch.h"
#include "modules/control/XYControl.h"
#include "output/DmxHandler.h"
#include "platform/Folders.h"
#include "presets/BankLoading.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <stdexcept>

using namespace velta;
using namespace velta::test;

namespace
{
// A fixture on the built page with its own install folder and show folder. Channels are numbered
// from 1, as on the desk.
class ChannelDesk : public ShippedView
{
protected:
    void SetUp() override
    {
        // Set before the base SetUp, so whatever that builds sees this test's install folder.
        setInstallFolder (home.path() + "/install");
        ShippedView::SetUp();
        // The show's patch file goes to the banks folder.
        const auto banks = home.path() + "/show";
        juce::File (banks).createDirectory();
        loadBanks (root, banks);
    }

    void TearDown() override
    {
        ShippedView::TearDown();
        // An empty install folder again, so later tests do not see this home.
        setInstallFolder ({});
    }

    DmxUniverse& universe() const
    {
        // Looked up on the root at each call. The throw turns a missing universe into a test error
        // instead of a null dereference.
        auto* u = DmxUniverse::findIn (root);
        if (u == nullptr)
            throw std::runtime_error ("no universe");
        return *u;
    }

    // Desk number n is index n − 1 in the universe.
    DmxChannelParam& channel (int n) const { return *universe().getChannelParam (n - 1); }

    DmxChannelController& strip (int n) const
    {
        // Strips are found by the channel number used as their parameter name.
        auto* c = dynamic_cast<DmxChannelController*> (controllerOf (std::to_string (n), 0));
        if (c == nullptr)
            throw std::runtime_error ("no strip " + std::to_string (n));
        return *c;
    }

    DmxChannelView& fader (int n) const { return *strip (n).getView(); }

    std::set<int> selected() const
    {
        // Desk numbers of every selected channel, read from the channels rather than from the
        // views.
        std::set<int> numbers;
        for (int n = 1; n <= DmxUniverse::numChannels; ++n)
            if (channel (n).isSelected())
                numbers.insert (n);
        return numbers;
    }

    // A fixture file in the installation's library; its path.
    std::string libraryFixture (const std::string& relativePath, const std::string& text)
    {
        // The EXPECT flags a call made before an install folder is set. The file goes under
        // DmxLibrary, with its subfolders created first.
        const auto install = getInstallFolder();
        EXPECT_FALSE (install.empty());
        const juce::File file (juce::String (install) + "/DmxLibrary/" + juce::String (relativePath));
        file.getParentDirectory().createDirectory();
        file.replaceWithText (juce::String (text));
        return file.getFullPathName().toStdString();
    }

    juce::Point<int> middle (juce::Component& c) const { return c.getLocalBounds().getCentre(); }

    static constexpr auto shift = juce::ModifierKeys::shiftModifier;
    static constexpr auto ctrl = juce::ModifierKeys::ctrlModifier;
};

// Six functions (Pan, Pan fine, Tilt, Tilt fine, Dimmer, Shutter), each name followed by one line
// of settings.
const char* const movingHead = "Pan\nV,0,255\nPan fine\nV,0,255\nTilt\nV,0,255\nTilt fine\nV,0,255\nDimmer\nD,0,255\nShutter\nS,0,255,Open\n";
} // namespace

TEST_F (ChannelDesk, EveryChannelHasItsStripWithNumberFixtureLabelAndValueText)
{
    for (int n : { 1, 32, 33, 512 })
    {
        auto& s = strip (n);
        // Each fader stands where the root places its parameter.
        EXPECT_EQ (s.getView()->getPosition(), juce::Point<int> (root.getParamX (&channel (n)), root.getParamY (&channel (n)))) << n;
        EXPECT_EQ (s.getNameLabel()->getText(), juce::String (n));
        EXPECT_EQ (s.getValueLabel()->getText(), "0");
        // The value label is 8 px wider than the fader on each side, 155 px below its top and 17
        // px high.
        EXPECT_EQ (s.getValueLabel()->getBounds(), juce::Rectangle<int> (s.getView()->getX() - 8, s.getView()->getY() + 155,
                                                                         s.getView()->getWidth() + 16, 17));
        EXPECT_EQ (s.getNameLabel()->getWidth(), 2 * s.getView()->getWidth());
    }
    EXPECT_TRUE (strip (1).isVisible());
    // Strip 1 shows while strip 33 starts hidden.
    EXPECT_FALSE (strip (33).isVisible());
}

TEST_F (ChannelDesk, SelectionEventsFollowClicksShiftCtrlAndDoubleClicks)
{
    click (fader (5), middle (fader (5)));
    EXPECT_EQ (selected(), (std::set<int> { 5 }));

    // Shift extends from the anchor, channel 5, down to channel 2.
    click (fader (2), middle (fader (2)), shift);
    EXPECT_EQ (selected(), (std::set<int> { 2, 3, 4, 5 }));

    click (fader (9), middle (fader (9)), ctrl);
    EXPECT_EQ (selected(), (std::set<int> { 2, 3, 4, 5, 9 }));

    // Ctrl on a selected channel, released without moving: out again.
    click (fader (3), middle (fader (3)), ctrl);
    EXPECT_EQ (selected(), (std::set<int> { 2, 4, 5, 9 }));

    // A plain click on an unselected channel leaves it alone.
    click (fader (12), middle (fader (12)));
    EXPECT_EQ (selected(), (std::set<int> { 12 }));

    // Shift from the anchor 12 back to 10 keeps the rest.
    click (fader (20), middle (fader (20)), ctrl);
    click (fader (10), middle (fader (10)), shift);
    EXPECT_EQ (selected(), (std::set<int> { 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20 }));

    // The corner clears it.
    view->getPage (0).mouseDown (mouseEvent (view->getPage (0), { 10, 10 }, { 10, 10 }));
    EXPECT_TRUE (selected().empty());

    // A double click selects the same function across the fixtures of one type.
    const auto head = libraryFixture ("Head.dmx", movingHead);
    // Two heads, on channels 1 to 6 and 7 to 12.
    ASSERT_TRUE (universe().loadFixture ("Head", head, 1, true));
    ASSERT_TRUE (universe().loadFixture ("Head", head, 7, true));
    // Channel 9 is the third function of the second head, Tilt, so the double click selects Tilt
    // on both heads: channels 3 and 9.
    fader (9).mouseDoubleClick (mouseEvent (fader (9), middle (fader (9)), middle (fader (9)), {}, 2));
    EXPECT_EQ (selected(), (std::set<int> { 3, 9 }));
}

TEST_F (ChannelDesk, AShiftClickWithoutAnchorSelectsJustThatChannel)
{
    // There is no anchor at all before the shift click.
    DmxChannelView::setAnchor (nullptr);
    click (fader (7), middle (fader (7)), shift);
    EXPECT_EQ (selected(), (std::set<int> { 7 }));
    // The click makes channel 7 the anchor for later shift clicks.
    EXPECT_EQ (DmxChannelView::getAnchor(), &fader (7));
}

TEST_F (ChannelDesk, DraggingASelectedStripMovesEverySelectedChannelAndTheHostHearsTheDraggedOne)
{
    click (fader (4), middle (fader (4)));
    click (fader (6), middle (fader (6)), ctrl);
    click (fader (8), middle (fader (8)), ctrl);
    // Events from the selection clicks are cleared, so only the drag's events remain.
    host.events.clear();

    const auto from = middle (fader (6));
    // A drag 60 px upward, in two moves, raises the value.
    drag (fader (6), from, { from + juce::Point<int> (0, -20), from + juce::Point<int> (0, -60) });

    const int moved = channel (6).getIndex();
    EXPECT_GT (moved, 0);
    // Every selected channel takes the dragged channel's item.
    EXPECT_EQ (channel (4).getIndex(), moved);
    EXPECT_EQ (channel (8).getIndex(), moved);
    // Channel 5, which is not selected, stays at 0.
    EXPECT_EQ (channel (5).getIndex(), 0);
    EXPECT_FALSE (channel (4).isDragging());
    ASSERT_FALSE (host.events.empty());
    // The first and last host events are the gesture of channel 6.
    EXPECT_EQ (host.events.front(), "begin 6");
    EXPECT_EQ (host.events.back(), "end 6");
}

TEST_F (ChannelDesk, CtrlClickAddsWithoutStartingADragOfTheGroup)
{
    click (fader (4), middle (fader (4)));
    const auto from = middle (fader (5));
    // Ctrl is held through the whole drag.
    drag (fader (5), from, { from + juce::Point<int> (0, -60) }, ctrl);
    EXPECT_EQ (selected(), (std::set<int> { 4, 5 }));
    EXPECT_EQ (channel (4).getIndex(), 0);
    EXPECT_EQ (channel (5).getIndex(), 0);
}

TEST_F (ChannelDesk, PressingADisabledChannelEnablesItAgain)
{
    // Index 10 is channel 11; it is disabled in the universe and its channel set inactive.
    universe().setEnabled (10, 0);
    channel (11).setActive (false);
    click (fader (11), middle (fader (11)));
    EXPECT_EQ (universe().getEnabled (11), 1);
    EXPECT_TRUE (channel (11).isActive());
}

TEST_F (ChannelDesk, TypingIntoTheValueLabelSetsTheItem)
{
    auto& label = *strip (3).getValueLabel();
    // Text that is not a number sets item 0, and the label then shows the item rather than the
    // typed text.
    for (const auto& [typed, item] : { std::pair ("128", 128), std::pair ("nonsense", 0), std::pair ("255", 255) })
    {
        label.getLabel().setText (typed, juce::sendNotificationSync);
        EXPECT_EQ (channel (3).getIndex(), item) << typed;
        EXPECT_EQ (label.getText(), juce::String (item));
    }
}

TEST_F (ChannelDesk, ASixChannelFixtureNamesItsFirstStripAcrossAllSix)
{
    const auto head = libraryFixture ("Head.dmx", movingHead);
    // A head named Mover on channels 1 to 6.
    ASSERT_TRUE (universe().loadFixture ("Mover", head, 1, true));
    refresh();

    auto& first = strip (1);
    EXPECT_EQ (first.getNameLabel()->getText(), "Mover");
    // The name spans six strips less 10 px: 6 × 46 − 10 = 266.
    EXPECT_EQ (first.getNameLabel()->getWidth(), 6 * 46 - 10);
    EXPECT_EQ (first.getNameLabel()->getX(), first.getView()->getX());
    EXPECT_EQ (first.getNameLabel()->getLabel().findColour (juce::Label::textColourId), juce::Colour (0xFFDC9E66));
    EXPECT_EQ (first.getNameLabel()->getLabel().getJustificationType(), juce::Justification::centredLeft);
    // The fixture label shows the fixture's first function.
    EXPECT_EQ (first.getFixtureLabel()->getText(), "Pan");
    for (int n = 2; n <= 6; ++n)
        EXPECT_EQ (strip (n).getNameLabel()->getText(), "") << n;
    EXPECT_EQ (strip (7).getNameLabel()->getText(), "7");
    snapshot (view->getPage (0), "channel-desk-fixture");
}

TEST_F (ChannelDesk, ACrossfadeOnTheAudioThreadCostsTheRefreshOnePassPerShownStrip)
{
    click (fader (1), middle (fader (1)));
    // Every channel glides to full over one second, ticked on another thread as the
    // audio thread does: 512 notifications every tick.
    crossfadeSeconds.set (1.0f);
    {
        // The fades are armed under dmxLock, and then every channel gets a new value of 1.
        const std::lock_guard<std::recursive_mutex> guard (dmxLock);
        for (int n = 1; n <= DmxUniverse::numChannels; ++n)
            channel (n).armFade (false);
    }
    for (int n = 1; n <= DmxUniverse::numChannels; ++n)
        channel (n).setValue (1.0f);

    // Other threads take dmxLock too (the output thread every frame, the page's selection
    // controls); a tick that finds it taken runs at a later block instead. Here the
    // message thread holds it over ten of the ticks.
    enum Phase : int
    {
        ticking,
        holdWanted,
        held,
        heldTicksDone,
        released
    };
    // The hand-off between the two threads. The audio thread asks for the lock to be held, then
    // waits until the message thread reports that it holds it, and later that it has released it.
    std::atomic<int> phase { ticking };
    std::atomic<bool> done { false };
    std::thread audio ([this, &phase, &done] {
        // One sample over the 1102.5 period, so each call runs one tick.
        const int period = static_cast<int> (universe().getTickPeriod()) + 1;
        const auto tickTimes = [&] (int times) {
            for (int call = 0; call < times; ++call)
                universe().tick (period);
        };
        // Ten ticks while the lock is free.
        tickTimes (10);
        phase = holdWanted;
        while (phase != held)
            std::this_thread::yield();
        // Ten ticks while the message thread holds dmxLock.
        tickTimes (10);
        phase = heldTicksDone;
        while (phase != released)
            std::this_thread::yield();
        // The host plays on: the fade ends however many ticks had to wait.
        const auto fading = [this] {
            for (int n = 1; n <= DmxUniverse::numChannels; ++n)
                if (channel (n).isFadeArmed())
                    return true;
            return false;
        };
        // A one-second fade needs about 41 ticks; the cap of 1000 calls stops the loop if the fade
        // never ends.
        for (int call = 0; call < 1000 && fading(); ++call)
            universe().tick (period);
        done = true;
    });
    // Not locked on construction; it is taken only on request and released after the held ticks.
    // Because dmxLock is recursive, this thread can still lock it inside refresh while hold owns
    // it.
    std::unique_lock<std::recursive_mutex> hold (dmxLock, std::defer_lock);
    int passes = 0;
    // The page is refreshed without pause until the audio thread finishes, and each pass is
    // counted.
    while (! done)
    {
        if (phase == holdWanted)
        {
            hold.lock();
            phase = held;
        }
        if (phase == heldTicksDone)
        {
            hold.unlock();
            phase = released;
        }
        refresh();
        ++passes;
    }
    audio.join();
    crossfadeSeconds.set (0.0f);

    // A last refresh after all the ticks, so the labels show the final values.
    refresh();
    EXPECT_GT (passes, 0);
    ASSERT_FALSE (channel (1).isFadeArmed()) << "the fade never ended";
    // Full value is item 255.
    EXPECT_EQ (strip (1).getValueLabel()->getText(), "255");
    EXPECT_EQ (strip (32).getValueLabel()->getText(), "255");
    // A shown strip has no update left pending.
    EXPECT_FALSE (strip (1).isDirty());
    // Hidden strips wait until they are shown.
    EXPECT_TRUE (strip (40).isDirty());
    view->getPage (0).refreshSelection();
}

//==============================================================================
TEST (ParamMenuText, ShowsTheAssignmentAsTheUserReadsIt)
{
    struct Case
    {
        // Each assignment is read as channel, controller and NRPN number. The cases show 255 as
        // none and channel 128 as any channel. Controller numbers of 128 and up are notes (188 is
        // note 60). An NRPN number of 0 or more is shown instead of the controller.
        MidiAssignment assignment;
        std::string text;
    };
    const Case cases[] = {
        { { 255, 255, -1 }, "[No Midi Control]" },
        { { 1, 7, -1 }, "[MIDI CH 1 CC 7]" },
        { { 10, 188, -1 }, "[MIDI CH 10 Note 60]" },
        { { 1, 7, 300 }, "[MIDI CH 1 NRPN 300]" },
        { { 3, 255, 12 }, "[MIDI CH 3 NRPN 12]" },
        { { 128, 20, -1 }, "[MIDI CH Any CC 20]" },
        { { 255, 130, -1 }, "[MIDI CH Any Note 2]" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (midiAssignmentText (c.assignment), c.text) << c.text;
}

namespace
{
// Whether the menu's first item (the assignment) can be chosen.
bool firstItemEnabled (const juce::PopupMenu& menu)
{
    juce::PopupMenu::MenuItemIterator it (menu);
    // False for an empty menu; otherwise the first item's enabled flag.
    return it.next() && it.getItem().isEnabled;
}
} // namespace

TEST_F (ChannelDesk, TheMenuOfAKnobOffersLearnAndForgetOnly)
{
    auto& master = param ("Grand Master");
    // The knob is assigned to controller 7 on channel 1.
    master.setMidiAssignment (1, 7, -1);
    auto menu = buildParamMenu (master, getFixtureLibraryFolder());
    EXPECT_EQ (entriesOf (menu.menu), (std::vector<MenuEntry> { item ("[MIDI CH 1 CC 7]", 1), item ("Learn...", 2), item ("Forget", 3) }));
    // The assignment line is information only, not a choice.
    EXPECT_FALSE (firstItemEnabled (menu.menu));

    // "Forget" through the menu's answer.
    view->getPage (0).applyParamMenuChoice (master, menu.channel, menu.fixtures, forgetItem);
    // Forget resets the assignment to the 255, 255, −1 of "No Midi Control".
    EXPECT_EQ (master.getMidiAssignment(), (MidiAssignment { 255, 255, -1 }));
    menu = buildParamMenu (master, getFixtureLibraryFolder());
    // With no assignment, the menu drops Forget.
    EXPECT_EQ (entriesOf (menu.menu), (std::vector<MenuEntry> { item ("[No Midi Control]", 1), item ("Learn...", 2) }));
}

TEST_F (ChannelDesk, AChannelMenuListsTheFixtureLibraryAndPlacesTheChosenFixture)
{
    libraryFixture ("Movers/Spot.dmx", movingHead);
    libraryFixture ("Par.dmx", "Dimmer\nD,0,255\n");
    // Files the library must skip: a folder with no fixture file, a hidden file and a file with
    // another extension.
    libraryFixture ("Empty/readme.txt", "no fixtures here");
    libraryFixture (".hidden.dmx", "Dimmer\nD,0,255\n");
    libraryFixture ("Par.dmx.bak", "Dimmer\nD,0,255\n");

    auto menu = buildParamMenu (channel (17), getFixtureLibraryFolder());
    // Folders become submenus, fixtures are numbered from 1000 in the order shown, and the folder
    // without fixtures is left out.
    const std::vector<MenuEntry> library { item ("No fixture", 4), subMenu ("Movers", { item ("Spot", 1000) }), item ("Par", 1001) };
    EXPECT_EQ (entriesOf (menu.menu), (std::vector<MenuEntry> { item ("[No Midi Control]", 1), item ("Learn...", 2), separator(),
                                                                subMenu ("Fixture Library", library) }));

    // Choice 1001 puts Par on channel 17.
    view->getPage (0).applyParamMenuChoice (channel (17), menu.channel, menu.fixtures, 1001);
    std::string name;
    ASSERT_TRUE (universe().getFixtureName (17, name));
    EXPECT_EQ (name, "Par");
    EXPECT_EQ (channel (17).getCaption(), "Par");
    EXPECT_TRUE (juce::File (universe().getConfigPath()).existsAsFile());
    EXPECT_NE (readFile (universe().getConfigPath()).find ("Par"), std::string::npos);
    // Stored by its place in the library, so the show moves with its user.
    EXPECT_NE (readFile (universe().getConfigPath()).find ("name=\"DmxLibrary/Par.dmx\""), std::string::npos);
    // The absolute install path never appears in the config.
    EXPECT_EQ (readFile (universe().getConfigPath()).find (getInstallFolder()), std::string::npos);

    // Now the channel has a fixture: it can be renamed, then removed.
    menu = buildParamMenu (channel (17), getFixtureLibraryFolder());
    // A channel with a fixture gets a rename entry at the end.
    EXPECT_EQ (entriesOf (menu.menu).back(), item ("Rename fixture...", 5));
    view->getPage (0).applyParamMenuChoice (channel (17), menu.channel, menu.fixtures, noFixtureItem);
    // After "No fixture", channel 17 has no fixture name.
    EXPECT_FALSE (universe().getFixtureName (17, name));
}

TEST_F (ChannelDesk, RenamingAFixtureFromALaterChannelRenamesItAtItsFirst)
{
    const auto head = libraryFixture ("Head.dmx", movingHead);
    // A head on channels 20 to 25; the menu is opened from channel 23, inside it.
    ASSERT_TRUE (universe().loadFixture ("Head", head, 20, true));
    auto& page = view->getPage (0);
    auto menu = buildParamMenu (channel (23), getFixtureLibraryFolder());

    // Cancel changes nothing.
    page.applyParamMenuChoice (channel (23), menu.channel, menu.fixtures, renameFixtureItem);
    auto& dialog = page.getMessageDialog();
    ASSERT_TRUE (dialog.isVisible());
    EXPECT_EQ (dialog.getTitle(), "Edit the fixture name:");
    EXPECT_EQ (dialog.getEditField().getText(), "Head");
    // A press and release, as a real click gives.
    dialog.getCancelButton().mouseDown (mouseEvent (dialog.getCancelButton(), { 2, 2 }, { 2, 2 }));
    dialog.getCancelButton().mouseUp (mouseEvent (dialog.getCancelButton(), { 2, 2 }, { 2, 2 }, {}));
    // The dialog closes asynchronously, so messages are pumped until it hides.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! dialog.isVisible(); }));
    pumpPendingMessages();
    // Cancel left the name as it was.
    EXPECT_EQ (channel (20).getCaption(), "Head");

    page.applyParamMenuChoice (channel (23), menu.channel, menu.fixtures, renameFixtureItem);
    ASSERT_TRUE (dialog.isVisible());
    dialog.getEditField().setText ("Left Head");
    dialog.getLeftOkButton().mouseDown (mouseEvent (dialog.getLeftOkButton(), { 2, 2 }, { 2, 2 }));
    dialog.getLeftOkButton().mouseUp (mouseEvent (dialog.getLeftOkButton(), { 2, 2 }, { 2, 2 }, {}));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return channel (20).getCaption() == "Left Head"; }));
    std::string name;
    // Read at channel 25, the fixture's last channel: the whole fixture was renamed.
    ASSERT_TRUE (universe().getFixtureName (25, name));
    EXPECT_EQ (name, "Left Head");
    EXPECT_NE (readFile (universe().getConfigPath()).find ("Left Head"), std::string::npos);
}

TEST_F (ChannelDesk, LearnIsCompletedByAControllerThroughTheEnginesMidiDispatch)
{
    auto& page = view->getPage (0);
    auto menu = buildParamMenu (channel (5), getFixtureLibraryFolder());
    page.applyParamMenuChoice (channel (5), menu.channel, menu.fixtures, learnItem);
    ASSERT_NE (page.getLearnOverlay(), nullptr);
    EXPECT_TRUE (root.isMidiLearnArmed());

    // Controller 21 on channel 3, as the host's block brings it, on another thread.
    std::thread audio ([this] { root.handleMidi ({ MidiEvent { 0xB2, 21, 64, 0 } }); });
    // Joined before pumping, so the MIDI event has been handled before the message thread looks at
    // the overlay.
    audio.join();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return page.getLearnOverlay() == nullptr; }));
    // Status 0xB2 carries channel nibble 2, shown as channel 3.
    EXPECT_EQ (channel (5).getMidiAssignment(), (MidiAssignment { 3, 21, -1 }));
    EXPECT_EQ (entriesOf (buildParamMenu (channel (5), getFixtureLibraryFolder()).menu).front().text, "[MIDI CH 3 CC 21]");
}

TEST_F (ChannelDesk, ClickingTheLearnOverlayKeepsTheLearnArmed)
{
    auto& page = view->getPage (0);
    page.applyParamMenuChoice (channel (6), &channel (6), {}, learnItem);
    ASSERT_NE (page.getLearnOverlay(), nullptr);
    // Clicking the overlay closes it without disarming learn.
    page.getLearnOverlay()->triggerClick();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return page.getLearnOverlay() == nullptr; }));
    root.handleMidi ({ MidiEvent { 0xB0, 9, 10, 0 } });
    // Status 0xB0 has channel nibble 0, read as channel 1.
    EXPECT_EQ (channel (6).getMidiAssignment(), (MidiAssignment { 1, 9, -1 }));
}

//==============================================================================
TEST_F (ChannelDesk, ThePadDragsRelativelyAndSteersThePanAndTiltOfTheSelectedFixture)
{
    XYController* pad = nullptr;
    // The pad is the last XY controller among the view's controllers.
    for (auto& c : view->getControllers())
        if (auto* xy = dynamic_cast<XYController*> (c.get()))
            pad = xy;
    ASSERT_NE (pad, nullptr);
    auto& pv = pad->getView();
    EXPECT_EQ (pv.getBounds(), juce::Rectangle<int> (15, 471, 92, 92));
    EXPECT_EQ (pv.getParentComponent(), &view->getPage (0));

    const auto head = libraryFixture ("Head.dmx", movingHead);
    ASSERT_TRUE (universe().loadFixture ("Head", head, 1, true));
    click (fader (5), middle (fader (5)));
    refresh();
    // Channel 5 is the head's Dimmer; selecting it makes the pad's X axis active.
    EXPECT_TRUE (pad->getModule().getXParam()->isActive());

    // A click alone moves nothing.
    click (pv, { 46, 46 });
    EXPECT_EQ (channel (1).getIndex(), 0);

    // Shift: 92 pixels right is a quarter of the pad.
    drag (pv, { 10, 46 }, { { 102, 46 } }, shift);
    // 92 px is the pad's width, and a shift drag across that width moves a quarter, from 0.5 to
    // 0.75.
    EXPECT_FLOAT_EQ (pv.getX(), 0.75f);
    EXPECT_FLOAT_EQ (pad->getModule().getXParam()->getValue(), 0.75f);
    EXPECT_EQ (channel (1).getIndex(), channel (1).getIndex (false));
    // 0.75 × 255 = 191.25, since Pan follows X.
    EXPECT_NEAR (channel (1).getIndex(), 191, 1);

    // Beyond the edge pins at 1 and 0.
    drag (pv, { 46, 46 }, { { 46 + 500, 46 - 500 } });
    EXPECT_FLOAT_EQ (pv.getX(), 1.0f);
    EXPECT_FLOAT_EQ (pv.getY(), 0.0f);
    // X at 1 puts Pan at 255; Y at 0 puts Tilt, channel 3, at 0.
    EXPECT_EQ (channel (1).getIndex(), 255);
    EXPECT_EQ (channel (3).getIndex(), 0);
    snapshot (pv, "xy-pad-corner");

    // No fixture selected: the axes move, no channel does.
    view->getPage (0).refreshSelection();
    refresh();
    // A drag to the left edge leaves Pan where it was.
    drag (pv, { 46, 46 }, { { 0, 46 } });
    EXPECT_EQ (channel (1).getIndex(), 255);
}
