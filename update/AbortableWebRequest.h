#pragma once
// Web requests that another thread can break off, so that unloading never waits out a time-out.

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace velun
{
/** Keeps the web streams that worker threads have open, so that `abortAll` can cancel them from
    another thread. A blocked connect or read then returns within about a second instead of
    after the connection time-out (with curl, a stalled server is only given up after the
    time-out's seconds below 100 bytes/s). */
class WebRequestAborter
{
public:
    /** Cancels every stream open now. The caller first signals the threads to exit: a thread that
        has been asked to exit opens no new stream, so none slips in after this call. */
    void abortAll();

private:
    friend class AbortableWebRequest;
    bool add (juce::WebInputStream*);
    void remove (juce::WebInputStream*);

    juce::CriticalSection lock;
    std::vector<juce::WebInputStream*> open;
};

/** One GET request on the calling thread, registered with an aborter for its whole life.
    Redirects are followed here, not by curl, so that every hop is checked: only http and https
    addresses are ever connected to. */
class AbortableWebRequest
{
public:
    struct Options
    {
        juce::String extraHeaders;
        int connectionTimeoutMs = 0;
        int maxRedirects = 5;
        /** Above 0: the request (connecting, redirects and reading) is broken off once this many
            milliseconds have passed, unless `extendDeadline` moved the deadline on. curl alone
            keeps a server that sends a trickle above 100 bytes/s forever. */
        int deadlineMs = 0;
    };

    /** Connects to `url` (parameters left in the address). Refuses anything but http and https,
        on the first address and on every redirect, and connects nothing when the calling thread
        has been asked to exit. */
    AbortableWebRequest (WebRequestAborter& aborter, const juce::URL& url, const Options& options);
    ~AbortableWebRequest();

    /** The connected stream, or nullptr when there was none (refused, failed, aborted or out of
        time). */
    juce::InputStream* getStream() const noexcept  { return connected ? stream.get() : nullptr; }
    int getStatusCode() const noexcept             { return statusCode; }

    /** Moves the deadline to `ms` from now (a request made without a deadline keeps none). */
    void extendDeadline (int ms);
    /** True once the deadline broke the request off. */
    bool isOutOfTime() const noexcept              { return outOfTime.load(); }

    static bool isHttpUrl (const juce::String& url);

    /** Where a redirect's Location leads from `base`: absolute, scheme-relative, host-relative
        or relative to the base's folder. Empty when there is no location. */
    static juce::String resolveLocation (const juce::String& base, const juce::String& location);

private:
    bool open (const juce::String& address, const Options& options);
    void closeStream();
    void watch();

    WebRequestAborter& aborter;
    std::unique_ptr<juce::WebInputStream> stream;
    bool registered = false, connected = false;
    int statusCode = 0;

    // The deadline: a watcher thread cancels the stream open when it passes.
    std::mutex deadlineLock;
    std::condition_variable deadlineChanged;
    std::chrono::steady_clock::time_point deadline;
    bool finished = false;
    juce::WebInputStream* watched = nullptr;
    std::atomic<bool> outOfTime { false };
    std::thread watcher;

    JUCE_DECLARE_NON_COPYABLE (AbortableWebRequest)
};
} // namespace velun
