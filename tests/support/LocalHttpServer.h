#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests of code that downloads: it serves canned
// answers, can stall, cut a body short or redirect, and records what it was asked.

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport
{
struct HttpAnswer
{
    int status = 200;
    std::string body;
    std::string contentType = "application/octet-stream";
    std::string location;               // sent as Location (redirects)
    bool announceLength = true;         // false: no Content-Length, the body ends with the connection
    long long announcedLength = -1;     // >= 0: this Content-Length instead of the body's size
    bool stallBeforeHeaders = false;    // accept, read the request, then send nothing
    int delayMs = 0;                    // wait this long before answering
    long long stallAfterBytes = -1;     // >= 0: send this much of the body, then hang
    int dripBytes = 0;                  // > 0: send the body in pieces of this size...
    int dripIntervalMs = 0;             // ...one every this many milliseconds (a slow server)
    /** Header names sent first, in this order; the others follow in the usual order
        (Content-Type, Connection, Location, Content-Length). Real servers send them in any. */
    std::vector<std::string> headersFirst;
};

struct HttpRequestSeen
{
    std::string target;                 // path and query as sent
    std::string headers;                // the raw header block
};

class LocalHttpServer
{
public:
    LocalHttpServer();                  // listens on 127.0.0.1, on a port the system picks
    ~LocalHttpServer();                 // releases stalled connections and joins every thread

    int port() const noexcept { return listenPort; }
    /** "http://127.0.0.1:<port>" */
    juce::String baseUrl() const;

    /** Answers requests for `target` (path and query, exactly) with `answer`; others get 404. */
    void serve (const std::string& target, HttpAnswer answer);

    std::vector<HttpRequestSeen> requests() const;
    int countRequests (const std::string& target) const;
    /** Waits until `target` has been asked for at least `count` times; false after `timeoutMs`. */
    bool waitForRequest (const std::string& target, int count = 1, int timeoutMs = 10000) const;

private:
    void acceptLoop();
    void handle (int client);
    void closeAllClients();

    int listenSocket = -1;
    int listenPort = 0;
    std::atomic<bool> stopping { false };

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::map<std::string, HttpAnswer> answers;
    std::vector<HttpRequestSeen> seen;
    std::vector<int> clients;
    std::vector<std::thread> handlers;
    std::thread acceptor;
};
} // namespace testsupport
