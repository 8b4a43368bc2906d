/*
 * Implements the bank and preset lists as a JUCE ListBox inside a plugin view, whose rows are the
 * items of an EnumParam. A click goes through selectedRowsChanged to the Preset Controller and
 * then, as begin, value and end notifications, to PluginListController, which sets the parameter
 * in one gesture. Observer::update only raises contentPending. The controller's updateView reloads
 * the rows and, once the parameter is dirty, reselects the shown row through showValue, whose
 * respond flag stops that reselection from choosing again. Drags work out a drop row with
 * listDropRow and reorder through the Preset Controller.
 */
#include "editor/PluginListControl.h"

#include "editor/EditorPrefs.h"
#include "editor/PluginViewContainer.h"
#include "engine/files/GuiPrefsText.h"
#include "engine/graph/CompoundModule.h"
#include "engine/model/ParamKinds.h"
#include "presets/PresetControl.h"

#include <algorithm>

namespace velta
{

namespace
{
    // The fill of a selected row and the colour of the insertion line while a drag hovers.
    const juce::Colour rowOrange = juce::Colour (0xFFFFA500).withBrightness (0.8f);
    constexpr float insertionLineThickness = 3.0f;
    constexpr int textInset = 5;
    constexpr float unselectedTextBrightness = 0.9f;
    // The preference font size is clamped to these bounds before a Font is built, so a zero or
    // negative size still yields a font.
    constexpr float maxFontHeight = 10000.0f;
    constexpr float minFontHeight = 0.1f;
} // namespace

void ScrollBarLookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar&, int, int, int width, int, bool, int thumbStart, int thumbSize,
                                          bool, bool)
{
    // The thumb is inset 2 px at each side and 1 px at each end; a 16 px wide bar gives a 12 px
    // thumb with a corner radius of 16 / 4 = 4.
    const juce::Rectangle<float> thumb (2.0f, static_cast<float> (thumbStart + 1), static_cast<float> (width - 4),
                                        static_cast<float> (thumbSize - 2));
    const float corner = static_cast<float> (width / 4);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xFF6E6E6E), 2.0f, 0.0f, juce::Colour (0xFF5D5D5D), static_cast<float> (width - 4),
                                             0.0f, false));
    g.fillRoundedRectangle (thumb, corner);
    g.setColour (juce::Colour (0xFF1C1C1C));
    g.drawRoundedRectangle (thumb, corner, 1.0f);
}

int listDropRow (int pointerX, int pointerY, int listWidth, int scrollY, int viewportTop, int rowHeight, int numRows)
{
    // A pointer right of the list, over the scroll bar, drops nowhere; a zero or negative row
    // height returns -1 rather than dividing.
    if (pointerX >= listWidth || rowHeight <= 0)
        return -1;
    // Adds the scroll offset and removes the viewport's top to reach content coordinates; e.g.
    // scrollY 40, pointerY 30, top 0 and 20 px rows give (40 + 30) / 20 = 3.
    const int row = (scrollY + pointerY - viewportTop) / rowHeight;
    return row >= 0 && row < numRows ? row : -1;
}

//==============================================================================
PluginListView::PluginListView (PluginObjectListener* listener, EnumParam& p, int x, int y, int width, int height, float size)
    : PluginObjectView (listener), param (p), fontSize (size)
{
    // The parameter's name sets the list's kind, which picks the drag description (so a row is
    // only accepted by a list of the same kind) and what a click asks of the Preset Controller.
    isBankList = param.getName() == "Bank";
    isPresetList = param.getName() == "Preset";
    description = isBankList ? "PlxBank" : (isPresetList ? "PlxPreset" : "PlxList");
    // Without a compound root or a Preset Controller in it, presetControl stays null: clicks then
    // only set the parameter and drops do nothing.
    if (auto* owner = param.getOwner())
        if (auto* root = dynamic_cast<CompoundModule*> (owner->getRoot()))
            presetControl = PresetControl::findIn (*root);

    addAndMakeVisible (listBox);
    listBox.setBounds (0, 0, width, height);
    listBox.setModel (this);
    // The background is transparent so the page shows through; unselected rows are filled
    // transparent too.
    listBox.setColour (juce::ListBox::backgroundColourId, juce::Colour (0x00000000));
    // scrollBarLook is declared before listBox, so it is destroyed after the list box that uses
    // it.
    listBox.setLookAndFeel (&scrollBarLook);
    listBox.getViewport()->setScrollBarThickness (scrollBarThickness);
    setBounds (x, y, width, height);

    param.addObserver (this);
    // Lets the destructor remove the observer only when it was added.
    observing = true;

    // A view only shows the choice in force: opening the editor chooses nothing.
    showValue (param.getNormalisedBaseValue());
}

