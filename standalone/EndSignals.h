#pragma once
// The desktop session ending: a logout or shutdown sends SIGTERM, a closed terminal SIGHUP.
// Either ends the app as closing its window does (the normal quit: the session and settings
// written, the devices closed), instead of the system's default of ending the process on the
// spot, which loses every unsaved edit. Ctrl+C (SIGINT) already takes that path through JUCE.
//
// A signal handler may do almost nothing: it writes one byte into a pipe, and the message loop,
// which watches the pipe, asks for the quit.

#include <functional>

namespace velun
{

class EndSignals
{
public:
    /** Catches SIGTERM and SIGHUP from now on; `requestQuit` runs on the message thread for
        them (once its loop runs). One at a time. */
    explicit EndSignals (std::function<void()> requestQuit);
    /** Gives the signals their former handling back. */
    ~EndSignals();

private:
    std::function<void()> requestQuit;
    bool installed = false;
};

} // namespace velun
