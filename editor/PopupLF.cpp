#include "editor/PopupLF.h"

namespace velta
{

juce::Font PopupLF::getPopupMenuFont()
{
    return juce::Font (12.0f);
}

void getPopupLF (juce::PopupMenu& menu)
{
    // Never deleted: open menus hold it, and a look-and-feel must outlive its users.
    static auto* shared = new PopupLF();
    menu.setLookAndFeel (shared);
}

} // namespace velta
