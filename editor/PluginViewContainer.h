#pragma once

// One page of the editor: the main page (index 0, the channel faders and the global
// controls) or the preset page (index 1, the bank and preset lists). It draws its
// background image, or the decoration of the preferences' DESIGN; owns the views and
// labels the controllers place on it, in the order they were added; shows the connection
// indicator, dark while the DMX output is offline and blinking every 250 ms while it is
// online; keeps the global fade controls and the X-Y pad in step with the channel
// selection; opens the parameter menu of a right click and hosts the MIDI learn overlay;
// and has a layout-editing mode in which views are dragged to new places (which nothing
// in this system switches on).
//
// Message thread only, apart from Observer::update (the learn's completion, which may
// come from the audio thread and only sets a flag).

#include "editor/ImageStore.h"
#include "editor/PluginObject.h"
#include "engine/model/Observable.h"

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace velta
{

class ADspParam;
class CompoundModule;
class DmxChannelParam;
class DmxUniverse;
class GlobalDmx;
class PluginUserMessage;
class XYControl;

struct DesignPrefs;

// The decoration of one DESIGN, drawn into a transparent width x height image: its
// background and gradient, the highlight, then its boxes, labels and logos.
juce::Image renderDesign (const DesignPrefs& design, int width, int height);

class PluginViewContainer : public juce::DragAndDropContainer,
                            public juce::DragAndDropTarget,
                            public juce::Button::Listener,
                            public PluginObjectView,
                            public Observer,
                            public juce::MultiTimer,
                            public juce::KeyListener
{
public:
    static constexpr int ledPeriodMs = 250;
    static constexpr int learnPollMs = 30;
    static constexpr int mainPage = 0;
    static constexpr int presetPage = 1;

    // The indicator's place on the page.
    static constexpr int ledX = 160, ledY = 28, ledWidth = 21, ledHeight = 23;

    // A press above and left of this corner clears the channel selection.
    static constexpr int selectionCornerX = 150, selectionCornerY = 70;

    // The page sized to its background image, or to fallbackWidth x fallbackHeight when
    // backgroundFile names no image.
    explicit PluginViewContainer (const std::string& backgroundFile = {}, int pageIndex = mainPage, int fallbackWidth = 0,
                                  int fallbackHeight = 0);

    // Leaves the engine's observers first when the learn overlay is up, deletes the
    // "Oops" box if it is still up, then the views.
    ~PluginViewContainer() override;

    int getPageIndex() const noexcept { return pageIndex; }

    // Stores the engine and finds its last universe, global fade and X-Y control.
    void setEngine (CompoundModule& engine);
    CompoundModule* getEngine() const noexcept { return engine; }
    DmxUniverse* getUniverse() const noexcept { return universe; }
    GlobalDmx* getGlobalFade() const noexcept { return globalFade; }
    XYControl* getXYModule() const noexcept { return xyModule; }

    // The module of the page's X-Y pad, which the channel selection steers (the main
    // page's, set by the page build).
    void setXYPadModule (XYControl* module) noexcept { xyPadModule = module; }
    XYControl* getXYPadModule() const noexcept { return xyPadModule; }

    // Makes view a visible child and keeps it until the page goes; returns it, for the
    // controller's plain pointer.
    template <typename View>
    View* addView (std::unique_ptr<View> view)
    {
        auto* added = view.get();
        adoptView (std::move (view));
        return added;
    }

    // The page's views in the order they were added.
    const std::vector<PluginObjectView*>& getViews() const noexcept { return viewOrder; }

    // The page's dialog for the questions of its menus.
    PluginUserMessage& getMessageDialog() noexcept { return *messageDialog; }

    //==============================================================================
    // The connection indicator: offline turns it dark and keeps it dark, online flips it.
    void setLed (bool offline);
    bool isLedOn() const noexcept { return ledState; }
    const juce::ImageComponent& getLed() const noexcept { return led; }

    // The decoration drawn in place of the background, when the preferences have a DESIGN.
    const juce::Image& getDecoration() const noexcept { return decoration; }
    const PluginImage& getBackground() const noexcept { return background; }

    //==============================================================================
    // The channel selection: clears it (and the X-Y axes go inactive), or shows the
    // selected channels' common settings on the global fade and points the X-Y pad at
    // their fixtures' pan and tilt channels.
    void refreshSelection();
    void syncSelectionControls();

    // A right click on a control of param: its MIDI and fixture menu, answered later.
    virtual void showParamMenu (ADspParam* param);

    // What the menu's item result asks for param: learn, forget, place or remove a
    // fixture, or ask for a fixture's new name. menuChannel is the menu's DMX channel.
    void applyParamMenuChoice (ADspParam& param, DmxChannelParam* menuChannel, const std::map<int, juce::File>& fixtures, int result);

    // The answer of the fixture name dialog: OK places the fixture covering the menu's
    // channel again under the name entered, and the show's patch file is rewritten.
    void applyFixtureRename (int result);

    // The MIDI learn overlay, over the middle of the page until the engine reports the
    // learned controller or the user clicks it; arming the learn is the caller's part.
    void showLearnOverlay();
    juce::ImageButton* getLearnOverlay() const noexcept { return learnOverlay.get(); }

    // The editor is closing: the learn overlay goes as if clicked (the learn stays
    // armed) and the "Oops" box is answered. The page's dialog is the view's to close.
    void closeDialogs();

    //==============================================================================
    // Layout editing: an inactive page passes the flag to its views, which then let the
    // mouse through to the page.
    void setActive (bool shouldBeActive) override;
    PluginObjectView* getPickedView() const noexcept { return pickedView; }

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent&) override {}

    using juce::Component::keyPressed;
    bool keyPressed (const juce::KeyPress& key, juce::Component* originator) override;

    bool isInterestedInDragSource (const SourceDetails&) override { return true; }
    void itemDropped (const SourceDetails& details) override;

    // The engine's report of a completed learn (code 9). Any thread.
    void update (Observable* source, int code) override;
    void buttonClicked (juce::Button* button) override;

    // The indicator's 250 ms tick and the learn overlay's poll.
    void timerCallback (int timerId) override;

private:
    enum TimerId
    {
        ledTimer,
        learnTimer
    };

    void adoptView (std::unique_ptr<PluginObjectView> view);
    void readDesign();
    void removeLearnOverlay();
    void clearSelectedChannelViews();

    std::unique_ptr<PluginUserMessage> messageDialog;
    juce::Component::SafePointer<juce::Component> oopsBox;
    PluginImage background;
    juce::Image decoration;
    PluginObjectView* pickedView = nullptr;
    juce::Point<int> pickPosition;
    std::vector<std::unique_ptr<PluginObjectView>> views;
    std::vector<PluginObjectView*> viewOrder;
    int pageIndex = mainPage;
    CompoundModule* engine = nullptr;
    std::unique_ptr<juce::ImageButton> learnOverlay;
    std::atomic<bool> learnCompleted { false };
    bool observingEngine = false;
    XYControl* xyPadModule = nullptr;
    DmxChannelParam* menuChannel = nullptr;
    DmxUniverse* universe = nullptr;
    GlobalDmx* globalFade = nullptr;
    XYControl* xyModule = nullptr;
    juce::ImageComponent led;
    juce::Image ledOnImage, ledOffImage;
    bool ledState = true;
};

} // namespace velta
