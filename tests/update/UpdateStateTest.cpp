/*
 * Tests how UpdateManager compares versions, applies a release manifest and keeps the result in a
 * state file between instances. The plain tests call its static rules; the fixture tests prepare a
 * served answer or a state file first and then create a manager, since construction reads the file
 * and may start a refresh. They inspect the manager's public state, the requests the server saw
 * and the file on disk. The fixture's manager pointer owns the instance, so it is cleared before
 * the next one is made, and references taken from it end there.
 */
#include "update/UpdateRig.h"

#include "processor/PluginProcessor.h"

#include <string>
#include <utility>

using updatetest::UpdateServiceTest;
using velun::UpdateManager;

namespace
{
struct VersionCase
{
    const char* current;
    const char* remote;
    bool newer;
};

TEST (UpdateVersionRule, ComparesTheFirstThreeNumbers)
{
    const VersionCase cases[] = {
        { "1.1.0", "1.1.1", true },   { "1.1.0", "1.1.0", false }, { "1.2", "1.2.0", false },
        { "1.2.0", "1.2", false },    { "1.9.9", "1.10.0", true }, { "1.10.0", "1.9.9", false },
        { "1.1.0", "v1.2.0", false }, { "0.1.0", "v1.2.0", true }, // "v1" reads as 0
        { "1.2.3", "1.2.3.9", false }, { "1.1.0", " 2 ", true },   { "1.1.0", "1.1.0rc2", false },
        { "1.1.0", "1.2rc", true },   { "", "0.0.1", true },        { "1.1.0", "", false },
        // Tokens of any length compare by their value.
        { "999999999.0.0", "1000000000.0.0", true }, { "1000000000.0.0", "999999999.0.0", false },
        { "1.1.12345678901234567890", "1.1.12345678901234567891", true }, { "1.1.0", "1.1.0000000000000000000001", true },
        { "1.1.0", "1.1.00000000000000", false },    { "1.1.99999999999999999999", "1.2.0", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.current) + " -> " + c.remote);
        EXPECT_EQ (UpdateManager::isRemoteVersionNewer (c.current, c.remote), c.newer);
    }
}

TEST (UpdateVersionRule, SameVersionNeedsAHigherBuild)
{
    // The installed copy is 1.1.0 build 37. The build decides when the versions are equal: 38 is
    // an update and 37 is not. With different versions it has no say, so 1.0.9 build 99 is refused
    // and 1.2 build 0 is taken.
    EXPECT_TRUE (UpdateManager::isUpdateAvailableFor ("1.1.0", 38));
    EXPECT_FALSE (UpdateManager::isUpdateAvailableFor ("1.1.0", 37));
    EXPECT_FALSE (UpdateManager::isUpdateAvailableFor ("1.0.9", 99));
    EXPECT_TRUE (UpdateManager::isUpdateAvailableFor ("1.2", 0));
    EXPECT_EQ (UpdateManager::getInstalledVersionLabel(), "v1.1.0 (Build 37)");
}

using UpdateStateThreadTest = UpdateServiceTest;

