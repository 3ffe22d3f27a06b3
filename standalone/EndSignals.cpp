#include "standalone/EndSignals.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace velun
{
namespace
{
constexpr int endSignals[] { SIGTERM, SIGHUP };

// The pipe's ends, read by the handler: a plain int, written before the handler is installed.
int pipeRead = -1, pipeWrite = -1;
struct sigaction formerActions[std::size (endSignals)];

void onEndSignal (int)
{
    // write() is async-signal-safe; a full pipe already holds a request, so a failure is fine.
    const auto savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write (pipeWrite, &byte, 1);
    errno = savedErrno;
}
} // namespace

EndSignals::EndSignals (std::function<void()> quit)
    : requestQuit (std::move (quit))
{
    jassert (pipeRead < 0);
    int ends[2];
    if (::pipe2 (ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;  // the signals then keep the system's handling
    pipeRead = ends[0];
    pipeWrite = ends[1];

    juce::LinuxEventLoop::registerFdCallback (pipeRead, [this] (int fd)
    {
        char drained[16];
        while (::read (fd, drained, sizeof (drained)) > 0) {}
        // Every further signal while the quit is under way asks for the same quit.
        if (requestQuit != nullptr)
            requestQuit();
    });

    struct sigaction action {};
    action.sa_handler = onEndSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size (endSignals); ++i)
        sigaction (endSignals[i], &action, &formerActions[i]);
    installed = true;
}

EndSignals::~EndSignals()
{
    if (! installed)
        return;
    for (size_t i = 0; i < std::size (endSignals); ++i)
        sigaction (endSignals[i], &formerActions[i], nullptr);
    juce::LinuxEventLoop::unregisterFdCallback (pipeRead);
    ::close (pipeRead);
    ::close (pipeWrite);
    pipeRead = pipeWrite = -1;
}

} // namespace velun
