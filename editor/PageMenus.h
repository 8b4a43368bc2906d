#pragma once

// The page's two pop-up menus. The "Macros" menu lists the macro files of the
// installation folder's "Macros": its sub-folders as sub-menus (not "Python", which holds
// the modules macros import, nor "System", which holds the start-up script; empty ones
// left out), hidden entries left out, each sorted by path regardless of case, and the
// macro run last first. A chosen macro runs on the macro thread. The factory presets
// menu lists the engine's presets, a separator between groups ("Group:Name").
// Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <string>

namespace velta
{

class CompoundModule;

// Adds the files ending in "." extension under folder as items numbered from nextId (which
// rises), its sub-folders as sub-menus (none for a folder skipFolder names, or that holds
// no such file), hidden entries left out, each level sorted by path regardless of case;
// files takes each item's file. Nothing when folder is not a folder.
void addFileTreeItems (juce::PopupMenu& menu, const juce::File& folder, const juce::String& extension,
                       const std::function<bool (const juce::String&)>& skipFolder, std::map<int, juce::File>& files, int& nextId);

struct MacroMenu
{
    juce::PopupMenu menu;
    std::map<int, std::string> relativePaths;  // item id -> path under the macros folder
};

// The installation folder's "Macros".
juce::File getMacrosFolder();

// The menu of the macro files under macrosFolder.
MacroMenu buildMacroMenu (const juce::File& macrosFolder);

// Starts the chosen item's macro on the macro thread and remembers it as the macro run
// last, for every editor of the process. Nothing for 0 (no choice) or an unknown id.
void runChosenMacro (const MacroMenu& menu, const juce::File& macrosFolder, int itemId);

// The macro run last: its path under the macros folder and its file name without the
// extension; empty until one ran.
std::string getLastMacroPath();
std::string getLastMacroName();
void forgetLastMacro();

// The engine's presets as items 1.. (preset index + 1) under the header "Factory Presets".
juce::PopupMenu buildFactoryPresetsMenu (const CompoundModule& engine);

} // namespace velta
