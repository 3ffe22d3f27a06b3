/*
 * Listens on a loopback port and gives each accepted connection a thread of its own, which reads
 * one request, looks its target up among the served answers, records it, and then sends, delays or
 * stalls as the answer says. One mutex guards the answers, the requests seen, the open clients and
 * the handler threads. One condition variable serves both tests waiting for a request and handlers
 * waiting for the server to stop. An answer has to be set with serve() before its request arrives,
 * or that request gets the 404.
 */
#include "support/LocalHttpServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <utility>

namespace testsupport
{
namespace
{
    bool sendAll (int fd, const char* data, size_t size)
    {
        while (size > 0)
        {
            // MSG_NOSIGNAL makes a client that has hung up an error here; SIGPIPE would end the
            // whole test process. send may also take only part of the data, hence the loop.
            const auto sent = ::send (fd, data, size, MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR)
                continue;
            if (sent <= 0)
                return false;
            data += sent;
            size -= (size_t) sent;
        }
        return true;
    }

    const char* reasonFor (int status)
    {
        switch (status)
        {
            case 200: return "OK";
            case 301: return "Moved Permanently";
            case 302: return "Found";
            case 404: return "Not Found";
            case 500: return "Internal Server Error";
            default:  return "Status";
        }
    }

    /** The answer's headers as (name, value), those it names first in its order, then the rest. */
    std::vector<std::pair<std::string, std::string>> orderedHeaders (const HttpAnswer& answer)
    {
        std::vector<std::pair<std::string, std::string>> headers { { "Content-Type", answer.contentType },
                                                                   { "Connection", "close" } };
        if (! answer.location.empty())
            headers.emplace_back ("Location", answer.location);
        // An announced length of 0 counts as given. One larger than the body makes the client see
        // a download cut short, since the connection closes after the real bytes.
        if (answer.announceLength)
            headers.emplace_back ("Content-Length", std::to_string (answer.announcedLength >= 0 ? answer.announcedLength
                                                                                                 : (long long) answer.body.size()));
        const auto rank = [&] (const std::string& name) {
            const auto at = std::find (answer.headersFirst.begin(), answer.headersFirst.end(), name);
            return at - answer.headersFirst.begin();   // the names not listed share the last rank
        };
        // With headersFirst { "Content-Length" }, that header has rank 0 and the others all rank
        // 1; the stable sort keeps those in the order they were added. Names match by exact case.
        std::stable_sort (headers.begin(), headers.end(), [&] (const auto& a, const auto& b) { return rank (a.first) < rank (b.first); });
        return headers;
    }
} // namespace

LocalHttpServer::LocalHttpServer()
{
    listenSocket = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);   // never any other interface
    // Port 0 lets the system choose a free one; getsockname below reads back which.
    address.sin_port = 0;
    ::bind (listenSocket, reinterpret_cast<sockaddr*> (&address), sizeof (address));
    ::listen (listenSocket, 16);
    socklen_t length = sizeof (address);
    ::getsockname (listenSocket, reinterpret_cast<sockaddr*> (&address), &length);
    listenPort = ntohs (address.sin_port);
    // Started last, when the socket listens and the port is known.
    acceptor = std::thread ([this] { acceptLoop(); });
}

LocalHttpServer::~LocalHttpServer()
{
    stopping = true;
    changed.notify_all();
    // Joined before the clients are shut down and the handlers collected, so that no new
    // connection can slip in after either step.
    acceptor.join();
    closeAllClients();
    std::vector<std::thread> toJoin;
    {
        std::lock_guard<std::mutex> lock (mutex);
        // The threads are joined outside the lock, because a handler needs the mutex to record its
        // request and to remove its client before it can end.
        toJoin.swap (handlers);
    }
    for (auto& t : toJoin)
        t.join();
    ::close (listenSocket);
}

juce::String LocalHttpServer::baseUrl() const
{
    return "http://127.0.0.1:" + juce::String (listenPort);
}

void LocalHttpServer::serve (const std::string& target, HttpAnswer answer)
{
    std::lock_guard<std::mutex> lock (mutex);
    // Replaces an earlier answer for the same target. A handler works on its own copy, so an
    // answer already being sent does not change.
    answers[target] = std::move (answer);
}

std::vector<HttpRequestSeen> LocalHttpServer::requests() const
{
    std::lock_guard<std::mutex> lock (mutex);
    return seen;
}

int LocalHttpServer::countRequests (const std::string& target) const
{
    std::lock_guard<std::mutex> lock (mutex);
    return (int) std::count_if (seen.begin(), seen.end(), [&] (const auto& r) { return r.target == target; });
}

bool LocalHttpServer::waitForRequest (const std::string& target, int count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock (mutex);
    // Requests seen before the call count too: the condition is tested before any waiting.
    return changed.wait_for (lock, std::chrono::milliseconds (timeoutMs), [&] {
        return std::count_if (seen.begin(), seen.end(), [&] (const auto& r) { return r.target == target; }) >= count;
    });
}

