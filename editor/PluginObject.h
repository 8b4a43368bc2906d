#pragma once

// The bases of every control on the editor's pages. A controller is bound to one engine
// parameter (or module) and owns nothing on screen; its views are components on a page
// that draw the control and take the mouse. Changes travel two ways:
//
//   engine -> view: the controller observes its parameter; Observer::update, on whatever
//   thread changed it, only sets an atomic flag, and the page's 30 ms refresh calls
//   updateView on the message thread, which redraws.
//   view -> engine -> host: a view reports the user's gesture to its controller through
//   PluginObjectListener; the controller sets the parameter and tells its
//   ADspParamListener, which reports to the host.
//
// Views and controllers live on the message thread; only Observer::update may run
// elsewhere.

#include "editor/ImageStore.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>

namespace velta
{

class ADspParamListener;
class Observable;
class PluginObjectView;

// How a view reacts to the mouse, from the parameter's panel record. Types not listed
// (1, 2, 6 ...) behave like drag.
struct ControlType
{
    enum : int
    {
        drag = 0,
        momentary = 3,          // press sets 1, release sets 0
        toggle = 4,             // press flips between 0 and 1
        radio = 5,              // press sets the maximum; partners of the module go to their minimum
        confirm = 7,            // press asks first
        text = 8,               // press opens a naming dialog
        horizontalPosition = 9, // press sets x / frame width
        verticalPosition = 10   // press sets y / frame height
    };
};

class PluginController
{
public:
    // target: the engine object the controller shows (a parameter or a module).
    explicit PluginController (Observable* target = nullptr, ADspParamListener* listener = nullptr);
    virtual ~PluginController() = default;

    PluginController (const PluginController&) = delete;
    PluginController& operator= (const PluginController&) = delete;

    // Stores the flag; derived controllers also show or hide their views and labels.
    virtual void setVisible (bool shouldBeVisible) { visible = shouldBeVisible; }
    bool isVisible() const noexcept { return visible; }

    // The page's refresh, for visible controllers; index is the controller's place in
    // the page's list.
    virtual void updateView (int index) = 0;

    Observable* getTarget() const noexcept { return target; }

    // Where user changes are reported; the page build sets its own.
    void setListener (ADspParamListener* newListener) noexcept { listener = newListener; }
    ADspParamListener* getListener() const noexcept { return listener; }

protected:
    Observable* target = nullptr;
    ADspParamListener* listener = nullptr;
    bool visible = true;
};

// What views report to their controller. A controller ignores reports from views that
// are not its own.
class PluginObjectListener
{
public:
    virtual ~PluginObjectListener() = default;

    virtual void beginChange (PluginObjectView* view) {}
    virtual void valueChanged (PluginObjectView* view) = 0;
    virtual void endChange (PluginObjectView* view) {}
    virtual void viewEvent (PluginObjectView* view, int code) {}
    virtual void viewMoved (PluginObjectView* view, int x, int y) = 0;
    virtual void imageChanged (PluginObjectView* view, const std::string& fileName) {}
    virtual void controlTypeChanged (int type) {}
};

// The base of every view: a component with a control type, a normalised value and an
// active flag.
class PluginObject : public juce::Component
{
public:
    PluginObject() = default;

    // Stores the value; no repaint.
    virtual void setValue (float newValue) { value = newValue; }
    virtual void setActive (bool shouldBeActive) { active = shouldBeActive; }
    virtual void setControlType (int type) { controlType = type; }

    float getValue() const noexcept { return value; }
    bool isActive() const noexcept { return active; }
    int getControlType() const noexcept { return controlType; }

private:
    int controlType = ControlType::drag;
    float value = 0.0f;
    bool active = true;
};

class PluginObjectView : public PluginObject
{
public:
    explicit PluginObjectView (PluginObjectListener* listener);

    // The frame that shows the current value; none in the base.
    virtual const juce::Image* getFrame() { return nullptr; }

    // A new image strip for fileName; the caller keeps it.
    virtual std::unique_ptr<PluginImages> makeImages (const std::string& fileName);

    // An inactive view ignores the mouse, and lets clicks through to what lies below.
    void setActive (bool shouldBeActive) override;

    // Stores the type and reports it to the listener.
    void setControlType (int type) override;

    // Layout editing: a picked view draws an outline.
    void setSelected (bool shouldBeSelected);
    bool isSelected() const noexcept { return selected; }

    // Reports a move by layout editing to the listener.
    void reportMove (int x, int y);

    PluginObjectListener* getListener() const noexcept { return listener; }
    PluginImages* getImages() const noexcept { return images.get(); }

    void paint (juce::Graphics& g) override;

protected:
    // The outline of a picked view, for paint overrides to finish with.
    void paintSelection (juce::Graphics& g);

    void setImages (std::unique_ptr<PluginImages> newImages) { images = std::move (newImages); }

private:
    bool selected = false;
    PluginObjectListener* listener = nullptr;
    std::unique_ptr<PluginImages> images;
};

} // namespace velta
