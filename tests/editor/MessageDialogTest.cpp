// The message dialog: its layout, its three forms, and answers that arrive after the
// event, with the entered text still readable.

#include "EditorTestSupport.h"

#include "editor/PluginKnobView.h"
#include "editor/PluginUserMessage.h"

#include <gtest/gtest.h>

using namespace velta;
using namespace velta::test;

namespace
{
    // What the callback saw: the answer and the dialog's entered text at that moment.
    struct Answer
    {
        // Stays -1 until the callback runs, so a missing answer shows as -1 rather than a valid
        // code.
        int result = -1;
        juce::String entered;
        // Counts callback runs, so a test can check that an answer came exactly once.
        int calls = 0;
    };

    // Builds a modal callback that records the result and the dialog's entered text at the moment
    // it runs. The SafePointer makes it record "(gone)" instead of reading a deleted dialog. The
    // answer is captured by reference, so it must outlive the callback.
    juce::ModalComponentManager::Callback* recordInto (Answer& answer, PluginUserMessage& dialog)
    {
        juce::Component::SafePointer<PluginUserMessage> safe (&dialog);
        return juce::ModalCallbackFunction::create ([&answer, safe] (int result) {
            answer.result = result;
            answer.entered = safe != nullptr ? safe->getEnteredText() : juce::String ("(gone)");
            ++answer.calls;
        });
    }

    // Scans the desktop's top-level components, returning true only if this dialog is among them.
    bool isOnDesktop (const PluginUserMessage* dialog)
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (desktop.getComponent (i) == dialog)
                return true;
        return false;
    }

    juce::KeyPress key (int code) { return juce::KeyPress (code); }
} // namespace

// Worked through for a 360 x 220 dialog: one title line needs 12 + 12 = 24 pixels and is raised to
// the minimum of 30. Three lines need 36 + 12 = 48. The message starts 10 below the title, at 20 +
// 30 + 10 = 60, and ends 10 above the buttons at 160, giving a height of 100. Without a title it
// starts at 20. The edit field is centred in the free space: 60 + (170 - 60 - 10) / 2 - 13 = 97.
TEST (DialogLayout, GivesTheTitleTwelvePixelsALinePlusOneLineAndAtLeastThirty)
{
    const struct
    {
        const char* title;
        bool message;
        juce::Rectangle<int> titleArea;
        juce::Rectangle<int> messageArea;
        int editFieldY;
    } cases[] = {
        // 360 x 220, buttons at 170, edit field 26 high.
        { "Error", true, { 20, 20, 320, 30 }, { 20, 60, 320, 100 }, 170 + (170 - 170 - 10) / 2 - 13 },
        { "One\nTwo\nThree", true, { 20, 20, 320, 48 }, { 20, 78, 320, 82 }, 170 + (170 - 170 - 10) / 2 - 13 },
        { "", true, {}, { 20, 20, 320, 140 }, 170 + (170 - 170 - 10) / 2 - 13 },
        { "Edit the fixture name:", false, { 20, 20, 320, 30 }, {}, 60 + (170 - 60 - 10) / 2 - 13 },
        { "", false, {}, {}, 20 + (170 - 20 - 10) / 2 - 13 },
    };
    // Each row is traced by its title, so a failure names the case; the empty-title rows print an
    // empty trace.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.title);
        const auto layout = layOutDialog (360, 220, c.title, c.message, 26, 170);
        EXPECT_EQ (layout.title, c.titleArea);
        EXPECT_EQ (layout.message, c.messageArea);
        EXPECT_EQ (layout.editFieldY, c.editFieldY);
    }
}

