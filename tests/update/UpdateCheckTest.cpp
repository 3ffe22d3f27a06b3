/*
 * Runs the manifest check of a real UpdateManager against a local HTTP server and compares three
 * things: the result given to the callback, the version kept in the record, and the flag that says
 * a check is running. A test sets the server's answer before it starts a check, then pumps the
 * message loop until the callback has come. The tests cover good and bad manifests, redirects,
 * overlapping checks, unloading in mid-check and deadlines. Where a test makes several managers,
 * it destroys each one before making the next.
 */
#include "update/UpdateRig.h"

#include <optional>
#include <string>
#include <utility>

using updatetest::UpdateServiceTest;
using updatetest::manifestJson;
using updatetest::versionPath;
using velun::UpdateManager;

namespace
{
// The one message expected of a failed check, whether no server is there, it answers 404 or its
// manifest is refused.
const juce::String unreachable = "Could not reach the update server. Check your internet or host firewall settings.";

using UpdateCheckThreadTest = UpdateServiceTest;

// One server answer and its expected outcome. The two flags are separate because a good manifest
// with nothing newer is a success without an update.
struct CheckCase
{
    const char* name;
    testsupport::HttpAnswer answer;
    bool success;
    bool available;
};

TEST_F (UpdateCheckThreadTest, ManualCheckReportsWhatTheServerAnswered)
{
    // The brackets are never closed; a parser that recurses once for each would go 100,000 calls
    // deep.
    const std::string deep (100000, '[');
    // 10 << 20 is 10,485,760 characters of notes in an otherwise valid manifest for a newer
    // version, so only its size can make the check fail.
    std::string huge = manifestJson ("9.0.0", 1, "\"release_notes\": \"" + juce::String::repeatedString ("x", 10 << 20) + "\"");

    // The expectations follow from a running version of 1.1.0 build 37. The version counts before
    // the build: 1.0.9 build 99 is no update, 1.1.0 build 38 is one, and 1.2 build 0 is one too.
    const CheckCase cases[] = {
        { "same version, higher build", { 200, manifestJson ("1.1.0", 38) }, true, true },
        { "same version and build", { 200, manifestJson ("1.1.0", 37) }, true, false },
        { "older version, high build", { 200, manifestJson ("1.0.9", 99) }, true, false },
        { "two-part version", { 200, manifestJson ("1.2", 0) }, true, true },
        { "ok false", { 200, manifestJson ("9.0.0", 1, {}, false) }, false, false },
        { "ok missing", { 200, "{\"latest_version\": \"9.0.0\"}" }, false, false },
        { "malformed JSON", { 200, "{\"ok\": true, \"latest_version\": \"9.0.0\"" }, false, false },
        { "not an object", { 200, "[true]" }, false, false },
        { "404 page", { 404, "<html>not here</html>" }, false, false },
        { "10 MB manifest", { 200, huge }, false, false },
        { "nested too deep for the parser's stack", { 200, deep }, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A version stored by an earlier case, such as 1.2, would otherwise break the 1.1.0
        // expected after a failed check.
        updatetest::appDataDir().deleteRecursively();
        server.serve (versionPath, c.answer);
        auto& m = makeManager();

        const auto result = checkNow();
        EXPECT_EQ (result.success, c.success);
        EXPECT_EQ (result.updateAvailable, c.available);
        EXPECT_EQ (m.updateAvailable.load(), c.available);
        EXPECT_FALSE (m.checkingForUpdates.load());
        if (c.success)
        {
            EXPECT_TRUE (result.errorMessage.isEmpty());
            EXPECT_EQ (result.latestVersion, m.getLatestVersionString());
            EXPECT_EQ (result.latestBuild, m.getLatestBuildNumber());
        }
        else
        {
            // A failed check says so and leaves the record alone.
            EXPECT_EQ (result.errorMessage, unreachable);
            EXPECT_TRUE (result.latestVersion.isEmpty());
            EXPECT_EQ (result.latestBuild, 0);
            EXPECT_EQ (m.getLatestVersionString(), "1.1.0");
        }
        manager = nullptr;
    }
}

TEST_F (UpdateCheckThreadTest, FollowsARedirectAndFailsWithoutAServer)
{
    // This redirect names a full address; the next test uses a bare path.
    server.serve (versionPath, { 302, "", "text/plain", std::string (url ("/moved").toRawUTF8()) });
    server.serve ("/moved", { 200, manifestJson ("1.4.0", 60) });
    auto& m = makeManager();
    EXPECT_TRUE (checkNow().success);
    EXPECT_EQ (m.getLatestVersionString(), "1.4.0");
    manager = nullptr;

    // A port nothing listens on: the check fails cleanly.
    int closedPort = 0;
    {
        // This server only serves to obtain a port number, and is gone before the manager is made.
        testsupport::LocalHttpServer gone;
        closedPort = gone.port();
    }
    manager = std::make_unique<UpdateManager> (velun::UpdateEndpoints::make ("http://127.0.0.1:" + juce::String (closedPort), {}, {}));
    const auto result = checkNow();
    EXPECT_FALSE (result.success);
    EXPECT_EQ (result.errorMessage, unreachable);
}

TEST_F (UpdateCheckThreadTest, ARedirectIsFollowedWhateverOrderItsHeadersComeIn)
{
    // A same-host redirect by path, then the manifest, both with their headers in each order.
    for (const auto& order : updatetest::headerOrders)
    {
        SCOPED_TRACE (order.name);
        // Keeping only the lower-case letters gives each order its own path, so the request count
        // below belongs to this round alone: "Content-Type first" becomes "ontentypefirst".
        const auto movedTo = "/v1/moved/" + juce::String (order.name).retainCharacters ("abcdefghijklmnopqrstuvwxyz").toStdString()
                           + "?product=sorvane";
        testsupport::HttpAnswer moved { 302, "", "text/plain" };
        moved.location = movedTo;
        server.serve (versionPath, updatetest::inOrder (moved, order));
        server.serve (movedTo, updatetest::inOrder ({ 200, manifestJson ("1.4.0", 60), "application/json" }, order));
        auto& m = makeManager();

        const auto result = checkNow();
        EXPECT_TRUE (result.success) << result.errorMessage;
        EXPECT_EQ (m.getLatestVersionString(), "1.4.0");
        EXPECT_EQ (server.countRequests (movedTo), 1);
        manager = nullptr;
        // Without this, the next round could find 1.4.0 in the saved state instead of getting it
        // from the server.
        updatetest::appDataDir().deleteRecursively();
    }
}

TEST_F (UpdateCheckThreadTest, TwoChecksInQuickSuccessionCallOnlyTheSecondCallback)
{
    // Still running when the second trigger comes: the second caller takes over the running check.
    testsupport::HttpAnswer slow { 200, manifestJson ("1.1.0", 38) };
    // Long enough for the first check to be still running when the second call is made.
    slow.delayMs = 2500;
    server.serve (versionPath, slow);
    auto& m = makeManager();

    int firstCalls = 0, secondCalls = 0;
    m.checkForUpdatesNowAsync ([&] (auto) { ++firstCalls; });
    m.checkForUpdatesNowAsync ([&] (auto r) { ++secondCalls; EXPECT_TRUE (r.success); });
    ASSERT_TRUE (updatetest::pumpUntil ([&] { return secondCalls > 0; }));
    // Pumps a little longer, so that a late call of the first callback would be counted.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_EQ (firstCalls, 0);
    EXPECT_EQ (secondCalls, 1);
    // A single request shows that the second call joined the running check instead of starting
    // another.
    EXPECT_EQ (server.countRequests (versionPath), 1);
}

TEST_F (UpdateCheckThreadTest, UnloadingDuringAStalledCheckEndsPromptly)
{
    testsupport::HttpAnswer stalled;
    stalled.stallBeforeHeaders = true;
    server.serve (versionPath, stalled);
    auto& m = makeManager();

    bool called = false;
    m.checkForUpdatesNowAsync ([&] (auto) { called = true; });
    // The request must be under way before the manager goes, or the unload would not meet a
    // stalled transfer.
    ASSERT_TRUE (server.waitForRequest (versionPath));

    // The server never answers; curl alone would give up only after the 6 s time-out.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    manager = nullptr;
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 4000.0);

    // Gives a callback that was already queued at the unload the chance to run, which it must not
    // do.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_FALSE (called);
}

TEST_F (UpdateCheckThreadTest, UnloadingDuringAStalledStartUpRefreshEndsPromptly)
{
    testsupport::HttpAnswer stalled;
    stalled.stallBeforeHeaders = true;
    server.serve (versionPath, stalled);
    // With the automatic check left on, the manager sends the request by itself; no check is
    // started by hand here.
    makeManager (true);
    ASSERT_TRUE (server.waitForRequest (versionPath));

    const auto start = juce::Time::getMillisecondCounterHiRes();
    manager = nullptr;
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 4000.0);
}

