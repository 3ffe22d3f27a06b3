// JUCE's X11 declarations (its display connection and the Xlib functions it loaded) are opt-in;
// they bring Xlib's macros, so they stay in this file.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "standalone/DisplayLoss.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace velun
{
namespace
{
std::function<bool()> writeOnLoss;
XIOErrorHandler formerHandler = nullptr;
std::atomic<void*> handlingThread { nullptr };

int onDisplayLost (::Display*)
{
    const auto self = juce::Thread::getCurrentThreadId();
    void* expected = nullptr;
    if (! handlingThread.compare_exchange_strong (expected, self))
    {
        // Lost again while writing (something in the write still spoke to X): end now.
        if (expected == self)
            _exit (EXIT_FAILURE);
        // Another thread is writing and ends the process when it is done.
        for (;;)
            pause();
    }

    // A session that could not be kept has said why by now.
    if (writeOnLoss == nullptr || writeOnLoss())
        std::fputs ("Sorvane: the connection to the X server was lost; the session was kept\n", stderr);
    std::fflush (nullptr);
    // Not exit(): static destructors would run under the audio threads.
    _exit (EXIT_FAILURE);
}
} // namespace

DisplayLoss::DisplayLoss (std::function<bool()> writeSession)
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    if (windowSystem == nullptr || windowSystem->getDisplay() == nullptr)
        return;
    jassert (writeOnLoss == nullptr);
    writeOnLoss = std::move (writeSession);
    formerHandler = juce::X11Symbols::getInstance()->xSetIOErrorHandler (onDisplayLost);
    installed = true;
}

DisplayLoss::~DisplayLoss()
{
    if (! installed)
        return;
    if (juce::XWindowSystem::getInstanceWithoutCreating() != nullptr)
        juce::X11Symbols::getInstance()->xSetIOErrorHandler (formerHandler);
    writeOnLoss = nullptr;
    formerHandler = nullptr;
}

} // namespace velun