// The dialog is on the desktop from construction but hidden until asked. The centred OK is (360 -
// 56) / 2 = 152 across. The edit field's y of 97 is the layout of a titled text question without a
// message.
TEST (PluginUserMessage, BuildsItsButtonsAndEditFieldOnItsSkin)
{
    PluginUserMessage dialog ("blankDlg.png");
    EXPECT_EQ (dialog.getBounds().getWidth(), 360);
    EXPECT_EQ (dialog.getHeight(), 220);
    EXPECT_FALSE (dialog.isVisible());
    EXPECT_TRUE (isOnDesktop (&dialog));
    EXPECT_TRUE (dialog.isAlwaysOnTop());

    EXPECT_EQ (dialog.getCentredOkButton().getBounds(), juce::Rectangle<int> (152, 170, 56, 30));
    EXPECT_EQ (dialog.getLeftOkButton().getPosition(), juce::Point<int> (92, 170));
    EXPECT_EQ (dialog.getCancelButton().getPosition(), juce::Point<int> (212, 170));
    // All three buttons are toggle controls with no parameter, and each reports its clicks to the
    // dialog itself.
    for (auto* button : { &dialog.getCentredOkButton(), &dialog.getLeftOkButton(), &dialog.getCancelButton() })
    {
        EXPECT_EQ (button->getControlType(), ControlType::toggle);
        EXPECT_EQ (button->getParam(), nullptr);
        EXPECT_EQ (button->getListener(), &dialog);
    }
    EXPECT_EQ (dialog.getEditField().getBounds(), juce::Rectangle<int> (40, 97, 280, 26));
}

// A heap dialog deletes itself once dismissed, so only the SafePointer is used to observe it
// afterwards.
TEST (PluginUserMessage, ShowsAMessageAndDeletesItselfWhenDismissed)
{
    auto* dialog = new PluginUserMessage ("blankDlg.png");
    juce::Component::SafePointer<PluginUserMessage> watch (dialog);
    dialog->showMessage ("Error", "The interface is gone.", true);
    EXPECT_TRUE (dialog->isVisible());
    EXPECT_TRUE (dialog->isCurrentlyModal());
    EXPECT_TRUE (dialog->getCentredOkButton().isVisible());
    EXPECT_FALSE (dialog->getLeftOkButton().isVisible());
    EXPECT_FALSE (dialog->getEditField().isVisible());
    // The dialog is centred on the user area of the display that holds it.
    const auto area = juce::Desktop::getInstance().getDisplays().getDisplayForRect (dialog->getScreenBounds())->userArea;
    EXPECT_EQ (dialog->getBounds().getCentre(), juce::Point<int> (juce::roundToInt (area.getWidth() * 0.5), juce::roundToInt (area.getHeight() * 0.5)));
    snapshot (*dialog, "dialog-message");

    click (dialog->getCentredOkButton(), { 5, 5 });
    EXPECT_FALSE (dialog->isVisible());
    // Deletion happens later, from the message loop, so messages are pumped until the pointer
    // clears.
    EXPECT_TRUE (pumpMessagesUntil ([&] { return watch == nullptr; }));
}

// Runs once with OK and once with Cancel. Each time the answer comes from the message loop after
// the click, and the dialog is deleted as well.
TEST (PluginUserMessage, DeliversAConfirmationAfterTheClickAndGoes)
{
    for (const bool ok : { true, false })
    {
        auto* dialog = new PluginUserMessage ("blankDlg.png");
        juce::Component::SafePointer<PluginUserMessage> watch (dialog);
        Answer answer;
        dialog->askConfirm ("Overwrite preset?", "Overwrite the selected preset\nwith the current settings?", recordInto (answer, *dialog));
        EXPECT_TRUE (dialog->getLeftOkButton().isVisible());
        EXPECT_TRUE (dialog->getCancelButton().isVisible());
        EXPECT_FALSE (dialog->getCentredOkButton().isVisible());
        if (ok)
            snapshot (*dialog, "dialog-confirm");

        // The confirm form shows the left OK and Cancel pair, not the centred OK.
        click (ok ? dialog->getLeftOkButton() : dialog->getCancelButton(), { 5, 5 });
        EXPECT_EQ (answer.calls, 0);   // not during the click
        // The callback and the deletion both arrive through the message loop, so the test waits
        // for both.
        EXPECT_TRUE (pumpMessagesUntil ([&] { return answer.calls == 1 && watch == nullptr; }));
        EXPECT_EQ (answer.result, ok ? PluginUserMessage::answerOk : PluginUserMessage::answerCancel);
    }
}

