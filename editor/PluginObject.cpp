/*
 * Implements the shared base classes. A view forwards control-type changes and layout moves to its
 * listener when it has one, ties mouse handling to its active flag and draws a yellow outline
 * while selected.
 */
#include "editor/PluginObject.h"

namespace velta
{

namespace
{
    // Layout editing's outline: opaque yellow.
    const juce::Colour selectionColour { 0xFFFFFF00 };
} // namespace

PluginController::PluginController (Observable* controllerTarget, ADspParamListener* userListener)
    : target (controllerTarget), listener (userListener)
{
}

//==============================================================================
PluginObjectView::PluginObjectView (PluginObjectListener* viewListener)
    : listener (viewListener)
{
}

std::unique_ptr<PluginImages> PluginObjectView::makeImages (const std::string& fileName)
{
    // Each call builds a fresh strip that the caller owns.
    return std::make_unique<PluginImages> (fileName);
}

void PluginObjectView::setActive (bool shouldBeActive)
{
    PluginObject::setActive (shouldBeActive);
    // Both flags are set, so an inactive view's children ignore clicks too.
    setInterceptsMouseClicks (shouldBeActive, shouldBeActive);
}

void PluginObjectView::setControlType (int type)
{
    PluginObject::setControlType (type);
    // A view may have no listener; the type is still stored.
    if (listener != nullptr)
        listener->controlTypeChanged (type);
}

void PluginObjectView::setSelected (bool shouldBeSelected)
{
    selected = shouldBeSelected;
    // Repaint makes the outline appear or vanish right away.
    repaint();
}

void PluginObjectView::reportMove (int x, int y)
{
    if (listener != nullptr)
        listener->viewMoved (this, x, y);
}

void PluginObjectView::paint (juce::Graphics& g)
{
    paintSelection (g);
}

void PluginObjectView::paintSelection (juce::Graphics& g)
{
    if (selected)
    {
        g.setColour (selectionColour);
        // One pixel wide, drawn inside the view's own bounds.
        g.drawRect (getLocalBounds(), 1);
    }
}

} // namespace velta
