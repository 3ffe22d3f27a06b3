#include "update/AbortableWebRequest.h"

#include <algorithm>

namespace velun
{
namespace
{
    bool isRedirectStatus (int status)
    {
        return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    }

    /** "scheme://host:port" of an absolute address. */
    juce::String originOf (const juce::String& address)
    {
        const auto authorityStart = address.indexOf ("://") + 3;
        const auto pathStart = address.indexOfAnyOf ("/?#", authorityStart);
        return pathStart < 0 ? address : address.substring (0, pathStart);
    }

    /** True when the text starts with a scheme ("name:" before any '/', '?' or '#'). */
    bool hasScheme (const juce::String& text)
    {
        const auto colon = text.indexOfChar (':');
        const auto firstSeparator = text.indexOfAnyOf ("/?#");
        return colon > 0 && (firstSeparator < 0 || colon < firstSeparator);
    }
} // namespace

void WebRequestAborter::abortAll()
{
    const juce::ScopedLock sl (lock);
    for (auto* s : open)
        s->cancel();
}

bool WebRequestAborter::add (juce::WebInputStream* s)
{
    const juce::ScopedLock sl (lock);
    // Checked under the lock that abortAll takes: a thread told to exit before abortAll ran
    // either is refused here or is cancelled there.
    if (juce::Thread::currentThreadShouldExit())
        return false;
    open.push_back (s);
    return true;
}

void WebRequestAborter::remove (juce::WebInputStream* s)
{
    const juce::ScopedLock sl (lock);
    open.erase (std::remove (open.begin(), open.end(), s), open.end());
}

bool AbortableWebRequest::isHttpUrl (const juce::String& url)
{
    const auto u = url.trim();
    const bool scheme = u.startsWithIgnoreCase ("http://") || u.startsWithIgnoreCase ("https://");
    return scheme && juce::URL (u).getDomain().isNotEmpty();
}

juce::String AbortableWebRequest::resolveLocation (const juce::String& base, const juce::String& location)
{
    const auto loc = location.trim();
    if (loc.isEmpty())
        return {};
    if (hasScheme (loc))
        return loc;
    if (loc.startsWith ("//"))
        return base.upToFirstOccurrenceOf ("//", false, false) + loc;
    if (loc.startsWithChar ('/'))
        return originOf (base) + loc;

    // Relative to the folder of the base's path (its query and fragment left behind).
    const auto origin = originOf (base);
    auto path = base.substring (origin.length()).upToFirstOccurrenceOf ("?", false, false)
                    .upToFirstOccurrenceOf ("#", false, false);
    path = path.upToLastOccurrenceOf ("/", true, false);
    if (path.isEmpty())
        path = "/";
    return origin + path + loc;
}

AbortableWebRequest::AbortableWebRequest (WebRequestAborter& a, const juce::URL& url, const Options& options)
    : aborter (a)
{
    if (options.deadlineMs > 0)
    {
        deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (options.deadlineMs);
        watcher = std::thread ([this] { watch(); });
    }

    auto address = url.toString (true);
    for (int hop = 0;; ++hop)
    {
        // curl would also read file://, ftp:// and other schemes; an address from a manifest or
        // from a server's redirect must not.
        if (! isHttpUrl (address) || ! open (address, options))
            return;

        if (! isRedirectStatus (statusCode))
            return;

        const auto next = resolveLocation (address, stream->getResponseHeaders()["Location"]);
        closeStream();
        if (hop >= options.maxRedirects || next.isEmpty())
            return;
        address = next;
    }
}

bool AbortableWebRequest::open (const juce::String& address, const Options& options)
{
    auto next = std::make_unique<juce::WebInputStream> (juce::URL (address), false);
    if (options.extraHeaders.isNotEmpty())
        next->withExtraHeaders (options.extraHeaders);
    if (options.connectionTimeoutMs != 0)
        next->withConnectionTimeout (options.connectionTimeoutMs);
    // Redirects are followed above, one checked hop at a time.
    next->withNumRedirectsToFollow (0);

    {
        const std::lock_guard<std::mutex> lock (deadlineLock);
        if (outOfTime.load())
            return false;
        stream = std::move (next);
        watched = stream.get();
    }

    registered = aborter.add (stream.get());
    if (! registered)
        return false;

    // curl marks a body cut short as an error even when it arrived with the headers; a stream
    // that got a status line is still an answer, and the reader finds out it is short.
    const bool gotThrough = stream->connect (nullptr);
    statusCode = stream->getStatusCode();
    connected = gotThrough && (! stream->isError() || statusCode > 0) && ! outOfTime.load();
    return connected;
}

void AbortableWebRequest::closeStream()
{
    connected = false;
    // Out of the aborter and the watcher before the stream goes, so neither touches it freed.
    if (registered)
        aborter.remove (stream.get());
    registered = false;
    {
        const std::lock_guard<std::mutex> lock (deadlineLock);
        watched = nullptr;
    }
    stream = nullptr;
}

void AbortableWebRequest::extendDeadline (int ms)
{
    const std::lock_guard<std::mutex> lock (deadlineLock);
    deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (ms);
}

void AbortableWebRequest::watch()
{
    std::unique_lock<std::mutex> lock (deadlineLock);
    while (! finished)
    {
        if (std::chrono::steady_clock::now() >= deadline)
        {
            outOfTime = true;
            if (watched != nullptr)
                watched->cancel();
            return;
        }
        // A moved deadline is seen when the old one passes.
        deadlineChanged.wait_until (lock, deadline);
    }
}

AbortableWebRequest::~AbortableWebRequest()
{
    if (watcher.joinable())
    {
        {
            const std::lock_guard<std::mutex> lock (deadlineLock);
            finished = true;
        }
        deadlineChanged.notify_all();
        watcher.join();
    }
    closeStream();
}
} // namespace velun