void LocalHttpServer::acceptLoop()
{
    while (! stopping)
    {
        pollfd p { listenSocket, POLLIN, 0 };
        // Waits in steps of 20 ms, so the loop gets to look at `stopping` even when nobody
        // connects.
        if (::poll (&p, 1, 20) <= 0)
            continue;
        const int client = ::accept4 (listenSocket, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        // Held across both additions: the new handler cannot remove its client before it is
        // listed. Finished threads stay in `handlers` until the destructor joins them.
        std::lock_guard<std::mutex> lock (mutex);
        clients.push_back (client);
        handlers.emplace_back ([this, client] { handle (client); });
    }
}

void LocalHttpServer::closeAllClients()
{
    // Wakes handlers blocked in a send or a stall.
    std::lock_guard<std::mutex> lock (mutex);
    // Only shut down, not closed: the descriptor belongs to its handler, which closes it.
    for (int c : clients)
        ::shutdown (c, SHUT_RDWR);
}

void LocalHttpServer::handle (int client)
{
    // One request per connection; the answer says "Connection: close".
    std::string request;
    char buffer[4096];
    // Ends at the blank line after the headers, at the size limit, or when the server stops; a
    // request body is not waited for.
    while (request.find ("\r\n\r\n") == std::string::npos && request.size() < 65536 && ! stopping)
    {
        pollfd p { client, POLLIN, 0 };
        if (::poll (&p, 1, 20) <= 0)
            continue;
        const auto got = ::recv (client, buffer, sizeof (buffer), 0);
        if (got <= 0)
            break;
        request.append (buffer, (size_t) got);
    }

    // In "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, so the target is the 6 characters from
    // 4, "/a?b=1". Without two spaces the target stays empty.
    const auto firstSpace = request.find (' ');
    const auto secondSpace = request.find (' ', firstSpace + 1);
    HttpRequestSeen r;
    if (firstSpace != std::string::npos && secondSpace != std::string::npos)
        r.target = request.substr (firstSpace + 1, secondSpace - firstSpace - 1);
    r.headers = request.substr (0, request.find ("\r\n\r\n"));

    HttpAnswer answer;
    answer.status = 404;
    answer.body = "not found";
    {
        std::lock_guard<std::mutex> lock (mutex);
        if (auto it = answers.find (r.target); it != answers.end())
            answer = it->second;
        // Recorded before anything is sent, so a client that has its answer finds its request in
        // requests(), and stalled or unknown targets are counted as well.
        seen.push_back (r);
    }
    changed.notify_all();

    const auto hang = [this] {
        std::unique_lock<std::mutex> lock (mutex);
        changed.wait (lock, [this] { return stopping.load(); });
    };

    if (answer.delayMs > 0)
    {
        std::unique_lock<std::mutex> lock (mutex);
        changed.wait_for (lock, std::chrono::milliseconds (answer.delayMs), [this] { return stopping.load(); });
    }

    if (answer.stallBeforeHeaders)
        hang();
    else
    {
        std::string head = "HTTP/1.1 " + std::to_string (answer.status) + " " + reasonFor (answer.status) + "\r\n";
        for (const auto& [name, value] : orderedHeaders (answer))
            head += name + ": " + value + "\r\n";
        head += "\r\n";

        // A stall point past the end means the whole body: 10 with a 4-byte body sends 4, then
        // hangs.
        const auto bodyBytes = answer.stallAfterBytes >= 0 ? std::min ((size_t) answer.stallAfterBytes, answer.body.size())
                                                           : answer.body.size();
        const auto sendBody = [&] {
            if (answer.dripBytes <= 0)
                return sendAll (client, answer.body.data(), bodyBytes);
            // A 10-byte body in drips of 4 goes out as 4, 4 and 2, with a pause after each piece,
            // the last included.
            for (size_t sent = 0; sent < bodyBytes && ! stopping; sent += (size_t) answer.dripBytes)
            {
                if (! sendAll (client, answer.body.data() + sent, std::min ((size_t) answer.dripBytes, bodyBytes - sent)))
                    return false;
                std::unique_lock<std::mutex> lock (mutex);
                changed.wait_for (lock, std::chrono::milliseconds (answer.dripIntervalMs), [this] { return stopping.load(); });
            }
            return ! stopping;
        };
        // Hangs only after everything due was sent; if the client has gone, the connection is
        // closed at once.
        if (sendAll (client, head.data(), head.size()) && sendBody() && answer.stallAfterBytes >= 0)
            hang();
    }

    ::shutdown (client, SHUT_WR);
    {
        std::lock_guard<std::mutex> lock (mutex);
        // Removed and closed under one lock, so closeAllClients() cannot shut down a descriptor
        // number the system has since given to something else.
        clients.erase (std::remove (clients.begin(), clients.end(), client), clients.end());
        ::close (client);
    }
}
} // namespace testsupport
