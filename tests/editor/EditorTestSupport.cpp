/*
 * Implements the editor test helpers. A global gtest environment installs an X error handler,
 * opens a desktop connection that provides atoms, and starts the GUI framework with this thread as
 * message thread before any test runs. The mouse helpers call a component's handlers directly with
 * hand-built events instead of going through the message loop. Snapshots are drawn offscreen and
 * written as PNG files, and menus are flattened into comparable entries. ShippedView::SetUp builds
 * the page, keeps the DMX status away, runs one refresh, clears remote display flashes and finally
 * empties the host record, so each test sees only its own events.
 */
#include "EditorTestSupport.h"

#include "editor/PluginParamController.h"
#include "editor/PluginRemoteDisplayView.h"
#include "engine/model/ADspParam.h"
#include "engine/presets/CmPreset.h"
#include "engine/presets/CmPresetBank.h"
#include "presets/BankFile.h"
#include "presets/BanksOnDisk.h"

#include <filesystem>
#include "engine/model/ParamKinds.h"
#include "output/DmxHandler.h"
#include "support/DesktopAtoms.h"
#include "support/DmxHandlerSupport.h"

#include <X11/Xlib.h>

#include <chrono>

namespace velta::test
{

namespace
{
    // An X error fails the test instead of ending the program, as a host's handler would.
    int reportXError (Display*, XErrorEvent* event)
    {
        // ADD_FAILURE is non-fatal, and returning 0 lets Xlib carry on instead of exiting.
        ADD_FAILURE() << "X error " << int (event->error_code) << " in request " << int (event->request_code);
        return 0;
    }

    // The desktop's atoms on a connection that stays open, so a server that resets when
    // its last client leaves keeps them.
    Display* openDesktop()
    {
        // XOpenDisplay (nullptr) uses the DISPLAY variable. Without a server it returns null, no
        // atoms are provided and TearDown has nothing to close.
        Display* display = XOpenDisplay (nullptr);
        if (display != nullptr)
            test::provideDesktopAtoms (display);
        return display;
    }

    // The framework, started once for the whole test program on the main thread.
    class FrameworkEnvironment : public ::testing::Environment
    {
    public:
        // The error handler is set before any connection opens, so errors during framework
        // start-up become test failures. The current thread becomes the message thread because the
        // tests dispatch messages on it.
        void SetUp() override
        {
            // The first universe brings up the DMX output: its thread keeps its first
            // status text, so the tests decide what the pages show.
            keepOutputThreadQuiet();
            XSetErrorHandler (reportXError);
            desktop = openDesktop();
            framework = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
            juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        }

        void TearDown() override
        {
            // Shutdown runs in the reverse order of start-up: the framework first, then the
            // desktop connection.
            framework.reset();
            if (desktop != nullptr)
                XCloseDisplay (desktop);
        }

    private:
        Display* desktop = nullptr;
        std::unique_ptr<juce::ScopedJuceInitialiser_GUI> framework;
    };

