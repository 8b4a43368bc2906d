#pragma once

// What the tests that open a plug-in's editor in an X11 window of our host share: the X
// display, the desktop's atoms, an X error handler that fails the test instead of ending
// the program, the host window's children, and idling the plug-in as a host does.

#include "VstTestHost.h"

#include <gtest/gtest.h>

// After the test framework: the X headers define words such as None.
#include "support/DesktopAtoms.h"

#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

namespace velta::test
{

struct WindowSize
{
    int width = 0, height = 0;
    bool operator== (const WindowSize& other) const { return width == other.width && height == other.height; }
};

// The child windows of parent, in stacking order.
inline std::vector<Window> childWindows (Display* display, Window parent)
{
    XSync (display, False);
    Window root = 0, parentOfParent = 0;
    Window* children = nullptr;
    unsigned int numChildren = 0;
    std::vector<Window> windows;
    if (XQueryTree (display, parent, &root, &parentOfParent, &children, &numChildren) != 0)
    {
        windows.assign (children, children + numChildren);
        if (children != nullptr)
            XFree (children);
    }
    return windows;
}

inline std::vector<WindowSize> childSizes (Display* display, Window parent)
{
    std::vector<WindowSize> sizes;
    for (auto child : childWindows (display, parent))
    {
        XWindowAttributes attributes {};
        if (XGetWindowAttributes (display, child, &attributes) != 0)
            sizes.push_back ({ attributes.width, attributes.height });
    }
    return sizes;
}

// X errors on any connection of the process, the plug-in's included. Hosts install
// such a handler; Xlib's default one ends the process.
inline std::atomic<int> xErrorCount { 0 };

inline int countXError (Display*, XErrorEvent* event)
{
    ++xErrorCount;
    ADD_FAILURE() << "X error " << int (event->error_code) << " in request " << int (event->request_code);
    return 0;
}

// An X server whose last client leaves resets and refuses connections meanwhile;
// other tests sharing the server come and go.
inline Display* openDisplay()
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

// The host's top-level window on a desktop, shown, with X errors counted from now on.
inline Window openHostWindow (Display* display, unsigned int width, unsigned int height)
{
    const Window hostWindow = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, width, height, 0, 0, 0);
    provideDesktopAtoms (display, hostWindow);
    XMapWindow (display, hostWindow);
    XSync (display, False);
    XSetErrorHandler (countXError);
    xErrorCount = 0;
    return hostWindow;
}

// Gives the plug-in idle time, as a host does, until the condition holds or the deadline passes.
inline bool idleUntil (VstTestHost& host, const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds (10))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        host.dispatch (vst2::effEditIdle);
        std::this_thread::yield();
    }
    return true;
}

} // namespace velta::test
