#pragma once
// Web requests through libcurl that another thread can break off, so that unloading never waits
// out a time-out.

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <vector>

namespace velun
{
class AbortableWebRequest;

/** Keeps the requests that worker threads have running, so that `abortAll` can break them off
    from another thread: a blocked lookup, connect or read then returns at once instead of after
    its time-out. */
class WebRequestAborter
{
public:
    /** Breaks off every request running now and refuses every request started after it, until
        `allowNewRequests`. A cancel may come before its job has registered a request, or
        between one request of the job and the next: it still stops the job's next request. */
    void abortAll();

    /** A new job starts: its requests run again. */
    void allowNewRequests();

private:
    friend class AbortableWebRequest;
    bool add (AbortableWebRequest*);
    void remove (AbortableWebRequest*);

    juce::CriticalSection lock;
    std::vector<AbortableWebRequest*> running;
    bool aborting = false;   // under lock
};

/** One GET on the calling thread, run by libcurl and registered with an aborter while it runs.

    curl reads the response headers and follows redirects itself: every header counts in
    whatever order the server sends it, and every hop is held to the same rules (only http and
    https, at most `maxRedirects` hops, one deadline for all of them). */
class AbortableWebRequest
{
public:
    struct Options
    {
        /** Extra request headers, each "Name: value". */
        juce::StringArray headers;
        int connectTimeoutMs = 0;
        int maxRedirects = 5;
        /** Above 0: the whole request (connecting, redirects and body) is broken off after this
            many milliseconds, however the server drips its answer. */
        int deadlineMs = 0;
        /** Above 0: a body announced larger than this, or growing past it, is refused. */
        juce::int64 maxBodyBytes = 0;
        /** Above 0: the request's time is cut into windows of `floorWindowMs` from its start, and
            it is broken off at the end of the first window that brought fewer than `floorBytes`
            of body. A server that trickles, or sends short bursts now and then, is as good as
            stalled. */
        juce::int64 floorBytes = 0;
        int floorWindowMs = 0;
    };

    enum class Outcome
    {
        complete,    // the whole body arrived, as long as announced
        failed,      // no answer, a redirect that may not be followed, a body cut short, or refused
        cancelled,   // broken off by the aborter, or the thread had been asked to exit
        outOfTime,   // past the deadline, or a window of time brought less than the floor
        tooLarge,    // announced or grew past `maxBodyBytes` or past its own announced length
        stopped      // a receiver's callback said stop
    };

    /** The final answer, after every redirect, as it stands before its body. */
    struct Head
    {
        int status = 0;
        juce::int64 announcedLength = -1;   // -1: no Content-Length (the body ends with the connection or its last chunk)
    };

    struct Receiver
    {
        /** Once per answer, before any of its body (or when it ends, for an answer with none).
            Returns false to stop. Empty: every answer is taken. */
        std::function<bool (const Head&)> onHead;
        /** Each piece of the body, in order. Returns false to stop. */
        std::function<bool (const char* data, size_t size)> onBody;
    };

    /** Prepares a request for `url` (parameters left in the address). */
    AbortableWebRequest (WebRequestAborter& aborter, const juce::URL& url, const Options& options);
    ~AbortableWebRequest();

    /** Runs the request to its end on the calling thread, handing the answer to `receiver`.
        Starts nothing (and ends as cancelled) while its aborter refuses new requests. Call it
        once. */
    Outcome run (const Receiver& receiver);

    /** The last status the server sent (a redirect's, when the redirect was not followed);
        0 when none came. */
    int getStatusCode() const noexcept  { return statusCode; }

    static bool isHttpUrl (const juce::String& url);

private:
    struct Transfer;
    friend class WebRequestAborter;
    /** Any thread: the running request stops at once and ends as cancelled. */
    void cancel();

    WebRequestAborter& aborter;
    std::unique_ptr<Transfer> transfer;
    std::atomic<bool> cancelled { false };
    int statusCode = 0;

    JUCE_DECLARE_NON_COPYABLE (AbortableWebRequest)
};
} // namespace velun
