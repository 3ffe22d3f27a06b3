#include "update/AbortableWebRequest.h"

#include <algorithm>

namespace velun
{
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

AbortableWebRequest::AbortableWebRequest (WebRequestAborter& a, const juce::URL& url, const Options& options)
    : aborter (a)
{
    // curl would also read file:// and other schemes; an address from a manifest must not.
    if (! isHttpUrl (url.toString (true)))
        return;

    stream = std::make_unique<juce::WebInputStream> (url, false);
    if (options.extraHeaders.isNotEmpty())
        stream->withExtraHeaders (options.extraHeaders);
    if (options.connectionTimeoutMs != 0)
        stream->withConnectionTimeout (options.connectionTimeoutMs);
    stream->withNumRedirectsToFollow (options.maxRedirects);

    registered = aborter.add (stream.get());
    if (! registered)
        return;

    // curl marks a body cut short as an error even when it arrived with the headers; a stream
    // that got a status line is still an answer, and the reader finds out it is short.
    const bool gotThrough = stream->connect (nullptr);
    statusCode = stream->getStatusCode();
    connected = gotThrough && (! stream->isError() || statusCode > 0);
}

AbortableWebRequest::~AbortableWebRequest()
{
    // Out of the aborter before the stream goes, so abortAll never touches a freed stream.
    if (registered)
        aborter.remove (stream.get());
}
} // namespace velun
