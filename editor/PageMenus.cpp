/*
 * Builds the page's macro and factory-preset pop-up menus and runs the chosen macro. A recursive
 * folder walk fills a menu and an id-to-file map in one pass. buildMacroMenu turns that map into
 * paths relative to the macros folder, which runChosenMacro resolves again and stores in two
 * process-wide strings, so the next macro menu put first is the one run last. The preset menu only
 * reads the engine's preset list.
 */
#include "editor/PageMenus.h"

#include "editor/PopupLF.h"
#include "engine/graph/CompoundModule.h"
#include "engine/presets/CmPreset.h"
#include "platform/Folders.h"
#include "scripting/MacroThread.h"

namespace velta
{

namespace
{
    // Shared by every editor in the process and touched only on the message thread; both empty
    // means no macro has run yet.
    std::string lastMacroPath;
    std::string lastMacroName;

    // A deeper tree is left out: a folder link that points back up would never end.
    constexpr int maxMenuFolderDepth = 16;

    // Lists only the folder's direct children; comparing the full paths of siblings orders them by
    // name, with files and sub-folders mixed.
    juce::Array<juce::File> sortedEntries (const juce::File& folder)
    {
        auto entries = folder.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false, "*");
        std::sort (entries.begin(), entries.end(), [] (const juce::File& a, const juce::File& b) {
            return a.getFullPathName().compareIgnoreCase (b.getFullPathName()) < 0;
        });
        return entries;
    }

    // The group of a preset name: its part before the first ":", the whole name without one.
    juce::String groupOf (const juce::String& name)
    {
        return name.containsChar (':') ? name.upToFirstOccurrenceOf (":", false, false) : name;
    }
    void addFileItems (juce::PopupMenu& menu, const juce::File& folder, const juce::String& extension,
                       const std::function<bool (const juce::String&)>& skipFolder, std::map<int, juce::File>& files, int& nextId, int depth)
    {
        for (const auto& entry : sortedEntries (folder))
        {
            const auto name = entry.getFileName();
            if (entry.isDirectory())
            {
                // A folder met at depth 16 or deeper is dropped, so at most 16 levels of sub-menus
                // hang below the top menu.
                if (depth >= maxMenuFolderDepth || (skipFolder && skipFolder (name)))
                    continue;
                juce::PopupMenu subMenu;
                getPopupLF (subMenu);
                addFileItems (subMenu, entry, extension, skipFolder, files, nextId, depth + 1);
                // Ids go only to files, and a sub-menu without a file is dropped, so the ids
                // handed out stay consecutive.
                if (subMenu.getNumItems() > 0)
                    menu.addSubMenu (name, subMenu);
            }
            else if (entry.hasFileExtension (extension))
            {
                const int id = nextId++;
                menu.addItem (id, entry.getFileNameWithoutExtension());
                files[id] = entry;
            }
        }
    }
} // namespace

void addFileTreeItems (juce::PopupMenu& menu, const juce::File& folder, const juce::String& extension,
                       const std::function<bool (const juce::String&)>& skipFolder, std::map<int, juce::File>& files, int& nextId)
{
    if (folder.isDirectory())
        addFileItems (menu, folder, extension, skipFolder, files, nextId, 0);
}

juce::File getMacrosFolder()
{
    return juce::File (juce::String::fromUTF8 (getInstallFolder().c_str())).getChildFile ("Macros");
}

MacroMenu buildMacroMenu (const juce::File& macrosFolder)
{
    MacroMenu result;
    getPopupLF (result.menu);
    int nextId = 1;
    // The last macro takes id 1, so the files start at 2; without one they start at 1.
    if (! lastMacroName.empty())
    {
        result.menu.addItem (nextId, juce::String::fromUTF8 (lastMacroName.c_str()));
        result.menu.addSeparator();
        result.relativePaths[nextId] = lastMacroPath;
        ++nextId;
    }
    std::map<int, juce::File> files;
    // The skip applies at every level of the walk, not only directly under the macros folder.
    addFileTreeItems (result.menu, macrosFolder, "py", [] (const juce::String& name) { return name == "Python" || name == "System"; },
                      files, nextId);
    for (const auto& [id, file] : files)
        result.relativePaths[id] = file.getRelativePathFrom (macrosFolder).toStdString();
    return result;
}

void runChosenMacro (const MacroMenu& menu, const juce::File& macrosFolder, int itemId)
{
    const auto chosen = menu.relativePaths.find (itemId);
    // 0 is what a dismissed menu returns.
    if (itemId <= 0 || chosen == menu.relativePaths.end())
        return;

    const auto file = macrosFolder.getChildFile (juce::String::fromUTF8 (chosen->second.c_str()));
    // Remembered whether or not the file can be run.
    lastMacroPath = chosen->second;
    lastMacroName = file.getFileNameWithoutExtension().toStdString();
    runMacroOnMacroThread (file.getFullPathName().toStdString());
}

std::string getLastMacroPath() { return lastMacroPath; }
std::string getLastMacroName() { return lastMacroName; }

void forgetLastMacro()
{
    lastMacroPath.clear();
    lastMacroName.clear();
}

juce::PopupMenu buildFactoryPresetsMenu (const CompoundModule& engine)
{
    juce::PopupMenu menu;
    getPopupLF (menu);
    menu.addSectionHeader ("Factory Presets");
    juce::String previousGroup;
    int id = 1;
    for (auto* preset : engine.getPresets())
    {
        // A null preset still takes an id, as an item with an empty name, so ids keep matching
        // preset index + 1.
        const auto name = preset != nullptr ? juce::String::fromUTF8 (preset->getName().c_str()) : juce::String();
        // A separator goes between neighbours of different groups, never before the first item:
        // "A:x", "A:y", "B:z" gets one before "B:z", and two names without ":" such as "Pad" then
        // "Lead" also get one, as each is its own group.
        if (previousGroup.isNotEmpty() && previousGroup != groupOf (name))
            menu.addSeparator();
        menu.addItem (id++, name);
        previousGroup = groupOf (name);
    }
    return menu;
}

} // namespace velta
