/*
 * Formats a parameter's MIDI assignment and builds the right-click menu from it, adding the
 * fixture library for DMX channels; the returned ParamMenu maps fixture item ids to their files so
 * the page can act on the choice.
 */
#include "editor/ParamMenu.h"

#include "dmx/universe/DmxChannelParam.h"
#include "dmx/universe/DmxUniverse.h"
#include "editor/PageMenus.h"
#include "editor/PopupLF.h"
#include "engine/midi/MidiAssignment.h"
#include "engine/model/ADspParam.h"
#include "platform/Folders.h"

namespace velta
{

std::string midiAssignmentText (const MidiAssignment& a)
{
    if (! a.hasController() && ! a.hasNrpn())
        return "[No Midi Control]";

    const std::string channel = a.channel >= MidiAssignment::firstAnyChannel ? "Any" : std::to_string (a.channel);
    // Controllers 128 and up are notes.
    constexpr int firstNote = 128;
    // An NRPN wins over a controller when both are set.
    if (a.hasNrpn())
        return "[MIDI CH " + channel + " NRPN " + std::to_string (a.nrpn) + "]";
    // e.g. controller 188 shows as "Note 60".
    if (a.controller >= firstNote)
        return "[MIDI CH " + channel + " Note " + std::to_string (a.controller - firstNote) + "]";
    return "[MIDI CH " + channel + " CC " + std::to_string (a.controller) + "]";
}

juce::File getFixtureLibraryFolder()
{
    return juce::File (juce::String::fromUTF8 (getInstallFolder().c_str())).getChildFile ("DmxLibrary");
}

ParamMenu buildParamMenu (ADspParam& param, const juce::File& libraryFolder)
{
    ParamMenu result;
    auto& menu = result.menu;
    getPopupLF (menu);

    const auto assignment = param.getMidiAssignment();
    // Shown disabled, as a heading the user cannot choose.
    menu.addItem (midiAssignmentItem, juce::String::fromUTF8 (midiAssignmentText (assignment).c_str()), false);
    menu.addItem (learnItem, "Learn...");
    if (assignment.hasController() || assignment.hasNrpn())
        menu.addItem (forgetItem, "Forget");

    result.channel = dynamic_cast<DmxChannelParam*> (&param);
    if (result.channel == nullptr)
        return result;

    menu.addSeparator();
    juce::PopupMenu library;
    getPopupLF (library);
    library.addItem (noFixtureItem, "No fixture");
    int nextId = firstFixtureItem;
    // Fixture ids start at 1000, clear of the fixed items 1 to 5; no folder is skipped, as
    // skipFolder is empty.
    addFileTreeItems (library, libraryFolder, "dmx", {}, result.fixtures, nextId);
    menu.addSubMenu ("Fixture Library", library);

    std::string fixtureName;
    // Offered only when the universe reports a fixture at this channel; the name it fills in is
    // not used here.
    if (auto* universe = result.channel->getUniverse(); universe != nullptr && universe->getFixtureName (result.channel->getChannel(), fixtureName))
        menu.addItem (renameFixtureItem, "Rename fixture...");
    return result;
}

} // namespace velta
