/*
 * Holds the parameter-side work every single-parameter controller shares. The observing flag makes
 * joining and leaving the observers idempotent, so the base destructor's stopObserving does
 * nothing after a derived controller has already left. update only raises the dirty flag, and
 * refreshView consumes it to copy the value to the view and its label. User changes flow from the
 * view through setFromView or setFromText into the parameter and then to the listener. Panel
 * settings and positions are read and written in the root's record, keyed by the parameter.
 */
#include "editor/PluginParamController.h"

#include "editor/PluginLabelView.h"
#include "editor/PluginViewContainer.h"
#include "engine/graph/CompoundModule.h"
#include "engine/model/ADspParam.h"
#include "engine/model/ADspParamListener.h"

namespace velta
{

PluginParamController::PluginParamController (PluginViewContainer& page, CompoundModule& engineRoot, ADspParam& p,
                                              ADspParamListener* userListener)
    : PluginController (&p, userListener), container (page), root (engineRoot), param (p)
{
}

PluginParamController::~PluginParamController()
{
    // A no-op when a derived destructor has already left the observers.
    stopObserving();
}

void PluginParamController::startObserving()
{
    // Guards against joining twice, which would repeat notifications.
    if (! observing)
        param.addObserver (this);
    observing = true;
}

void PluginParamController::stopObserving()
{
    // Waits for a notification running on another thread to finish.
    if (observing)
        param.removeObserver (this);
    observing = false;
}

void PluginParamController::setVisible (bool shouldBeVisible)
{
    PluginController::setVisible (shouldBeVisible);
    // Only non-null components are in the list, so each can be called directly.
    for (auto* component : shown)
        component->setVisible (shouldBeVisible);
}

void PluginParamController::addShown (juce::Component* component)
{
    if (component != nullptr)
        shown.push_back (component);
}

bool PluginParamController::refreshView (PluginObject& view, PluginLabelView* valueLabel)
{
    if (! takeDirty())
        return false;
    // The base value, normalised, is what the view shows.
    view.setValue (param.getNormalisedBaseValue());
    view.repaint();
    showValueText (valueLabel);
    return true;
}

void PluginParamController::update (Observable* source, int)
{
    // Notifications from any other observable are ignored.
    if (source == &param && ! notificationsHeld.load())
        dirty.store (true);
}

void PluginParamController::controlTypeChanged (int type)
{
    root.setControlType (&param, type);
}

void PluginParamController::beginGesture()
{
    // The flag is set before the listener hears of the gesture, and endGesture clears it only
    // after the end report. Host writes are therefore ignored for the whole gesture.
    param.setGestureActive (true);
    if (listener != nullptr)
        listener->paramGestureBegin (&param);
}

void PluginParamController::endGesture()
{
    if (listener != nullptr)
        listener->paramGestureEnd (&param);
    param.setGestureActive (false);
}

void PluginParamController::setFromView (float normalised, PluginLabelView* valueLabel)
{
    // A linear map onto the range: with min 0 and max 10, a normalised 0.25 sets 2.5.
    param.setValue (param.getMin() + (param.getMax() - param.getMin()) * normalised, Notification::valueChanged);
    showValueText (valueLabel);
    if (listener != nullptr)
        listener->paramChanged (&param);
}

void PluginParamController::setFromText (PluginLabelView& label)
{
    // The label then shows the parameter's own text, not the typed text.
    param.setValueText (label.getText().toStdString());
    showValueText (&label);
}

void PluginParamController::showValueText (PluginLabelView* label)
{
    if (label != nullptr)
        label->setText (param.getValueText (false));
}

void PluginParamController::moveLabel (PluginLabelView* label, int x, int y)
{
    if (label != nullptr)
        label->setTopLeftPosition (x, y);
}

void PluginParamController::storePosition (int x, int y)
{
    // Both coordinates go to the parameter's panel record.
    root.setParamX (&param, x);
    root.setParamY (&param, y);
}

// Each of these four reads the root's record for this parameter.
std::string PluginParamController::getGraphicFile() const { return root.getGraphicFile (&param); }
bool PluginParamController::getShowName() const { return root.getShowName (&param); }
bool PluginParamController::getShowValue() const { return root.getShowValue (&param); }
int PluginParamController::getTweakControlType() const { return root.getControlType (&param); }

} // namespace velta
