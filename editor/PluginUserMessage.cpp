/*
 * Implements the editor's dialog window. layOutDialog places the title, message and edit field;
 * the constructor builds three hidden image buttons and a transparent text editor over the skin.
 * Each public form records its texts and goes through show, which picks the visible children and
 * enters the modal state with the caller's callback. Button clicks, Return and Escape all end in
 * answer, which leaves the modal state with 1 or 0 and hides the window. paint reruns the same
 * layout that show uses, so the drawn texts and the field image line up.
 */
#include "editor/PluginUserMessage.h"

#include "editor/EditorFont.h"
#include "editor/PluginKnobView.h"

namespace velta
{

namespace
{
    constexpr const char* okImage = "okButton002_png";
    constexpr const char* cancelImage = "cancelButton002_png";

    // Text lines of the title are 12 pixels; the block holds one line more.
    constexpr int titleLineHeight = 12;
    constexpr int minimumTitleHeight = 30;
    constexpr int margin = 20;
    constexpr int maxLines = 10;

    // The buttons stand 50 pixels above the bottom edge, 28 pixels being half a button.
    constexpr int buttonsFromBottom = 50;
    constexpr int halfButton = 28;

    const juce::Colour titleColour { 0xFFFFFF00 };
    const juce::Colour messageColour { 0xFFFFFFFF };
    constexpr float titleFontHeight = 12.0f;
    constexpr float messageFontHeight = 16.0f;

