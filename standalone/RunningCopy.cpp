#include "standalone/RunningCopy.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace velun
{
namespace
{
// What the running copy says once its window is in front.
constexpr char answer[] = "raised\n";

/** An abstract address: a leading zero byte, then the name (no file is made). */
socklen_t makeAddress (const juce::String& name, sockaddr_un& address)
{
    std::memset (&address, 0, sizeof (address));
    address.sun_family = AF_UNIX;
    const auto* utf8 = name.toRawUTF8();
    const auto length = std::min (std::strlen (utf8), sizeof (address.sun_path) - 1);
    std::memcpy (address.sun_path + 1, utf8, length);
    return (socklen_t) (offsetof (sockaddr_un, sun_path) + 1 + length);
}

int newSocket (int flags = 0)
{
    return ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | flags, 0);
}
} // namespace

RunningCopy::RunningCopy (const juce::File& settingsFile)
    : name (makeName (settingsFile))
{
}

RunningCopy::~RunningCopy()
{
    if (listening >= 0)
    {
        juce::LinuxEventLoop::unregisterFdCallback (listening);
        ::close (listening);
    }
}

juce::String RunningCopy::makeName (const juce::File& settingsFile)
{
    // The file as the system resolves it, so that two spellings of one HOME (a link) are one
    // claim; a fresh HOME has no settings folder yet, so the nearest folder that exists counts.
    const auto wanted = settingsFile.getFullPathName();
    auto path = wanted;
    for (auto folder = settingsFile.getParentDirectory();; folder = folder.getParentDirectory())
    {
        char resolved[PATH_MAX];
        if (::realpath (folder.getFullPathName().toRawUTF8(), resolved) != nullptr)
        {
            path = juce::File (juce::String::fromUTF8 (resolved)).getChildFile (settingsFile.getRelativePathFrom (folder)).getFullPathName();
            break;
        }
        if (folder.isRoot())
            break;
    }
    return "velun.sorvane." + juce::String ((juce::int64) ::getuid()) + "." + juce::String::toHexString (path.hashCode64());
}

RunningCopy::Claim RunningCopy::claim (int waitMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) waitMs;
    for (;;)
    {
        if (tryToListen())
            return Claim::thisCopyRuns;
        if (errno != EADDRINUSE)
            return Claim::thisCopyRuns;  // no socket to be had: run as if alone, as before

        const auto now = juce::Time::getMillisecondCounter();
        if (now >= end)
            return Claim::otherCopyDoesNotAnswer;

        switch (knock ((int) (end - now)))
        {
            case Knock::cameToFront:        return Claim::otherCopyCameToFront;
            case Knock::noAnswerYet:        return Claim::otherCopyDoesNotAnswer;
            // Someone else's socket under our name: this copy cannot claim, so it runs unguarded.
            case Knock::heldByAnotherUser:  return Claim::thisCopyRuns;
            // It ended (a copy that was quitting): the name is free now, or nearly.
            case Knock::holderGone:         juce::Thread::sleep (50); break;
        }
    }
}

bool RunningCopy::tryToListen()
{
    // Not blocking: the message loop takes every knock waiting, then goes on.
    const auto fd = newSocket (SOCK_NONBLOCK);
    if (fd < 0)
        return false;
    sockaddr_un address;
    const auto length = makeAddress (name, address);
    if (::bind (fd, reinterpret_cast<sockaddr*> (&address), length) != 0 || ::listen (fd, 8) != 0)
    {
        const auto error = errno;
        ::close (fd);
        errno = error;
        return false;
    }
    listening = fd;
    juce::LinuxEventLoop::registerFdCallback (listening, [this] (int) { answerKnocks(); });
    return true;
}

RunningCopy::Knock RunningCopy::knock (int waitMs)
{
    const auto fd = newSocket();
    if (fd < 0)
        return Knock::holderGone;
    const juce::ScopeGuard closeIt { [fd] { ::close (fd); } };

    sockaddr_un address;
    const auto length = makeAddress (name, address);
    if (::connect (fd, reinterpret_cast<sockaddr*> (&address), length) != 0)
        return Knock::holderGone;  // bound but not listening: it is just starting, or ending

    ucred peer {};
    socklen_t peerLength = sizeof (peer);
    if (::getsockopt (fd, SOL_SOCKET, SO_PEERCRED, &peer, &peerLength) != 0 || peer.uid != ::getuid())
        return Knock::heldByAnotherUser;

    // The running copy answers from its message loop: while it starts (the first launch makes
    // the factory sounds) or quits, it does not.
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) waitMs;
    for (;;)
    {
        const auto now = juce::Time::getMillisecondCounter();
        if (now >= end)
            return Knock::noAnswerYet;
        pollfd readable { fd, POLLIN, 0 };
        const auto ready = ::poll (&readable, 1, (int) (end - now));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return Knock::noAnswerYet;
        char reply[sizeof (answer)] {};
        const auto got = ::recv (fd, reply, sizeof (reply) - 1, 0);
        if (got < 0 && errno == EINTR)
            continue;
        return got > 0 && reply[0] == answer[0] ? Knock::cameToFront : Knock::holderGone;
    }
}

void RunningCopy::answerKnocks()
{
    bool knocked = false;
    for (;;)
    {
        const auto fd = ::accept4 (listening, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
        {
            if (errno == EINTR)
                continue;
            break;
        }
        if (! knocked && onAnotherLaunch != nullptr)
            onAnotherLaunch();
        knocked = true;
        // The launch that knocked may have given up and gone: no SIGPIPE for that.
        ::send (fd, answer, sizeof (answer) - 1, MSG_NOSIGNAL);
        ::close (fd);
    }
}

} // namespace velun
