/*
 * Builds and runs the editor's top-level view. buildPage creates the two pages, the shared dialog,
 * module panels, one controller per published parameter and flagged page, and the remote displays;
 * the destructor takes them down in reverse. Notifications arrive in update, possibly off the
 * message thread, which queues status texts and the latest changed parameter under guiLock. The
 * refresh timer drains that queue on the message thread, routes texts to displays or error dialogs
 * and passes changes to paramChanged. paramChanged handles the page, menu and DMX paging buttons
 * and forwards the rest to the host listener.
 */
#include "editor/PluginView.h"

#include "dmx/universe/DmxChannelParam.h"
#include "dmx/universe/DmxUniverse.h"
#include "editor/DmxChannelControl.h"
#include "editor/EditorFont.h"
#include "editor/PageMenus.h"
#include "editor/PluginEnumControl.h"
#include "editor/PluginKnobController.h"
#include "editor/PluginLabelView.h"
#include "editor/PluginLevelMeters.h"
#include "editor/PluginListControl.h"
#include "editor/PluginMultibandController.h"
#include "editor/PluginPanVol.h"
#include "editor/PluginParamController.h"
#include "editor/PluginRemoteDisplayView.h"
#include "editor/PluginStringController.h"
#include "editor/PluginUserMessage.h"
#include "editor/PluginViewContainer.h"
#include "editor/XYPadControl.h"
#include "engine/graph/CompoundModule.h"
#include "engine/graph/ParamTweaks.h"
#include "engine/model/ParamKinds.h"
#include "modules/control/LevelParams.h"
#include "modules/control/MultibandDisplay.h"
#include "modules/control/PanVolGuiModule.h"
#include "modules/control/XYControl.h"
#include "output/DmxHandler.h"

#include <algorithm>

namespace velta
{

// Guards statusTexts and changedParam, which update writes from whichever thread notifies and
// handleAsyncUpdate reads on the message thread.
std::mutex guiLock;

namespace
{
    constexpr const char* flashPrefix = "Flash:";
    constexpr const char* timeoutPrefix = "Timeout:";
    constexpr const char* errorTitle = "Error";
    constexpr const char* dialogImage = "blankDlg.png";
    // Observed besides the status parameter; names the engine lacks are skipped.
    constexpr const char* namedParamNames[] = { "ShowPresetPage", "DmxNextPage", "DmxPrevPage" };

    // More status texts than this between two refreshes: the oldest go.
    constexpr size_t maxWaitingStatusTexts = 64;

    // Algorithms of format 6 and older stored control positions 18 pixels lower.
    constexpr int oldFormatVersion = 6;
    constexpr int oldFormatYShift = 18;

    // The version label on the preset page.
    constexpr const char* versionText = "1.7.4";
    const juce::Rectangle<int> versionBounds { 670, 22, 80, 30 };
    constexpr float versionFontHeight = 12.0f;

