#pragma once

// The look of every pop-up menu of the editor: the framework's classic look with the
// menu text in the default face at height 12. One shared instance, made on first use
// and kept while the library is loaded. Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

namespace velta
{

class PopupLF : public juce::LookAndFeel_V2
{
public:
    juce::Font getPopupMenuFont() override;
};

// Gives menu the shared PopupLF.
void getPopupLF (juce::PopupMenu& menu);

} // namespace velta
