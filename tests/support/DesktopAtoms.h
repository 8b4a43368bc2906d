#pragma once

// What a desktop's window manager provides before any window opens: the atoms the
// framework's window code looks up without creating them (a bare X server has none), and
// a host window that speaks WM_PROTOCOLS. For the tests and benchmarks that open windows.

#include <X11/Xlib.h>

namespace velta::test
{

// Creates the atoms on display; with a host window, that window speaks WM_PROTOCOLS.
inline void provideDesktopAtoms (Display* display, Window hostWindow = 0)
{
    for (const char* name : { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "WM_CHANGE_STATE", "WM_STATE", "_NET_WM_PING",
                              "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_STATE",
                              "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_MAXIMIZED_HORZ",
                              "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_FRAME_EXTENTS", "_NET_WM_ALLOWED_ACTIONS", "_NET_WORKAREA",
                              "_MOTIF_WM_HINTS", "_KDE_NET_WM_WINDOW_TYPE_OVERRIDE", "KWM_WIN_DECORATION", "_WIN_HINTS" })
        XInternAtom (display, name, False);
    if (hostWindow != 0)
    {
        Atom deleteWindow = XInternAtom (display, "WM_DELETE_WINDOW", False);
        XSetWMProtocols (display, hostWindow, &deleteWindow, 1);
    }
    XSync (display, False);
}

} // namespace velta::test
