#pragma once

// The bank and preset lists of the preset page. Clicking a row chooses that bank or
// preset through the Preset Controller; dragging a row within its list reorders the
// presets of the bank or the banks of the show, and the new order is written to the bank
// files at once. A list only takes rows dragged from a list of its own kind.
//
// Message thread, apart from Observer::update: the item lists change when the Preset
// Controller refreshes them, possibly on another thread (foot switches, macros, the host
// link), which only raises a flag; the page's 30 ms refresh reloads the rows.

#include "editor/PluginParamController.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace velta
{

class EnumParam;
class PresetControl;

// Draws only the thumb of a scroll bar, a grey rounded bar; the track stays transparent.
class ScrollBarLookAndFeel : public juce::LookAndFeel_V2
{
public:
    void drawScrollbar (juce::Graphics& g, juce::ScrollBar& bar, int x, int y, int width, int height, bool isVertical, int thumbStart,
                        int thumbSize, bool isMouseOver, bool isMouseDown) override;
};

// Where a drag over a list would drop: the row under the pointer, -1 beside the rows or
// beyond the last one.
int listDropRow (int pointerX, int pointerY, int listWidth, int scrollY, int viewportTop, int rowHeight, int numRows);

class PluginListView : public PluginObjectView,
                       public juce::ListBoxModel,
                       public Observer,
                       public juce::DragAndDropTarget,
                       public juce::DragAndDropContainer
{
public:
    static constexpr int scrollBarThickness = 16;

    PluginListView (PluginObjectListener* listener, EnumParam& param, int x, int y, int width, int height, float fontSize);

    // Leaves the parameter's observers first.
    ~PluginListView() override;

    // Shows the engine's choice without choosing it again: the bank list highlights the
    // selected bank, the preset list the preset chosen (none after a bank change).
    void showValue (float value);

    // Reloads the rows when the item list changed since the last time.
    void refreshContentIfPending();

    juce::ListBox& getListBox() noexcept { return listBox; }
    const juce::String& getDescription() const noexcept { return description; }
    bool isDragHovering() const noexcept { return dragHover; }
    int getDropRow() const noexcept { return dropRow; }

    // A code 12 (item list changed) marks the rows for the next refresh. Any thread.
    void update (Observable* source, int code) override;

    //==============================================================================
    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
    void selectedRowsChanged (int lastRowSelected) override;
    juce::var getDragSourceDescription (const juce::SparseSet<int>& rows) override;

    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDragMove (const SourceDetails& details) override;
    void itemDragExit (const SourceDetails& details) override;
    void itemDropped (const SourceDetails& details) override;

private:
    void keepRowInView (int row);
    int shownRow() const;

    ScrollBarLookAndFeel scrollBarLook;
    EnumParam& param;
    PresetControl* presetControl = nullptr;
    juce::ListBox listBox;
    float fontSize = 12.0f;
    bool isBankList = false;
    bool isPresetList = false;
    bool respond = true;
    bool dragHover = false;
    juce::String description;
    int dragStartRow = -1;
    int dropRow = -1;
    int previousDropRow = -1;
    std::atomic<bool> contentPending { false };
    bool observing = false;
};

class PluginListController : public PluginParamController
{
public:
    static constexpr int defaultSize = 200;
    static constexpr float defaultFontSize = 12.0f;

    // Size and row font from the preferences' list settings of the parameter's name.
    PluginListController (PluginViewContainer& container, CompoundModule& root, EnumParam& param, int x, int y);
    ~PluginListController() override;

    void updateView (int index) override;

    void beginChange (PluginObjectView* view) override;
    void valueChanged (PluginObjectView* view) override;
    void endChange (PluginObjectView* view) override;
    void viewMoved (PluginObjectView* view, int x, int y) override;

    PluginObjectView* getMainView() const noexcept override;
    PluginListView* getView() const noexcept { return view; }

private:
    PluginListView* view = nullptr;
};

} // namespace velta
