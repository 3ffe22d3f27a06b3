// The window tests open real windows from a console program. JUCE installs its forgiving X error
// handler only in a JUCE application, so here Xlib's default handler would end the whole test
// binary on the first protocol error, and a window opened while the virtual display's window
// manager is still starting gets one (BadAtom for the _NET_WM_* atoms only a window manager
// creates). Errors are reported on stderr and the test goes on to judge what the window did.
#include <X11/Xlib.h>

#include <cstdio>

namespace
{
int reportXError (Display* display, XErrorEvent* event)
{
    char text[128] = {};
    XGetErrorText (display, event->error_code, text, (int) sizeof (text));
    std::fprintf (stderr, "X error ignored: %s (request %d)\n", text, (int) event->request_code);
    return 0;
}

// Xlib keeps one handler per process, shared with the copy of libX11 JUCE loads at run time.
const bool installed = (XSetErrorHandler (reportXError), true);
} // namespace
