#include "update/AbortableWebRequest.h"

#include <curl/curl.h>

#include <algorithm>

namespace velun
{
namespace
{
    // Only these are ever connected to, on the first address and on every redirect: curl would
    // also read file://, ftp:// and others, which an address from a manifest or from a server's
    // redirect must not reach.
    const char* const allowedSchemes = "http,https";

    bool curlIsReady()
    {
        // Once per process, before the first handle. This curl's global set-up is thread safe,
        // so JUCE's own curl users may run theirs beside it.
        static const bool ready = curl_global_init (CURL_GLOBAL_DEFAULT) == CURLE_OK;
        return ready;
    }

    /** At least 1 byte/s: curl's low-speed limit is a whole number of bytes per second. */
    long bytesPerSecond (juce::int64 bytes, int seconds)
    {
        return (long) std::max<juce::int64> (1, (bytes + seconds - 1) / seconds);
    }
} // namespace

/** One curl handle run by its own multi handle, so that the thread that waits on it can be woken
    from another thread at once. */
struct AbortableWebRequest::Transfer
{
    Transfer (const juce::String& address, const Options& options)
    {
        if (! curlIsReady())
            return;
        easy = curl_easy_init();
        multi = curl_multi_init();
        if (easy == nullptr || multi == nullptr)
            return;

        for (const auto& header : options.headers)
            if (auto* longer = curl_slist_append (requestHeaders, header.toRawUTF8()))
                requestHeaders = longer;

        maxBodyBytes = options.maxBodyBytes;
        const juce::String userAgent = juce::String ("curl/") + curl_version_info (CURLVERSION_NOW)->version;

        bool ok = set (CURLOPT_URL, address.toRawUTF8())
               && set (CURLOPT_NOSIGNAL, 1L)   // worker threads: no SIGALRM for DNS time-outs
               && set (CURLOPT_PROTOCOLS_STR, allowedSchemes)
               && set (CURLOPT_REDIR_PROTOCOLS_STR, allowedSchemes)
               && set (CURLOPT_FOLLOWLOCATION, options.maxRedirects > 0 ? 1L : 0L)
               && set (CURLOPT_MAXREDIRS, (long) options.maxRedirects)
               && set (CURLOPT_USERAGENT, userAgent.toRawUTF8())
               && set (CURLOPT_HTTPHEADER, requestHeaders)
               && set (CURLOPT_HEADERFUNCTION, &Transfer::headerLine)
               && set (CURLOPT_HEADERDATA, this)
               && set (CURLOPT_WRITEFUNCTION, &Transfer::bodyPiece)
               && set (CURLOPT_WRITEDATA, this);
        if (options.connectTimeoutMs > 0)
            ok = ok && set (CURLOPT_CONNECTTIMEOUT_MS, (long) options.connectTimeoutMs);
        if (options.deadlineMs > 0)
            ok = ok && set (CURLOPT_TIMEOUT_MS, (long) options.deadlineMs);
        // curl refuses a body announced larger before it starts; one that grows past the limit
        // without announcing it is stopped in bodyPiece.
        if (options.maxBodyBytes > 0)
            ok = ok && set (CURLOPT_MAXFILESIZE_LARGE, (curl_off_t) options.maxBodyBytes);
        if (options.floorBytes > 0 && options.floorSeconds > 0)
            ok = ok && set (CURLOPT_LOW_SPEED_LIMIT, bytesPerSecond (options.floorBytes, options.floorSeconds))
                    && set (CURLOPT_LOW_SPEED_TIME, (long) options.floorSeconds);
        ready = ok;
    }

    ~Transfer()
    {
        if (multi != nullptr)
            curl_multi_cleanup (multi);
        if (easy != nullptr)
            curl_easy_cleanup (easy);
        curl_slist_free_all (requestHeaders);
    }

    template <typename Value>
    bool set (CURLoption option, Value value)
    {
        return curl_easy_setopt (easy, option, value) == CURLE_OK;
    }

    /** Runs the transfer until it ends or `cancelled` is set; curl's own result. */
    CURLcode perform (const std::atomic<bool>& cancelled)
    {
        if (curl_multi_add_handle (multi, easy) != CURLM_OK)
            return CURLE_FAILED_INIT;

        CURLcode result = CURLE_OK;
        for (;;)
        {
            if (cancelled.load())
            {
                result = CURLE_ABORTED_BY_CALLBACK;
                break;
            }
            int stillRunning = 0;
            if (curl_multi_perform (multi, &stillRunning) != CURLM_OK)
            {
                result = CURLE_FAILED_INIT;
                break;
            }
            if (stillRunning == 0)
            {
                result = finishedResult();
                break;
            }
            // Until the socket has news, curl's next timer is due, or cancel() wakes it.
            if (curl_multi_poll (multi, nullptr, 0, 1000, nullptr) != CURLM_OK)
            {
                result = CURLE_FAILED_INIT;
                break;
            }
        }
        // Mid-transfer this closes the connection; a finished one is only taken off.
        curl_multi_remove_handle (multi, easy);
        return result;
    }

    CURLcode finishedResult()
    {
        int left = 0;
        while (auto* message = curl_multi_info_read (multi, &left))
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy)
                return message->data.result;
        return CURLE_FAILED_INIT;
    }

