/*
 * Runs the installer download against a scripted local HTTP server and checks the result, the
 * progress counters and what is left on disk. A typical round serves an answer for a path, creates
 * a manager, offers a release whose manifest points at that path, and then downloads, either in
 * one call or with a callback while the test steps in. The server, the manager and the updates
 * folder are shared within a test, so rounds drop the manager before the next one and clear the
 * folder where a finished installer would spoil later checks. The manager must exist before the
 * release is offered, and limits are changed before the download starts.
 */
#include "update/UpdateRig.h"

#include <atomic>
#include <iostream>
#include <optional>
#include <utility>

using updatetest::UpdateServiceTest;
using updatetest::installerBytes;
using updatetest::sha512Of;
using velun::UpdateManager;

namespace
{
using InstallerDownloadThreadTest = UpdateServiceTest;

// The address most tests put in the manifest. The two below are not offered by any manifest here:
// they are where the download turns by itself, to the package when the offered address is unusable
// and to the disk image when the package can't be fetched.
const std::string pkgPath = "/files/new.pkg";
const std::string defaultPkgPath = "/dl/Velun-Sorvane-Installer.pkg";
const std::string defaultDmgPath = "/dl/Velun-Sorvane-macOS.dmg";

// Gives two JSON members without the enclosing braces, so that a test can join further members to
// them with a comma. An empty sha still writes the key, with an empty value, which the tests treat
// as a release without a checksum. Nothing is escaped, so the arguments must not hold quotes or
// backslashes.
juce::String pkgManifest (const juce::String& pkgUrl, const juce::String& sha)
{
    return "\"installer_pkg_url_mac\": \"" + pkgUrl + "\", \"sha512_pkg_mac\": \"" + sha + "\"";
}

/** Every file left in the updates folder, by name. */
juce::StringArray filesInUpdates()
{
    // The search does not enter subfolders, and a folder that does not exist gives an empty list.
    // A test may therefore expect no files whether or not the download got as far as creating the
    // folder.
    juce::StringArray names;
    for (const auto& f : updatetest::updatesDir().findChildFiles (juce::File::findFiles, false, "*"))
        names.add (f.getFileName());
    // The file system lists files in no fixed order, so they are sorted (case-sensitively) to make
    // the list comparable with an expected one.
    names.sort (false);
    return names;
}

// The length is passed along with the pointer, so zero bytes in the installer do not end the
// string early. A file that can't be read gives an empty string, which then differs from the
// non-empty body it is compared with.
std::string contentOf (const juce::String& path)
{
    juce::MemoryBlock block;
    juce::File (path).loadFileAsData (block);
    return std::string (static_cast<const char*> (block.getData()), block.getSize());
}

// One way for the manifest to state the checksum. manifestSha receives the correct digest and
// returns what the manifest will carry; verified is what the result must report. The download
// itself succeeds in every case, so success and checksumVerified have to be judged separately.
struct ChecksumCase
{
    const char* name;
    std::function<juce::String (const juce::String& digest)> manifestSha;
    bool verified;
};

TEST_F (InstallerDownloadThreadTest, VerifiedDownloadLandsUnderItsFinalName)
{
    const auto body = installerBytes (300000);
    server.serve (pkgPath, { 200, body });

    const ChecksumCase cases[] = {
        { "lower case", [] (auto d) { return d; }, true },
        { "upper case", [] (auto d) { return d.toUpperCase(); }, true },
        { "none", [] (auto) { return juce::String(); }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // m refers to the manager that the fixture holds, so it must not be used after manager is
        // set to null at the end of the round.
        auto& m = makeManager();
        // A stale temporary file from an earlier attempt must not end up inside the new one.
        ASSERT_TRUE (updatetest::updatesDir().createDirectory());
        ASSERT_TRUE (updatetest::updatesDir().getChildFile ("Velun-sorvane-Update-v1.2.0-b38.pkg.part").replaceWithText ("stale"));
        offerRelease (pkgManifest (url (pkgPath), c.manifestSha (sha512Of (body))));

        const auto result = downloadNow();
        ASSERT_TRUE (result.success) << result.errorMessage;
        EXPECT_EQ (result.checksumVerified, c.verified);
        EXPECT_TRUE (result.errorMessage.isEmpty());
        EXPECT_EQ (juce::File (result.installerFile), updatetest::updatesDir().getChildFile ("Velun-sorvane-Update-v1.2.0-b38.pkg"));
        EXPECT_TRUE (contentOf (result.installerFile) == body);
        // The stale .part file was put there before the download, so finding the final name alone
        // shows both that the temporary file is gone and that no second copy was left.
        EXPECT_EQ (filesInUpdates(), juce::StringArray ("Velun-sorvane-Update-v1.2.0-b38.pkg"));
        EXPECT_FLOAT_EQ (m.downloadProgress.load(), 1.0f);
        EXPECT_EQ (m.downloadedBytes.load(), (juce::int64) body.size());
        EXPECT_EQ (m.totalBytes.load(), (juce::int64) body.size());
        EXPECT_FALSE (m.downloadingInstaller.load());
        manager = nullptr;
    }
}

TEST_F (InstallerDownloadThreadTest, FailuresLeaveNoFileBehind)
{
    const auto body = installerBytes (200000);
    // A well-formed digest of a body one character longer. It passes the check of its form, so the
    // failure can come only from comparing it with the downloaded bytes.
    const auto wrongSha = sha512Of (body + "x");

    struct FailureCase
    {
        const char* name;
        testsupport::HttpAnswer answer;
        juce::String sha;
        juce::String message;
    };
    // Announces 400000 bytes but sends 200000 and closes, which is the only sign of the loss when
    // the manifest has no checksum.
    testsupport::HttpAnswer cutShort { 200, body };
    cutShort.announcedLength = 400000;
    // One byte short of 64 KiB and announced truthfully, so neither the length nor a checksum can
    // object: it fails for its size alone. The smallest installer accepted in these tests has
    // 70000 bytes.
    testsupport::HttpAnswer tooSmall { 200, installerBytes (65535) };
    testsupport::HttpAnswer serverError { 500, body };

    const FailureCase cases[] = {
        { "checksum differs", { 200, body }, wrongSha, "Installer checksum verification failed. Please retry in a moment." },
        { "connection closed before the announced length", cutShort, {}, "Download interrupted before completion. Please try again." },
        { "65535 bytes, exactly as announced", tooSmall, {}, "Download interrupted before completion. Please try again." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        server.serve (pkgPath, c.answer);
        makeManager();
        // A stale temporary file from an earlier attempt must not end up inside the new one.
        ASSERT_TRUE (updatetest::updatesDir().createDirectory());
        ASSERT_TRUE (updatetest::updatesDir().getChildFile ("Velun-sorvane-Update-v1.2.0-b38.pkg.part").replaceWithText ("stale"));
        offerRelease (pkgManifest (url (pkgPath), c.sha));

        const auto result = downloadNow();
        EXPECT_FALSE (result.success);
        EXPECT_FALSE (result.cancelled);
        EXPECT_EQ (result.errorMessage, c.message);
        EXPECT_TRUE (result.installerFile.isEmpty());
        EXPECT_TRUE (filesInUpdates().isEmpty()) << filesInUpdates().joinIntoString (", ");
        manager = nullptr;
    }

    // A disk image that fails has no fallback.
    server.serve ("/files/new.dmg", serverError);
    makeManager();
    // Only the disk image is offered here, so the server's 500 ends the download. The request
    // count below shows that the default disk image was not tried in its place.
    offerRelease ("\"download_url_mac\": \"" + url ("/files/new.dmg") + "\"");
    const auto result = downloadNow();
    EXPECT_EQ (result.errorMessage, "Could not download installer from the download server (check connection or firewall).");
    EXPECT_TRUE (filesInUpdates().isEmpty());
    EXPECT_EQ (server.countRequests (defaultDmgPath), 0);
}

// Nothing is served at the package's address, so the download moves on to the default disk image.
// The manifest's checksum belongs to the package and matches neither file; that the image is still
// accepted, but reported as unverified, shows that the checksum is not carried over to it.
TEST_F (InstallerDownloadThreadTest, MissingPackageFallsBackToTheUncheckedDiskImage)
{
    const auto dmg = installerBytes (100000, 3);
    server.serve (defaultDmgPath, { 200, dmg });
    auto& m = makeManager();
    ASSERT_TRUE (updatetest::updatesDir().createDirectory());
    ASSERT_TRUE (updatetest::updatesDir().getChildFile ("Velun-sorvane-Update-v1.2.0-b38.dmg.part").replaceWithText ("stale"));
    offerRelease (pkgManifest (url ("/files/missing.pkg"), sha512Of ("something else")));

    const auto result = downloadNow();
    ASSERT_TRUE (result.success) << result.errorMessage;
    EXPECT_FALSE (result.checksumVerified);
    EXPECT_EQ (juce::File (result.installerFile).getFileName(), "Velun-sorvane-Update-v1.2.0-b38.dmg");
    EXPECT_TRUE (contentOf (result.installerFile) == dmg);
    EXPECT_EQ (filesInUpdates(), juce::StringArray ("Velun-sorvane-Update-v1.2.0-b38.dmg"));
    // An unchecked installer is never opened.
    EXPECT_FALSE (m.showVerifiedInstaller (juce::File (result.installerFile)));
}

// An absent address, one with another file type and one with a scheme other than HTTP all lead to
// the default package. The last two come with a checksum that does not fit that package, so
// success also shows that the checksum is dropped together with the address it belonged to.
TEST_F (InstallerDownloadThreadTest, UnusableAddressesGetTheDefaultPackage)
{
    const auto pkg = installerBytes (70000, 5);
    server.serve (defaultPkgPath, { 200, pkg });
    // Redirected and with no length announced: still complete once the body ends.
    testsupport::HttpAnswer redirect { 301, "" };
    redirect.location = std::string (url (defaultPkgPath + "x").toRawUTF8());
    server.serve ("/files/redirect.pkg", redirect);
    testsupport::HttpAnswer unannounced { 200, pkg };
    unannounced.announceLength = false;
    server.serve (defaultPkgPath + "x", unannounced);

    for (const juce::String& offered : { juce::String(), url ("/files/new.zip"), juce::String ("file:///etc/passwd.pkg") })
    {
        SCOPED_TRACE (offered);
        auto& m = makeManager();
        // With no address to offer, the package's keys are left out altogether. The blank disk
        // image address is present in all three rounds, so it can't supply an installer either.
        offerRelease (offered.isEmpty() ? juce::String ("\"download_url_mac\": \"\"")
                                        : "\"download_url_mac\": \"\", " + pkgManifest (offered, sha512Of ("no")));
        const auto result = downloadNow();
        ASSERT_TRUE (result.success) << result.errorMessage;
        EXPECT_FALSE (result.checksumVerified);
        EXPECT_TRUE (contentOf (result.installerFile) == pkg);
        EXPECT_EQ (m.totalBytes.load(), (juce::int64) pkg.size());
        manager = nullptr;
        // The installer of this round would have the same name in the next one, where it could
        // pass for a new download.
        updatetest::updatesDir().deleteRecursively();
    }

    auto& m = makeManager();
    // A redirect does not cost the release its checksum: the offered address was usable, so the
    // body from the final address is still verified. Since that answer announces no length,
    // totalBytes stays 0 even after success.
    offerRelease (pkgManifest (url ("/files/redirect.pkg"), sha512Of (pkg)));
    const auto result = downloadNow();
    ASSERT_TRUE (result.success) << result.errorMessage;
    EXPECT_TRUE (result.checksumVerified);
    EXPECT_TRUE (contentOf (result.installerFile) == pkg);
    EXPECT_EQ (m.totalBytes.load(), 0);
}

// The body is large enough to pass for an installer, so the request count is what shows that the
// address was turned down before any transfer.
TEST_F (InstallerDownloadThreadTest, WindowsInstallersAreRefusedUnfetched)
{
    server.serve ("/files/setup.exe", { 200, installerBytes (100000) });
    makeManager();
    offerRelease (pkgManifest (url ("/files/setup.exe"), {}));
    const auto result = downloadNow();
    EXPECT_FALSE (result.success);
    EXPECT_FALSE (result.errorMessage.isEmpty());
    EXPECT_EQ (server.countRequests ("/files/setup.exe"), 0);
    EXPECT_TRUE (filesInUpdates().isEmpty());
}

TEST_F (InstallerDownloadThreadTest, NamesFromTheManifestStayInsideTheUpdatesFolder)
{
    // Covers parent steps, separators, runs of dots, control characters, and texts with no digit
    // to keep. The checks below hold for whatever name results, and the three exact names after
    // the loop pin down the format.
    const char* versions[] = { "../../../../etc/passwd", "1.2/../../x", "..", "1..2...3", "\x01\x1f\n1.5", "v", "/", "1.2.0" };
    for (const char* version : versions)
    {
        const auto name = UpdateManager::InstallerDownloadWorker::makeBaseName (version, 38) + ".pkg";
        SCOPED_TRACE (name);
        EXPECT_FALSE (name.contains ("/"));
        EXPECT_FALSE (name.contains ("\\"));
        EXPECT_FALSE (name.contains (".."));
        EXPECT_TRUE (name.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-"));
        EXPECT_TRUE (name.startsWith ("Velun-sorvane-Update-v"));
        // getChildFile resolves parent steps and absolute paths, so comparing the parent folder
        // tests where the file would really be written and not just how its name looks.
        EXPECT_EQ (updatetest::updatesDir().getChildFile (name).getParentDirectory(), updatetest::updatesDir());
    }
    EXPECT_EQ (UpdateManager::InstallerDownloadWorker::makeBaseName ("1.2.0", 38), "Velun-sorvane-Update-v1.2.0-b38");
    // With no usable version number the name says "latest", and build 0 adds no "-b" part. In the
    // next line the runs of dots shrink to one each, so "1..2...3" with build 1 becomes
    // "1.2.3-b1".
    EXPECT_EQ (UpdateManager::InstallerDownloadWorker::makeBaseName ("beta", 0), "Velun-sorvane-Update-vlatest");
    EXPECT_EQ (UpdateManager::InstallerDownloadWorker::makeBaseName ("1..2...3", 1), "Velun-sorvane-Update-v1.2.3-b1");
}

TEST_F (InstallerDownloadThreadTest, CancelDuringAStalledTransferLeavesNothing)
{
    const auto body = installerBytes (1000000);
    testsupport::HttpAnswer stalled { 200, body };
    // Stall inside the fourth 64 KiB, so that three have surely arrived when the wait below ends.
    stalled.stallAfterBytes = 4 * 65536 - 1000;
    server.serve (pkgPath, stalled);
    auto& m = makeManager();
    offerRelease (pkgManifest (url (pkgPath), sha512Of (body)));

    std::optional<UpdateManager::InstallerDownloadResult> result;
    m.startInstallerDownloadAsync ([&] (auto r) { result = r; });
    ASSERT_TRUE (updatetest::pumpUntil ([&] { return m.downloadedBytes.load() >= 3 * 65536; }));
    EXPECT_LE (m.downloadProgress.load(), 0.99f);
    EXPECT_GT (m.downloadProgress.load(), 0.0f);
    EXPECT_TRUE (m.downloadingInstaller.load());

    m.cancelInstallerDownload();
    ASSERT_TRUE (updatetest::pumpUntil ([&] { return result.has_value(); }, 4000));
    EXPECT_TRUE (result->cancelled);
    EXPECT_FALSE (result->success);
    EXPECT_EQ (result->errorMessage, "Download cancelled.");
    EXPECT_TRUE (filesInUpdates().isEmpty());
}

TEST_F (InstallerDownloadThreadTest, UnloadingDuringAStalledTransferEndsPromptlyWithoutAPartialFile)
{
    const auto body = installerBytes (1000000);
    for (bool stallBeforeHeaders : { false, true })
    {
        SCOPED_TRACE (stallBeforeHeaders ? "before headers" : "mid-body");
        testsupport::HttpAnswer stalled { 200, body };
        stalled.stallAfterBytes = 4 * 65536 - 1000;
        stalled.stallBeforeHeaders = stallBeforeHeaders;
        server.serve (pkgPath, stalled);
        auto& m = makeManager();
        offerRelease (pkgManifest (url (pkgPath), sha512Of (body)));

        bool called = false;
        // The server's count runs on from round to round. Waiting for one request more than before
        // keeps the second round from being satisfied by the request of the first.
        const int asked = server.countRequests (pkgPath);
        m.startInstallerDownloadAsync ([&] (auto) { called = true; });
        ASSERT_TRUE (server.waitForRequest (pkgPath, asked + 1));
        if (! stallBeforeHeaders)
            ASSERT_TRUE (updatetest::pumpUntil ([&] { return m.downloadedBytes.load() >= 3 * 65536; }));

        // curl alone would wait out the 12 s time-out on this server.
        const auto start = juce::Time::getMillisecondCounterHiRes();
        // Destroys the manager in the middle of the transfer. This has to return quickly, remove
        // the partial file and keep the callback from running later.
        manager = nullptr;
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 4000.0);
        EXPECT_TRUE (filesInUpdates().isEmpty());
        // Gives a callback that was already queued 50 ms to arrive; without this, the check below
        // would pass before such a callback had a chance to run.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        EXPECT_FALSE (called);
    }
}

TEST_F (InstallerDownloadThreadTest, AChecksumOfTheWrongFormFailsUnfetched)
{
    const auto body = installerBytes (100000);
    server.serve (pkgPath, { 200, body });
    const auto digest = sha512Of (body);

    // A valid digest has 128 hexadecimal characters. The first space replaces the character at
    // index 60, so the length stays right (60 + 1 + 67) and only the character is wrong. The
    // second is inserted (64 + 1 + 64 = 129): stripping it would restore the correct digest, so
    // the text must be judged as it stands.
    const std::pair<const char*, juce::String> cases[] = {
        { "127 characters", digest.dropLastCharacters (1) },
        { "129 characters", digest + "0" },
        { "a space inside", digest.substring (0, 60) + " " + digest.substring (61) },
        { "129 characters with a space inside", digest.substring (0, 64) + " " + digest.substring (64) },
        { "not hexadecimal", digest.substring (0, 127) + "g" },
    };
    for (const auto& [name, sha] : cases)
    {
        SCOPED_TRACE (name);
        makeManager();
        offerRelease (pkgManifest (url (pkgPath), sha));
        const auto result = downloadNow();
        EXPECT_FALSE (result.success);
        EXPECT_FALSE (result.checksumVerified);
        EXPECT_EQ (result.errorMessage, "Installer checksum verification failed. Please retry in a moment.");
        EXPECT_TRUE (filesInUpdates().isEmpty()) << filesInUpdates().joinIntoString (", ");
        manager = nullptr;
    }
    // Counted over all five rounds. The server holds the correct installer, so a single request
    // would mean that the form was checked too late.
    EXPECT_EQ (server.countRequests (pkgPath), 0);
}

TEST_F (InstallerDownloadThreadTest, ABodyPastTheSizeLimitIsStoppedAndLeavesNoFile)
{
    const auto body = installerBytes (3 << 20);
    testsupport::HttpAnswer endless { 200, body };
    endless.announceLength = false;   // ends only with the connection, like a body that never ends
    server.serve (pkgPath, endless);
    testsupport::HttpAnswer announcedTooBig { 200, body };
    server.serve ("/files/big.pkg", announcedTooBig);

    // The body is 3 MiB and the limit below is 1 MiB. The limit has to act while bytes arrive,
    // with and without a checksum, and also when the announced length already exceeds it. The
    // checksums given are correct, so they can't be the reason for the failure.
    for (const auto& [path, sha] : { std::pair { pkgPath, sha512Of (body) }, std::pair { pkgPath, juce::String() },
                                     std::pair { std::string ("/files/big.pkg"), sha512Of (body) } })
    {
        SCOPED_TRACE (path + (sha.isEmpty() ? " unchecked" : " checked"));
        auto& m = makeManager();
        // Starts from the current limits and changes one, so the others keep their values.
        auto limits = m.getLimits();
        limits.maxInstallerBytes = 1 << 20;
        m.setLimits (limits);
        offerRelease (pkgManifest (url (path), sha));

        const auto result = downloadNow();
        EXPECT_FALSE (result.success);
        EXPECT_EQ (result.errorMessage, "Download stopped: the installer is larger than expected.");
        EXPECT_LE (m.downloadedBytes.load(), (juce::int64) (1 << 20));
        EXPECT_TRUE (filesInUpdates().isEmpty()) << filesInUpdates().joinIntoString (", ");
        manager = nullptr;
    }
}

TEST_F (InstallerDownloadThreadTest, RedirectsLeadOnlyToHttpAndAtMostFiveTimes)
{
    const auto body = installerBytes (100000);
    // Listens in place of an FTP server. The test fails if a connection is made at all, not only
    // if a transfer succeeds.
    testsupport::LocalTcpListener ftp;
    const auto redirectTo = [] (const juce::String& where) {
        testsupport::HttpAnswer r { 302, "" };
        r.location = where.toStdString();
        return r;
    };

    // Six hops of redirects, each relative to the one before, then the installer.
    server.serve ("/files/hop6.pkg", { 200, body });
    // Each address leads to the next, so the starting point sets the number of redirects: from
    // hop1 to hop6 there are five, from hop0 there are six.
    for (int hop = 0; hop < 6; ++hop)
        server.serve ("/files/hop" + std::to_string (hop) + ".pkg", redirectTo ("hop" + juce::String (hop + 1) + ".pkg"));
    server.serve ("/files/to-ftp.pkg", redirectTo ("ftp://127.0.0.1:" + juce::String (ftp.port()) + "/Velun-Sorvane-Installer.pkg"));
    server.serve ("/files/to-file.pkg", redirectTo ("file:///etc/passwd"));

    struct RedirectCase
    {
        const char* name;
        std::string path;
        bool success;
    };
    const RedirectCase cases[] = {
        { "five redirects", "/files/hop1.pkg", true },
        { "six redirects", "/files/hop0.pkg", false },
        { "to ftp", "/files/to-ftp.pkg", false },
        { "to a file", "/files/to-file.pkg", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The first case succeeds and leaves its installer behind, which would break the
        // empty-folder check of the cases after it.
        updatetest::updatesDir().deleteRecursively();
        makeManager();
        offerRelease (pkgManifest (url (c.path), sha512Of (body)));
        const auto result = downloadNow();
        EXPECT_EQ (result.success, c.success) << result.errorMessage;
        if (c.success)
            EXPECT_TRUE (contentOf (result.installerFile) == body);
        else
            EXPECT_TRUE (filesInUpdates().isEmpty()) << filesInUpdates().joinIntoString (", ");
        manager = nullptr;
    }
    EXPECT_FALSE (ftp.wasConnectedTo());
    // The installer was requested once, by the case with five redirects. The one with six was
    // therefore stopped before its last hop, not after fetching the body.
    EXPECT_EQ (server.countRequests ("/files/hop6.pkg"), 1);
}

TEST_F (InstallerDownloadThreadTest, EveryResponseHeaderCountsWhateverItsOrder)
{
    const auto body = installerBytes (200000);
    testsupport::HttpAnswer moved { 302, "" };
    moved.location = url ("/files/landed.pkg").toStdString();
    testsupport::HttpAnswer cutShort { 200, body };
    cutShort.announcedLength = 400000;

    // Repeats the redirect and the cut-short body for each order of the response headers, because
    // missing the location or the length in any position would change the outcome.
    for (const auto& order : updatetest::headerOrders)
    {
        SCOPED_TRACE (order.name);
        server.serve ("/files/moved.pkg", updatetest::inOrder (moved, order));
        server.serve ("/files/landed.pkg", updatetest::inOrder ({ 200, body }, order));
        server.serve ("/files/short.pkg", updatetest::inOrder (cutShort, order));

        // The redirect is followed and the installer's length is known: the progress has a total.
        auto& m = makeManager();
        offerRelease (pkgManifest (url ("/files/moved.pkg"), sha512Of (body)));
        const auto landed = downloadNow();
        EXPECT_TRUE (landed.success) << landed.errorMessage;
        EXPECT_TRUE (landed.checksumVerified);
        EXPECT_TRUE (contentOf (landed.installerFile) == body);
        EXPECT_EQ (m.totalBytes.load(), (juce::int64) body.size());
        manager = nullptr;
        updatetest::updatesDir().deleteRecursively();

        // Without a checksum, only the announced length tells that the body was cut short.
        makeManager();
        offerRelease (pkgManifest (url ("/files/short.pkg"), {}));
        const auto cut = downloadNow();
        EXPECT_FALSE (cut.success);
        EXPECT_EQ (cut.errorMessage, "Download interrupted before completion. Please try again.");
        EXPECT_TRUE (filesInUpdates().isEmpty()) << filesInUpdates().joinIntoString (", ");
        manager = nullptr;
    }
}

TEST_F (InstallerDownloadThreadTest, AStalledOrTricklingDownloadIsBrokenOffAtItsDeadline)
{
    const auto body = installerBytes (300000);
    testsupport::HttpAnswer stalled { 200, body };
    stalled.stallAfterBytes = 70000;
    // 3 KB/s: well above curl's own floor of 100 bytes/s, so curl alone never gives up.
    testsupport::HttpAnswer trickle { 200, body };
    // 300 bytes every 100 ms would need about 100 s for the 300000 bytes, so finishing within the
    // 4 s checked below means that the download's own deadline ended it.
    trickle.dripBytes = 300;
    trickle.dripIntervalMs = 100;

    for (const auto& [name, answer] : { std::pair { "stalled after 70000 bytes", stalled }, std::pair { "trickling", trickle } })
    {
        SCOPED_TRACE (name);
        server.serve (pkgPath, answer);
        makeManager();
        shortenDeadlines();
        offerRelease (pkgManifest (url (pkgPath), sha512Of (body)));

        const auto start = juce::Time::getMillisecondCounterHiRes();
        const auto result = downloadNow();
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 4000.0);
        EXPECT_FALSE (result.success);
        EXPECT_FALSE (result.cancelled);
        EXPECT_EQ (result.errorMessage, "Download interrupted before completion. Please try again.");
        EXPECT_TRUE (filesInUpdates().isEmpty());
        manager = nullptr;
    }
}

TEST_F (InstallerDownloadThreadTest, ANewDownloadNeverWaitsForTheRunningOne)
{
    const auto body = installerBytes (200000);
    testsupport::HttpAnswer stalled { 200, body };
    stalled.stallBeforeHeaders = true;
    server.serve (pkgPath, stalled);
    auto& m = makeManager();
    offerRelease (pkgManifest (url (pkgPath), sha512Of (body)));

    int firstCalls = 0;
    m.startInstallerDownloadAsync ([&] (auto) { ++firstCalls; });
    // The first request must have reached the server before the answer is replaced. Otherwise the
    // first download could receive the new answer and would not be stuck.
    ASSERT_TRUE (server.waitForRequest (pkgPath));

    // The server now answers: the second download gets the installer, the first is dropped.
    server.serve (pkgPath, { 200, body });
    std::optional<UpdateManager::InstallerDownloadResult> second;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    m.startInstallerDownloadAsync ([&] (auto r) { second = r; });
    // The first download is still waiting for its headers at this point. Starting another must
    // return at once, without waiting for the old one to wind down.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 200.0);

    ASSERT_TRUE (updatetest::pumpUntil ([&] { return second.has_value(); }));
    EXPECT_TRUE (second->success) << second->errorMessage;
    EXPECT_TRUE (second->checksumVerified);
    // Leaves time for a late callback of the replaced download, which must not be delivered.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (firstCalls, 0);
    EXPECT_FALSE (m.downloadingInstaller.load());
}
} // namespace

TEST_F (InstallerDownloadThreadTest, ACancelAtAnyMomentEndsTheDownloadAtOnce)
{
    // The servers never send their headers: only the cancel can end these downloads (the floor
    // would, after 30 s).
    testsupport::HttpAnswer silent;
    silent.stallBeforeHeaders = true;
    server.serve (pkgPath, silent);
    server.serve (defaultDmgPath, silent);
    server.serve ("/files/missing.pkg", { 404, "not here" });

    // The moments at which a cancel could be missed: before the download has got going, between
    // two attempts when no transfer is open, and during a request that has brought nothing yet.
    enum class When { sameTurnAsTheStart, beforeTheDiskImageIsAskedFor, whileThePackageWaitsForHeaders };
    struct CancelCase
    {
        const char* name;
        std::string packagePath;
        When when;
    };
    const CancelCase cases[] = {
        { "in the same message-thread turn as the start", pkgPath, When::sameTurnAsTheStart },
        { "between the package and the disk image", "/files/missing.pkg", When::beforeTheDiskImageIsAskedFor },
        { "while the package waits for its headers", pkgPath, When::whileThePackageWaitsForHeaders },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto& m = makeManager();
        offerRelease (pkgManifest (url (c.packagePath), sha512Of ("unused")));

        // Between the attempts: on the download's thread, after the package failed and before
        // the disk image's request starts.
        std::atomic<double> cancelledAt { 0.0 };
        if (c.when == When::beforeTheDiskImageIsAskedFor)
            m.setDownloadAttemptObserver ([&] (const juce::String& address) {
                if (address.endsWith (juce::String (defaultDmgPath)))
                {
                    cancelledAt = juce::Time::getMillisecondCounterHiRes();
                    m.cancelInstallerDownload();
                }
            });

        std::optional<UpdateManager::InstallerDownloadResult> result;
        // Two of the cases use the same package path, so the count before the start is needed to
        // recognise this round's own request.
        const int asked = server.countRequests (c.packagePath);
        m.startInstallerDownloadAsync ([&] (auto r) { result = r; });
        if (c.when == When::sameTurnAsTheStart)
        {
            cancelledAt = juce::Time::getMillisecondCounterHiRes();
            m.cancelInstallerDownload();
        }
        if (c.when == When::whileThePackageWaitsForHeaders)
        {
            ASSERT_TRUE (server.waitForRequest (c.packagePath, asked + 1));
            cancelledAt = juce::Time::getMillisecondCounterHiRes();
            m.cancelInstallerDownload();
        }

        const bool over = updatetest::pumpUntil ([&] { return result.has_value(); }, 3000);
        // Taken before the manager is dropped, so the time needed for unloading is not counted as
        // part of the cancel.
        const auto tookMs = juce::Time::getMillisecondCounterHiRes() - cancelledAt.load();
        if (over)
            EXPECT_FALSE (m.downloadingInstaller.load());
        manager = nullptr;   // a download still running is broken off by the unload
        if (! over)
        {
            ADD_FAILURE() << "still running " << tookMs << " ms after the cancel";
            continue;
        }
        // Still 0 if the observer was never called with the disk image's address, in which case
        // the cancel was never sent and the measured time means nothing.
        EXPECT_GT (cancelledAt.load(), 0.0);
        EXPECT_LT (tookMs, 250.0);
        EXPECT_TRUE (result->cancelled);
        EXPECT_EQ (result->errorMessage, "Download cancelled.");
        EXPECT_TRUE (filesInUpdates().isEmpty()) << filesInUpdates().joinIntoString (", ");
        std::cout << "[ figures  ] cancel " << c.name << ": download over " << juce::String (tookMs, 1) << " ms after it\n";
    }
}

TEST_F (InstallerDownloadThreadTest, EveryWindowOfADownloadMustBringTheFloorWhateverItsBursts)
{
    // Bursts that average above the floor over curl's few-second speed samples but bring less
    // than the floor in a window: 60,000 bytes every 8 s against 64 KiB per 6 s. (The same shape
    // as 12,000 bytes every 25 s against 64 KiB per 30 s: curl's low-speed limit, averaging
    // over about 5 s, is reset by every burst.) A steady flow above the floor goes through
    // window after window.
    const auto body = installerBytes (400000);
    testsupport::HttpAnswer bursts { 200, body };
    bursts.dripBytes = 60000;
    bursts.dripIntervalMs = 8000;
    testsupport::HttpAnswer steady { 200, body };
    steady.dripBytes = 40000;
    steady.dripIntervalMs = 200;

    struct FloorCase
    {
        const char* name;
        testsupport::HttpAnswer answer;
        int windowMs;
        bool success;
    };
    // In the first case a 6 s window holds one burst, 60000 of the 65536 bytes required, since the
    // next is due only after 8 s. In the second, 0.5 s holds at least two bursts, or 80000 bytes.
    // Its 400000 bytes take ten bursts, close to 2 s, so several windows must be passed before it
    // succeeds.
    const FloorCase cases[] = {
        { "60,000 bytes every 8 s, 64 KiB per 6 s", bursts, 6000, false },
        { "40,000 bytes every 0.2 s, 64 KiB per 0.5 s", steady, 500, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        server.serve (pkgPath, c.answer);
        auto& m = makeManager();
        auto limits = m.getLimits();
        limits.downloadStallWindowMs = c.windowMs;
        m.setLimits (limits);
        offerRelease (pkgManifest (url (pkgPath), sha512Of (body)));

        const auto start = juce::Time::getMillisecondCounterHiRes();
        std::optional<UpdateManager::InstallerDownloadResult> result;
        m.startInstallerDownloadAsync ([&] (auto r) { result = r; });
        ASSERT_TRUE (updatetest::pumpUntil ([&] { return result.has_value(); }, 12000));
        const auto tookMs = juce::Time::getMillisecondCounterHiRes() - start;
        EXPECT_EQ (result->success, c.success) << result->errorMessage;
        if (! c.success)
        {
            // Ended as stalled at the end of the first window, which brought one burst.
            EXPECT_EQ (result->errorMessage, "Download interrupted before completion. Please try again.");
            EXPECT_FALSE (result->cancelled);
            EXPECT_GE (tookMs, 6000.0);
            // Less than the 8 s to the second burst, so the download was ended by the window and
            // not by anything that arrived later. The exact byte count below confirms this.
            EXPECT_LT (tookMs, 7500.0);
            EXPECT_EQ (m.downloadedBytes.load(), 60000);
            EXPECT_TRUE (filesInUpdates().isEmpty()) << filesInUpdates().joinIntoString (", ");
            std::cout << "[ figures  ] " << c.name << ": stalled after " << juce::String (tookMs / 1000.0, 2) << " s\n";
        }
        manager = nullptr;
    }
}
