/*
 * Wraps a juce::Label that fills the view, with centred text, 2-pixel side borders, a shared
 * look-and-feel and an optional rounded box painted behind it. An editable label opens its edit
 * field on a single or double click and keeps the typed text when focus is lost. Each changed text
 * goes to the listener as valueChanged with this view.
 */
#include "editor/PluginLabelView.h"

#include "editor/EditorFont.h"

namespace velta
{

namespace
{
    constexpr float defaultFontHeight = 12.0f;
    // The framework keeps 5 pixels clear at each side of a label's text; the labels of the
    // pages are as narrow as the controls they serve, so ours keep 2.
    const juce::BorderSize<int> textBorder { 1, 2, 1, 2 };

    LabelLF& sharedLabelLF()
    {
        // Never deleted: every label of every editor uses it.
        static auto* shared = new LabelLF();
        return *shared;
    }
} // namespace

void LabelLF::drawLabel (juce::Graphics& g, juce::Label& label)
{
    // The label's edit field copies the colours set on the label when it opens.
    label.setColour (juce::TextEditor::textColourId, juce::Colour (0xFFFFFFFF));
    label.setColour (juce::TextEditor::highlightColourId, juce::Colour (0xFFFFFFFF));
    label.setColour (juce::TextEditor::highlightedTextColourId, juce::Colour (0xFF000000));
    label.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0xFFFFA500));
    LookAndFeel_V2::drawLabel (g, label);
}

PluginLabelView::PluginLabelView (PluginObjectListener* listener, int x, int y, int w, int h, const juce::String& text, bool editable,
                                  juce::Colour colour, float fontSize, bool isBoxed)
    : PluginObjectView (listener), boxed (isBoxed)
{
    label.setText (text, juce::dontSendNotification);
    label.setBounds (0, 0, w, h);
    label.setJustificationType (juce::Justification::centred);
    label.setBorderSize (textBorder);
    label.setColour (juce::Label::textColourId, colour);
    label.setLookAndFeel (&sharedLabelLF());
    // A fontSize of 0, for example, gives 12.0.
    label.setFont (makeArialFont (fontSize > 0.0f ? fontSize : defaultFontHeight));

    if (editable)
    {
        label.setEditable (true, true, false);
        // Only editable labels listen; the destructor removes the listener in every case.
        label.addListener (this);
    }

    addAndMakeVisible (label);
    setBounds (x, y, w, h);
}

PluginLabelView::~PluginLabelView()
{
    label.removeListener (this);
    // Detached because the shared look-and-feel outlives every label.
    label.setLookAndFeel (nullptr);
}

void PluginLabelView::setText (const juce::String& text)
{
    if (! label.isBeingEdited())
        label.setText (text, juce::dontSendNotification);
}

void PluginLabelView::setTextColour (juce::Colour colour)
{
    label.setColour (juce::Label::textColourId, colour);
}

void PluginLabelView::setFont (const juce::Font& font)
{
    label.setFont (font);
}

void PluginLabelView::setJustification (juce::Justification justification)
{
    // Repaints only when the justification actually changes.
    if (label.getJustificationType() != justification)
    {
        label.setJustificationType (justification);
        label.repaint();
    }
}

void PluginLabelView::makeNotEditable()
{
    label.setEditable (false);
}

void PluginLabelView::resized()
{
    // Keeps the label covering the whole view when the view is resized.
    label.setBounds (getLocalBounds());
}

void PluginLabelView::paint (juce::Graphics& g)
{
    if (boxed)
    {
        constexpr float corner = 4.0f;
        const auto area = getLocalBounds().toFloat();
        g.setColour (juce::Colour (0xFF3F3F3F));
        g.fillRoundedRectangle (area, corner);
        g.setColour (juce::Colour (0xFF1F1F1F));
        g.drawRoundedRectangle (area.reduced (1.0f), corner, 1.0f);
    }
    // The box is painted under the label child; paintSelection always runs, boxed or not.
    paintSelection (g);
}

void PluginLabelView::labelTextChanged (juce::Label* changed)
{
    // Reacts only to this view's own label, and only when there is a listener.
    if (changed == &label && getListener() != nullptr)
        getListener()->valueChanged (this);
}

} // namespace velta
