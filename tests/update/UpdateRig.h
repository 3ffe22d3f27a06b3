#pragma once
// An update service talking only to a local HTTP server, with its state in the test's own HOME.

#include <gtest/gtest.h>

#include "support/LocalHttpServer.h"
#include "support/LocalTcpListener.h"
#include "support/NoUpdateChecks.h"
#include "update/UpdateManager.h"

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace updatetest
{
inline juce::File appDataDir()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Application Support").getChildFile ("Velun").getChildFile ("Sorvane");
}

inline juce::File stateFile()    { return appDataDir().getChildFile ("update_state_v1.json"); }
inline juce::File updatesDir()   { return appDataDir().getChildFile ("Updates"); }

inline const std::string versionPath = "/v1/version?product=sorvane";

/** Pumps the message loop until `done` holds; false after `timeoutMs`. */
inline bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 20000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

/** A manifest as the API would send it; `extra` is spliced in as further JSON members. */
inline std::string manifestJson (const juce::String& version, int build, const juce::String& extra = {}, bool ok = true)
{
    auto text = juce::String ("{\"ok\": ") + (ok ? "true" : "false") + ", \"latest_version\": \"" + version
              + "\", \"latest_build\": " + juce::String (build);
    if (extra.isNotEmpty())
        text << ", " << extra;
    text << "}";
    return text.toStdString();
}

/** Deterministic bytes that look like an installer. */
inline std::string installerBytes (size_t size, juce::int64 seed = 7)
{
    juce::Random random (seed);
    std::string bytes (size, '\0');
    for (auto& b : bytes)
        b = (char) random.nextInt (256);
    return bytes;
}

inline juce::String sha512Of (const std::string& bytes)
{
    return velun::UpdateManager::computeSha512Hex (bytes.data(), bytes.size());
}

/** Orders a server may send its headers in: every one must count, first or last (JUCE's web
    stream over curl lost the first). A redirect has all four; an installer or manifest has no
    Location, so its first header is the next one named. */
struct HeaderOrder
{
    const char* name;
    std::vector<std::string> headersFirst;
};

inline const HeaderOrder headerOrders[] = {
    { "Content-Type first", { "Content-Type", "Connection", "Location", "Content-Length" } },
    { "Location first, then Content-Length", { "Location", "Content-Length", "Content-Type", "Connection" } },
    { "Content-Length first, then Location", { "Content-Length", "Location", "Connection", "Content-Type" } },
    { "Connection first, Location last", { "Connection", "Content-Type", "Content-Length", "Location" } },
};

/** `answer` with its headers in `order`. */
inline testsupport::HttpAnswer inOrder (testsupport::HttpAnswer answer, const HeaderOrder& order)
{
    answer.headersFirst = order.headersFirst;
    return answer;
}

class UpdateServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // curl would send even 127.0.0.1 through a proxy named in the environment.
        setenv ("no_proxy", "127.0.0.1,localhost", 1);
        unsetenv ("http_proxy");
        unsetenv ("HTTP_PROXY");
        unsetenv ("https_proxy");
        unsetenv ("all_proxy");
        appDataDir().deleteRecursively();
    }

    void TearDown() override
    {
        manager = nullptr;
        testsupport::switchOffAutomaticUpdateChecks();
    }

    velun::UpdateEndpoints endpoints() const
    {
        return velun::UpdateEndpoints::make (server.baseUrl(), server.baseUrl() + "/dl", server.baseUrl() + "/site");
    }

    /** A service on the local server; with `autoCheck` false the stored switch is off first. */
    velun::UpdateManager& makeManager (bool autoCheck = false)
    {
        if (! autoCheck)
            testsupport::switchOffAutomaticUpdateChecks();
        manager = std::make_unique<velun::UpdateManager> (endpoints());
        return *manager;
    }

    velun::UpdateManager::UpdateCheckResult checkNow()
    {
        std::optional<velun::UpdateManager::UpdateCheckResult> result;
        manager->checkForUpdatesNowAsync ([&] (auto r) { result = r; });
        EXPECT_TRUE (pumpUntil ([&] { return result.has_value(); }));
        return result.value_or (velun::UpdateManager::UpdateCheckResult {});
    }

    velun::UpdateManager::InstallerDownloadResult downloadNow()
    {
        std::optional<velun::UpdateManager::InstallerDownloadResult> result;
        manager->startInstallerDownloadAsync ([&] (auto r) { result = r; });
        EXPECT_TRUE (pumpUntil ([&] { return result.has_value(); }));
        return result.value_or (velun::UpdateManager::InstallerDownloadResult {});
    }

    /** Puts a release with these installer fields into the record, as a manifest would. */
    void offerRelease (const juce::String& extraManifestMembers, const juce::String& version = "1.2.0", int build = 38)
    {
        manager->updateVersionInfoFromResponse (juce::JSON::parse (juce::String (manifestJson (version, build, extraManifestMembers))));
    }

    /** Deadlines short enough for a test: the product's wait tens of seconds. The download's
        floor: 64 KiB in every second. */
    void shortenDeadlines (int manifestMs = 500)
    {
        auto limits = manager->getLimits();
        limits.manifestDeadlineMs = manifestMs;
        limits.downloadStallWindowMs = 1000;
        manager->setLimits (limits);
    }

    juce::String url (const std::string& target) const  { return server.baseUrl() + juce::String (target); }

    testsupport::LocalHttpServer server;
    std::unique_ptr<velun::UpdateManager> manager;
};
} // namespace updatetest