TEST_F (UpdateCheckThreadTest, ACheckEndsAtItsDeadlineHoweverSlowlyTheServerAnswers)
{
    // 1.5 KB/s: above curl's floor of 100 bytes/s, so curl alone would read it to the end.
    testsupport::HttpAnswer trickle { 200, manifestJson ("1.2.0", 40) + std::string (100000, ' '), "application/json" };
    // 150 bytes every 100 ms make 1,500 bytes/s, so the 100,000 spaces alone take over a minute.
    // JSON allows trailing spaces, so the body itself is no reason to fail.
    trickle.dripBytes = 150;
    trickle.dripIntervalMs = 100;
    testsupport::HttpAnswer silent;
    silent.stallBeforeHeaders = true;

    for (const auto& [name, answer] : { std::pair { "trickling", trickle }, std::pair { "silent", silent } })
    {
        SCOPED_TRACE (name);
        server.serve (versionPath, answer);
        auto& m = makeManager();
        // The limits belong to the manager, so they are set anew on each one, before its check
        // starts. The default here is 500 ms.
        shortenDeadlines();

        const auto start = juce::Time::getMillisecondCounterHiRes();
        const auto result = checkNow();
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 4000.0);
        EXPECT_FALSE (result.success);
        EXPECT_EQ (result.errorMessage, unreachable);
        EXPECT_EQ (m.getLatestVersionString(), "1.1.0");
        EXPECT_FALSE (m.checkingForUpdates.load());
        manager = nullptr;
    }
}