TEST (PluginUserMessage, ReturnAnswersWithTheEditedTextAndEscapeKeepsTheInitialOne)
{
    PluginUserMessage dialog ("blankDlg.png");   // the page's shared dialog: never deleted by dismissing
    Answer answer;
    dialog.askText ("Edit the fixture name:", "Spot 1", recordInto (answer, dialog), false);
    // Before any typing, the entered text is the initial text, and the message area stays empty.
    EXPECT_EQ (dialog.getEnteredText(), "Spot 1");
    EXPECT_EQ (dialog.getEditField().getText(), "Spot 1");
    EXPECT_TRUE (dialog.getEditField().isVisible());
    EXPECT_EQ (dialog.getMessage(), "");
    // Half-way between the title block (to 60) and the buttons (at 170).
    EXPECT_EQ (dialog.getEditField().getY(), 60 + (170 - 60 - 10) / 2 - 13);
    snapshot (dialog, "dialog-text");

    dialog.getEditField().setText ("Wash left");
    // Return answers OK, and the callback still reads the edited text because the stack dialog is
    // not deleted.
    dialog.getEditField().keyPressed (key (juce::KeyPress::returnKey));
    EXPECT_TRUE (pumpMessagesUntil ([&] { return answer.calls == 1; }));
    EXPECT_EQ (answer.result, PluginUserMessage::answerOk);
    EXPECT_EQ (answer.entered, "Wash left");
    EXPECT_FALSE (dialog.isVisible());

    // Shown again: Escape answers 0 and the entered text stays the initial one.
    Answer second;
    dialog.askText ("Edit the fixture name:", "Spot 2", recordInto (second, dialog), false);
    dialog.getEditField().setText ("typed away");
    // Escape answers Cancel, and the entered text reverts to the initial "Spot 2", not the typed
    // text.
    dialog.getEditField().keyPressed (key (juce::KeyPress::escapeKey));
    EXPECT_TRUE (pumpMessagesUntil ([&] { return second.calls == 1; }));
    EXPECT_EQ (second.result, PluginUserMessage::answerCancel);
    EXPECT_EQ (second.entered, "Spot 2");
    // The second question must not run the first question's callback again.
    EXPECT_EQ (answer.calls, 1);
}

// Once answered and hidden, the dialog's buttons produce no further answers.
TEST (PluginUserMessage, IgnoresClicksWhileHidden)
{
    // The page's shared dialog, answered once and kept hidden.
    PluginUserMessage dialog ("blankDlg.png");
    Answer answer;
    dialog.askText ("Name", "one", recordInto (answer, dialog), false);
    click (dialog.getCancelButton(), { 5, 5 });
    EXPECT_TRUE (pumpMessagesUntil ([&] { return answer.calls == 1; }));
    EXPECT_FALSE (dialog.isVisible());

    // A click on it answers nothing.
    click (dialog.getLeftOkButton(), { 5, 5 });
    // Pending messages are drained so that any answer posted by the click would have been counted.
    pumpPendingMessages();
    EXPECT_EQ (answer.calls, 1);
    EXPECT_EQ (answer.result, PluginUserMessage::answerCancel);
}

// A second askText while the first is still open is dropped. The click answers the first question,
// and the second callback never runs.
TEST (PluginUserMessage, KeepsTheFirstQuestionWhenAskedWhileWaiting)
{
    PluginUserMessage dialog ("blankDlg.png");
    Answer first, second;
    dialog.askText ("First", "one", recordInto (first, dialog), false);
    dialog.askText ("Second", "two", recordInto (second, dialog), false);
    click (dialog.getLeftOkButton(), { 5, 5 });
    EXPECT_TRUE (pumpMessagesUntil ([&] { return first.calls == 1; }));
    pumpPendingMessages();
    EXPECT_EQ (second.calls, 0);
}
