/*
 * A square view whose handle the user drags, and a controller that adds it to the page and writes
 * the handle's two coordinates to the module's X and Y parameters on each drag event. The view
 * reports press, drag and release to its listener as begin, change and end.
 */
#include "editor/XYPadControl.h"

#include "editor/PluginViewContainer.h"
#include "modules/control/XYControl.h"

#include <algorithm>

namespace velta
{

namespace
{
    // Shift moves the handle a quarter of the pointer's way.
    constexpr float fineGearing = 4.0f;
    constexpr int handleRadius = 4;
    constexpr int crossArm = 8;
    constexpr juce::uint32 handleColour = 0xFFFFFF00;
} // namespace

XYView::XYView (PluginObjectListener* listener) : PluginObjectView (listener)
{
}

void XYView::mouseDown (const juce::MouseEvent& e)
{
    if (auto* l = getListener())
        l->beginChange (this);
    // The press stores the pointer and the handle's start, so drags move the handle relative to
    // them.
    downAt = e.getPosition();
    dragStartX = x;
    dragStartY = y;
}

void XYView::mouseDrag (const juce::MouseEvent& e)
{
    // Each drag event measures the whole way from the press, so shift rescales it at once.
    const float k = e.mods.isShiftDown() ? fineGearing : 1.0f;
    const auto at = e.getPosition();
    // On a 92-pixel pad, 46 pixels right from 0.5 gives 1.0, or 0.625 with shift (0.5 + 46/368);
    // the result is clamped to 0..1.
    x = std::clamp (dragStartX + static_cast<float> (at.x - downAt.x) / (k * static_cast<float> (getWidth())), 0.0f, 1.0f);
    y = std::clamp (dragStartY + static_cast<float> (at.y - downAt.y) / (k * static_cast<float> (getHeight())), 0.0f, 1.0f);
    repaint();
    if (auto* l = getListener())
        l->valueChanged (this);
}

void XYView::mouseUp (const juce::MouseEvent&)
{
    if (auto* l = getListener())
        l->endChange (this);
}

void XYView::paint (juce::Graphics& g)
{
    // No background: the page shows through.
    const int px = static_cast<int> (static_cast<float> (getWidth()) * x);
    const int py = static_cast<int> (static_cast<float> (getHeight()) * y);
    g.setColour (juce::Colour (handleColour));
    g.fillEllipse (static_cast<float> (px - handleRadius), static_cast<float> (py - handleRadius), 2.0f * handleRadius, 2.0f * handleRadius);
    g.drawLine (static_cast<float> (px), static_cast<float> (py - crossArm), static_cast<float> (px), static_cast<float> (py + crossArm), 1.0f);
    g.drawLine (static_cast<float> (px - crossArm), static_cast<float> (py), static_cast<float> (px + crossArm), static_cast<float> (py), 1.0f);
    // The selection is drawn last, over the handle.
    paintSelection (g);
}

//==============================================================================
XYController::XYController (PluginViewContainer& page, XYControl& xyModule) : module (xyModule)
{
    auto pad = std::make_unique<XYView> (this);
    pad->setBounds (padX, padY, padSize, padSize);
    // The page keeps the view; this plain pointer is valid while the page lives.
    view = page.addView (std::move (pad));
}

void XYController::valueChanged (PluginObjectView* v)
{
    if (v != view)
        return;
    // An axis the module does not return is skipped; the other is still written.
    if (auto* xAxis = module.getXParam())
        xAxis->setValue (view->getX(), Notification::valueChanged);
    if (auto* yAxis = module.getYParam())
        yAxis->setValue (view->getY(), Notification::valueChanged);
}

void XYController::viewMoved (PluginObjectView* v, int x, int y)
{
    // Layout editing reports a view's new place; only this controller's own view moves.
    if (v == view)
        view->setTopLeftPosition (x, y);
}

} // namespace velta