    int status() const
    {
        long code = 0;
        curl_easy_getinfo (easy, CURLINFO_RESPONSE_CODE, &code);
        return (int) code;
    }

    /** Whether the answer whose headers just ended is the one the body comes with: not an
        interim 1xx, and not a redirect that curl goes on from (it follows a 3xx that has a
        non-empty Location, whichever of its headers that was). */
    bool isFinalAnswer() const
    {
        const auto code = status();
        if (code < 200)
            return false;
        curl_header* location = nullptr;
        const bool hop = code >= 300 && code < 400
                         && curl_easy_header (easy, "Location", 0, CURLH_HEADER, -1, &location) == CURLHE_OK
                         && location->value != nullptr && location->value[0] != '\0';
        return ! hop;
    }

    /** Hands the final answer's status and announced length to the receiver, once. False when
        the receiver said stop, now or before. */
    bool deliverHead()
    {
        if (! headDelivered)
        {
            headDelivered = true;
            curl_off_t length = -1;
            curl_easy_getinfo (easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            announcedLength = length;
            const Head head { status(), (juce::int64) length };
            if (receiver->onHead != nullptr && ! receiver->onHead (head))
                stopped = true;
        }
        return ! stopped;
    }

    static size_t headerLine (char* line, size_t size, size_t count, void* user)
    {
        // curl keeps every header itself, in whatever order they came; only the blank line that
        // ends a block of them matters here.
        auto& t = *static_cast<Transfer*> (user);
        const auto length = size * count;
        if (length == 0 || line[0] == '\r' || line[0] == '\n')
            t.finalHeadersIn = t.isFinalAnswer();
        return length;
    }

    static size_t bodyPiece (char* data, size_t size, size_t count, void* user)
    {
        // A count other than `length` makes curl end the transfer with a write error.
        auto& t = *static_cast<Transfer*> (user);
        const auto length = size * count;
        if (! t.deliverHead())
            return 0;

        // Never more than announced nor more than the limit: a body that does not end would
        // otherwise fill the disk.
        const auto after = t.received + (juce::int64) length;
        if ((t.maxBodyBytes > 0 && after > t.maxBodyBytes) || (t.announcedLength >= 0 && after > t.announcedLength))
        {
            t.overLimit = true;
            return 0;
        }
        t.received = after;
        if (! t.receiver->onBody (data, length))
        {
            t.stopped = true;
            return 0;
        }
        return length;
    }

    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    curl_slist* requestHeaders = nullptr;
    bool ready = false;

    const Receiver* receiver = nullptr;
    juce::int64 maxBodyBytes = 0, received = 0, announcedLength = -1;
    bool finalHeadersIn = false, headDelivered = false, stopped = false, overLimit = false;
};

//==============================================================================
void WebRequestAborter::abortAll()
{
    const juce::ScopedLock sl (lock);
    for (auto* r : running)
        r->cancel();
}

bool WebRequestAborter::add (AbortableWebRequest* r)
{
    const juce::ScopedLock sl (lock);
    // Checked under the lock that abortAll takes: a thread told to exit before abortAll ran
    // either is refused here or is cancelled there.
    if (juce::Thread::currentThreadShouldExit())
        return false;
    running.push_back (r);
    return true;
}

void WebRequestAborter::remove (AbortableWebRequest* r)
{
    const juce::ScopedLock sl (lock);
    running.erase (std::remove (running.begin(), running.end(), r), running.end());
}

//==============================================================================
bool AbortableWebRequest::isHttpUrl (const juce::String& url)
{
    const auto u = url.trim();
    const bool scheme = u.startsWithIgnoreCase ("http://") || u.startsWithIgnoreCase ("https://");
    return scheme && juce::URL (u).getDomain().isNotEmpty();
}

AbortableWebRequest::AbortableWebRequest (WebRequestAborter& a, const juce::URL& url, const Options& options)
    : aborter (a), transfer (std::make_unique<Transfer> (url.toString (true), options))
{
}

AbortableWebRequest::~AbortableWebRequest() = default;

void AbortableWebRequest::cancel()
{
    cancelled.store (true);
    // Called under the aborter's lock, which run() takes to leave it: the handle is still there.
    curl_multi_wakeup (transfer->multi);
}

AbortableWebRequest::Outcome AbortableWebRequest::run (const Receiver& receiver)
{
    auto& t = *transfer;
    if (! t.ready)
        return Outcome::failed;
    if (! aborter.add (this))
        return Outcome::cancelled;

    t.receiver = &receiver;
    const auto result = t.perform (cancelled);
    aborter.remove (this);
    statusCode = t.status();

    if (cancelled.load())
        return Outcome::cancelled;
    if (t.overLimit || result == CURLE_FILESIZE_EXCEEDED)
        return Outcome::tooLarge;

    // An answer that ended before any body (none, cut short or out of time) is still an answer.
    if (t.finalHeadersIn && ! t.deliverHead())
        return Outcome::stopped;
    if (t.stopped)
        return Outcome::stopped;
    if (result == CURLE_OPERATION_TIMEDOUT)
        return Outcome::outOfTime;
    return result == CURLE_OK && t.finalHeadersIn ? Outcome::complete : Outcome::failed;
}
} // namespace velun
