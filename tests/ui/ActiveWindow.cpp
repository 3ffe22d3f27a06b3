#include "ActiveWindow.h"

#include "EditorRig.h"

// Xlib's macros (KeyPress, None, Bool) clash with JUCE's names: it stays in this file.
#include <X11/Xlib.h>

namespace editorrig
{

namespace
{
/** Gives the X input focus to the root window, through a connection of our own. */
void moveXFocusAway()
{
    if (auto* display = XOpenDisplay (nullptr))
    {
        XSetInputFocus (display, PointerRoot, RevertToPointerRoot, CurrentTime);
        XSync (display, False);
        XCloseDisplay (display);
    }
}
} // namespace

bool makeActiveWindow (juce::Component& window)
{
    const auto active = [&window] { return juce::Process::isForegroundProcess() && window.hasKeyboardFocus (true); };
    for (int attempt = 0; attempt < 3 && ! active(); ++attempt)
    {
        if (attempt > 0)
        {
            moveXFocusAway();
            runMessageLoop (50);
        }
        window.toFront (true);
        if (auto* peer = window.getPeer())
            peer->grabFocus();
        window.grabKeyboardFocus();
        runMessageLoopUntil (active, 1000);
    }
    return active();
}

} // namespace editorrig
