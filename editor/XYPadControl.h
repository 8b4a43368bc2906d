#pragma once

// The X-Y pad of the main page: a square with one handle that the user drags in two
// dimensions; its horizontal place sets the module's "X Value" and its vertical place
// the "Y Value". The page binds the axes to the pan and tilt channels of the selected
// fixtures, so the pad steers moving heads. The movement is relative (a press never
// makes the handle jump) and shift gears it down four times. The handle shows where the
// user left it and starts centred each time the editor opens: it never follows the
// module. Message thread only.

#include "editor/PluginObject.h"

namespace velta
{

class PluginViewContainer;
class XYControl;

class XYView : public PluginObjectView
{
public:
    explicit XYView (PluginObjectListener* listener);

    float getX() const noexcept { return x; }
    float getY() const noexcept { return y; }

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

private:
    float x = 0.5f, y = 0.5f;
    float dragStartX = 0.5f, dragStartY = 0.5f;
    juce::Point<int> downAt;
};

class XYController : public PluginController, public PluginObjectListener
{
public:
    // The pad's fixed place on the main page.
    static constexpr int padX = 15, padY = 471, padSize = 92;

    // Adds the view to the page.
    XYController (PluginViewContainer& page, XYControl& module);

    // Nothing follows the module.
    void updateView (int) override {}

    void valueChanged (PluginObjectView* view) override;
    void viewMoved (PluginObjectView* view, int x, int y) override;

    XYView& getView() const noexcept { return *view; }
    XYControl& getModule() const noexcept { return module; }

private:
    XYControl& module;
    XYView* view = nullptr;
};

} // namespace velta