PluginListView::~PluginListView()
{
    if (observing)
        param.removeObserver (this);
    // Detaches the list box from this model and look-and-feel before the members are destroyed.
    listBox.setModel (nullptr);
    listBox.setLookAndFeel (nullptr);
}

void PluginListView::update (Observable* source, int code)
{
    // Only a flag, because this may run off the message thread; refreshContentIfPending consumes
    // it on the next refresh.
    if (source == &param && code == Notification::itemListChanged)
        contentPending.store (true);
}

void PluginListView::refreshContentIfPending()
{
    // exchange reads and clears the flag in one step, so a notification that arrives during the
    // reload stays set for the following refresh.
    if (contentPending.exchange (false))
        listBox.updateContent();
}

void PluginListView::showValue (float value)
{
    // ListBox::selectRow calls selectedRowsChanged; with respond false that call returns early
    // instead of loading the bank or preset again.
    respond = false;
    setValue (value);
    listBox.updateContent();
    const int row = shownRow();
    // A row outside the items, such as -1 when no preset is chosen, clears the highlight.
    if (row >= 0 && row < getNumRows())
        listBox.selectRow (row, true, true);
    else
        listBox.deselectAllRows();
    respond = true;
}

int PluginListView::shownRow() const
{
    // The rows the rename and delete buttons act on: the selected bank, and the preset
    // chosen (none after a bank choice, before any choice or once it is gone).
    if (presetControl != nullptr && isPresetList)
        return presetControl->getChosenItem();
    if (presetControl != nullptr && isBankList)
    {
        CmPresetBank* selected = nullptr;
        int index = -1;
        return presetControl->findSelectedBank (selected, index) ? index : -1;
    }
    // Without a Preset Controller, or for any other list, the parameter's own index is shown.
    return param.getIndex (true);
}

//==============================================================================
int PluginListView::getNumRows()
{
    return param.getNumItems();
}

void PluginListView::paintListBoxItem (int row, juce::Graphics& g, int w, int h, bool selected)
{
    // Rows beyond the current item list draw nothing.
    if (row < 0 || row >= param.getNumItems())
        return;

    g.setColour (selected ? rowOrange : juce::Colour (0x00000000));
    g.fillRoundedRectangle (0.0f, 0.0f, static_cast<float> (w), static_cast<float> (h), static_cast<float> (h / 3));

    if (dragHover && row == dropRow)
    {
        // The insertion line sits on the row's bottom edge while dragging downwards and on its top
        // edge while dragging upwards.
        const float lineY = static_cast<float> (dropRow > dragStartRow ? h - 1 : 1);
        g.setColour (rowOrange);
        // Inset by a quarter of the row height at each end.
        g.drawLine (static_cast<float> (h / 4), lineY, static_cast<float> (w - h / 4), lineY, insertionLineThickness);
    }

    g.setColour (selected ? juce::Colours::black : juce::Colours::white.withBrightness (unselectedTextBrightness));
    g.setFont (juce::Font (juce::Font::getDefaultSansSerifFontName(), std::clamp (fontSize, minFontHeight, maxFontHeight), juce::Font::bold));
    g.drawText (juce::String::fromUTF8 (param.getItemText (row).c_str()), textInset, 0, w - 2 * textInset, h,
                juce::Justification::centredLeft, true);
}

void PluginListView::selectedRowsChanged (int lastRowSelected)
{
    // -1 arrives when the selection is cleared.
    if (lastRowSelected < 0 || ! respond)
        return;

    if (presetControl != nullptr)
    {
        if (isBankList)
            presetControl->loadBank (lastRowSelected);
        else if (isPresetList)
            presetControl->loadPreset (lastRowSelected);
    }
    // The value is read back from the parameter after the Preset Controller acted, so what the
    // listener passes on is the engine's choice.
    setValue (param.getNormalisedBaseValue());

    // With PluginListController as listener this becomes one gesture: beginGesture, setFromView,
    // endGesture.
    if (auto* l = getListener())
    {
        l->beginChange (this);
        l->valueChanged (this);
        l->endChange (this);
    }
}

