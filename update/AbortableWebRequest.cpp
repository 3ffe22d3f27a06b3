#include "update/AbortableWebRequest.h"

#include "update/FloorWindows.h"

#include <curl/curl.h>
#include <dlfcn.h>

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
        // so JUCE's own curl users may run theirs beside it. curl_global_cleanup is never
        // called: a name lookup left behind (see below) may still be running inside curl.
        static const bool ready = curl_global_init (CURL_GLOBAL_DEFAULT) == CURLE_OK;
        return ready;
    }

    /** Whether a request may leave its name lookup behind when it ends.

        This curl looks names up on a thread of its own (getaddrinfo, which cannot be broken
        off). Ending a request while that thread waits for a name server that does not answer
        normally joins it: cancel, unload and quit would wait out the lookup (30 s and more),
        and a check would run past its deadline. With CURLOPT_QUICK_EXIT curl detaches the
        thread instead; when getaddrinfo returns, the thread frees what it used and ends.

        That thread runs code of libcurl (and of libc and what getaddrinfo loads) only, never of
        this program: no callback of ours is called on it. So it is safe as long as libcurl
        stays mapped. In a plug-in, libcurl was loaded with our library and would be unmapped
        with it when the host unloads us while a lookup still runs, crashing the host. So
        libcurl, whichever library holds it, is marked never to be unloaded (RTLD_NODELETE on
        the copy already loaded; its own dependencies stay with it). Only when that works are
        lookups left behind; otherwise a request waits for its lookup as curl does by default.

        Resolving the name ourselves instead (on a thread that is never joined, handing curl
        the address through CURLOPT_RESOLVE) would need that thread to live in a library that
        is never unloaded too, and would lose curl's own handling of address families and of
        every redirect's host. */
    bool lookupsMayOutliveTheirRequest()
    {
        static const bool pinned = [] {
            Dl_info info {};
            if (dladdr (reinterpret_cast<void*> (&curl_easy_init), &info) == 0 || info.dli_fname == nullptr)
                return false;
            // A second reference to the library already loaded; never closed, and RTLD_NODELETE
            // keeps it loaded even past the last dlclose of the libraries that need it.
            return dlopen (info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
        }();
        return pinned;
    }
} // namespace

/** One curl handle run by its own multi handle, so that the thread that waits on it can be woken
    from another thread at once. */
struct AbortableWebRequest::Transfer
{
    Transfer (const juce::String& address, const Options& options)
        : floor (options.floorBytes, options.floorWindowMs)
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
        if (lookupsMayOutliveTheirRequest())
            ok = ok && set (CURLOPT_QUICK_EXIT, 1L);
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

        floor.start();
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
            if (! floor.keepsUp())
            {
                result = CURLE_OPERATION_TIMEDOUT;
                break;
            }
            // Until the socket has news, curl's next timer or the floor's window end is due, or
            // cancel() wakes it.
            if (curl_multi_poll (multi, nullptr, 0, floor.msUntilWindowEnd (1000), nullptr) != CURLM_OK)
            {
                result = CURLE_FAILED_INIT;
                break;
            }
        }
        // Mid-transfer this closes the connection; a finished one is only taken off. A lookup
        // still running is left behind, not waited for (lookupsMayOutliveTheirRequest).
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
        t.floor.count (length);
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
    FloorWindows floor;
    juce::int64 maxBodyBytes = 0, received = 0, announcedLength = -1;
    bool finalHeadersIn = false, headDelivered = false, stopped = false, overLimit = false;
};

//==============================================================================
void WebRequestAborter::abortAll()
{
    const juce::ScopedLock sl (lock);
    aborting = true;
    for (auto* r : running)
        r->cancel();
}

void WebRequestAborter::allowNewRequests()
{
    const juce::ScopedLock sl (lock);
    aborting = false;
}

bool WebRequestAborter::add (AbortableWebRequest* r)
{
    const juce::ScopedLock sl (lock);
    // Under the lock that abortAll takes: a request either is refused here or is cancelled
    // there, however close the two come.
    if (aborting)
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
