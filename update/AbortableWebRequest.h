#pragma once
// Web requests that another thread can break off, so that unloading never waits out a time-out.

#include <juce_core/juce_core.h>

#include <memory>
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

/** One GET request on the calling thread, registered with an aborter for its whole life. */
class AbortableWebRequest
{
public:
    struct Options
    {
        juce::String extraHeaders;
        int connectionTimeoutMs = 0;
        int maxRedirects = 5;
    };

    /** Connects to `url` (parameters left in the address). Refuses anything but http and https,
        and connects nothing when the calling thread has been asked to exit. */
    AbortableWebRequest (WebRequestAborter& aborter, const juce::URL& url, const Options& options);
    ~AbortableWebRequest();

    /** The connected stream, or nullptr when there was none (refused, failed or aborted). */
    juce::InputStream* getStream() const noexcept  { return connected ? stream.get() : nullptr; }
    int getStatusCode() const noexcept             { return statusCode; }

    static bool isHttpUrl (const juce::String& url);

private:
    WebRequestAborter& aborter;
    std::unique_ptr<juce::WebInputStream> stream;
    bool registered = false, connected = false;
    int statusCode = 0;

    JUCE_DECLARE_NON_COPYABLE (AbortableWebRequest)
};
} // namespace velun
