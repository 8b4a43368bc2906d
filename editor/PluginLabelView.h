#pragma once

// The one-line text of the controls' names and values: optionally editable (a typed text
// goes to the listener as valueChanged with this view), optionally drawn on a dark box.
// All labels share one LabelLF. Message thread only.

#include "editor/PluginObject.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace velta
{

// The classic look, with the colours of the edit field a label opens: white text and
// highlight, black highlighted text, an orange focus outline.
class LabelLF : public juce::LookAndFeel_V2
{
public:
    void drawLabel (juce::Graphics& g, juce::Label& label) override;
};

class PluginLabelView : public PluginObjectView, private juce::Label::Listener
{
public:
    // A fontSize of 0 or less keeps 12 points.
    PluginLabelView (PluginObjectListener* listener, int x, int y, int w, int h, const juce::String& text, bool editable,
                     juce::Colour colour, float fontSize, bool boxed);
    ~PluginLabelView() override;

    // Shows text and notifies nobody. Ignored while the user is typing into the label, so
    // a refresh never throws away an edit.
    void setText (const juce::String& text);
    juce::String getText() const { return label.getText(); }

    void setTextColour (juce::Colour colour);
    void setFont (const juce::Font& font);
    void setJustification (juce::Justification justification);

    // No more editing on a click.
    void makeNotEditable();

    juce::Label& getLabel() noexcept { return label; }

    void resized() override;
    void paint (juce::Graphics& g) override;

private:
    void labelTextChanged (juce::Label* changed) override;

    juce::Label label { "PluginLabelView" };
    bool boxed = false;
};

} // namespace velta
