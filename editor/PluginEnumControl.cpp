/*
 * Pairs an enum image-strip view with its controller. The view turns presses into normalised
 * values by control type and reports them to its listener. The controller, which is that listener,
 * writes them to the parameter, refreshes the value label when the engine changes, and after each
 * change applies the radio rule across the page's enum views. Observing starts only after the
 * views exist and stops in the destructor.
 */
#include "editor/PluginEnumControl.h"

#include "editor/ControlMaths.h"
#include "editor/EditorPrefs.h"
#include "editor/PluginLabelView.h"
#include "editor/PluginViewContainer.h"
#include "engine/files/GuiPrefsText.h"
#include "engine/graph/CompoundModule.h"
#include "engine/graph/EngineHooks.h"
#include "engine/model/ParamKinds.h"

#include <algorithm>

namespace velta
{

namespace
{
    constexpr int labelHeight = 15;
} // namespace

PluginEnumView::PluginEnumView (PluginObjectListener* listener, EnumParam* param, const std::string& graphicFile, int x, int y, float value,
                                int numItems, int drawMode, int w, int h, juce::Colour colour)
    : PluginKnobView (listener, param, graphicFile, x, y, value, drawMode, w, h, colour), enumParam (param)
{
    // Painting quantises the value to the items, whatever the strip holds.
    setFrameCount (numItems);
    // The type is set here only when the owner's root is a CompoundModule; the controller sets it
    // again from getTweakControlType.
    if (param != nullptr)
    {
        channel = EngineHooks::isDmxChannelParam (*param);
        if (auto* owner = param->getOwner())
            if (auto* root = dynamic_cast<CompoundModule*> (owner->getRoot()))
                PluginObject::setControlType (root->getControlType (param));
    }
}

void PluginEnumView::mouseDown (const juce::MouseEvent& e)
{
    if (! beginPress (e))
        return;

    // The position types measure against the strip's frame size, and against the view's own size
    // only when the strip has none.
    const auto* strip = getImages();
    switch (getControlType())
    {
        case ControlType::radio:
            reportBegin();
            // The view shows the maximum it sets, so the controller reports that value.
            if (enumParam != nullptr)
                enumParam->setValue (enumParam->getMax());
            setValue (1.0f);
            reportValue();
            break;

        case ControlType::horizontalPosition:
            reportBegin();
            pressAtPosition (static_cast<float> (e.x), strip != nullptr && strip->getWidth() > 0.0 ? strip->getWidth() : getWidth());
            break;

        case ControlType::verticalPosition:
            reportBegin();
            pressAtPosition (static_cast<float> (e.y), strip != nullptr && strip->getHeight() > 0.0 ? strip->getHeight() : getHeight());
            break;

        default:
            // Every other type is handled as a knob press.
            pressAsKnob (e);
            break;
    }
}

void PluginEnumView::pressAtPosition (float offset, double frameSize)
{
    // Without a frame size nothing happens, which also keeps the division below from dividing by
    // zero.
    if (frameSize <= 0.0)
        return;
    // e.g. a press 30 pixels into a 60-pixel frame gives 0.5.
    setValue (static_cast<float> (offset / frameSize));
    reportValue();
    repaint();
}

void PluginEnumView::released (const juce::MouseEvent& e)
{
    const int type = getControlType();
    // Momentary, toggle and DMX channel controls never step on release, nor does a view without an
    // EnumParam.
    if (type == ControlType::momentary || type == ControlType::toggle || channel || enumParam == nullptr)
        return;

    // Only a drag press records where it started; a release one pixel away is a drag.
    if (! pressStartedDrag() || e.getPosition() != getPressPosition())
        return;

    // Shift steps back: with 4 items index 3 steps to 0, and with shift index 0 steps to 3.
    const int next = controlmaths::stepItem (enumParam->getIndex (true), enumParam->getNumItems(), e.mods.isShiftDown());
    setValue (enumParam->indexToValue (next));
    reportValue();
}

//==============================================================================
PluginEnumController::PluginEnumController (PluginViewContainer& page, CompoundModule& engineRoot, EnumParam& p, int x, int y,
                                            ADspParamListener* userListener)
    : PluginParamController (page, engineRoot, p, userListener), enumParam (p)
{
    auto graphicFile = getGraphicFile();
    const bool showValue = getShowValue();

    // Preferences are looked up by the parameter's name in the GUI prefs text.
    const auto prefs = readEnumPrefs (getGuiPrefsText(), param.getName());
    if (! prefs.icon.empty())
        graphicFile = prefs.icon;

    view = container.addView (std::make_unique<PluginEnumView> (this, &enumParam, graphicFile, x, y, param.getNormalisedBaseValue(),
                                                                enumParam.getNumItems(), prefs.draw, prefs.w, prefs.h,
                                                                juce::Colour (prefs.colour)));
    // The view takes its type from the controller, which applyRadioRule also checks, so view and
    // rule agree.
    view->setControlType (getTweakControlType());

    // The value sits right below the view, whatever the preferences say.
    valOffsetX = 0;
    valOffsetY = view->getHeight();
    if (showValue)
        valueLabel = container.addView (std::make_unique<PluginLabelView> (this, x, y + valOffsetY, view->getWidth(), labelHeight,
                                                                           param.getValueText (false), true, juce::Colour (prefs.valueColour),
                                                                           prefs.fontSize, false));
    addShown (view);
    addShown (valueLabel);
    // Observing starts last, so an engine update never finds the views unset; the destructor stops
    // it before the members go.
    startObserving();
}

PluginEnumController::~PluginEnumController()
{
    stopObserving();
}

void PluginEnumController::updateView (int)
{
    refreshView (*view, valueLabel);
}

void PluginEnumController::beginChange (PluginObjectView* v)
{
    if (v == view)
        beginGesture();
}

void PluginEnumController::valueChanged (PluginObjectView* v)
{
    // A change from the view writes its normalised value, and one from the value label parses the
    // typed text; changes from other views return without the radio rule.
    if (v == view)
        setFromView (view->getValue(), valueLabel);
    else if (v != nullptr && v == valueLabel)
        setFromText (*valueLabel);
    else
        return;

    // Runs after every accepted change, not only radio presses; it returns at once for other
    // types.
    applyRadioRule();
}

void PluginEnumController::endChange (PluginObjectView* v)
{
    if (v == view)
        endGesture();
}

PluginObjectView* PluginEnumController::getMainView() const noexcept
{
    return view;
}

void PluginEnumController::viewMoved (PluginObjectView* v, int x, int y)
{
    if (v != view)
        return;
    view->setTopLeftPosition (x, y);
    moveLabel (valueLabel, x + valOffsetX, y + valOffsetY);
    storePosition (x, y);
}

void PluginEnumController::applyRadioRule()
{
    if (getTweakControlType() != ControlType::radio)
        return;

    // The owner is the first module of root whose params hold this parameter; a parameter in none
    // of them gets no radio rule.
    const auto& modules = root.getModules();
    const auto owner = std::find_if (modules.begin(), modules.end(), [this] (const ADspModule* m) {
        const auto& params = m->getParams();
        return std::find (params.begin(), params.end(), &param) != params.end();
    });
    if (owner == modules.end())
        return;

    // The partners are set in the engine only; their views follow at the next refresh.
    for (auto* partner : (*owner)->getParams())
    {
        if (partner == &param || root.getControlType (partner) != ControlType::radio)
            continue;
        // A partner counts only when an enum view on this page shows it, so radio parameters of
        // the same module that are not on the page stay unchanged.
        for (auto* pageView : container.getViews())
            if (auto* enumView = dynamic_cast<PluginEnumView*> (pageView); enumView != nullptr && enumView->getParam() == partner)
                partner->setValue (partner->getMin());
    }
    // e.g. with radio parameters A, B and C of one module on the page, pressing B sets A and C to
    // their minimum and B to its maximum.
    param.setValue (param.getMax());
}

} // namespace velta
