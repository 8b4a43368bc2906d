/*
 * Controller of a plain parameter knob: it builds the knob view and up to three labels from the
 * parameter's GUI preferences, writes the view's value or a label's typed text to the parameter,
 * and keeps the labels in step when the view moves or the engine changes. Two published side-chain
 * switches, "SChain" and "SChain34", are kept from both being on. Observing starts only after the
 * views are in place.
 */
#include "editor/PluginKnobController.h"

#include "editor/EditorPrefs.h"
#include "editor/PluginKnobView.h"
#include "editor/PluginLabelView.h"
#include "editor/PluginViewContainer.h"
#include "engine/files/GuiPrefsText.h"
#include "engine/graph/CompoundModule.h"
#include "engine/graph/EngineHooks.h"
#include "engine/model/ADspParam.h"

namespace velta
{

namespace
{
    // Labels are one 15-pixel line; the name sits one line above the control.
    constexpr int labelHeight = 15;
    // The value label overhangs the control by 3 pixels on each side; a channel's upper
    // value label stands 12 pixels above it.
    constexpr int valueOverhang = 3;
    constexpr int upperValueRise = 12;

    // Searches the root's published parameters in order by exact name; nullptr when none matches.
    ADspParam* findPublished (const CompoundModule& root, const char* name)
    {
        for (auto* p : *root.getPublishedParams())
            if (p->getName() == name)
                return p;
        return nullptr;
    }
} // namespace

PluginKnobController::PluginKnobController (PluginViewContainer& page, CompoundModule& engineRoot, ADspParam& p, int x, int y,
                                            ADspParamListener* userListener)
    : PluginParamController (page, engineRoot, p, userListener)
{
    auto graphicFile = getGraphicFile();
    const bool showName = getShowName();
    const bool showValue = getShowValue();

    const auto prefs = readKnobPrefs (getGuiPrefsText(), param.getName());
    if (! prefs.icon.empty())
        graphicFile = prefs.icon;
    // A zero offset in the preferences stands for the default set below.
    nameOffsetX = prefs.nameOffsetX;
    nameOffsetY = prefs.nameOffsetY;
    valOffsetX = prefs.valOffsetX;
    valOffsetY = prefs.valOffsetY;

    view = container.addView (std::make_unique<PluginKnobView> (this, &param, graphicFile, x, y, param.getNormalisedBaseValue(), prefs.draw,
                                                                prefs.w, prefs.h, juce::Colour (prefs.colour)));
    view->setControlType (getTweakControlType());

    const int viewWidth = view->getWidth();
    // e.g. a 40-pixel knob puts its 80-pixel name label at x - 20, centred over the knob, and 15
    // pixels above it.
    if (nameOffsetX == 0)
        nameOffsetX = -viewWidth / 2;
    if (nameOffsetY == 0)
        nameOffsetY = -labelHeight;
    if (valOffsetY == 0)
        valOffsetY = view->getHeight();

    if (showName)
        nameLabel = container.addView (std::make_unique<PluginLabelView> (this, x + nameOffsetX, y + nameOffsetY, 2 * viewWidth, labelHeight,
                                                                          param.getName(), false, juce::Colour (prefs.nameColour),
                                                                          prefs.fontSize, false));
    if (showValue)
    {
        // With valOffsetX 0, a 40-pixel knob gets a 46-pixel value label starting 3 pixels left of
        // it.
        const int labelX = x + valOffsetX - valueOverhang;
        const int labelWidth = viewWidth + 2 * valueOverhang;
        const auto valueColour = juce::Colour (prefs.valueColour);
        if (EngineHooks::isDmxChannelParam (param))
            upperValueLabel = container.addView (std::make_unique<PluginLabelView> (this, labelX, y + valOffsetY - upperValueRise, labelWidth,
                                                                                    labelHeight, param.getValueText (false), true, valueColour,
                                                                                    prefs.fontSize, false));
        valueLabel = container.addView (std::make_unique<PluginLabelView> (this, labelX, y + valOffsetY, labelWidth, labelHeight,
                                                                            param.getValueText (false), true, valueColour, prefs.fontSize,
                                                                            prefs.draw != 0));
    }

    // Labels that were not made are passed as null.
    for (juce::Component* c : { static_cast<juce::Component*> (view), static_cast<juce::Component*> (nameLabel),
                                static_cast<juce::Component*> (upperValueLabel), static_cast<juce::Component*> (valueLabel) })
        addShown (c);

    // Looked up once; either is null when the root publishes no parameter of that name, which
    // turns the interlock off.
    sideChain = findPublished (root, "SChain");
    sideChain34 = findPublished (root, "SChain34");

    startObserving();
}

PluginKnobController::~PluginKnobController()
{
    stopObserving();
}

void PluginKnobController::updateView (int)
{
    // The name label is rewritten only when refreshView returns true.
    if (refreshView (*view, valueLabel) && nameLabel != nullptr)
        nameLabel->setText (param.getName());
}

void PluginKnobController::beginChange (PluginObjectView* v)
{
    if (v != view)
        return;
    // Notifications are held for the whole gesture and released only after it ends, in the reverse
    // order of this call.
    holdNotifications (true);
    beginGesture();
}

void PluginKnobController::valueChanged (PluginObjectView* v)
{
    // Either value label can take typed text, and both are parsed the same way; changes from any
    // other view return before the interlock.
    if (v == view)
        setFromView (view->getValue(), valueLabel);
    else if (v != nullptr && (v == valueLabel || v == upperValueLabel))
        setFromText (*static_cast<PluginLabelView*> (v));
    else
        return;

    // Checked after every accepted change, whether it came from the view or a label.
    applySideChainInterlock();
}

void PluginKnobController::endChange (PluginObjectView* v)
{
    if (v != view)
        return;
    endGesture();
    holdNotifications (false);
}

void PluginKnobController::viewMoved (PluginObjectView* v, int x, int y)
{
    if (v != view)
        return;
    view->setTopLeftPosition (x, y);
    moveLabel (nameLabel, x + nameOffsetX, y + nameOffsetY);
    // Both value labels move by the same offsets, the upper one kept 12 pixels higher.
    moveLabel (upperValueLabel, x + valOffsetX, y + valOffsetY - upperValueRise);
    moveLabel (valueLabel, x + valOffsetX, y + valOffsetY);
    storePosition (x, y);
}

PluginObjectView* PluginKnobController::getMainView() const noexcept
{
    return view;
}

void PluginKnobController::applySideChainInterlock()
{
    // Only the host hears of the switch the user set, not of the one switched off.
    if (sideChain == nullptr || sideChain34 == nullptr || param.getNormalisedBaseValue() != 1.0f)
        return;
    // e.g. turning "SChain" on sets "SChain34" to its minimum, and the reverse.
    if (&param == sideChain)
        sideChain34->setValue (sideChain34->getMin());
    else if (&param == sideChain34)
        sideChain->setValue (sideChain->getMin());
}

} // namespace velta
