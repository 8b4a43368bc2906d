// The editor embedded in a host's X11 window, as a Linux host opens it.

#include "X11TestSupport.h"

#include <gtest/gtest.h>

namespace velta::test
{
namespace
{

// Both editions are opened in turn against one display connection, each with its own host window;
// the window is destroyed only after the editor has closed and the library has been unloaded.
TEST (PluginEditor, OpensAsChildOfTheHostWindowWithTheReportedSizeAndCloses)
{
    // One connection for the whole test, as a host keeps.
    Display* display = openDisplay();
    ASSERT_NE (display, nullptr) << "needs an X display (scripts/test runs the tests under Xvfb)";

    for (const char* path : { VELTA_TEST_PLUGIN_FX, VELTA_TEST_PLUGIN_INST })
    {
        SCOPED_TRACE (path);
        // The window's 640 by 480 differs from the 320 by 120 the editor reports, so the child
        // check cannot pass by matching the parent's size.
        const Window hostWindow = openHostWindow (display, 640, 480);

        {
            VstTestHost host;
            std::string error;
            ASSERT_TRUE (host.load (path, error)) << error;
            ASSERT_NE (host.instantiate(), nullptr);
            host.dispatch (vst2::effOpen);

            vst2::ERect* rect = nullptr;
            // effEditGetRect fills in a pointer to a rectangle and returns nonzero; the size is
            // right minus left by bottom minus top.
            ASSERT_NE (host.dispatch (vst2::effEditGetRect, 0, 0, &rect), 0);
            ASSERT_NE (rect, nullptr);
            const WindowSize reported { rect->right - rect->left, rect->bottom - rect->top };
            EXPECT_EQ (reported.width, 320);
            EXPECT_EQ (reported.height, 120);

            // The X window id goes in the pointer argument, which is how VST 2 hands a parent
            // window to an editor on Linux.
            EXPECT_EQ (host.dispatch (vst2::effEditOpen, 0, 0, reinterpret_cast<void*> (hostWindow)), 1);
            // Polled while the host idles, since the child need not exist when effEditOpen
            // returns; exactly one child, of the reported size, must appear.
            EXPECT_TRUE (idleUntil (host, [&] {
                auto sizes = childSizes (display, hostWindow);
                return sizes.size() == 1 && sizes.front() == reported;
            })) << "no child window of the reported size";

            host.dispatch (vst2::effEditClose);
            EXPECT_TRUE (idleUntil (host, [&] { return childSizes (display, hostWindow).empty(); }))
                << "the editor's window outlived effEditClose";

            host.unload();
        }

        // Any X error counted during this edition's session fails it.
        EXPECT_EQ (xErrorCount.load(), 0);
        XDestroyWindow (display, hostWindow);
    }

    XCloseDisplay (display);
}

} // namespace
} // namespace velta::test