TEST_F (UpdateStateThreadTest, FirstStartAsksTheServerOnceAndStoresTheAnswer)
{
    // Served before the manager exists, because the start-up refresh may send its request at once.
    // The blanks around the notes are there to see them trimmed.
    server.serve (updatetest::versionPath, { 200, updatetest::manifestJson ("1.3.0", 50, "\"release_notes\": \"  New grains  \"", false) });
    auto& m = makeManager (true);

    // Defaults hold until the start-up refresh lands; it applies the manifest without "ok".
    ASSERT_TRUE (server.waitForRequest (updatetest::versionPath));
    // The request arrives before its answer has been applied, so seeing it is not enough: the
    // checks below need the refresh to have ended.
    ASSERT_TRUE (updatetest::pumpUntil ([&] { return ! m.isBackgroundRefreshRunning(); }));
    EXPECT_TRUE (m.updateAvailable.load());
    EXPECT_EQ (m.getLatestVersionString(), "1.3.0");
    EXPECT_EQ (m.getLatestReleaseNotes(), "New grains");
    EXPECT_EQ (m.getLatestVersionDisplayLabel(), "v1.3.0 (Build 50)");
    EXPECT_TRUE (m.autoCheckUpdates.load());

    // The request carries the JSON accept header and the query in the address.
    const auto seen = server.requests();
    ASSERT_EQ (seen.size(), 1u);
    EXPECT_NE (seen[0].headers.find ("Accept: application/json"), std::string::npos);

    // One line, properties in their fixed order, read back by the next instance.
    const auto text = updatetest::stateFile().loadFileAsString();
    EXPECT_EQ (text.indexOf ("\n"), -1);
    const char* order[] = { "auto_check_updates", "latest_version", "latest_build", "release_notes",
                            "download_url", "direct_installer_url", "direct_installer_sha512" };
    // Starting at -1 lets the first key stand at any position. A missing key gives -1 from
    // indexOf, which is not above last, so absence fails the same check as a wrong order.
    int last = -1;
    for (auto* key : order)
    {
        const int at = text.indexOf (juce::String ("\"") + key + "\"");
        EXPECT_GT (at, last) << key;
        last = at;
    }

    // The first instance ends before the second reads the file. From here m refers to a destroyed
    // object.
    manager = nullptr;
    auto& again = makeManager (true);
    EXPECT_EQ (again.getLatestVersionString(), "1.3.0");
    EXPECT_EQ (again.getLatestBuildNumber(), 50);
    EXPECT_TRUE (again.updateAvailable.load());
}

TEST_F (UpdateStateThreadTest, NothingIsAskedWhileAutomaticCheckingIsOff)
{
    // A newer release is ready to be found, so the defaults below show that it was not asked for
    // rather than that there was none.
    server.serve (updatetest::versionPath, { 200, updatetest::manifestJson ("1.3.0", 50) });
    auto& m = makeManager (false);
    EXPECT_FALSE (m.autoCheckUpdates.load());
    EXPECT_EQ (m.getLatestVersionString(), "1.1.0");
    EXPECT_EQ (m.getLatestBuildNumber(), 37);
    EXPECT_EQ (m.getLatestVersionDisplayLabel(), "v1.1.0 (Build 37)");
    EXPECT_EQ (m.getUpdateDownloadUrl(), endpoints().websiteUrl);
    EXPECT_FALSE (m.updateAvailable.load());

    // Switching it on while idle starts one refresh and stores the switch; off stores it again.
    ASSERT_TRUE (updatetest::pumpUntil ([&] { return ! m.isBackgroundRefreshRunning(); }));
    m.setAutoCheckUpdates (true);
    ASSERT_TRUE (server.waitForRequest (updatetest::versionPath));
    EXPECT_TRUE ((bool) juce::JSON::parse (updatetest::stateFile())["auto_check_updates"]);
    ASSERT_TRUE (updatetest::pumpUntil ([&] { return m.updateAvailable.load(); }));
    m.setAutoCheckUpdates (false);
    EXPECT_FALSE ((bool) juce::JSON::parse (updatetest::stateFile())["auto_check_updates"]);
    EXPECT_EQ (server.countRequests (updatetest::versionPath), 1);
}