juce::var PluginListView::getDragSourceDescription (const juce::SparseSet<int>&)
{
    return description;
}

//==============================================================================
bool PluginListView::isInterestedInDragSource (const SourceDetails& details)
{
    // Also records dragHover, which paintListBoxItem reads to draw the insertion line.
    dragHover = details.description.toString() == description;
    return dragHover;
}

void PluginListView::itemDragMove (const SourceDetails& details)
{
    if (! isInterestedInDragSource (details))
        return;

    // The previous drop row tells the scroll step below which way the drag moves.
    previousDropRow = dropRow;
    dragStartRow = listBox.getSelectedRow();
    auto* viewport = listBox.getViewport();
    const auto at = details.localPosition;
    dropRow = listDropRow (at.x, at.y, listBox.getWidth(), viewport->getViewPositionY(), viewport->getY(), listBox.getRowHeight(),
                           getNumRows());

    // The row one beyond the drop row, in the direction of the movement, stays in view.
    if (dropRow >= 0)
        keepRowInView (dropRow > previousDropRow ? dropRow + 1 : dropRow - 1);
    listBox.repaint();
}

void PluginListView::keepRowInView (int row)
{
    auto* viewport = listBox.getViewport();
    const int rowHeight = listBox.getRowHeight();
    // E.g. 20 px rows, view at y 100 and 60 px high give first 5 and 3 visible rows; row 8 scrolls
    // to 9 × 20 − 60 = 120, row 4 to 80.
    const int first = viewport->getViewPositionY() / rowHeight;
    const int visibleRows = viewport->getViewHeight() / rowHeight;
    if (row < first)
        viewport->setViewPosition (0, std::max (0, row * rowHeight));
    else if (row >= first + visibleRows)
        viewport->setViewPosition (0, std::max (0, (row + 1) * rowHeight - viewport->getViewHeight()));
}

void PluginListView::itemDragExit (const SourceDetails&)
{
    dragHover = false;
    listBox.repaint();
}

void PluginListView::itemDropped (const SourceDetails& details)
{
    // A preset moves by its offset from the dragged row (row 2 dropped on row 5 moves by 3); a
    // bank moves to the target row.
    if (presetControl != nullptr && isInterestedInDragSource (details) && dropRow >= 0)
    {
        if (isPresetList)
            presetControl->movePreset (dropRow - dragStartRow);
        else if (isBankList)
            presetControl->moveBank (dropRow);
        // respond is true here, so this selection goes through selectedRowsChanged and loads the
        // moved item.
        listBox.selectRow (dropRow, true, true);
    }
    dragHover = false;
    listBox.repaint();
}

//==============================================================================
PluginListController::PluginListController (PluginViewContainer& page, CompoundModule& engineRoot, EnumParam& p, int x, int y)
    : PluginParamController (page, engineRoot, p, nullptr)
{
    // Size and font are looked up in the GUI preferences text by the parameter's name.
    const auto prefs = readListPrefs (getGuiPrefsText(), param.getName());
    view = container.addView (std::make_unique<PluginListView> (this, p, x, y, prefs.width, prefs.height, prefs.fontSize));
    addShown (view);
    // Observation starts once the view exists, since updateView uses it.
    startObserving();
}

PluginListController::~PluginListController()
{
    stopObserving();
}

void PluginListController::updateView (int)
{
    // Flagged rows are reloaded on every refresh, dirty or not; the selection is only redrawn
    // after the parameter changed.
    view->refreshContentIfPending();
    if (! takeDirty())
        return;
    view->showValue (param.getNormalisedBaseValue());
    view->repaint();
}

void PluginListController::beginChange (PluginObjectView* v)
{
    if (v == view)
        beginGesture();
}

void PluginListController::valueChanged (PluginObjectView* v)
{
    if (v == view)
        setFromView (view->getValue(), nullptr);
}

void PluginListController::endChange (PluginObjectView* v)
{
    if (v == view)
        endGesture();
}

void PluginListController::viewMoved (PluginObjectView* v, int x, int y)
{
    if (v != view)
        return;
    view->setTopLeftPosition (x, y);
    // Moves the view and keeps the new position through the base controller.
    storePosition (x, y);
}

PluginObjectView* PluginListController::getMainView() const noexcept
{
    return view;
}

} // namespace velta
