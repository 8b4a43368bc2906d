#pragma once

// The editor's pieces on a real engine: the framework started once for the test
// program with this thread as its message thread, the shipped algorithm and preferences
// loaded as the plug-in loads them, a page that records its parameter menus, a listener
// that records what the host would hear, synthetic mouse events and snapshots.

#include "support/TempHome.h"
#include "resources/ShippedTexts.h"

#include "editor/PluginView.h"
#include "editor/PluginViewContainer.h"
#include "engine/graph/CompoundModule.h"
#include "engine/model/ADspParamListener.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace juce
{
// The framework's own step of its message loop on Linux: one message or X event.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace velta
{
class PluginStringController;
} // namespace velta

namespace velta::test
{

// Runs the message loop until done() holds or timeoutMs passed; returns done().
bool pumpMessagesUntil (const std::function<bool()>& done, int timeoutMs = 3000);

// Runs every message already waiting.
void pumpPendingMessages();

// What the host hears through the page's listener, one line per call:
// "begin <name>", "changed <name> <value>", "end <name>".
class RecordingListener : public ADspParamListener
{
public:
    void paramGestureBegin (ADspParam* param) override;
    void paramChanged (ADspParam* param) override;
    void paramGestureEnd (ADspParam* param) override;

    std::vector<std::string> events;
};

// A page that records its parameter menus instead of opening them.
class TestPage : public PluginViewContainer
{
public:
    TestPage() { setBounds (0, 0, 765, 596); }
    void showParamMenu (ADspParam* param) override { menus.push_back (param); }

    std::vector<ADspParam*> menus;
};

// A synthetic mouse event on component at position, as the framework would deliver it:
// pressed at down, with mods.
juce::MouseEvent mouseEvent (juce::Component& component, juce::Point<int> position, juce::Point<int> down,
                             juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), int clicks = 1);

// Press, drag through the given points and release, as one left-button gesture.
void click (juce::Component& component, juce::Point<int> at, juce::ModifierKeys extraMods = {});
void drag (juce::Component& component, juce::Point<int> from, const std::vector<juce::Point<int>>& through, juce::ModifierKeys extraMods = {});
void rightClick (juce::Component& component, juce::Point<int> at);

// The component drawn offscreen on a transparent image; also written to
// VELTA_SNAPSHOT_DIR/<name>.png for a look.
juce::Image snapshot (juce::Component& component, const std::string& name);

// The area of component drawn scale times enlarged over background, written to
// VELTA_SNAPSHOT_DIR/<name>.png for a look; false when it could not be written.
bool writeEnlargedSnapshot (juce::Component& component, juce::Rectangle<int> area, const std::string& name, float scale,
                            juce::Colour background);

// Whether two images hold the same pixels (alpha premultiplied, as drawn).
bool samePixels (const juce::Image& a, const juce::Image& b);

// A pop-up menu's items as a test compares them: text, id, sub-menu, separator.
struct MenuEntry
{
    std::string text;
    int id = 0;
    std::vector<MenuEntry> subMenu;
    bool separator = false;

    bool operator== (const MenuEntry& o) const { return text == o.text && id == o.id && subMenu == o.subMenu && separator == o.separator; }
};

std::ostream& operator<< (std::ostream& out, const MenuEntry& e);
std::vector<MenuEntry> entriesOf (const juce::PopupMenu& menu);
MenuEntry item (const std::string& text, int id);
MenuEntry separator();
MenuEntry subMenu (const std::string& text, std::vector<MenuEntry> entries);

// Writes a bank's folder with an empty preset file for each name and its bank file, at
// place order among the banks, as the plug-in keeps them on disk.
void writeTestBank (CompoundModule& root, const std::string& bankFolder, const std::string& name, int order,
                    const std::vector<std::string>& presets);

// The shipped algorithm and preferences in an engine root, every module family
// registered, in a fresh home.
class ShippedDesk : public TempHomeTest
{
protected:
    void SetUp() override;

    ADspParam& param (const std::string& name) const;

    CompoundModule root { CompoundModule::typeIdCompound, "VELTA", 44100, nullptr, nullptr, true };
    TestPage page;
    RecordingListener host;
};

// The whole page built from the shipped engine, as the editor builds it: the host hears
// through `host`. The DMX output's status texts are kept away from the page (its thread
// runs in this process), so a test decides what the page shows.
class ShippedView : public ShippedDesk
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The page's 30 ms refresh, run once.
    void refresh();

    // The controller of param on page, or null.
    PluginController* controllerOf (const std::string& paramName, int page) const;

    // The preset page's naming button of a parameter ("NewBank", "EditPreset", ...);
    // throws when the page has none.
    PluginStringController& nameButton (const std::string& name) const;

    // Presses the naming button, types into its dialog and confirms.
    void nameThroughDialog (const std::string& button, const juce::String& typed);

    std::unique_ptr<PluginView> view;
};

} // namespace velta::test
