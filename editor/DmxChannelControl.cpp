/*
 * Implements a channel strip and its controller. DmxChannelView turns presses, drags, releases and
 * double clicks into ChannelEvent codes sent to its listener. DmxChannelController builds the
 * strip with its name, fixture and value labels, answers those codes by selecting channels or
 * setting every selected channel to the dragged value, and refreshes the views from the parameter.
 * A file-wide anchor view records the strip last acted on, which a shift press uses as one end of
 * a range. A selection notification only sets an atomic flag; the next updateView that finds the
 * controller dirty clears it and syncs the container's selection controls.
 */
#include "editor/DmxChannelControl.h"

#include "dmx/universe/DmxChannelParam.h"
#include "dmx/universe/DmxUniverse.h"
#include "editor/PluginLabelView.h"
#include "editor/PluginViewContainer.h"
#include "engine/graph/CompoundModule.h"
#include "engine/model/ADspParamListener.h"
#include "modules/control/XYControl.h"

namespace velta
{

namespace
{
    // Message thread only, like the views it names.
    DmxChannelView* anchorView = nullptr;

    constexpr float nameFontSize = 13.0f;
    constexpr float labelFontSize = 11.0f;
    constexpr juce::uint32 stripColour = 0xFFFFFF00;

    // True when every character is a decimal digit; an empty text also counts as numeric.
    bool isNumeric (const std::string& text)
    {
        return text.find_first_not_of ("0123456789") == std::string::npos;
    }