TEST_F (UpdateCheckThreadTest, ARetryNeverWaitsOnTheMessageThread)
{
    testsupport::HttpAnswer silent;
    silent.stallBeforeHeaders = true;
    server.serve (versionPath, silent);
    auto& m = makeManager();
    // Leaves time for the second call to arrive while the first check still waits.
    shortenDeadlines (1500);

    int firstCalls = 0;
    std::optional<UpdateManager::UpdateCheckResult> second;
    m.checkForUpdatesNowAsync ([&] (auto) { ++firstCalls; });
    ASSERT_TRUE (server.waitForRequest (versionPath));

    const auto start = juce::Time::getMillisecondCounterHiRes();
    m.checkForUpdatesNowAsync ([&] (auto r) { second = r; });
    // A call that waited for the running check would take most of its 1,500 ms.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 200.0);

    // The running check reaches its deadline and reports to the newer caller.
    ASSERT_TRUE (updatetest::pumpUntil ([&] { return second.has_value(); }, 6000));
    EXPECT_FALSE (second->success);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (firstCalls, 0);
    EXPECT_FALSE (m.checkingForUpdates.load());

    // After it, a check starts afresh.
    server.serve (versionPath, { 200, manifestJson ("1.2.0", 40) });
    EXPECT_TRUE (checkNow().success);
    EXPECT_EQ (m.getLatestVersionString(), "1.2.0");
}

