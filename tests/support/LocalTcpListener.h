#pragma once
// A TCP port on 127.0.0.1 that only notes whether anything connected to it: the stand-in for a
// server of another protocol (FTP, say) that a download must never reach.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport
{
class LocalTcpListener
{
public:
    LocalTcpListener()
    {
        socketFd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        ::bind (socketFd, reinterpret_cast<sockaddr*> (&address), sizeof (address));
        ::listen (socketFd, 4);
        socklen_t length = sizeof (address);
        ::getsockname (socketFd, reinterpret_cast<sockaddr*> (&address), &length);
        listenPort = ntohs (address.sin_port);
    }

    ~LocalTcpListener()  { ::close (socketFd); }

    int port() const noexcept  { return listenPort; }

    /** True when a connection waits to be accepted: the kernel completes the handshake itself,
        so a client that connected shows up here without anything being accepted. */
    bool wasConnectedTo() const
    {
        pollfd p { socketFd, POLLIN, 0 };
        return ::poll (&p, 1, 0) > 0;
    }

private:
    int socketFd = -1;
    int listenPort = 0;
};
} // namespace testsupport
