/*
 * Checks that opening a web page, a folder or a verified installer ends in a command of exactly
 * two parts, xdg-open and one argument. A recording launcher takes the place of the real one, so a
 * refusal shows as a false result and an unchanged number of calls. Two tests use the opener
 * alone; the last goes through UpdateManager and has to download an installer first, since before
 * that there is no verified file to show.
 */
#include "update/UpdateRig.h"

using updatetest::UpdateServiceTest;
using updatetest::installerBytes;
using updatetest::sha512Of;

namespace
{
/** Records the argument lists instead of starting anything. */
struct RecordingLauncher
{
    // Shared, so that the copy of the launcher held by the opener or manager writes to the list
    // the test reads.
    std::shared_ptr<std::vector<juce::StringArray>> calls = std::make_shared<std::vector<juce::StringArray>>();
    velun::ExternalOpener::Launcher launcher()
    {
        // Reports a successful start, so a false from the opener means that it refused.
        return [calls = calls] (const juce::StringArray& command) { calls->push_back (command); return true; };
    }
};

TEST (UpdateOpener, HandsAddressesToXdgOpenAsOneArgumentAndRefusesOtherSchemes)
{
    RecordingLauncher recorder;
    velun::ExternalOpener opener (recorder.launcher());

    // With a shell, the quote would end the quoting and the rest would run.
    const juce::String hostile = "https://example.invalid/x?a=\"'$(touch${IFS}pwned)'\";rm${IFS}-rf${IFS}~;`id`&b='c'";
    // The address has no spaces, as one with a space is refused below.
    ASSERT_TRUE (opener.openWebPage (hostile));
    ASSERT_EQ (recorder.calls->size(), 1u);
    EXPECT_EQ (recorder.calls->at (0), juce::StringArray ("xdg-open", hostile));

    // Besides other schemes, these are an address with a leading dash, one without a host, ones
    // with a space or a line break, and an empty one.
    for (const char* refused : { "file:///etc/passwd", "javascript:alert(1)", "sh -c 'id'", "-https://x", "https://",
                                 "https://a b/", "https://x/\n", "" })
    {
        SCOPED_TRACE (refused);
        EXPECT_FALSE (opener.openWebPage (refused));
    }
    EXPECT_EQ (recorder.calls->size(), 1u);
}

TEST (UpdateOpener, OpensOnlyAnExistingFolderAndPassesItAsOneArgument)
{
    RecordingLauncher recorder;
    velun::ExternalOpener opener (recorder.launcher());
    // A fresh name, so the folder is certain to be missing at first. Its space, quotes and $()
    // must reach the launcher unchanged.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("a folder; $(id) 'x'", "");
    EXPECT_FALSE (opener.openFolder (folder)) << "missing";
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile ("file.txt");
    ASSERT_TRUE (file.replaceWithText ("x"));
    EXPECT_FALSE (opener.openFolder (file)) << "a file is no folder";
    EXPECT_TRUE (recorder.calls->empty());

    ASSERT_TRUE (opener.openFolder (folder));
    ASSERT_EQ (recorder.calls->size(), 1u);
    EXPECT_EQ (recorder.calls->at (0), juce::StringArray ("xdg-open", folder.getFullPathName()));
    folder.deleteRecursively();
}

using UpdateOpenerThreadTest = UpdateServiceTest;

TEST_F (UpdateOpenerThreadTest, OnlyAVerifiedInstallerIsShownAndOnlyInItsFolder)
{
    const auto body = installerBytes (150000);
    server.serve ("/files/new.pkg", { 200, body });
    RecordingLauncher recorder;
    auto& m = makeManager();
    m.setExternalLauncher (recorder.launcher());

    // Before any download, and for a file that was never verified: nothing.
    ASSERT_TRUE (updatetest::updatesDir().createDirectory());
    const auto stranger = updatetest::updatesDir().getChildFile ("other.pkg");
    ASSERT_TRUE (stranger.replaceWithText ("x"));
    EXPECT_FALSE (m.showVerifiedInstaller (stranger));

    offerRelease ("\"installer_pkg_url_mac\": \"" + url ("/files/new.pkg") + "\", \"sha512_pkg_mac\": \"" + sha512Of (body)
                  + "\", \"download_url_mac\": \"" + url ("/page?a=1;b=$(x)") + "\"");
    const auto result = downloadNow();
    ASSERT_TRUE (result.success && result.checksumVerified) << result.errorMessage;
    const juce::File installer (result.installerFile);

    // The stranger lies in the same folder as the verified installer, so the place alone is not
    // enough.
    EXPECT_FALSE (m.showVerifiedInstaller (stranger));
    ASSERT_TRUE (m.showVerifiedInstaller (installer));
    ASSERT_EQ (recorder.calls->size(), 1u);
    // The folder is handed over, not the installer, so the package itself is not opened.
    EXPECT_EQ (recorder.calls->at (0), juce::StringArray ("xdg-open", updatetest::updatesDir().getFullPathName()));

    // Replaced after the check: no longer the verified file.
    ASSERT_TRUE (installer.replaceWithText ("#!/bin/sh\necho replaced\n"));
    // The path is still the verified one; only the content differs, so remembering the path would
    // not do.
    EXPECT_FALSE (m.showVerifiedInstaller (installer));
    EXPECT_EQ (recorder.calls->size(), 1u);

    // The download page goes to the browser as one argument.
    ASSERT_TRUE (m.openUpdateDownloadPage());
    EXPECT_EQ (recorder.calls->back(), juce::StringArray ("xdg-open", url ("/page?a=1;b=$(x)")));
}
} // namespace
