#pragma once
// The X server going away under the app (the desktop session ended, a remote display dropped).
// Xlib then calls its I/O error handler and ends the process as soon as the handler returns;
// JUCE's own handler only asks its message loop to stop, which never gets to run. So the
// session and settings, which need no window, are written from the handler itself, and the
// process ends there.

#include <functional>

namespace velun
{

class DisplayLoss
{
public:
    /** From now on, when the connection to the X server is lost, `writeSession` runs once, on
        the thread that found the loss (the message thread, as a rule), and the process then
        ends with status 1; it returns whether the session was kept, and the standard error
        says so only then. It must not touch the window: nothing can be drawn any more. Make
        this once JUCE's connection is open (after the window). One at a time. */
    explicit DisplayLoss (std::function<bool()> writeSession);
    /** Gives JUCE's handler back. */
    ~DisplayLoss();

private:
    bool installed = false;
};

} // namespace velun
