// The editor embedded in a host's X11 window, as a Linux host opens it.

#include "VstTestHost.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

namespace velta::test
{
namespace
{
struct Size
{
    int width = 0, height = 0;
    bool operator== (const Size& other) const { return width == other.width && height == other.height; }
};

std::vector<Size> childSizes (Display* display, Window parent)
{
    XSync (display, False);
    Window root = 0, parentOfParent = 0;
    Window* children = nullptr;
    unsigned int numChildren = 0;
    std::vector<Size> sizes;
    if (XQueryTree (display, parent, &root, &parentOfParent, &children, &numChildren) != 0)
    {
        for (unsigned int i = 0; i < numChildren; ++i)
        {
            XWindowAttributes attributes {};
            if (XGetWindowAttributes (display, children[i], &attributes) != 0)
                sizes.push_back ({ attributes.width, attributes.height });
        }
        if (children != nullptr)
            XFree (children);
    }
    return sizes;
}

// X errors on any connection of the process, the plug-in's included. Hosts install
// such a handler; Xlib's default one ends the process.
std::atomic<int> xErrorCount { 0 };

int countXError (Display*, XErrorEvent* event)
{
    ++xErrorCount;
    ADD_FAILURE() << "X error " << int (event->error_code) << " in request " << int (event->request_code);
    return 0;
}

// What a desktop offers before a host opens any editor: the window manager has created
// its atoms, and the host's own top-level window speaks WM_PROTOCOLS. The framework's
// window code takes these atoms for granted; a bare X server has none of them.
void provideDesktopAtoms (Display* display, Window hostWindow)
{
    for (const char* name : { "WM_TAKE_FOCUS", "WM_CHANGE_STATE", "WM_STATE", "_NET_WM_PING",
                              "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL",
                              "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
        XInternAtom (display, name, False);
    Atom deleteWindow = XInternAtom (display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols (display, hostWindow, &deleteWindow, 1);
}

// An X server whose last client leaves resets and refuses connections meanwhile;
// other tests sharing the server come and go.
Display* openDisplay()
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    for (;;)
    {
        if (auto* display = XOpenDisplay (nullptr))
            return display;
        if (std::getenv ("DISPLAY") == nullptr || std::chrono::steady_clock::now() > deadline)
            return nullptr;
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
}

// Gives the plug-in idle time, as a host does, until the condition holds or the deadline passes.
bool idleUntil (VstTestHost& host, const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        host.dispatch (vst2::effEditIdle);
        std::this_thread::yield();
    }
    return true;
}

TEST (PluginEditor, OpensAsChildOfTheHostWindowWithTheReportedSizeAndCloses)
{
    // One connection for the whole test, as a host keeps.
    Display* display = openDisplay();
    ASSERT_NE (display, nullptr) << "needs an X display (scripts/test runs the tests under Xvfb)";

    for (const char* path : { VELTA_TEST_PLUGIN_FX, VELTA_TEST_PLUGIN_INST })
    {
        SCOPED_TRACE (path);
        const Window hostWindow = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 640, 480, 0, 0, 0);
        provideDesktopAtoms (display, hostWindow);
        XMapWindow (display, hostWindow);
        XSync (display, False);
        XSetErrorHandler (countXError);
        xErrorCount = 0;

        {
            VstTestHost host;
            std::string error;
            ASSERT_TRUE (host.load (path, error)) << error;
            ASSERT_NE (host.instantiate(), nullptr);
            host.dispatch (vst2::effOpen);

            vst2::ERect* rect = nullptr;
            ASSERT_NE (host.dispatch (vst2::effEditGetRect, 0, 0, &rect), 0);
            ASSERT_NE (rect, nullptr);
            const Size reported { rect->right - rect->left, rect->bottom - rect->top };
            EXPECT_EQ (reported.width, 320);
            EXPECT_EQ (reported.height, 120);

            EXPECT_EQ (host.dispatch (vst2::effEditOpen, 0, 0, reinterpret_cast<void*> (hostWindow)), 1);
            EXPECT_TRUE (idleUntil (host, [&] {
                auto sizes = childSizes (display, hostWindow);
                return sizes.size() == 1 && sizes.front() == reported;
            })) << "no child window of the reported size";

            host.dispatch (vst2::effEditClose);
            EXPECT_TRUE (idleUntil (host, [&] { return childSizes (display, hostWindow).empty(); }))
                << "the editor's window outlived effEditClose";

            host.unload();
        }

        EXPECT_EQ (xErrorCount.load(), 0);
        XDestroyWindow (display, hostWindow);
    }

    XCloseDisplay (display);
}

} // namespace
} // namespace velta::test