    // Maps the value from min..max into 0..1: min 0, max 255 and value 51 give 0.2.
    float normalisedValue (const ADspParam& param)
    {
        const float range = param.getMax() - param.getMin();
        // A zero range gives 0 instead of dividing by zero.
        return range != 0.0f ? (param.getValue() - param.getMin()) / range : 0.0f;
    }
} // namespace

//==============================================================================
DmxChannelView::DmxChannelView (DmxChannelController& owner, DmxChannelParam& param, const std::string& graphicFile, int x, int y, float value)
    : PluginEnumView (&owner, &param, graphicFile, x, y, value, param.getNumItems(), drawStrip, 0, 0, juce::Colour (stripColour)),
      controller (owner), channelParam (param)
{
}

DmxChannelView::~DmxChannelView()
{
    // Clears the anchor so that a later range press never reaches a destroyed view.
    if (anchorView == this)
        anchorView = nullptr;
}

DmxChannelView* DmxChannelView::getAnchor() noexcept
{
    return anchorView;
}

void DmxChannelView::setAnchor (DmxChannelView* view) noexcept
{
    anchorView = view;
}

int DmxChannelView::countSelectedOnPage() const
{
    // Counts the selected strips across the whole container, through the controller.
    return static_cast<int> (controller.selectedViews().size());
}

void DmxChannelView::send (int code)
{
    if (auto* l = getListener())
        l->viewEvent (this, code);
}

void DmxChannelView::mouseDown (const juce::MouseEvent& e)
{
    // Both flags are reset on each press so that mouseUp judges only this gesture.
    dragged = false;
    wasSelected = channelParam.isSelected();
    const int before = countSelectedOnPage();

    // Without a listener a press neither enables nor selects the channel.
    if (getListener() != nullptr)
    {
        // Pressing a disabled channel brings it back.
        if (auto* universe = channelParam.getUniverse())
            universe->setEnabled (channelParam.getChannel() - 1, 1);
        channelParam.setActive (true);

        const bool shift = e.mods.isShiftDown();
        // A plain press on an unselected strip clears the rest of the selection first; shift or
        // ctrl keep it.
        if (! wasSelected && ! shift && ! e.mods.isCtrlDown())
            send (ChannelEvent::clearOthers);
        send (shift ? ChannelEvent::rangePress : ChannelEvent::press);
    }

    const int after = countSelectedOnPage();
    // True when the press changed the count and left more than one strip selected; mouseDrag then
    // ignores the rest of this gesture, so a press that has just built a multi-channel selection
    // does not also set all of them to this strip's value.
    selectionChanged = after != before && after > 1;

    // An inactive strip still takes part in selection, but the base class never sees the press.
    if (! isActive())
        return;
    PluginEnumView::mouseDown (e);
}

void DmxChannelView::mouseDrag (const juce::MouseEvent& e)
{
    // Movements under one pixel, strips without a listener and gestures whose press changed the
    // selection are ignored.
    if (e.getDistanceFromDragStart() < 1 || getListener() == nullptr || selectionChanged)
        return;
    dragged = true;
    PluginEnumView::mouseDrag (e);
    // The base class has already moved this strip's value; the drag event then copies it to every
    // selected channel.
    send (ChannelEvent::drag);
}

void DmxChannelView::mouseUp (const juce::MouseEvent& e)
{
    // A ctrl click without a drag on a strip that was already selected at the press deselects it
    // on release.
    if (! dragged && wasSelected && e.mods.isCtrlDown())
        send (ChannelEvent::ctrlRelease);
    PluginEnumView::mouseUp (e);
}

void DmxChannelView::mouseDoubleClick (const juce::MouseEvent&)
{
    send (ChannelEvent::doubleClick);
}

//==============================================================================
DmxChannelController::DmxChannelController (PluginViewContainer& page, CompoundModule& engineRoot, DmxChannelParam& p, int x, int y,
                                            XYControl* xy)
    : PluginParamController (page, engineRoot, p, nullptr), channel (p), xyModule (xy)
{
    view = container.addView (std::make_unique<DmxChannelView> (*this, channel, getGraphicFile(), x, y, normalisedValue (channel)));
    view->setControlType (getTweakControlType());

    const int viewWidth = view->getWidth();
    // A numeric name is shifted left by half the view width and drawn twice as wide, centring it
    // over the strip.
    nameOffsetX = -viewWidth / 2;

    nameLabel = container.addView (std::make_unique<PluginLabelView> (this, 0, 0, 10, 10, channel.getCaption(), false,
                                                                      juce::Colour (textColour), nameFontSize, false));
    fixtureLabel = container.addView (std::make_unique<PluginLabelView> (this, x - labelOverhang, y + valueOffsetY - fixtureLabelRise,
                                                                         viewWidth + 2 * labelOverhang, labelHeight, channel.getLabel(),
                                                                         false, juce::Colour (textColour), labelFontSize, false));
    fixtureLabel->setJustification (juce::Justification::centred);
    valueLabel = container.addView (std::make_unique<PluginLabelView> (this, x - labelOverhang, y + valueOffsetY,
                                                                       viewWidth + 2 * labelOverhang, labelHeight, channel.getValueText (false),
                                                                       true, juce::Colour (textColour), labelFontSize, false));
    valueLabel->setJustification (juce::Justification::centred);
    // Gives nameLabel its real bounds; it is created at 0, 0 with a size of 10 by 10.
    updateNameLabel();

    for (juce::Component* c : { static_cast<juce::Component*> (view), static_cast<juce::Component*> (nameLabel),
                                static_cast<juce::Component*> (fixtureLabel), static_cast<juce::Component*> (valueLabel) })
        addShown (c);
    startObserving();
}

DmxChannelController::~DmxChannelController()
{
    stopObserving();
}

void DmxChannelController::update (Observable* source, int code)
{
    // Only notifications from this controller's own parameter are handled here.
    if (source != &param)
        return;
    if (code == Notification::selectionChanged)
        selectionDirty.store (true);
    PluginParamController::update (source, code);
}

void DmxChannelController::updateView (int)
{
    // Returns early when nothing has been marked dirty since the last refresh.
    if (! takeDirty())
        return;

    view->setValue (normalisedValue (channel));
    view->repaint();
    valueLabel->setText (channel.getValueText (false));
    fixtureLabel->setText (channel.getLabel());
    nameLabel->setText (channel.getCaption());
    updateNameLabel();

    // exchange reads and clears the flag together, so each selection change syncs the controls
    // once.
    if (selectionDirty.exchange (false))
        container.syncSelectionControls();
}

void DmxChannelController::updateNameLabel()
{
    const auto name = channel.getCaption();
    const bool numeric = isNumeric (name);

    // A named channel's label stretches over the following channels with empty captions, one
    // stripPitch each: channel 3 named, 4 and 5 empty and 6 named gives 3 * stripPitch, less
    // nameInset.
    int width = stripPitch;
    if (auto* universe = channel.getUniverse())
        for (int n = channel.getChannel() + 1; n <= DmxUniverse::numChannels; ++n)
        {
            auto* next = universe->getChannelParam (n - 1);
            if (next == nullptr || ! next->getCaption().empty())
                break;
            width += stripPitch;
        }

    const int viewWidth = view->getWidth();
    // Numeric names are centred over the strip; other names start at its left edge and run across
    // the unnamed channels after it.
    nameLabel->setBounds (view->getX() + (numeric ? nameOffsetX : 0), view->getY() + nameOffsetY, numeric ? 2 * viewWidth : width - nameInset,
                          nameLabelHeight);
    nameLabel->setTextColour (juce::Colour (numeric ? textColour : fixtureNameColour));
    nameLabel->setJustification (numeric ? juce::Justification::centred : juce::Justification::centredLeft);
}

//==============================================================================
void DmxChannelController::beginChange (PluginObjectView* v)
{
    if (v == view)
        beginGesture();
}

void DmxChannelController::valueChanged (PluginObjectView* v)
{
    if (v == view)
        setFromView (view->getValue(), valueLabel);
    else if (v != nullptr && v == valueLabel)
        setFromText (*valueLabel);
}

void DmxChannelController::endChange (PluginObjectView* v)
{
    // Ending any change clears the dragging flag of every strip in the container, not only of the
    // strips that were dragged.
    for (auto* strip : channelViews())
        strip->getChannel().setDragging (false);
    if (v == view)
        endGesture();
}

void DmxChannelController::viewMoved (PluginObjectView* v, int x, int y)
{
    if (v != view)
        return;
    view->setTopLeftPosition (x, y);
    moveLabel (nameLabel, x + nameOffsetX, y + nameOffsetY);
    // The fixture label takes the value label's size and sits fixtureLabelRise above it.
    fixtureLabel->setBounds (x - labelOverhang, y + valueOffsetY - fixtureLabelRise, valueLabel->getWidth(), valueLabel->getHeight());
    moveLabel (valueLabel, x - labelOverhang, y + valueOffsetY);
    storePosition (x, y);
}

PluginObjectView* DmxChannelController::getMainView() const noexcept
{
    return view;
}

//==============================================================================
std::vector<DmxChannelView*> DmxChannelController::channelViews() const
{
    std::vector<DmxChannelView*> strips;
    for (auto* v : container.getViews())
        if (auto* strip = dynamic_cast<DmxChannelView*> (v))
            strips.push_back (strip);
    return strips;
}

std::vector<DmxChannelView*> DmxChannelController::selectedViews() const
{
    auto strips = channelViews();
    strips.erase (std::remove_if (strips.begin(), strips.end(), [] (DmxChannelView* s) { return ! s->getChannel().isSelected(); }),
                  strips.end());
    return strips;
}

void DmxChannelController::select (DmxChannelView& v, bool on)
{
    // The parameter notifies code 18 only when the flag changes.
    if (v.getChannel().isSelected() != on)
        v.getChannel().setSelected (on);
}

void DmxChannelController::updatePanTiltActive()
{
    auto* universe = channel.getUniverse();
    if (xyModule == nullptr || universe == nullptr)
        return;
    bool modulated = false;
    // The XY module is set inactive whenever selectionHasPanTilt returns true.
    xyModule->setActive (! universe->selectionHasPanTilt (modulated));
}

void DmxChannelController::viewEvent (PluginObjectView* v, int code)
{
    auto* strip = dynamic_cast<DmxChannelView*> (v);
    if (strip == nullptr)
        return;
    auto& clicked = strip->getChannel();

    switch (code)
    {
        // Adds every strip with the same fixture file and the same label as the clicked one to the
        // current selection.
        case ChannelEvent::doubleClick:
            for (auto* other : channelViews())
                if (other->getChannel().getFixtureFile() == clicked.getFixtureFile() && other->getChannel().getLabel() == clicked.getLabel())
                    select (*other, true);
            DmxChannelView::setAnchor (strip);
            updatePanTiltActive();
            break;

        case ChannelEvent::press:
            select (*strip, true);
            DmxChannelView::setAnchor (strip);
            updatePanTiltActive();
            break;

        case ChannelEvent::clearOthers:
            for (auto* other : selectedViews())
                select (*other, false);
            updatePanTiltActive();
            break;

        case ChannelEvent::rangePress:
            // Selects every strip whose channel number lies between the anchor's and the clicked
            // one's, both included: anchor 10 and click 7 select 7 to 10, and strips already
            // selected stay selected.
            if (auto* anchor = DmxChannelView::getAnchor())
            {
                const int from = std::min (anchor->getChannel().getChannel(), clicked.getChannel());
                const int to = std::max (anchor->getChannel().getChannel(), clicked.getChannel());
                for (auto* other : channelViews())
                    if (other->getChannel().getChannel() >= from && other->getChannel().getChannel() <= to)
                        select (*other, true);
            }
            else
            {
                // Without an anchor a shift press selects only the clicked strip.
                select (*strip, true);
            }
            DmxChannelView::setAnchor (strip);
            updatePanTiltActive();
            break;

        case ChannelEvent::drag:
        {
            // Takes the strip's 0..1 value back into the parameter's range: min 0, max 255 and 0.5
            // give 127.5, the same value for every selected channel.
            const float value = clicked.getMin() + (clicked.getMax() - clicked.getMin()) * strip->getValue();
            for (auto* other : selectedViews())
            {
                other->getChannel().setDragging (true);
                other->getChannel().setValue (value, Notification::valueChanged);
            }
            DmxChannelView::setAnchor (strip);
            break;
        }

        case ChannelEvent::ctrlRelease:
            select (*strip, false);
            DmxChannelView::setAnchor (strip);
            updatePanTiltActive();
            break;

        default:
            break;
    }
    // Every code from a strip, unknown ones included, ends with a sync of the container's
    // selection controls.
    container.syncSelectionControls();
}

} // namespace velta
