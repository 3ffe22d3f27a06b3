// Test-only, preloaded into a test process (LD_PRELOAD): the name lookup of one host name takes
// as long as it does on a network whose name server does not answer, then finds 127.0.0.1.
// Every other name is looked up as usual.
//
//   SORVANE_SLOW_LOOKUP_HOST  the slow name (default "slow-lookup.test")
//   SORVANE_SLOW_LOOKUP_MS    how long its lookup takes (default 30000)
//
// A preloaded library is never unloaded, so a lookup thread that a request left behind may go
// on sleeping here after the request, or the library that made it, is gone.

#include <dlfcn.h>
#include <netdb.h>
#include <strings.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace
{
using GetAddrInfo = int (*) (const char*, const char*, const addrinfo*, addrinfo**);

struct Settings
{
    std::string host = "slow-lookup.test";
    long long delayMs = 30000;
    GetAddrInfo real = nullptr;
};

const Settings& settings()
{
    // Read once: a test may change its environment while lookups run on other threads. Never
    // destroyed: a lookup left behind may still read it while the process exits.
    static const Settings& s = *[] {
        auto* read = new Settings();
        if (const char* host = std::getenv ("SORVANE_SLOW_LOOKUP_HOST"); host != nullptr && *host != '\0')
            read->host = host;
        if (const char* ms = std::getenv ("SORVANE_SLOW_LOOKUP_MS"); ms != nullptr && *ms != '\0')
            read->delayMs = std::atoll (ms);
        read->real = reinterpret_cast<GetAddrInfo> (dlsym (RTLD_NEXT, "getaddrinfo"));
        return read;
    }();
    return s;
}

std::atomic<int> slowLookupsStarted { 0 };

[[gnu::constructor]] void readSettingsAtLoad()
{
    settings();
}
} // namespace

extern "C"
{
/** How many slow lookups have begun; tests also find this symbol to know the shim is loaded. */
[[gnu::visibility ("default")]] int sorvaneSlowLookupsStarted()
{
    return slowLookupsStarted.load();
}

[[gnu::visibility ("default")]] int getaddrinfo (const char* node, const char* service, const addrinfo* hints, addrinfo** result)
{
    const auto& s = settings();
    if (node != nullptr && strcasecmp (node, s.host.c_str()) == 0)
    {
        slowLookupsStarted.fetch_add (1);
        std::this_thread::sleep_for (std::chrono::milliseconds (s.delayMs));
        node = "127.0.0.1";
    }
    return s.real != nullptr ? s.real (node, service, hints, result) : EAI_FAIL;
}
}
