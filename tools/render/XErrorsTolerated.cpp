// JUCE installs its X error handlers only in a standalone application; in a plug-in it leaves
// them to the host. The render tool and the window's tests are hosts, and like one they keep going
// when a request fails on a window that another client has just closed (asking whether a window
// has the focus walks up from whichever client's window holds it). Without a handler, Xlib ends
// the process.
#include <X11/Xlib.h>

#include <cstdio>

namespace
{
int reportXError (Display*, XErrorEvent* event)
{
    std::fprintf (stderr, "X error %d on request %d ignored\n", (int) event->error_code, (int) event->request_code);
    return 0;
}

[[maybe_unused]] const auto previousHandler = XSetErrorHandler (reportXError);
} // namespace