    // gtest owns the environment once it is registered during static initialisation. The returned
    // pointer exists only to make that call run.
    [[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment (new FrameworkEnvironment());

    std::string describe (ADspParam* param) { return param != nullptr ? param->getName() : std::string ("(none)"); }
} // namespace

// done() is checked before the deadline, so a condition that already holds returns true even with
// a zero timeout. When no message is waiting, a 1 ms sleep replaces busy spinning.
bool pumpMessagesUntil (const std::function<bool()>& done, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (! done())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }
    return true;
}

void pumpPendingMessages()
{
    // The framework's loop reports false once nothing is waiting.
    for (int i = 0; i < 10000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

void RecordingListener::paramGestureBegin (ADspParam* param) { events.push_back ("begin " + describe (param)); }
void RecordingListener::paramChanged (ADspParam* param)
{
    // The value is formatted with three decimals, so 1.0f prints as "changed Two 1.000"; a null
    // parameter prints 0.000.
    events.push_back ("changed " + describe (param) + " " + juce::String (param != nullptr ? param->getValue() : 0.0f, 3).toStdString());
}
void RecordingListener::paramGestureEnd (ADspParam* param) { events.push_back ("end " + describe (param)); }

juce::MouseEvent mouseEvent (juce::Component& component, juce::Point<int> position, juce::Point<int> down, juce::ModifierKeys mods, int clicks)
{
    const auto now = juce::Time::getCurrentTime();
    // The press time and event time are both now, with pressure 1. The last argument marks the
    // event as dragged whenever position differs from down, which is why a release one pixel away
    // counts as a drag.
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position.toFloat(), mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &component, &component, now, down.toFloat(), now, clicks, position != down);
}

void click (juce::Component& component, juce::Point<int> at, juce::ModifierKeys extraMods)
{
    // A click is a drag with no intermediate points, so the release lands where the press did.
    drag (component, at, {}, extraMods);
}

void drag (juce::Component& component, juce::Point<int> from, const std::vector<juce::Point<int>>& through, juce::ModifierKeys extraMods)
{
    // The left button is held for the press and the drags. The release carries only extraMods, as
    // the button is then up.
    const auto held = extraMods.withFlags (juce::ModifierKeys::leftButtonModifier);
    component.mouseDown (mouseEvent (component, from, from, held));
    for (auto p : through)
        component.mouseDrag (mouseEvent (component, p, from, held));
    const auto end = through.empty() ? from : through.back();
    component.mouseUp (mouseEvent (component, end, from, extraMods));
}

void rightClick (juce::Component& component, juce::Point<int> at)
{
    // Press with the right button only, then release with no modifiers at the same point.
    const juce::ModifierKeys right (juce::ModifierKeys::rightButtonModifier);
    component.mouseDown (mouseEvent (component, at, at, right));
    component.mouseUp (mouseEvent (component, at, at, {}));
}

namespace
{
    bool writeSnapshot (const juce::Image& image, const std::string& name)
    {
        const juce::File folder (VELTA_SNAPSHOT_DIR);
        folder.createDirectory();
        const auto file = folder.getChildFile (name + ".png");
        // The old file is deleted first because the framework's FileOutputStream appends to an
        // existing file. The result is false when the stream did not open or encoding failed.
        file.deleteFile();
        juce::FileOutputStream out (file);
        return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
    }
} // namespace

juce::Image snapshot (juce::Component& component, const std::string& name)
{
    // The image is cleared to transparent before drawing. The write result is ignored, so the
    // image is returned either way.
    auto image = component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
    writeSnapshot (image, name);
    return image;
}

bool writeEnlargedSnapshot (juce::Component& component, juce::Rectangle<int> area, const std::string& name, float scale,
                            juce::Colour background)
{
    // The sheet is sized to the area times scale, rounded. Filling it with background first makes
    // transparent parts show that colour.
    juce::Image sheet (juce::Image::RGB, juce::roundToInt ((float) area.getWidth() * scale), juce::roundToInt ((float) area.getHeight() * scale), true);
    {
        juce::Graphics g (sheet);
        g.fillAll (background);
        g.drawImageAt (component.createComponentSnapshot (area, true, scale), 0, 0);
    }
    return writeSnapshot (sheet, name);
}

bool samePixels (const juce::Image& a, const juce::Image& b)
{
    // Images of different sizes never match; otherwise every ARGB value is compared.
    if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y).getARGB() != b.getPixelAt (x, y).getARGB())
                return false;
    return true;
}

std::ostream& operator<< (std::ostream& out, const MenuEntry& e)
{
    // Used by gtest in failure messages. A separator prints as "---", and sub-menu entries print
    // recursively inside brackets.
    out << (e.separator ? "---" : e.text) << "#" << e.id;
    if (! e.subMenu.empty())
    {
        out << " [";
        for (auto& s : e.subMenu)
            out << s << " ";
        out << "]";
    }
    return out;
}

std::vector<MenuEntry> entriesOf (const juce::PopupMenu& menu)
{
    std::vector<MenuEntry> entries;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        MenuEntry entry { item.text.toStdString(), item.itemID, {}, item.isSeparator };
        // Sub-menus are converted recursively, so nested menus compare as nested entries.
        if (item.subMenu != nullptr)
            entry.subMenu = entriesOf (*item.subMenu);
        entries.push_back (entry);
    }
    return entries;
}

