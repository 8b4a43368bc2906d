#pragma once

// What every controller of one parameter shares: it observes the parameter, marks
// itself dirty from any thread, and runs the user-change protocol for its main view
// (editing flag and host gesture, value from the view, value from a typed text) and the
// layout operations. Knob and enum controllers build on it.
//
// Observer::update may run on the audio thread, the output thread or a macro's thread:
// it only sets atomic flags. Everything else runs on the message thread.

#include "editor/PluginObject.h"
#include "engine/model/Observable.h"

#include <atomic>
#include <vector>

namespace velta
{

class ADspParam;
class CompoundModule;
class PluginLabelView;
class PluginViewContainer;

class PluginParamController : public PluginController, public PluginObjectListener, public Observer
{
public:
    PluginParamController (PluginViewContainer& container, CompoundModule& root, ADspParam& param, ADspParamListener* listener);

    // Leaves the parameter's observers when still there; touches no view (the page
    // deletes them first).
    ~PluginParamController() override;

    ADspParam& getParam() const noexcept { return param; }
    CompoundModule& getRoot() const noexcept { return root; }
    PluginViewContainer& getContainer() const noexcept { return container; }

    bool isDirty() const noexcept { return dirty.load(); }

    // The view that shows the parameter's value and reports the user's changes of it;
    // the page's wheel and cursor keys step a selected channel through it.
    virtual PluginObjectView* getMainView() const noexcept = 0;

    // Stores the flag and shows or hides every view and label of the controller.
    void setVisible (bool shouldBeVisible) override;

    // Any notification of the parameter marks the controller dirty, except while
    // notifications are held. Any thread.
    void update (Observable* source, int code) override;

    // Stores the type in the parameter's panel record.
    void controlTypeChanged (int type) override;

protected:
    // Joining and leaving the parameter's observers. The most derived controller joins
    // last in its constructor and leaves first in its destructor: another thread may
    // call update at any moment in between, and must never meet a half-built object.
    void startObserving();
    void stopObserving();

    // While held, notifications do not mark the controller dirty (a knob being dragged
    // does not follow its own parameter).
    void holdNotifications (bool hold) noexcept { notificationsHeld.store (hold); }
    bool areNotificationsHeld() const noexcept { return notificationsHeld.load(); }

    // Clears the dirty flag and says whether it was set. Clearing first means a change
    // that arrives during the refresh marks the controller again. A clean flag is only
    // read: the refresh of an unchanged page writes nothing, so its cost does not hang on
    // where the controllers happen to lie in memory.
    bool takeDirty() noexcept { return dirty.load() && dirty.exchange (false); }

    // The refresh of a dirty controller: the main view shows the parameter's value and
    // the value label its text. False, with nothing done, when the controller is clean.
    bool refreshView (PluginObject& view, PluginLabelView* valueLabel);

    // A view or label that shows and hides with the controller (null is skipped).
    void addShown (juce::Component* component);

    // The editing flag (host writes are ignored while it is set) and the host gesture.
    void beginGesture();
    void endGesture();

    // The parameter from a view's normalised value (code 1), the label's value text,
    // and the report to the listener.
    void setFromView (float normalised, PluginLabelView* valueLabel);

    // The parameter from a typed text, and the label shows the value text again; the
    // listener is not told.
    void setFromText (PluginLabelView& label);

    // The parameter's value text in label, when there is a label.
    void showValueText (PluginLabelView* label);

    // A label moved with its view, keeping its size; the view's position is stored in
    // the panel record.
    static void moveLabel (PluginLabelView* label, int x, int y);
    void storePosition (int x, int y);

    // The panel record's settings for this parameter.
    std::string getGraphicFile() const;
    bool getShowName() const;
    bool getShowValue() const;
    int getTweakControlType() const;

    PluginViewContainer& container;
    CompoundModule& root;
    ADspParam& param;

private:
    std::atomic<bool> dirty { false };
    std::atomic<bool> notificationsHeld { false };
    bool observing = false;
    std::vector<juce::Component*> shown;
};

} // namespace velta