    // Each button is added hidden; show decides which of them appear for a form.
    std::unique_ptr<PluginKnobView> makeButton (PluginUserMessage& dialog, const char* image, int x, int y)
    {
        auto button = std::make_unique<PluginKnobView> (&dialog, nullptr, image, x, y, 0.0f, PluginKnobView::drawStrip, -1, -1,
                                                        juce::Colour (0xFFFFFF00));
        button->setControlType (ControlType::toggle);
        dialog.addChildComponent (*button);
        return button;
    }
} // namespace

DialogLayout layOutDialog (int width, int height, const juce::String& title, bool hasMessage, int editFieldHeight, int buttonY)
{
    DialogLayout layout;
    int y = margin;
    if (title.isNotEmpty())
    {
        // A title "A\nB" has one newline, so it takes (1 + 2) * 12 = 36 pixels, above the 30
        // minimum, and the next block starts at y = 36 + 30 = 66.
        const int titleHeight = std::max (minimumTitleHeight, (title.retainCharacters ("\n").length() + 2) * titleLineHeight);
        layout.title = { margin, margin, width - 2 * margin, titleHeight };
        y = titleHeight + 30;
    }
    if (hasMessage)
    {
        layout.message = { margin, y, width - 2 * margin, height - 60 - y };
        y = height - buttonsFromBottom;
    }
    // Centres the field in the gap above the buttons: with y = 66, buttonY = 150 and a 20 pixel
    // field, 66 + (150 - 66 - 10) / 2 - 10 = 93.
    layout.editFieldY = y + (buttonY - y - 10) / 2 - editFieldHeight / 2;
    return layout;
}

PluginUserMessage::PluginUserMessage (const std::string& backgroundImage)
    : background (backgroundImage)
{
    const int w = static_cast<int> (background.getWidth());
    const int h = static_cast<int> (background.getHeight());
    setBounds (0, 0, w, h);

    const int buttonY = h - buttonsFromBottom;
    centredOk = makeButton (*this, okImage, 0, buttonY);
    centredOk->setTopLeftPosition (static_cast<int> (w / 2 - centredOk->getWidth() / 2.0), buttonY);
    // On a 300 pixel wide dialog the left OK stands at x 72 and Cancel at x 172.
    leftOk = makeButton (*this, okImage, w / 3 - halfButton, buttonY);
    cancel = makeButton (*this, cancelImage, (2 * w) / 3 - halfButton, buttonY);

    // The field takes the size of its skin image and starts centred; show later moves only its y.
    const int eW = static_cast<int> (editFieldImage.getWidth());
    const int eH = static_cast<int> (editFieldImage.getHeight());
    editField.setColour (juce::TextEditor::textColourId, juce::Colour (0xFFFFFFFF));
    editField.setColour (juce::CaretComponent::caretColourId, juce::Colour (0xFFFFFFFF));
    editField.setColour (juce::TextEditor::highlightColourId, juce::Colour (0xFFFFFFFF));
    editField.setColour (juce::TextEditor::highlightedTextColourId, juce::Colour (0xFF000000));
    // All background and outline colours are transparent, so the field image that paint draws
    // beneath shows through.
    for (auto id : { juce::TextEditor::backgroundColourId, juce::TextEditor::outlineColourId, juce::TextEditor::focusedOutlineColourId,
                     juce::TextEditor::shadowColourId })
        editField.setColour (id, juce::Colour (0x00000000));
    editField.setBounds (w / 2 - eW / 2, h / 2 - eH / 2, eW, eH);
    editField.addListener (this);
    addChildComponent (editField);

    addToDesktop (juce::ComponentPeer::windowIsTemporary);
    setAlwaysOnTop (true);
}

PluginUserMessage::~PluginUserMessage()
{
    editField.removeListener (this);
}

bool PluginUserMessage::isWaitingForAnswer (juce::ModalComponentManager::Callback* callback)
{
    // A dialog already waiting keeps its question; the framework would drop the second
    // callback without calling or deleting it.
    if (! isCurrentlyModal (false))
        return false;
    // The callback never reaches the modal machinery, so it is deleted here; the earlier question
    // and its callback stay in force.
    delete callback;
    return true;
}

void PluginUserMessage::showMessage (const juce::String& newTitle, const juce::String& newMessage, bool deleteWhenDismissed)
{
    if (isWaitingForAnswer (nullptr))
        return;
    title = newTitle;
    message = newMessage;
    show (Form::message, nullptr, deleteWhenDismissed);
}

void PluginUserMessage::askConfirm (const juce::String& newTitle, const juce::String& question, juce::ModalComponentManager::Callback* callback)
{
    if (isWaitingForAnswer (callback))
        return;
    title = newTitle;
    message = question;
    show (Form::confirm, callback, true);
}

void PluginUserMessage::askText (const juce::String& newTitle, const juce::String& initialText, juce::ModalComponentManager::Callback* callback,
                                 bool deleteWhenDismissed)
{
    if (isWaitingForAnswer (callback))
        return;
    title = newTitle;
    message.clear();
    // enteredText starts as the initial text, so after Cancel it still reads as the text the entry
    // began with.
    enteredText = initialText;
    editField.setText (initialText, true);
    show (Form::text, callback, deleteWhenDismissed);
}

void PluginUserMessage::show (Form form, juce::ModalComponentManager::Callback* callback, bool deleteWhenDismissed)
{
    // The message form shows only the centred OK; confirm and text show OK and Cancel; only text
    // shows the field.
    centredOk->setVisible (form == Form::message);
    leftOk->setVisible (form != Form::message);
    cancel->setVisible (form != Form::message);
    editField.setVisible (form == Form::text);

    // Each showing starts with the buttons up.
    for (auto* button : { centredOk.get(), leftOk.get(), cancel.get() })
        button->setValue (0.0f);

    const int eH = static_cast<int> (editFieldImage.getHeight());
    // Uses the left OK's y as the button row, the same call paint makes.
    const auto layout = layOutDialog (getWidth(), getHeight(), title, message.isNotEmpty(), eH, leftOk->getY());
    editField.setTopLeftPosition (editField.getX(), layout.editFieldY);

    setCentreRelative (0.5f, 0.5f);
    toFront (true);
    setVisible (true);
    // Read back through deletesItselfWhenDismissed by the page view, which then deletes the dialog
    // itself.
    selfDeleting = deleteWhenDismissed;
    // Returns at once; the answer reaches callback later through the modal manager.
    enterModalState (true, callback, deleteWhenDismissed);
}

void PluginUserMessage::dismiss()
{
    // Only a modal dialog still has an answer to give; any other just hides.
    if (isCurrentlyModal (false))
        exitModalState (answerCancel);
    setVisible (false);
}

void PluginUserMessage::answer (int result)
{
    exitModalState (result);
    setVisible (false);
}

void PluginUserMessage::valueChanged (PluginObjectView* view)
{
    // show resets the buttons before it makes the dialog visible, so any notification from that
    // reset lands here and is dropped.
    if (! isVisible())
        return;

    if (view == centredOk.get())
    {
        answer (answerOk);
    }
    else if (view == leftOk.get())
    {
        // Copies the field's text before answering, so the callback can read it with
        // getEnteredText.
        enteredText = editField.getText();
        answer (answerOk);
    }
    else if (view == cancel.get())
    {
        answer (answerCancel);
    }
}

void PluginUserMessage::textEditorReturnKeyPressed (juce::TextEditor&)
{
    enteredText = editField.getText();
    answer (answerOk);
}

void PluginUserMessage::textEditorEscapeKeyPressed (juce::TextEditor&)
{
    answer (answerCancel);
}

DialogKeeper* DialogKeeper::find (juce::Component& component)
{
    // The opener may itself be the keeper; otherwise the nearest ancestor of that type is used.
    if (auto* keeper = dynamic_cast<DialogKeeper*> (&component))
        return keeper;
    return component.findParentComponentOfClass<DialogKeeper>();
}

PluginUserMessage& keepDialogOf (juce::Component& opener, PluginUserMessage& dialog)
{
    if (auto* keeper = DialogKeeper::find (opener))
        keeper->keepDialog (dialog);
    return dialog;
}

void PluginUserMessage::paint (juce::Graphics& g)
{
    if (background.hasFrames())
        g.drawImageAt (background.getFrame (0), 0, 0);

    const int eH = static_cast<int> (editFieldImage.getHeight());
    const auto layout = layOutDialog (getWidth(), getHeight(), title, message.isNotEmpty(), eH, leftOk->getY());
    if (! layout.title.isEmpty())
    {
        g.setColour (titleColour);
        g.setFont (makeArialFont (titleFontHeight));
        g.drawFittedText (title, layout.title, juce::Justification::centred, maxLines);
    }
    if (message.isNotEmpty())
    {
        g.setColour (messageColour);
        g.setFont (makeArialFont (messageFontHeight));
        g.drawFittedText (message, layout.message, juce::Justification::centred, maxLines);
    }
    // The field's image is drawn beneath the transparent text editor, at the editor's current
    // position.
    if (editField.isVisible() && editFieldImage.hasFrames())
        g.drawImageAt (editFieldImage.getFrame (0), editField.getX(), editField.getY());
}

} // namespace velta