MenuEntry item (const std::string& text, int id) { return { text, id, {}, false }; }
// Separators and sub-menu headers carry id 0, matching what entriesOf produces for them.
MenuEntry separator() { return { "", 0, {}, true }; }
MenuEntry subMenu (const std::string& text, std::vector<MenuEntry> entries) { return { text, 0, std::move (entries), false }; }

void writeTestBank (CompoundModule& root, const std::string& bankFolder, const std::string& name, int order,
                    const std::vector<std::string>& presets)
{
    // ASSERT_TRUE returns from this void function at the first preset that fails to save, leaving
    // the bank file unwritten.
    std::filesystem::create_directories (bankFolder);
    CmPresetBank record (bankFolder, name);
    record.setOrder (order);
    for (const auto& presetName : presets)
    {
        auto* preset = new CmPreset (presetName);
        // Each preset file is saved from root's current state under the product name VELTA, at
        // bankFolder/<name>.prt.
        preset->setAlgoName ("VELTA");
        ASSERT_TRUE (savePresetFile (root, *preset, bankFolder + "/" + presetName + ".prt"));
        record.addPreset (preset);
    }
    ASSERT_TRUE (writeBankXml (record));
}

void ShippedDesk::SetUp()
{
    // Modules are registered and the product name is set before the shipped description is loaded.
    // The loader's diagnostics are attached to the failure message.
    registerShippedModules();
    root.setProductName ("VELTA");
    std::string diagnostics;
    ASSERT_TRUE (root.loadAlgorithmText (shippedDescription(), shippedPreferences(), diagnostics)) << diagnostics;
}

ADspParam& ShippedDesk::param (const std::string& name) const
{
    auto* found = root.findParam (name);
    // A missing name is reported as a non-fatal failure naming the parameter.
    EXPECT_NE (found, nullptr) << name;
    return *found;
}

void ShippedView::SetUp()
{
    ShippedDesk::SetUp();
    view = std::make_unique<PluginView> (&host, root);
    view->buildPage (&host);
    // The DMX handler is only looked up, never created. When it exists, its status parameter is
    // detached so its thread cannot change the page's status text.
    if (auto* output = DmxHandler::GetInstanceWithoutCreating())
        output->DetachStatusParam (root.getStatusParam());
    refresh();
    for (auto* display : view->getRemoteDisplays())
    {
        // Clearing the flash text and running the async update directly makes each remote display
        // show the cleared state now rather than on a later message.
        display->setFlashText ({});
        display->handleAsyncUpdate();
    }
    // Cleared last so that building the page and the first refresh leave nothing in the host
    // record.
    host.events.clear();
}

void ShippedView::TearDown()
{
    // The view goes first; messages it left posted are then run before the next test.
    view.reset();
    pumpPendingMessages();
}

void ShippedView::refresh()
{
    view->timerCallback();
}

PluginController* ShippedView::controllerOf (const std::string& paramName, int page) const
{
    // Only parameter controllers are considered. The first one whose parameter name matches and
    // whose container is the requested page is returned.
    for (auto& controller : view->getControllers())
        if (auto* c = dynamic_cast<PluginParamController*> (controller.get());
            c != nullptr && c->getParam().getName() == paramName && &c->getContainer() == &view->getPage (page))
            return c;
    return nullptr;
}

} // namespace velta::test