TEST_F (UpdateCheckThreadTest, ARedirectToAnotherSchemeIsNotFollowed)
{
    // Any connection to this listener would show that the redirect was followed, which the error
    // message alone could not tell.
    testsupport::LocalTcpListener ftp;
    testsupport::HttpAnswer toFtp { 302, "" };
    toFtp.location = "ftp://127.0.0.1:" + std::to_string (ftp.port()) + "/version.json";
    server.serve (versionPath, toFtp);
    auto& m = makeManager();

    const auto result = checkNow();
    EXPECT_FALSE (result.success);
    EXPECT_EQ (result.errorMessage, unreachable);
    EXPECT_FALSE (ftp.wasConnectedTo());
    EXPECT_EQ (m.getLatestVersionString(), "1.1.0");
}

// Unlike the unclosed brackets in the first test, these are all closed again, so the depth itself
// is what is being tested.
TEST_F (UpdateCheckThreadTest, ADeeplyNestedManifestIsRefusedUnparsed)
{
    // The parser also takes single-quoted strings: a '"' inside one must not hide the nesting.
    const auto deep = std::string (200000, '[') + std::string (200000, ']');
    for (const auto& body : { "{\"ok\": true, \"latest_version\": \"2.0.0\", \"x\": ['\"', " + deep + "]}",
                              "{\"ok\": true, \"latest_version\": \"2.0.0\", \"x\": " + deep + "}" })
    {
        server.serve (versionPath, { 200, body, "application/json" });
        auto& m = makeManager();
        EXPECT_FALSE (checkNow().success);
        EXPECT_EQ (m.getLatestVersionString(), "1.1.0");
        manager = nullptr;
    }
}

// The bad texts are a byte that UTF-8 never uses (ff), a code point above U+10FFFF (f4 90 80 80),
// sequences cut short (e2 82 and c3) and an overlong form of the double quote (c0 a2). The other
// members have too many digits in the integer part or the exponent, one with a non-ASCII character
// after its minus sign. That literal is split after \xbf because the escape would otherwise
// swallow the nines.
TEST_F (UpdateCheckThreadTest, AManifestThatIsNotUtf8OrHasAnOverlongNumberIsRefused)
{
    // A stray lead byte would carry JUCE's reading of the text past the end of the body, and
    // JUCE gathers a number's integer part in 64 bits and its exponent in an int, which 19 and
    // 10 digits overflow.
    for (const std::string member : { "\"release_notes\": \"\xff\"", "\"release_notes\": \"\xf4\x90\x80\x80\"",
                                      "\"release_notes\": \"\xe2\x82\"", "\"release_notes\": \"\xc3\"",
                                      "\"latest_build\": 22222222222222222222", "\"x\": [-9999999999999999999.5]",
                                      "\"x\": [1e11111111111]", "\"x\": [2.5E-99999999999]",
                                      "\"x\": [-\xc3\xbf" "99999999999999999]", "\"release_notes\": \"\xc0\xa2\"" })
    {
        SCOPED_TRACE (member);
        const auto body = "{\"ok\": true, \"latest_version\": \"2.0.0\", " + member + "}";
        server.serve (versionPath, { 200, body, "application/json" });
        auto& m = makeManager();
        EXPECT_FALSE (checkNow().success);
        EXPECT_EQ (m.getLatestVersionString(), "1.1.0");
        manager = nullptr;
    }

    // Real UTF-8 is read as it is, and long fractions are only doubles.
    const juce::String notes (juce::CharPointer_UTF8 ("Gr\xc3\xa4ins \xe2\x80\x93 \xf0\x9f\x8e\xb5"));
    // These numbers stay just inside the limits: 18 integer digits where 19 are refused, and a
    // 9-digit exponent where 10 are too many.
    server.serve (versionPath, { 200, manifestJson ("2.0.0", 40, "\"release_notes\": \"" + notes
                                                                    + "\", \"x\": [0.12345678901234567890123, -123456789012345678, 1e+123456789]") });
    auto& m = makeManager();
    EXPECT_TRUE (checkNow().success);
    EXPECT_EQ (m.getLatestReleaseNotes(), notes);
}
} // namespace
