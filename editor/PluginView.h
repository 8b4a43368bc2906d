#pragma once

// The editor's content: the whole page built from the engine once. It holds the two
// pages (the main page and the preset page), one controller per GUI module and per
// published parameter and page, the status displays, a shared message dialog and the
// version label; everything comes from the engine's panel records, nothing from a fixed
// layout. Every 30 ms it takes in what changed (status texts and the named command
// parameters), updates the status displays and redraws the visible controllers whose
// parameters changed. User changes from the controllers come here first: the page
// commands ("ShowPresetPage", "DmxNextPage", "DmxPrevPage", "Macros", "ConfigPopup",
// "FactoryPresetsPopup") act on the page, everything else goes to the host.
//
// Message thread only, apart from Observer::update, which may run on the audio thread,
// the DMX output thread or a macro's thread: it records the change under guiLock and
// raises a flag that the refresh picks up; it never posts a message or waits for the
// message thread.

#include "editor/PluginUserMessage.h"
#include "engine/model/ADspParamListener.h"
#include "engine/model/Observable.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace velta
{

class ADspParam;
class CompoundModule;
class PluginController;
class PluginRemoteDisplayView;
class PluginViewContainer;
class StringParam;
class XYControl;

// Guards a page's status texts and changed parameter. Taken by Observer::update on any
// thread, possibly with dmxLock held (the output's status texts): take it after dmxLock,
// never before, and call nothing out while holding it.
extern std::mutex guiLock;

// What the page build makes for a published parameter, by the first kind that fits.
enum class ParamControllerKind
{
    none,     // an X-Y axis, served by its pad
    channel,  // a DMX channel strip
    list,     // the bank or preset list
    choice,   // an item control
    text,     // a naming control
    knob,     // knobs, faders and buttons
    meter,    // a level meter
    levelText // the stereo meter's level in dB
};

ParamControllerKind chooseControllerKind (const ADspParam& param);

// Where an unplaced control goes: 40 pixels right of the last one, or to the start of the
// next row of 40 pixels when that passes the page's right edge less 40, never below the
// page's bottom less 40.
class GridCursor
{
public:
    static constexpr int step = 40;
    static constexpr int minimumStartY = 50;

    // Starts after the largest x and y of the placed controls, y at least 50.
    GridCursor (int largestX, int largestY, int viewWidth, int viewHeight);

    juce::Point<int> next();

private:
    int x, y, width, height;
};

// How a status text reaches the page: "Flash:" texts stay on every status display,
// "Timeout:" texts show there for 2000 ms, anything else is an error dialog.
struct StatusRoute
{
    enum class Kind
    {
        flash,
        timeout,
        error
    };

    Kind kind = Kind::error;
    std::string text;
};

StatusRoute routeStatusText (const std::string& statusText);

class PluginView : public juce::Component,
                   public Observer,
                   public ADspParamListener,
                   public juce::Timer,
                   public juce::KeyListener,
                   public DialogKeeper
{
public:
    static constexpr int refreshPeriodMs = 30;
    static constexpr int channelsPerPage = 32;
    static constexpr int lastChannelPage = 15;
    static constexpr int defaultWidth = 500, defaultHeight = 200;
    static constexpr int macroMenuItemHeight = 20;

    // The view sized to the engine's background; hostListener hears the user's changes of
    // the parameters the host knows (the processor). Starts the refresh.
    PluginView (ADspParamListener* hostListener, CompoundModule& engine);

    // Answers every dialog it keeps with Cancel and deletes the windows of those that
    // delete themselves, leaves every observer list, detaches the status parameter from
    // the DMX output, then deletes the pages (their dialogs and learn overlays) before
    // the controllers (their dialogs).
    ~PluginView() override;

    // Builds the whole page; once, right after construction. knobListener is what the
    // knob controllers are made with (the processor); every controller then reports here.
    void buildPage (ADspParamListener* knobListener);

    //==============================================================================
    // ADspParamListener: the controllers' reports.
    void paramGestureBegin (ADspParam* param) override;
    void paramChanged (ADspParam* param) override;
    void paramGestureEnd (ADspParam* param) override;

    // The status parameter and the three page commands changed. Any thread.
    void update (Observable* source, int code) override;

    // The waiting status texts, in the order they came, then the last changed command
    // parameter, as if a controller had reported it. The refresh calls it.
    void handleAsyncUpdate();
    bool isUpdatePending() const noexcept { return pending.load(); }

    // The 30 ms refresh: the waiting update, the status displays, then the visible
    // controllers in list order.
    void timerCallback() override;

    //==============================================================================
    // Shows the 32 channel strips of the current channel page; the other channels' hide.
    void showDmxPage();
    int getDmxPage() const noexcept { return dmxPage; }

    // The preset page, or the main page.
    void showPresetPage (bool show);

    // The wheel and the cursor keys step the selected channels.
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    using juce::Component::keyPressed;
    bool keyPressed (const juce::KeyPress& key, juce::Component* originator) override;

    void paint (juce::Graphics& g) override;

    //==============================================================================
    CompoundModule& getEngine() const noexcept { return engine; }
    const std::vector<std::unique_ptr<PluginViewContainer>>& getPages() const noexcept { return pages; }
    PluginViewContainer& getPage (int index) const { return *pages.at ((size_t) index); }
    const std::vector<std::unique_ptr<PluginController>>& getControllers() const noexcept { return controllers; }
    const std::vector<PluginRemoteDisplayView*>& getRemoteDisplays() const noexcept { return remoteDisplays; }
    PluginUserMessage* getMessageDialog() const noexcept { return messageDialog.get(); }

    // The error dialogs this view opened and that are still shown.
    std::vector<PluginUserMessage*> getOpenErrorDialogs() const;

    //==============================================================================
    // Dialogs: the page's, its controls' and its own are kept here until they go.
    void keepDialog (PluginUserMessage& dialog) override;

    // The kept dialogs that still exist.
    std::vector<PluginUserMessage*> getKeptDialogs() const;

    // The editor is closing: the pop-up menus, the kept dialogs and the pages' learn
    // overlays are answered with Cancel and leave the screen; the windows of the dialogs
    // that delete themselves go now, the others with their owners.
    void closeDialogs();

private:
    void observeNamedParams (bool observe);
    void createRemoteDisplays (CompoundModule& root);
    void addParamControllers (ADspParam& param, int x, int y, ADspParamListener* knobListener);
    std::unique_ptr<PluginController> makeParamController (ParamControllerKind kind, PluginViewContainer& page, ADspParam& param,
                                                           int x, int y, ADspParamListener* knobListener);
    void addModuleControllers();
    void addDisplayPanels();
    void showStatusText (const std::string& text);
    void showMacrosMenu();
    void showFactoryPresetsMenu();
    void stepSelectedChannels (int step);
    void dismissKeptDialogs();

    ADspParamListener* hostListener = nullptr;
    std::vector<std::unique_ptr<PluginViewContainer>> pages;
    std::vector<std::unique_ptr<PluginController>> controllers;
    CompoundModule& engine;
    std::unique_ptr<PluginUserMessage> messageDialog;
    std::vector<PluginRemoteDisplayView*> remoteDisplays;
    XYControl* xyPadModule = nullptr;
    int dmxPage = 0;

    // Under guiLock: the status texts that came since the last update, and the command
    // parameter that changed last.
    std::vector<std::string> statusTexts;
    ADspParam* changedParam = nullptr;
    std::atomic<bool> pending { false };

    StringParam* statusParam = nullptr;
    std::vector<ADspParam*> namedParams;
    std::vector<juce::Component::SafePointer<juce::Component>> errorDialogs;
    std::vector<juce::Component::SafePointer<PluginUserMessage>> keptDialogs;
};

} // namespace velta
