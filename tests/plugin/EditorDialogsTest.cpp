// The built effect plug-in, loaded through its entry by our host, its editor in a real X11
// window worked with the X server's mouse and keys: each of the editor's dialogs, a pop-up
// menu and the MIDI-learn overlay go with the editor, whether the host closes the editor
// first (and then gives it no more idle calls, as hosts do) or unloads the plug-in with
// the editor open. Nothing crashes, no window of the plug-in stays on the X server and no
// thread of it stays in the process.

#include "ProcessorTestSupport.h"
#include "VstTestHost.h"
#include "support/ThreadNames.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

// After the test framework: the X headers define words such as None.
#include "X11TestSupport.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace velta::test
{
namespace
{
using namespace std::chrono_literals;

// Where the shipped page has what a user clicks; the editor sits at the screen's origin.
constexpr int presetsButtonX = 727, presetsButtonY = 555;   // "PRESETS", bottom right
constexpr int bankRowX = 100, bankRowY = 146 + 11;           // the bank list's first row
constexpr int presetRowX = 435, presetRowY = 147 + 11;       // the preset list's first row
constexpr int deletePresetX = 603, deletePresetY = 116;      // the preset list's delete button
constexpr int newPresetX = 515, newPresetY = 116;            // the preset list's "+"
constexpr int channel17X = 32, channel17Y = 346;             // the first strip of the second row

struct PluginWindows
{
    int all = 0;       // windows the plug-in made, shown or not
    int topLevel = 0;  // those shown straight on the screen, as a dialog or a menu is
};

bool madeByThisProcess (Display* display, Window window)
{
    static const Atom pidAtom = XInternAtom (display, "_NET_WM_PID", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    const bool ours = XGetWindowProperty (display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &remaining, &data)
                          == Success
                   && data != nullptr && format == 32 && count == 1
                   && *reinterpret_cast<unsigned long*> (data) == static_cast<unsigned long> (getpid());
    if (data != nullptr)
        XFree (data);
    return ours;
}

// The windows the framework in this process made, found by the process id it puts on
// each; the server is held still while the tree is walked, so none goes meanwhile. The
// test's own host window carries no process id.
PluginWindows pluginWindows (Display* display)
{
    const Window root = DefaultRootWindow (display);
    PluginWindows found;
    XGrabServer (display);
    std::vector<Window> pending { root };
    while (! pending.empty())
    {
        const Window parent = pending.back();
        pending.pop_back();
        for (auto window : childWindows (display, parent))
        {
            pending.push_back (window);
            if (! madeByThisProcess (display, window))
                continue;
            ++found.all;
            XWindowAttributes attributes {};
            if (parent == root && XGetWindowAttributes (display, window, &attributes) != 0 && attributes.map_state == IsViewable)
                ++found.topLevel;
        }
    }
    XUngrabServer (display);
    XSync (display, False);
    return found;
}

void click (Display* display, int x, int y, unsigned int button = 1)
{
    XTestFakeMotionEvent (display, -1, x, y, 0);
    XTestFakeButtonEvent (display, button, True, 10);
    XTestFakeButtonEvent (display, button, False, 30);
    XSync (display, False);
}

void pressKey (Display* display, KeySym sym)
{
    const KeyCode code = XKeysymToKeycode (display, sym);
    XTestFakeKeyEvent (display, code, True, 10);
    XTestFakeKeyEvent (display, code, False, 10);
    XSync (display, False);
}

// The pixels of an area of a window; empty while the window is not on the screen.
std::vector<unsigned long> pixels (Display* display, Window window, int x, int y, int width, int height)
{
    XWindowAttributes attributes {};
    if (XGetWindowAttributes (display, window, &attributes) == 0 || attributes.map_state != IsViewable)
        return {};
    XImage* image = XGetImage (display, window, x, y, (unsigned) width, (unsigned) height, AllPlanes, ZPixmap);
    if (image == nullptr)
        return {};
    std::vector<unsigned long> result;
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
            result.push_back (XGetPixel (image, column, row) & 0xFFFFFF);
    XDestroyImage (image);
    return result;
}

enum class Opened
{
    confirmation,  // delete-preset with a preset chosen
    message,       // delete-preset on an empty list (a fresh home)
    nameEntry,     // the preset list's "+"
    learnOverlay,  // "Learn..." in a strip's menu
    popupMenu      // a strip's menu
};

const char* nameOf (Opened opened)
{
    switch (opened)
    {
        case Opened::confirmation: return "confirmation";
        case Opened::message: return "message";
        case Opened::nameEntry: return "nameEntry";
        case Opened::learnOverlay: return "learnOverlay";
        case Opened::popupMenu: return "popupMenu";
    }
    return "";
}

class EditorDialogs : public TempHomeTest, public ::testing::WithParamInterface<Opened>
{
protected:
    void SetUp() override
    {
        // No interface: the output looks for none.
        home.setEnv ("VELTA_DMX_PORTS", home.path() + "/no-interface");
        if (GetParam() != Opened::message)
            writeDefaultShow (home, "Bank A", threeTestPresets());
        display = openDisplay();
        ASSERT_NE (display, nullptr) << "needs an X display (scripts/test runs the tests under Xvfb)";
        int eventBase = 0, errorBase = 0, major = 0, minor = 0;
        ASSERT_TRUE (XTestQueryExtension (display, &eventBase, &errorBase, &major, &minor));
        hostWindow = openHostWindow (display, 800, 640);
        threadsBefore = threadNames();
    }

    void TearDown() override
    {
        if (display == nullptr)
            return;
        host.unload();
        XDestroyWindow (display, hostWindow);
        XCloseDisplay (display);
    }

    bool noThreadLeft() const
    {
        for (const auto& name : threadNames())
            if (std::find (threadsBefore.begin(), threadsBefore.end(), name) == threadsBefore.end())
                return false;
        return true;
    }

    // Idles the open editor as a host does, every few milliseconds, until the condition
    // holds.
    bool idle (const std::function<bool()>& condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (! condition())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            host.dispatch (vst2::effEditIdle);
            std::this_thread::sleep_for (5ms);
        }
        return true;
    }

    std::vector<unsigned long> around (int x, int y) { return pixels (display, editor, x - 20, y - 20, 40, 40); }

    // Clicks at (x, y) and idles until the area around (areaX, areaY) looks different.
    void clickAndWaitForChange (int x, int y, int areaX, int areaY, const char* what)
    {
        const auto before = around (areaX, areaY);
        click (display, x, y);
        ASSERT_TRUE (idle ([&] { return around (areaX, areaY) != before; })) << what;
    }

    // Loads the plug-in, starts it as a host does and opens its editor in our window.
    void openEditor()
    {
        std::string error;
        ASSERT_TRUE (host.load (VELTA_PLUGIN_FX, error)) << error;
        ASSERT_NE (host.instantiate(), nullptr);
        host.dispatch (vst2::effOpen);
        host.dispatch (vst2::effSetSampleRate, 0, 0, nullptr, 44100.0f);
        host.dispatch (vst2::effSetBlockSize, 0, 512);
        host.dispatch (vst2::effMainsChanged, 0, 1);
        ASSERT_EQ (host.dispatch (vst2::effEditOpen, 0, 0, reinterpret_cast<void*> (hostWindow)), 1);
        ASSERT_TRUE (idle ([&] { return childSizes (display, hostWindow) == std::vector<WindowSize> { { 765, 596 } }; }));
        editor = childWindows (display, hostWindow).front();
        ASSERT_TRUE (idle ([&] { return ! around (382, 200).empty(); })) << "the editor never showed";
    }

    // Opens what the case names and idles until it is up.
    void open (Opened opened)
    {
        const int topLevelBefore = pluginWindows (display).topLevel;
        const auto windowUp = [&] { return pluginWindows (display).topLevel > topLevelBefore; };
        switch (opened)
        {
            case Opened::confirmation:
                clickAndWaitForChange (presetsButtonX, presetsButtonY, 200, 300, "the preset page did not show");
                // The first bank may be chosen already; a chosen preset's row turns orange.
                click (display, bankRowX, bankRowY);
                clickAndWaitForChange (presetRowX, presetRowY, presetRowX, presetRowY, "no preset chosen");
                click (display, deletePresetX, deletePresetY);
                ASSERT_TRUE (idle (windowUp)) << "no confirmation";
                break;

            case Opened::message:
            case Opened::nameEntry:
                clickAndWaitForChange (presetsButtonX, presetsButtonY, 200, 300, "the preset page did not show");
                if (opened == Opened::message)
                    click (display, deletePresetX, deletePresetY);
                else
                    click (display, newPresetX, newPresetY);
                ASSERT_TRUE (idle (windowUp)) << "no dialog";
                break;

            case Opened::popupMenu:
                click (display, channel17X, channel17Y, 3);
                ASSERT_TRUE (idle (windowUp)) << "no menu";
                break;

            case Opened::learnOverlay:
            {
                const auto middle = around (382, 298);
                click (display, channel17X, channel17Y, 3);
                ASSERT_TRUE (idle (windowUp)) << "no menu";
                // The first item shows the assignment and cannot be chosen: one step
                // down is "Learn...".
                pressKey (display, XK_Down);
                pressKey (display, XK_Return);
                ASSERT_TRUE (idle ([&] { return pluginWindows (display).topLevel == topLevelBefore && around (382, 298) != middle; }))
                    << "no overlay";
                break;
            }
        }
    }

    Display* display = nullptr;
    Window hostWindow = 0;
    Window editor = 0;
    std::vector<std::string> threadsBefore;
    VstTestHost host;
};

// Twenty rounds, each from loading the plug-in to unloading it: even rounds close the
// editor first, odd ones unload the plug-in with the editor open.
TEST_P (EditorDialogs, GoWithTheEditorAndLeaveNoWindowNorThread)
{
    const auto opened = GetParam();
    constexpr int rounds = 20;
    for (int round = 0; round < rounds; ++round)
    {
        const bool editorClosedFirst = round % 2 == 0;
        SCOPED_TRACE (std::string ("round ") + std::to_string (round) + (editorClosedFirst ? ", editor closed first" : ", unloaded with the editor open"));
        openEditor();
        if (HasFatalFailure())
            return;
        open (opened);
        if (HasFatalFailure())
            return;

        if (editorClosedFirst)
        {
            // A host gives a closed editor no more idle calls.
            host.dispatch (vst2::effEditClose);
            EXPECT_TRUE (waitFor ([&] { return childWindows (display, hostWindow).empty() && pluginWindows (display).all == 0; }, 2s))
                << nameOf (opened) << " outlived the editor";
        }
        host.dispatch (vst2::effMainsChanged, 0, 0);
        host.unload();

        EXPECT_EQ (pluginWindows (display).all, 0) << "a window of the plug-in is left";
        EXPECT_TRUE (waitFor ([&] { return noThreadLeft(); }, 5s)) << "a thread of the plug-in is left";
        if (HasFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P (Each, EditorDialogs,
                          ::testing::Values (Opened::confirmation, Opened::message, Opened::nameEntry, Opened::learnOverlay,
                                             Opened::popupMenu),
                          [] (const ::testing::TestParamInfo<Opened>& info) { return std::string (nameOf (info.param)); });

} // namespace
} // namespace velta::test