    bool startsWith (const std::string& text, const char* prefix)
    {
        // rfind from position 0 can match only at the start, so this is a prefix test.
        return text.rfind (prefix, 0) == 0;
    }
} // namespace

ParamControllerKind chooseControllerKind (const ADspParam& param)
{
    // X-Y parameters get no controller of their own; the pad built from their module stands for
    // them.
    if (dynamic_cast<const XYParam*> (&param) != nullptr)
        return ParamControllerKind::none;
    // Before the text kinds: the string meter is a text parameter too.
    if (dynamic_cast<const VuParam*> (&param) != nullptr)
        return ParamControllerKind::meter;
    if (dynamic_cast<const StringVuParam*> (&param) != nullptr)
        return ParamControllerKind::levelText;
    if (dynamic_cast<const DmxChannelParam*> (&param) != nullptr)
        return ParamControllerKind::channel;
    // Only enums named Bank or Preset get a list; every other enum gets a choice control.
    if (dynamic_cast<const EnumParam*> (&param) != nullptr)
        return param.getName() == "Bank" || param.getName() == "Preset" ? ParamControllerKind::list : ParamControllerKind::choice;
    // Reached only by text parameters that none of the checks above matched.
    if (dynamic_cast<const StringParam*> (&param) != nullptr)
        return ParamControllerKind::text;
    return ParamControllerKind::knob;
}

// The cursor starts at the furthest stored position, never above minimumStartY, so auto-placed
// controls follow the placed ones.
GridCursor::GridCursor (int largestX, int largestY, int viewWidth, int viewHeight)
    : x (largestX), y (std::max (largestY, minimumStartY)), width (viewWidth), height (viewHeight)
{
}

juce::Point<int> GridCursor::next()
{
    // One step right; past width - step it wraps to x = step on the next row. The y clamp keeps
    // rows on screen, so once the bottom is reached later rows reuse the bottom row.
    x += step;
    if (x > width - step)
    {
        x = step;
        y += step;
    }
    y = std::min (y, height - step);
    return { x, y };
}

StatusRoute routeStatusText (const std::string& statusText)
{
    // "Flash:Hello" gives a flash route with text "Hello"; a text with neither prefix goes whole
    // to an error dialog.
    if (startsWith (statusText, flashPrefix))
        return { StatusRoute::Kind::flash, statusText.substr (std::char_traits<char>::length (flashPrefix)) };
    if (startsWith (statusText, timeoutPrefix))
        return { StatusRoute::Kind::timeout, statusText.substr (std::char_traits<char>::length (timeoutPrefix)) };
    return { StatusRoute::Kind::error, statusText };
}

//==============================================================================
PluginView::PluginView (ADspParamListener* listenerOfHost, CompoundModule& root)
    : hostListener (listenerOfHost), engine (root)
{
    addKeyListener (this);
    // A background size of zero or less falls back to the default size.
    const int width = root.getBackgroundWidth() > 0 ? root.getBackgroundWidth() : defaultWidth;
    const int height = root.getBackgroundHeight() > 0 ? root.getBackgroundHeight() : defaultHeight;
    setBounds (0, 0, width, height);
    setWantsKeyboardFocus (true);
    // The timer drives every refresh: queued notifications, remote displays and visible
    // controllers.
    startTimer (refreshPeriodMs);
}

PluginView::~PluginView()
{
    // Stopped first, so no refresh runs while the view is being taken apart.
    stopTimer();

    // No dialog outlives its editor: its window goes now, its answer (Cancel) finds
    // nothing to act on. The pages and the controllers delete the dialogs they own.
    dismissKeptDialogs();

    // Nothing notifies this view once the removals return; the output's status texts
    // stop first. dmxLock is taken here without guiLock.
    if (statusParam != nullptr)
    {
        // With no output, only the observer is removed.
        if (auto* output = DmxHandler::GetInstanceWithoutCreating())
            output->DetachStatusParam (statusParam);
        statusParam->removeObserver (this);
    }
    observeNamedParams (false);

    // The views go before their controllers, whose destructors touch no view.
    remoteDisplays.clear();
    pages.clear();
    controllers.clear();
    removeKeyListener (this);
    messageDialog.reset();
}

void PluginView::observeNamedParams (bool observe)
{
    if (observe)
    {
        // Only parameters actually found are observed and remembered, so the removal pass touches
        // exactly those.
        for (const char* name : namedParamNames)
            if (auto* param = engine.findParam (name))
            {
                param->addObserver (this);
                namedParams.push_back (param);
            }
    }
    else
    {
        for (auto* param : namedParams)
            param->removeObserver (this);
        namedParams.clear();
    }
}

//==============================================================================
void PluginView::buildPage (ADspParamListener* knobListener)
{
    // Observed before the output gets the parameter, so a stored text the output sets at once
    // reaches update.
    statusParam = engine.getStatusParam();
    if (statusParam != nullptr)
        statusParam->addObserver (this);
    observeNamedParams (true);

    // The output's status texts reach this page; a stored one is shown at once.
    if (statusParam != nullptr)
        if (auto* output = DmxHandler::GetInstanceWithoutCreating())
            output->SetStatusParam (statusParam);

    // pages[0] is the main page and pages[1] the preset page; the code below relies on that order.
    for (const auto& [file, index] : { std::pair (engine.getMainPageImage(), PluginViewContainer::mainPage),
                                       std::pair (engine.getPresetPageImage(), PluginViewContainer::presetPage) })
    {
        auto page = std::make_unique<PluginViewContainer> (file, index, getWidth(), getHeight());
        addChildComponent (*page);
        page->setEngine (engine);
        pages.push_back (std::move (page));
    }
    // The page its page button shows: the one the user left.
    const auto* pageButton = dynamic_cast<const EnumParam*> (engine.findParam ("ShowPresetPage"));
    // Index 1 of the page button means the preset page.
    showPresetPage (pageButton != nullptr && pageButton->getIndex() == 1);

    messageDialog = std::make_unique<PluginUserMessage> (dialogImage);
    // Centres the shared dialog over the view.
    messageDialog->setBounds (getWidth() / 2 - messageDialog->getWidth() / 2, getHeight() / 2 - messageDialog->getHeight() / 2,
                              messageDialog->getWidth(), messageDialog->getHeight());
    keepDialog (*messageDialog);

    const auto published = engine.getPublishedParams();

    // The furthest stored position seeds the grid cursor.
    int largestX = 0, largestY = 0;
    for (auto* param : *published)
    {
        largestX = std::max (largestX, engine.getParamX (param));
        largestY = std::max (largestY, engine.getParamY (param));
    }
    GridCursor grid (largestX, largestY, getWidth(), getHeight());

    // Runs before the parameter loop so that xyPadModule is set when channel controllers are
    // built.
    addModuleControllers();
    addDisplayPanels();

    const bool oldFormat = engine.getAlgorithmVersion() <= oldFormatVersion;
    for (auto* param : *published)
    {
        // Only parameters of kind 0 get controllers.
        if (param->getKind() != 0)
            continue;

        int x = engine.getParamX (param);
        // For format 6 or older, a stored y of 100 is drawn at 82.
        int y = engine.getParamY (param) - (oldFormat ? oldFormatYShift : 0);
        // A parameter with no position (both coordinates zero or less) takes the next grid cell,
        // written back to the engine so it keeps that place.
        if (x <= 0 && y <= 0)
        {
            const auto place = grid.next();
            x = place.x;
            y = place.y;
            engine.setParamX (param, x);
            engine.setParamY (param, y);
        }
        addParamControllers (*param, x, y, knobListener);
    }

    createRemoteDisplays (engine);

    // The version label goes on the preset page only for this product name.
    if (engine.getProductName() == "VELTA")
    {
        auto label = std::make_unique<PluginLabelView> (nullptr, versionBounds.getX(), versionBounds.getY(), versionBounds.getWidth(),
                                                        versionBounds.getHeight(), versionText, false, juce::Colour (0xFFFFFF00),
                                                        versionFontHeight, false);
        label->setFont (makeArialFont (versionFontHeight, juce::Font::bold));
        label->setJustification (juce::Justification::centred);
        pages[1]->addView (std::move (label));
    }

    // A channel selection in force stays and the global controls show its settings.
    const bool anySelected = std::any_of (published->begin(), published->end(), [] (const ADspParam* param) {
        return dynamic_cast<const DmxChannelParam*> (param) != nullptr && param->isSelected();
    });
    // With a selection the global controls take its settings; without one the page refreshes its
    // selection instead.
    if (anySelected)
        pages[0]->syncSelectionControls();
    else
        pages[0]->refreshSelection();
    // Applies the current DMX page's visibility to the channel controllers just built.
    showDmxPage();
}

void PluginView::addModuleControllers()
{
    // The panels of GUI modules plug in here; the X-Y pad's module is also the one the
    // channel selection steers.
    for (auto* module : engine.getModules())
        if (auto* xy = dynamic_cast<XYControl*> (module))
        {
            auto pad = std::make_unique<XYController> (*pages[0], *xy);
            pad->setListener (this);
            controllers.push_back (std::move (pad));
            xyPadModule = xy;
            // With several X-Y modules each gets a pad, and the last one found becomes the steered
            // module.
            pages[0]->setXYPadModule (xy);
        }
}

void PluginView::addDisplayPanels()
{
    // The multiband display's panel and the pan/volume stage plan stand on the main page;
    // neither reports to the page.
    for (auto* module : engine.getModules())
    {
        std::unique_ptr<PluginController> panel;
        if (auto* multiband = dynamic_cast<MultibandDisplay*> (module))
            panel = std::make_unique<PluginMultibandController> (*pages[0], engine, *multiband);
        else if (auto* panVol = dynamic_cast<PanVolGuiModule*> (module))
            panel = std::make_unique<PluginPanVolController> (*pages[0], engine, *panVol);
        if (panel != nullptr)
            controllers.push_back (std::move (panel));
    }
}

void PluginView::addParamControllers (ADspParam& param, int x, int y, ADspParamListener* knobListener)
{
    const auto kind = chooseControllerKind (param);
    const auto pageFlags = engine.getPageFlags (&param);
    // A parameter gets one controller on each page its flags mark, so it can appear on both; flags
    // beyond the page count are ignored.
    for (size_t i = 0; i < pageFlags.size() && i < pages.size(); ++i)
    {
        if (! pageFlags[i])
            continue;
        if (auto controller = makeParamController (kind, *pages[i], param, x, y, knobListener))
        {
            controller->setListener (this);
            controllers.push_back (std::move (controller));
        }
    }
}

std::unique_ptr<PluginController> PluginView::makeParamController (ParamControllerKind kind, PluginViewContainer& page, ADspParam& param,
                                                                   int x, int y, ADspParamListener* knobListener)
{
    switch (kind)
    {
        case ParamControllerKind::meter:
            return std::make_unique<PluginVuMeterController> (page, engine, static_cast<VuParam&> (param), x, y, this);
        case ParamControllerKind::levelText:
            return std::make_unique<PluginStringVuController> (page, engine, static_cast<StringVuParam&> (param), x, y, this);
        case ParamControllerKind::channel:
            // The channel controller gets the X-Y module, null when there is none.
            return std::make_unique<DmxChannelController> (page, engine, static_cast<DmxChannelParam&> (param), x, y, xyPadModule);
        case ParamControllerKind::choice:
            return std::make_unique<PluginEnumController> (page, engine, static_cast<EnumParam&> (param), x, y, this);
        case ParamControllerKind::knob:
            return std::make_unique<PluginKnobController> (page, engine, param, x, y, knobListener);
        case ParamControllerKind::list:
            return std::make_unique<PluginListController> (page, engine, static_cast<EnumParam&> (param), x, y);
        case ParamControllerKind::text:
            return std::make_unique<PluginStringController> (page, engine, static_cast<StringParam&> (param), x, y);
        case ParamControllerKind::none:
            break;
    }
    // Kind none yields no controller, so addParamControllers adds nothing for it.
    return nullptr;
}

void PluginView::createRemoteDisplays (CompoundModule& root)
{
    auto& tweak = root.getTextViewTweak();
    if (! tweak.isVisible())
        return;
    const auto pageFlags = tweak.getPageFlags();
    // Each flagged page gets its own display; the view addView returns is kept for status texts
    // and refresh.
    for (size_t i = 0; i < pageFlags.size() && i < pages.size(); ++i)
        if (pageFlags[i])
            remoteDisplays.push_back (pages[i]->addView (
                std::make_unique<PluginRemoteDisplayView> (tweak, *pages[i], tweak.getGraphicFile(), tweak.getX(), tweak.getY())));
}

//==============================================================================
void PluginView::update (Observable* source, int code)
{
    if (code != Notification::valueChanged)
        return;
    auto* param = dynamic_cast<ADspParam*> (source);
    if (param == nullptr)
        return;

    // Any text parameter source is taken as a status text; its text is read before guiLock is
    // taken.
    if (auto* status = dynamic_cast<StringParam*> (param))
    {
        auto text = status->getText();
        const std::lock_guard<std::mutex> guard (guiLock);
        // The queue holds at most 64 texts; a 65th drops the oldest.
        if (statusTexts.size() >= maxWaitingStatusTexts)
            statusTexts.erase (statusTexts.begin());
        statusTexts.push_back (std::move (text));
        pending = true;
        return;
    }

    const std::lock_guard<std::mutex> guard (guiLock);
    // The user's own presses and drags reach the page from the controller directly.
    if (param->isDragging())
    {
        changedParam = nullptr;
        return;
    }
    // Only the latest change is held: two changes before a refresh leave only the second for
    // paramChanged.
    changedParam = param;
    pending = true;
}

void PluginView::handleAsyncUpdate()
{
    // The flag is cleared before draining, so a notification arriving during the drain sets it
    // again for the next refresh.
    if (! pending.exchange (false))
        return;

    std::vector<std::string> texts;
    ADspParam* changed = nullptr;
    {
        const std::lock_guard<std::mutex> guard (guiLock);
        // The swap empties the queue under the lock; the texts are shown after it is released.
        texts.swap (statusTexts);
        changed = changedParam;
        changedParam = nullptr;
    }

    // Outside guiLock: the displays, the dialogs and the controllers call out.
    for (const auto& text : texts)
        showStatusText (text);
    if (changed != nullptr)
        paramChanged (changed);
}

void PluginView::showStatusText (const std::string& text)
{
    const auto route = routeStatusText (text);
    const auto shown = juce::String::fromUTF8 (route.text.c_str());
    switch (route.kind)
    {
        case StatusRoute::Kind::flash:
            for (auto* display : remoteDisplays)
                display->setFlashText (shown);
            break;

        case StatusRoute::Kind::timeout:
            for (auto* display : remoteDisplays)
            {
                // A flash text is cleared first so that the timed text shows.
                display->setFlashText ({});
                display->setTimedText (shown);
            }
            break;

        case StatusRoute::Kind::error:
        {
            // The dialog deletes itself when the user dismisses it.
            auto* dialog = new PluginUserMessage (dialogImage);
            // The dialog deletes itself on dismissal, leaving a null entry in errorDialogs;
            // keepDialog lets closing the editor dismiss it too.
            errorDialogs.emplace_back (dialog);
            keepDialog (*dialog);
            dialog->showMessage (errorTitle, shown, true);
            break;
        }
    }
}

std::vector<PluginUserMessage*> PluginView::getOpenErrorDialogs() const
{
    std::vector<PluginUserMessage*> open;
    // Only dialogs still alive and visible count as open.
    for (const auto& dialog : errorDialogs)
        if (auto* message = dynamic_cast<PluginUserMessage*> (dialog.getComponent()); message != nullptr && message->isVisible())
            open.push_back (message);
    return open;
}

void PluginView::keepDialog (PluginUserMessage& dialog)
{
    // Entries of deleted dialogs are pruned first, and a dialog handed in twice is kept once.
    keptDialogs.erase (std::remove (keptDialogs.begin(), keptDialogs.end(), nullptr), keptDialogs.end());
    if (std::find (keptDialogs.begin(), keptDialogs.end(), &dialog) == keptDialogs.end())
        keptDialogs.emplace_back (&dialog);
}

std::vector<PluginUserMessage*> PluginView::getKeptDialogs() const
{
    std::vector<PluginUserMessage*> kept;
    // Deleted dialogs are skipped.
    for (const auto& dialog : keptDialogs)
        if (dialog != nullptr)
            kept.push_back (dialog.getComponent());
    return kept;
}

void PluginView::dismissKeptDialogs()
{
    // A dialog that deletes itself would otherwise go only when the modal machinery gets
    // to it, after the editor (or, as the host unloads the plug-in, never).
    for (auto* dialog : getKeptDialogs())
    {
        // dismiss answers Cancel to a waiting dialog; a self-deleting one is then deleted here at
        // once.
        dialog->dismiss();
        if (dialog->deletesItselfWhenDismissed())
            delete dialog;
    }
}

void PluginView::closeDialogs()
{
    // A menu's window goes when the modal machinery delivers its answer (none); its
    // callback then finds the page gone.
    juce::PopupMenu::dismissAllActiveMenus();
    dismissKeptDialogs();
    // Each page then closes the dialogs its own controls opened.
    for (auto& page : pages)
        page->closeDialogs();
}

void PluginView::timerCallback()
{
    handleAsyncUpdate();
    for (auto* display : remoteDisplays)
        display->handleAsyncUpdate();
    // Each visible controller gets its index in controllers.
    for (size_t i = 0; i < controllers.size(); ++i)
        if (controllers[i]->isVisible())
            controllers[i]->updateView (static_cast<int> (i));
}

//==============================================================================
void PluginView::paramGestureBegin (ADspParam* param)
{
    if (hostListener != nullptr)
        hostListener->paramGestureBegin (param);
}

void PluginView::paramGestureEnd (ADspParam* param)
{
    if (hostListener != nullptr)
        hostListener->paramGestureEnd (param);
}

void PluginView::paramChanged (ADspParam* param)
{
    if (param == nullptr)
        return;
    const auto& name = param->getName();
    // A button counts as pressed only at exactly 1.
    const bool pressed = param->getValue() == 1.0f;

    // Reset without returning, so the host listener still hears the press.
    if (name == "ConfigPopup" && pressed)
        param->setValue (0.0f, Notification::valueChanged);

    if (name == "FactoryPresetsPopup" && pressed)
    {
        // Reset and answered with the menu; the host listener does not hear it.
        param->setValue (0.0f, Notification::valueChanged);
        showFactoryPresetsMenu();
        return;
    }

    if (name == "ShowPresetPage")
        if (auto* choice = dynamic_cast<EnumParam*> (param))
        {
            showPresetPage (choice->getIndex() == 1);
            return;
        }

    // The macros menu opens only for an integer Macros parameter owned by a DMX universe, at value
    // 1.
    if (name == "Macros" && dynamic_cast<IntegerParam*> (param) != nullptr
        && dynamic_cast<DmxUniverse*> (param->getOwner()) != nullptr && param->getRoundedValue() == 1)
    {
        showMacrosMenu();
        return;
    }

    if (name == "DmxNextPage" && pressed)
    {
        // Paging stays within 0 and lastChannelPage; a press at either end changes nothing and is
        // not forwarded.
        if (dmxPage < lastChannelPage)
        {
            ++dmxPage;
            showDmxPage();
        }
        return;
    }

    if (name == "DmxPrevPage" && pressed)
    {
        if (dmxPage > 0)
        {
            --dmxPage;
            showDmxPage();
        }
        return;
    }

    if (hostListener != nullptr)
        hostListener->paramChanged (param);
}

//==============================================================================
void PluginView::showDmxPage()
{
    // Channels are counted from 1: with 16 per page, page 2 would show channels 33 to 48.
    const int first = channelsPerPage * dmxPage + 1;
    const int last = first + channelsPerPage - 1;
    for (auto& controller : controllers)
        if (auto* channel = dynamic_cast<DmxChannelParam*> (controller->getTarget()))
            controller->setVisible (channel->getChannel() >= first && channel->getChannel() <= last);
}

void PluginView::showPresetPage (bool show)
{
    // Without exactly two pages nothing changes.
    if (pages.size() != 2)
        return;
    pages[0]->setVisible (! show);
    pages[1]->setVisible (show);
}

void PluginView::showMacrosMenu()
{
    const auto folder = getMacrosFolder();
    // Shared so that the menu and its items live until the callback has run.
    auto macros = std::make_shared<MacroMenu> (buildMacroMenu (folder));
    // The answer comes after the click that chose; a view closed meanwhile runs nothing.
    macros->menu.showMenuAsync (juce::PopupMenu::Options().withStandardItemHeight (macroMenuItemHeight),
                                [view = juce::Component::SafePointer<PluginView> (this), macros, folder] (int result) {
                                    if (view != nullptr)
                                        runChosenMacro (*macros, folder, result);
                                });
}

void PluginView::showFactoryPresetsMenu()
{
    buildFactoryPresetsMenu (engine).showMenuAsync (juce::PopupMenu::Options(),
                                                   [view = juce::Component::SafePointer<PluginView> (this)] (int result) {
                                                       // Result 0 means no item was chosen; item ids start
                                                       // at 1, so id 3 selects preset index 2.
                                                       if (view != nullptr && result > 0)
                                                           view->engine.selectPreset (result - 1, true);
                                                   });
}

//==============================================================================
void PluginView::stepSelectedChannels (int step)
{
    for (size_t i = 0; i < controllers.size(); ++i)
    {
        auto* channel = dynamic_cast<DmxChannelParam*> (controllers[i]->getTarget());
        auto* controller = dynamic_cast<PluginParamController*> (controllers[i].get());
        // Only selected channels whose controller has a main view are stepped.
        if (channel == nullptr || controller == nullptr || ! channel->isSelected() || controller->getMainView() == nullptr)
            continue;

        // Clamped to the item range: at index 0 a step of -10 stays at 0.
        const int index = std::clamp (channel->getIndex (false) + step, 0, channel->getNumItems() - 1);
        auto* view = controller->getMainView();
        view->setValue (channel->indexToValue (index));
        // The new value goes through the view and the controller's valueChanged, as a user's turn
        // would.
        controller->valueChanged (view);
    }
}

void PluginView::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    if (wheel.deltaY == 0.0f)
        return;
    // Any upward wheel movement is one step up and any downward one is one step down, flipped for
    // reversed wheels.
    int direction = wheel.deltaY > 0.0f ? 1 : -1;
    if (wheel.isReversed)
        direction = -direction;
    stepSelectedChannels (direction);
}

bool PluginView::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    // Shift steps by 10 channels' items instead of 1.
    const int step = key.getModifiers().isShiftDown() ? 10 : 1;
    if (key.getKeyCode() == juce::KeyPress::upKey)
        stepSelectedChannels (step);
    else if (key.getKeyCode() == juce::KeyPress::downKey)
        stepSelectedChannels (-step);
    else
        return false;
    return true;
}

void PluginView::paint (juce::Graphics& g)
{
    // Black shows wherever the pages leave gaps.
    g.fillAll (juce::Colour (0xFF000000));
}

} // namespace velta
