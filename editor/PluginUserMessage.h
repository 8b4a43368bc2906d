#pragma once

// The editor's one dialog: a message with OK, a question with OK and Cancel, or a
// one-line text entry with OK and Cancel, drawn on its skin image in a window of its own
// above the others. It never blocks: a form shows the dialog and returns, and the answer
// (1 OK, 0 Cancel) reaches the callback after the click or key that gave it, when the
// framework's modal machinery delivers it; the entered text is still readable then. A
// dialog shown with delete-when-dismissed goes after its callback ran. Message thread
// only.

#include "editor/ImageStore.h"
#include "editor/PluginObject.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>

namespace velta
{

class PluginKnobView;

// Where the dialog's texts and edit field go on a width x height dialog.
struct DialogLayout
{
    juce::Rectangle<int> title;     // empty without a title
    juce::Rectangle<int> message;   // empty without a message
    int editFieldY = 0;
};

// The title block is 12 pixels per line plus one line, at least 30; the message fills
// the room down to the buttons at buttonY; the edit field sits half-way between the
// title block and the buttons.
DialogLayout layOutDialog (int width, int height, const juce::String& title, bool hasMessage, int editFieldHeight, int buttonY);

class PluginUserMessage : public juce::Component, public PluginObjectListener, private juce::TextEditor::Listener
{
public:
    static constexpr int answerOk = 1;
    static constexpr int answerCancel = 0;

    // Builds the hidden dialog on the skin image backgroundImage ("blankDlg.png"), sized
    // to it, as a window of its own.
    explicit PluginUserMessage (const std::string& backgroundImage);
    ~PluginUserMessage() override;

    // Each form shows the dialog unless it still waits for the answer to an earlier one,
    // which then stands.

    // A message with one OK button and no callback.
    void showMessage (const juce::String& title, const juce::String& message, bool deleteWhenDismissed);

    // A question with OK and Cancel; the dialog always deletes itself when dismissed. The
    // modal machinery owns callback from now on.
    void askConfirm (const juce::String& title, const juce::String& question, juce::ModalComponentManager::Callback* callback);

    // A text entry starting at initialText, with OK and Cancel.
    void askText (const juce::String& title, const juce::String& initialText, juce::ModalComponentManager::Callback* callback,
                  bool deleteWhenDismissed);

    // The editor closes: a dialog waiting for its answer hears Cancel (through the modal
    // machinery, after this returns) and hides; one shown to go when dismissed goes then.
    void dismiss();

    // Whether the dialog was shown to delete itself once dismissed.
    bool deletesItselfWhenDismissed() const noexcept { return selfDeleting; }

    const juce::String& getTitle() const noexcept { return title; }
    const juce::String& getMessage() const noexcept { return message; }

    // The edit field's text as it stood when the user confirmed.
    const juce::String& getEnteredText() const noexcept { return enteredText; }

    PluginKnobView& getCentredOkButton() noexcept { return *centredOk; }
    PluginKnobView& getLeftOkButton() noexcept { return *leftOk; }
    PluginKnobView& getCancelButton() noexcept { return *cancel; }
    juce::TextEditor& getEditField() noexcept { return editField; }

    // The buttons' clicks; ignored while the dialog is hidden.
    void valueChanged (PluginObjectView* view) override;
    void viewMoved (PluginObjectView*, int, int) override {}

    void paint (juce::Graphics& g) override;

private:
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;

    // True, with callback deleted, while an earlier question waits for its answer.
    bool isWaitingForAnswer (juce::ModalComponentManager::Callback* callback);

    enum class Form { message, confirm, text };

    // Shows the children of the form, centres the dialog on its display, brings it to
    // the front and makes it modal.
    void show (Form form, juce::ModalComponentManager::Callback* callback, bool deleteWhenDismissed);
    void answer (int result);

    juce::String title, message, enteredText;
    PluginImage background;
    PluginImage editFieldImage { "dlgEditField.png" };
    std::unique_ptr<PluginKnobView> centredOk, leftOk, cancel;
    juce::TextEditor editField;
    bool selfDeleting = false;
};

// What keeps the dialogs of one editor: the page view. A control that opens a dialog
// hands it to the keeper above it, so that closing the editor answers the dialog with
// Cancel and deletes its window before the editor goes. Message thread only.
class DialogKeeper
{
public:
    virtual ~DialogKeeper() = default;

    // Keeps an eye on dialog until it goes; the dialog's owner stays as it was.
    virtual void keepDialog (PluginUserMessage& dialog) = 0;

    // The keeper that component lies in, or none (a page not in an editor).
    static DialogKeeper* find (juce::Component& component);
};

// Hands dialog to the keeper that opener lies in, if there is one; returns dialog.
PluginUserMessage& keepDialogOf (juce::Component& opener, PluginUserMessage& dialog);

} // namespace velta