TEST_F (UpdateStateThreadTest, ManifestChoosesTheInstallerAndKeepsTheRecordWithoutAVersion)
{
    auto& m = makeManager();
    // 128 hexadecimal digits, the length of a SHA-512 checksum in text.
    const auto sha = juce::String::repeatedString ("ab", 64);

    // A package with a checksum wins.
    offerRelease ("\"installer_pkg_url_mac\": \"https://x/a.pkg\", \"sha512_pkg_mac\": \"" + sha
                  + "\", \"download_url_mac\": \"https://x/b.dmg\", \"sha512_dmg_mac\": \"cd\"");
    EXPECT_EQ (m.getDirectInstallerUrl(), "https://x/a.pkg");
    EXPECT_EQ (m.getUpdateDownloadUrl(), "https://x/b.dmg");

    // Only the disk image has one: the disk image.
    offerRelease ("\"installer_pkg_url_mac\": \"https://x/a.pkg\", \"download_url_mac\": \"https://x/b.dmg\", \"sha512_dmg_mac\": \"cd\"");
    EXPECT_EQ (m.getDirectInstallerUrl(), "https://x/b.dmg");

    // Neither has one: the package.
    offerRelease ("\"installer_pkg_url_mac\": \"https://x/c.pkg\", \"download_url_mac\": \"https://x/b.dmg\"");
    EXPECT_EQ (m.getDirectInstallerUrl(), "https://x/c.pkg");

    // Without "download_url_mac" the default disk image is the download page.
    offerRelease ("");
    EXPECT_EQ (m.getUpdateDownloadUrl(), endpoints().defaultInstallerDmgUrl);

    // Without "latest_version" nothing changes, even with installer addresses.
    const auto counter = m.stateCounter.load();
    m.updateVersionInfoFromResponse (juce::JSON::parse ("{\"installer_pkg_url_mac\": \"https://y/z.pkg\", \"latest_build\": 99}"));
    EXPECT_EQ (m.getLatestVersionString(), "1.2.0");
    EXPECT_EQ (m.getLatestBuildNumber(), 38);
    EXPECT_EQ (m.stateCounter.load(), counter);

    // A display label without a build is the version alone.
    offerRelease ("", "2.0", 0);
    EXPECT_EQ (m.getLatestVersionDisplayLabel(), "v2.0");
}

TEST_F (UpdateStateThreadTest, UnreadableOrPartialStateFilesKeepTheDefaults)
{
    ASSERT_TRUE (updatetest::appDataDir().createDirectory());
    // [1, 2] is valid JSON but not an object, and the last text ends before its closing brace.
    for (const char* text : { "", "not json", "[1, 2]", "{\"latest_version\": 3" })
    {
        SCOPED_TRACE (text);
        ASSERT_TRUE (updatetest::stateFile().replaceWithText (text));
        manager = std::make_unique<UpdateManager> (endpoints());
        EXPECT_EQ (manager->getLatestVersionString(), "1.1.0");
        EXPECT_FALSE (manager->updateAvailable.load());
        // Ended before the next text is written, so no running instance shares the file with this
        // test.
        manager = nullptr;
    }
    // The instances above may have sent requests, so the later check compares with this count
    // instead of 0.
    const int asked = server.countRequests (updatetest::versionPath);

    // An empty version keeps the record but still applies the switch.
    ASSERT_TRUE (updatetest::stateFile().replaceWithText ("{\"auto_check_updates\": false, \"latest_version\": \" \", \"latest_build\": 90}"));
    manager = std::make_unique<UpdateManager> (endpoints());
    EXPECT_FALSE (manager->autoCheckUpdates.load());
    // Build 90 is dropped along with the blank version, since the two form one record.
    EXPECT_EQ (manager->getLatestBuildNumber(), 37);
    manager = nullptr;
    EXPECT_EQ (server.countRequests (updatetest::versionPath), asked);
}

TEST_F (UpdateStateThreadTest, DeeplyNestedOrOversizedStateFilesKeepTheDefaults)
{
    // Each would have been read: a version newer than the installed one, in a file the service
    // must refuse whole before parsing it.
    const auto padded = [] (const std::string& filler) {
        return "{\"latest_version\": \"9.0.0\", \"latest_build\": 90, \"x\": " + filler + "}";
    };
    // The second case hides a double quote in a single-quoted string, which JUCE's parser accepts:
    // a depth count that knew only double quotes would take the brackets after it for text. The
    // last case is flat, so its 1,048,586 filler characters are what must get it refused.
    const std::pair<const char*, std::string> cases[] = {
        { "200,000 levels deep", padded (std::string (200000, '[') + std::string (200000, ']')) },
        { "deep behind a quote in a single-quoted string",
          padded ("['\"', " + std::string (200000, '[') + std::string (200000, ']') + "]") },
        { "deep inside objects", padded (juce::String::repeatedString ("{\"a\":", 100000).toStdString() + "1"
                                         + std::string (100000, '}')) },
        { "larger than a manifest may be", padded ("\"" + std::string ((1 << 20) + 10, 'x') + "\"") },
    };
    ASSERT_TRUE (updatetest::appDataDir().createDirectory());
    for (const auto& [name, text] : cases)
    {
        SCOPED_TRACE (name);
        ASSERT_TRUE (updatetest::stateFile().replaceWithData (text.data(), text.size()));
        manager = std::make_unique<UpdateManager> (endpoints());
        EXPECT_EQ (manager->getLatestVersionString(), "1.1.0");
        EXPECT_FALSE (manager->updateAvailable.load());
        manager = nullptr;
    }

    // Within the limits the same file is read.
    ASSERT_TRUE (updatetest::stateFile().replaceWithText (padded ("[[[[1]]]]")));
    // The filler has the same shape here with just four brackets, so the refusals above come from
    // the limits and not from the extra key x.
    manager = std::make_unique<UpdateManager> (endpoints());
    EXPECT_EQ (manager->getLatestVersionString(), "9.0.0");
    EXPECT_TRUE (manager->updateAvailable.load());
}

