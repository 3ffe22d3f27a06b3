// The update service on a network whose name server does not answer: the address's host name
// takes 30 s to look up (tests/shims/SlowNameLookupShim.cpp, preloaded by the ctest entry
// SlowNameLookup). Cancel and unload must not wait for the lookup, nor a check run past its
// deadline.

#include "update/UpdateRig.h"

#include <dlfcn.h>

#include <iostream>
#include <optional>

using updatetest::UpdateServiceTest;
using velun::UpdateManager;

namespace
{
using SlowLookupsStarted = int (*)();

class SlowNameLookup : public UpdateServiceTest
{
protected:
    void SetUp() override
    {
        UpdateServiceTest::SetUp();
        lookupsStarted = reinterpret_cast<SlowLookupsStarted> (dlsym (RTLD_DEFAULT, "sorvaneSlowLookupsStarted"));
        if (lookupsStarted == nullptr)
            GTEST_SKIP() << "needs the slow-lookup shim preloaded: run the ctest entry SlowNameLookup";
    }

    /** The local server under the slow host name: reached only once its lookup is over. */
    juce::String slowBase() const  { return "http://slow-lookup.test:" + juce::String (server.port()); }

    UpdateManager& makeManagerOnTheSlowHost (bool autoCheck)
    {
        if (! autoCheck)
            testsupport::switchOffAutomaticUpdateChecks();
        manager = std::make_unique<UpdateManager> (velun::UpdateEndpoints::make (slowBase(), slowBase() + "/dl", slowBase()));
        return *manager;
    }

    /** Waits until the lookup that `start` begins hangs in the shim. */
    bool lookupHangs (int before)
    {
        return updatetest::pumpUntil ([&] { return lookupsStarted() > before; }, 5000);
    }

    static double now()  { return juce::Time::getMillisecondCounterHiRes(); }

    SlowLookupsStarted lookupsStarted = nullptr;
};

TEST_F (SlowNameLookup, CancelAndUnloadDoNotWaitForTheLookup)
{
    server.serve (updatetest::versionPath, { 200, updatetest::manifestJson ("1.2.0", 40) });

    enum class Job { check, startUpRefresh, download };
    enum class End { cancel, unload };
    struct LookupCase
    {
        const char* name;
        Job job;
        End end;
    };
    const LookupCase cases[] = {
        { "a check, unloaded", Job::check, End::unload },
        { "the start-up refresh, unloaded", Job::startUpRefresh, End::unload },
        { "a download, cancelled", Job::download, End::cancel },
        { "a download, unloaded", Job::download, End::unload },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        updatetest::appDataDir().deleteRecursively();
        const int before = lookupsStarted();
        auto& m = makeManagerOnTheSlowHost (c.job == Job::startUpRefresh);

        std::optional<UpdateManager::UpdateCheckResult> checked;
        std::optional<UpdateManager::InstallerDownloadResult> downloaded;
        if (c.job == Job::check)
            m.checkForUpdatesNowAsync ([&] (auto r) { checked = r; });
        if (c.job == Job::download)
        {
            offerRelease ("\"installer_pkg_url_mac\": \"" + slowBase() + "/files/new.pkg\"");
            m.startInstallerDownloadAsync ([&] (auto r) { downloaded = r; });
        }
        ASSERT_TRUE (lookupHangs (before));

        const auto start = now();
        if (c.end == End::unload)
        {
            manager = nullptr;
        }
        else
        {
            m.cancelInstallerDownload();
            EXPECT_TRUE (updatetest::pumpUntil ([&] { return downloaded.has_value(); }, 2000));
            EXPECT_TRUE (downloaded.has_value() && downloaded->cancelled);
        }
        const auto tookMs = now() - start;
        EXPECT_LT (tookMs, 250.0);
        std::cout << "[ figures  ] " << c.name << " during a hanging lookup: over after " << juce::String (tookMs, 1) << " ms\n";

        manager = nullptr;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        EXPECT_FALSE (checked.has_value());
    }
}

TEST_F (SlowNameLookup, ACheckEndsAtItsDeadlineWhileTheLookupHangs)
{
    // The product's deadline is 20 s (and the lookup counts towards the 6 s connect time-out);
    // here it is 1 s.
    auto& m = makeManagerOnTheSlowHost (false);
    shortenDeadlines (1000);

    const int before = lookupsStarted();
    const auto start = now();
    std::optional<UpdateManager::UpdateCheckResult> result;
    m.checkForUpdatesNowAsync ([&] (auto r) { result = r; });
    ASSERT_TRUE (updatetest::pumpUntil ([&] { return result.has_value(); }, 10000));
    const auto tookMs = now() - start;

    EXPECT_GT (lookupsStarted(), before);
    EXPECT_FALSE (result->success);
    EXPECT_GE (tookMs, 1000.0);
    EXPECT_LT (tookMs, 1250.0);
    EXPECT_FALSE (m.checkingForUpdates.load());
    std::cout << "[ figures  ] a check with a 1 s deadline during a hanging lookup: over after " << juce::String (tookMs, 1) << " ms\n";
}
} // namespace