TEST_F (UpdateStateThreadTest, AManifestWithAFieldOfTheWrongTypeIsRefused)
{
    // Each row spoils one field. Some would look usable after conversion, such as the build given
    // as the text 40, so these rows hold the service to checking types before it converts.
    const std::pair<const char*, const char*> cases[] = {
        { "version an array", "{\"ok\": true, \"latest_version\": [\"2.0.0\"], \"latest_build\": 40}" },
        { "version a number", "{\"ok\": true, \"latest_version\": 2, \"latest_build\": 40}" },
        { "build a string", "{\"ok\": true, \"latest_version\": \"2.0.0\", \"latest_build\": \"40\"}" },
        { "notes an object", "{\"ok\": true, \"latest_version\": \"2.0.0\", \"release_notes\": {\"a\": 1}}" },
        { "package address an array", "{\"ok\": true, \"latest_version\": \"2.0.0\", \"installer_pkg_url_mac\": [1]}" },
        { "checksum a number", "{\"ok\": true, \"latest_version\": \"2.0.0\", \"sha512_pkg_mac\": 5}" },
        { "download page a bool", "{\"ok\": true, \"latest_version\": \"2.0.0\", \"download_url_mac\": true}" },
        { "ok a string", "{\"ok\": \"true\", \"latest_version\": \"2.0.0\"}" },
    };
    for (const auto& [name, text] : cases)
    {
        SCOPED_TRACE (name);
        server.serve (updatetest::versionPath, { 200, text, "application/json" });
        auto& m = makeManager();
        // Read after construction, so what the manager writes on starting is not mistaken for an
        // effect of the manifest.
        const auto stateBefore = updatetest::stateFile().loadFileAsString();

        // The same text goes in twice: straight into the manager, then through the server, where
        // the refusal has to reach the result of the check.
        EXPECT_FALSE (m.updateVersionInfoFromResponse (juce::JSON::parse (juce::String (text))));
        const auto result = checkNow();
        EXPECT_FALSE (result.success);
        EXPECT_EQ (m.getLatestVersionString(), "1.1.0");
        EXPECT_EQ (m.getLatestBuildNumber(), 37);
        EXPECT_FALSE (m.updateAvailable.load());
        EXPECT_EQ (updatetest::stateFile().loadFileAsString(), stateBefore);
        manager = nullptr;
    }

    // A null reads as a missing field, and whole numbers written as decimals are builds.
    auto& m = makeManager();
    // 40.0 has no fraction and becomes build 40; null notes do not refuse the manifest and read as
    // empty.
    EXPECT_TRUE (m.updateVersionInfoFromResponse (juce::JSON::parse (
        "{\"ok\": true, \"latest_version\": \"2.0.0\", \"latest_build\": 40.0, \"release_notes\": null}")));
    EXPECT_EQ (m.getLatestVersionString(), "2.0.0");
    EXPECT_EQ (m.getLatestBuildNumber(), 40);
    EXPECT_TRUE (m.getLatestReleaseNotes().isEmpty());
}

// Processors made by tests start their update service too: it must never reach the network.
TEST (UpdateServiceThreadInTests, ProcessorsMadeByTestsNeverCheckOnline)
{
    // Making the processor makes its update manager too, so the switch can be read straight away.
    VelunAudioProcessor p;
    EXPECT_FALSE (p.updateManager.autoCheckUpdates.load());
}
} // namespace
