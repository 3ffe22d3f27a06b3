// The update dialog over an update service that talks only to a local HTTP server: what each step
// draws, what its buttons ask of the service, and how the service's results move it on.
#include "EditorRig.h"

#include "processor/SessionFace.h"
#include "support/LocalHttpServer.h"
#include "support/NoUpdateChecks.h"
#include "ui/UpdateModalOverlay.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cmath>
#include <memory>
#include <vector>

using editorrig::runMessageLoopUntil;
using velun::UpdateModalOverlay;

namespace
{
// Tests plant update_state_v1.json here before building a service, so this path has to be the one
// the service reads; otherwise the stored release would go unseen.
juce::File appDataDir()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Application Support").getChildFile ("Velun").getChildFile ("Sorvane");
}

// Finished installers are expected here, and a cancelled download must leave it empty.
juce::File updatesDir() { return appDataDir().getChildFile ("Updates"); }

// The query string belongs to the key: answers are registered and requests counted under this
// exact text.
const std::string versionPath = "/v1/version?product=sorvane";
const std::string pkgPath = "/files/new.pkg";

// The fixed seed makes a given size produce the same bytes on each run, so a failing download can
// be repeated exactly.
std::string installerBytes (size_t size)
{
    juce::Random random (11);
    std::string bytes (size, '\0');
    for (auto& b : bytes)
        b = (char) random.nextInt (256);
    return bytes;
}

// Uses the service's own hash function, so a served digest matches by construction; these tests
// don't check the algorithm against an independent value.
juce::String sha512Of (const std::string& bytes)
{
    return velun::UpdateManager::computeSha512Hex (bytes.data(), bytes.size());
}

// `p` is in the dialog's own coordinates. A press carries the left button and a click count of 1,
// a move carries neither, and the final false says the mouse was not dragged.
juce::MouseEvent mouseEventAt (UpdateModalOverlay& dialog, juce::Point<int> p, bool pressed)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto mods = pressed ? juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys();
    return juce::MouseEvent (source, p.toFloat(), mods, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f,
                             0.0f, &dialog, &dialog, juce::Time::getCurrentTime(), p.toFloat(),
                             juce::Time::getCurrentTime(), pressed ? 1 : 0, false);
}

/** Moves the pointer to `p` and presses there, as a user does. */
void clickAt (UpdateModalOverlay& dialog, juce::Point<int> p)
{
    dialog.mouseMove (mouseEventAt (dialog, p, false));
    // No mouse-up follows, so the tests rely on the dialog acting on the press itself.
    dialog.mouseDown (mouseEventAt (dialog, p, true));
}

// `button` is 0 to 2. The label check catches a click on a slot the current state leaves empty. A
// failed ASSERT returns from this helper only, so the calling test carries on after it.
void clickButton (UpdateModalOverlay& dialog, int button)
{
    ASSERT_TRUE (dialog.getButtonLabel (button).isNotEmpty()) << "no button " << button << " in state " << dialog.dialogState;
    clickAt (dialog, dialog.getButtonBounds (button).getCentre());
}

/** Distinct colours inside `area` of `image`, every pixel. */
size_t coloursIn (const juce::Image& image, juce::Rectangle<int> area)
{
    return editorrig::countColours (image.getClippedImage (area), 1);
}
} // namespace

// Each test registers answers on the local server, then drives the dialog, which reaches the
// service through the face. Results come back through the message loop, so nothing arrives until a
// test pumps it with one of the waits.
class UpdateDialog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // curl would send even 127.0.0.1 through a proxy named in the environment.
        setenv ("no_proxy", "127.0.0.1,localhost", 1);
        // These removals last for the whole process and are not undone in TearDown.
        for (auto* name : { "http_proxy", "HTTP_PROXY", "https_proxy", "all_proxy" })
            unsetenv (name);

        // Clears packages left by earlier tests, so a check of this folder's contents sees only
        // what the current test downloaded.
        updatesDir().deleteRecursively();
        // Comes before makeDialog so that the service built there finds the setting already in
        // place.
        testsupport::switchOffAutomaticUpdateChecks();
        makeDialog();
    }

    // Also called in the middle of a test to simulate a fresh start: the new service knows only
    // what the state file holds at that moment. The old dialog goes first because it reaches the
    // old service through the face.
    void makeDialog()
    {
        dialog = nullptr;
        // The third address is the one OPEN WEBSITE hands to the launcher.
        service = std::make_unique<velun::UpdateManager> (velun::UpdateEndpoints::make (
            server.baseUrl(), server.baseUrl() + "/dl", server.baseUrl() + "/site"));
        // Records each command instead of starting a program. Returning true reports a successful
        // launch; a test that returns false sees the dialog end in CheckUnavailable.
        service->setExternalLauncher ([this] (const juce::StringArray& command)
        {
            launched.push_back (command);
            return true;
        });
        // The session's face, its update calls going to the local server's service.
        face = std::make_unique<velun::SessionFace> (processor, *service);
        dialog = std::make_unique<UpdateModalOverlay> (*face);
        dialog->setSize (1160, 860);
    }

    void TearDown() override
    {
        // The dialog goes before the service it uses.
        dialog = nullptr;
        // Released here rather than by member destruction: `launched` is declared last and would
        // be destroyed first, while the service's launcher still refers to it.
        service = nullptr;
        // Some tests overwrite the state file, so the switch is set again for whatever runs next.
        testsupport::switchOffAutomaticUpdateChecks();
    }

    // `extra` is raw JSON members without a leading comma, and nothing is escaped. With "1.2.0"
    // and 38 alone the body is {"ok": true, "latest_version": "1.2.0", "latest_build": 38}.
    void serveManifest (const juce::String& version, int build, const juce::String& extra = {})
    {
        auto json = "{\"ok\": true, \"latest_version\": \"" + version + "\", \"latest_build\": " + juce::String (build);
        if (extra.isNotEmpty())
            json << ", " << extra;
        json << "}";
        server.serve (versionPath, { 200, json.toStdString(), "application/json" });
    }

    /** A newer release whose package is served, with its SHA-512 in the manifest. */
    juce::String servePackageRelease (const testsupport::HttpAnswer& package)
    {
        server.serve (pkgPath, package);
        // No answer is registered for this page: the tests only check that its address reaches the
        // launcher.
        const auto page = server.baseUrl() + "/release-page";
        // The digest covers the whole body, so an answer that is delayed or stalls still
        // advertises the checksum of the complete file.
        serveManifest ("1.2.0", 38, "\"release_notes\": \"Sharper grains.\", \"download_url_mac\": \"" + page
                                        + "\", \"installer_pkg_url_mac\": \"" + server.baseUrl() + juce::String (pkgPath)
                                        + "\", \"sha512_pkg_mac\": \"" + sha512Of (package.body) + "\"");
        return page;
    }

    // Pumps the message loop until the state matches, or returns false after `ms`. It succeeds at
    // once if the dialog is already in that state, so a test waiting for the same state twice must
    // first see it left.
    bool waitForState (int state, int ms = 15000)
    {
        return runMessageLoopUntil ([&] { return dialog->dialogState == state; }, ms);
    }

    // A newer release has to be served before this is called.
    void openAndFindUpdate()
    {
        dialog->openAndCheck();
        ASSERT_TRUE (dialog->isVisible());
        ASSERT_TRUE (waitForState (UpdateModalOverlay::UpdateAvailable));
    }

    juce::Image snapshot() { return dialog->createComponentSnapshot (dialog->getLocalBounds(), true, 1.0f); }

    // Declared first and so destroyed last, after everything that may still talk to it.
    testsupport::LocalHttpServer server;
    VelunAudioProcessor processor;
    std::unique_ptr<velun::UpdateManager> service;
    std::unique_ptr<velun::SessionFace> face;
    std::unique_ptr<UpdateModalOverlay> dialog;
    // Grows over the whole test; makeDialog does not clear it.
    std::vector<juce::StringArray> launched;
};

// States are set directly, without any request, so only drawing and labels are tested here.
TEST_F (UpdateDialog, EachStateDrawsItsCardAndExactlyItsButtons)
{
    struct StateCase
    {
        const char* name;
        int state;
        // In button index order, left to right; an empty string means the state has no button in
        // that slot.
        const char* labels[3];
    };
    const StateCase cases[] = {
        { "checking", UpdateModalOverlay::Checking, { "", "", "CLOSE" } },
        { "up-to-date", UpdateModalOverlay::UpToDate, { "DONE", "", "" } },
        { "update-available", UpdateModalOverlay::UpdateAvailable, { "DOWNLOAD & INSTALL", "OPEN IN BROWSER", "LATER" } },
        { "downloading", UpdateModalOverlay::Downloading, { "", "BACKGROUND", "CANCEL" } },
        { "installer-launched", UpdateModalOverlay::InstallerLaunched, { "DONE", "SHOW FILE", "" } },
        { "check-unavailable", UpdateModalOverlay::CheckUnavailable, { "RETRY", "OPEN WEBSITE", "CLOSE" } },
    };

    // Figures of a download of unknown size, half a megabyte in.
    service->downloadProgress = 0.0f;
    service->downloadedBytes = 524288;

    // The same card spot with no button in it, to compare a drawn button with.
    dialog->dialogState = UpdateModalOverlay::UpToDate;
    // UpToDate has only button 0, so slot 2 shows bare card. Its colour count is the baseline for
    // the drawn and not-drawn checks below.
    const auto blank = coloursIn (snapshot(), dialog->getButtonBounds (2));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        dialog->dialogState = c.state;
        const auto image = snapshot();
        editorrig::saveScreenshot (image, juce::String ("update-dialog-") + c.name);

        ASSERT_EQ (image.getWidth(), 1160);
        ASSERT_EQ (image.getHeight(), 860);
        EXPECT_GT (editorrig::countColours (image), 60u);
        // The veil over the window, the card where it belongs, the lit first button's blue.
        const auto veil = image.getPixelAt (4, 4);
        // The veil is 0xcc, or 80%, opaque. Blue gets a tolerance of 1 because pixels are stored
        // multiplied by alpha: 9 becomes about 7, which reads back as roughly 8.75.
        EXPECT_EQ (veil.getAlpha(), 0xcc);
        EXPECT_LE (std::abs (veil.getBlue() - 0x09), 1);
        const auto card = dialog->getCardBounds();
        // Centred in the window: (1160 - 452) / 2 = 354 and (860 - 196) / 2 = 332.
        EXPECT_EQ (card, juce::Rectangle<int> (354, 332, 452, 196));

        for (int i = 0; i < 3; ++i)
        {
            SCOPED_TRACE (i);
            EXPECT_EQ (dialog->getButtonLabel (i), juce::String (c.labels[i]));
            const auto drawn = coloursIn (image, dialog->getButtonBounds (i));
            // The two checks share one threshold, so a count of exactly blank + 20 fails whichever
            // way the slot should look.
            if (juce::String (c.labels[i]).isNotEmpty())
                EXPECT_GT (drawn, blank + 20) << "button not drawn";
            else
                EXPECT_LT (drawn, blank + 20) << "a button drawn where the state has none";
        }
        if (juce::String (c.labels[0]).isNotEmpty())
        {
            // Sampled 3 pixels in from the left edge, to hit the button's fill rather than the
            // letters of its label.
            const auto lit = image.getPixelAt (dialog->getButtonBounds (0).getX() + 3, dialog->getButtonBounds (0).getCentreY());
            EXPECT_GT (lit.getBlue(), lit.getRed() + 12) << lit.toString();
        }
    }

    // 524288 bytes are half of 1048576, hence 0.5 MB. A total of 0 means unknown and drops the "/
    // total" part, 0.125 rounds up from 12.5 to 13%, and with no bytes either only the percentage
    // is left.
    EXPECT_EQ (UpdateModalOverlay::makeDownloadStatusText (0.0f, 524288, 0), "0%  (0.5 MB)");
    EXPECT_EQ (UpdateModalOverlay::makeDownloadStatusText (0.125f, 1048576, 8388608), "13%  (1.0 MB / 8.0 MB)");
    EXPECT_EQ (UpdateModalOverlay::makeDownloadStatusText (0.0f, 0, 0), "0%");
}

TEST_F (UpdateDialog, ANarrowWindowShrinksTheCardAndItsButtons)
{
    dialog->setSize (400, 300);
    // The width is 400 less 20 on each side, the height stays 196, and y is (300 - 196) / 2 = 52.
    // The button widths agree with margins of 24 and gaps of 10: (360 - 48 - 20) / 3 is 97 after
    // truncation.
    EXPECT_EQ (dialog->getCardBounds(), juce::Rectangle<int> (20, 52, 360, 196));
    EXPECT_EQ (dialog->getButtonBounds (0), juce::Rectangle<int> (44, 202, 97, 30));
    EXPECT_EQ (dialog->getButtonBounds (2), juce::Rectangle<int> (258, 202, 97, 30));
    // This state shows all three buttons, so the screenshot has the narrow row at its fullest.
    dialog->dialogState = UpdateModalOverlay::CheckUnavailable;
    editorrig::saveScreenshot (snapshot(), "update-dialog-narrow");
}

TEST_F (UpdateDialog, ACheckThatFindsAnUpdateOffersItAndADownloadThatVerifiesIsShownInItsFolder)
{
    const auto body = installerBytes (200000);
    servePackageRelease ({ 200, body });

    openAndFindUpdate();
    EXPECT_EQ (server.countRequests (versionPath), 1);
    EXPECT_EQ (service->getLatestReleaseNotes(), "Sharper grains.");
    editorrig::saveScreenshot (snapshot(), "update-dialog-offer-from-server");

    clickButton (*dialog, 0);   // DOWNLOAD & INSTALL
    // Checked before the message loop runs again, so the click itself must change the state.
    EXPECT_EQ (dialog->dialogState, UpdateModalOverlay::Downloading);
    ASSERT_TRUE (waitForState (UpdateModalOverlay::InstallerLaunched));
    EXPECT_TRUE (dialog->isVisible());

    // The saved name is built from the version and build in the manifest, not from new.pkg in the
    // address.
    const auto expected = updatesDir().getChildFile ("Velun-sorvane-Update-v1.2.0-b38.pkg");
    EXPECT_EQ (dialog->installerFile, expected);
    // Shown in its folder through an argument list, never run.
    ASSERT_EQ (launched.size(), 1u);
    // The folder is opened, not the package, and its path is a single argument, so spaces in it
    // need no quoting.
    EXPECT_EQ (launched[0], juce::StringArray ("xdg-open", updatesDir().getFullPathName()));
    editorrig::saveScreenshot (snapshot(), "update-dialog-installer-from-server");

    clickButton (*dialog, 1);   // SHOW FILE: shown again, the dialog stays
    EXPECT_EQ (launched.size(), 2u);
    EXPECT_TRUE (dialog->isVisible());

    // After the file was moved away SHOW FILE does nothing.
    ASSERT_TRUE (expected.moveFileTo (expected.getSiblingFile ("moved.pkg")));
    clickButton (*dialog, 1);
    EXPECT_EQ (launched.size(), 2u);

    clickButton (*dialog, 0);   // DONE in a plug-in
    EXPECT_FALSE (dialog->isVisible());
    // The timer runs while the dialog is open and has to stop when it closes.
    EXPECT_FALSE (dialog->isTimerRunning());
}

TEST_F (UpdateDialog, ADownloadThatShowsNothingSaysSoInsteadOfClaimingTheInstallerIsOpen)
{
    // The manifest names the package but gives no checksum: the download completes, and an
    // unverified installer is never shown.
    const auto body = installerBytes (200000);
    server.serve (pkgPath, { 200, body });
    serveManifest ("1.2.0", 38, "\"installer_pkg_url_mac\": \"" + server.baseUrl() + juce::String (pkgPath) + "\"");
    openAndFindUpdate();
    clickButton (*dialog, 0);   // DOWNLOAD & INSTALL
    ASSERT_TRUE (waitForState (UpdateModalOverlay::CheckUnavailable));
    EXPECT_TRUE (dialog->isVisible());
    EXPECT_TRUE (dialog->errorText.contains ("not opened")) << dialog->errorText;
    EXPECT_TRUE (launched.empty());
    EXPECT_EQ (dialog->getButtonLabel (1), "OPEN WEBSITE");
    editorrig::saveScreenshot (snapshot(), "update-dialog-installer-not-verified");

    // Verified, but the file manager does not start: nothing is open either.
    service->setExternalLauncher ([] (const juce::StringArray&) { return false; });
    // Replaces the manifest with one that carries a checksum, so this time only the launcher can
    // fail.
    servePackageRelease ({ 200, body });
    // Reopening moves the dialog to Checking and then UpdateAvailable, so the wait for
    // CheckUnavailable below can't be met by the state left over from the first half.
    openAndFindUpdate();
    clickButton (*dialog, 0);
    ASSERT_TRUE (waitForState (UpdateModalOverlay::CheckUnavailable));
    EXPECT_TRUE (dialog->errorText.contains ("file manager")) << dialog->errorText;
    editorrig::saveScreenshot (snapshot(), "update-dialog-installer-not-shown");
}

// Each case plants a state file, builds a new service on it and runs one check. The last case
// shows that a failed request still offers a newer release that was stored earlier.
TEST_F (UpdateDialog, CheckResultsLeadToTheirStates)
{
    struct CheckCase
    {
        const char* name;
        int status;                 // 0: nothing served (404)
        const char* version;
        bool releaseAlreadyKnown;   // the stored state holds a newer release
        int expected;
    };
    const CheckCase cases[] = {
        { "same release", 200, "1.1.0", false, UpdateModalOverlay::UpToDate },
        { "newer release", 200, "1.3.0", false, UpdateModalOverlay::UpdateAvailable },
        { "server error", 500, "", false, UpdateModalOverlay::CheckUnavailable },
        { "server error, release known", 500, "", true, UpdateModalOverlay::UpdateAvailable },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Automatic checks stay off in the planted state, so the only check is the one the test
        // starts.
        juce::String stored = "{\"auto_check_updates\": false";
        if (c.releaseAlreadyKnown)
            stored << ", \"latest_version\": \"1.4.0\", \"latest_build\": 50";
        stored << "}";
        ASSERT_TRUE (appDataDir().getChildFile ("update_state_v1.json").replaceWithText (stored));
        makeDialog();   // a service that knows only what was stored

        if (c.status == 200)
            serveManifest (c.version, juce::String (c.version) == "1.1.0" ? velun::UpdateManager::installedBuild : 40);
        else
            server.serve (versionPath, { c.status, "busy" });

        // Planted to prove that opening clears the message of an earlier failure.
        dialog->errorText = "left over";
        dialog->openAndCheck();
        EXPECT_EQ (dialog->dialogState, UpdateModalOverlay::Checking);
        EXPECT_TRUE (dialog->errorText.isEmpty());
        EXPECT_TRUE (dialog->isTimerRunning());
        // Waits for any state other than Checking, so a wrong result shows up at once with its
        // actual value instead of as a timeout.
        ASSERT_TRUE (runMessageLoopUntil ([&] { return dialog->dialogState != UpdateModalOverlay::Checking; }, 15000));
        EXPECT_EQ (dialog->dialogState, c.expected);
        if (c.expected == UpdateModalOverlay::CheckUnavailable)
            EXPECT_TRUE (dialog->errorText.isNotEmpty());
        dialog->close();
    }
}

TEST_F (UpdateDialog, UnavailableCheckRetriesAndOpensTheWebsite)
{
    // This answer stays in place for the retry too, so both checks fail.
    server.serve (versionPath, { 500, "busy" });
    dialog->openAndCheck();
    ASSERT_TRUE (waitForState (UpdateModalOverlay::CheckUnavailable));

    clickButton (*dialog, 0);   // RETRY
    EXPECT_EQ (dialog->dialogState, UpdateModalOverlay::Checking);
    // The count includes the first check, so 2 proves that RETRY really sent another request.
    ASSERT_TRUE (server.waitForRequest (versionPath, 2));
    ASSERT_TRUE (waitForState (UpdateModalOverlay::CheckUnavailable));

    clickButton (*dialog, 1);   // OPEN WEBSITE
    ASSERT_EQ (launched.size(), 1u);
    EXPECT_EQ (launched[0], juce::StringArray ("xdg-open", server.baseUrl() + "/site"));
    EXPECT_FALSE (dialog->isVisible());
}

TEST_F (UpdateDialog, OpenInBrowserOpensTheReleasePageAndCloses)
{
    const auto page = servePackageRelease ({ 200, installerBytes (1000) });
    openAndFindUpdate();
    clickButton (*dialog, 1);   // OPEN IN BROWSER
    ASSERT_EQ (launched.size(), 1u);
    EXPECT_EQ (launched[0], juce::StringArray ("xdg-open", page));
    EXPECT_FALSE (dialog->isVisible());
    // Choosing the browser must not also start the download.
    EXPECT_EQ (server.countRequests (pkgPath), 0);
}

TEST_F (UpdateDialog, ClickingOutsideTheCardClosesExceptWhileDownloading)
{
    // Relies on the enumerators from Checking to CheckUnavailable having consecutive values.
    for (int state = UpdateModalOverlay::Checking; state <= UpdateModalOverlay::CheckUnavailable; ++state)
    {
        SCOPED_TRACE (state);
        // The outside click of the previous round usually closed the dialog, so it is shown again
        // first.
        dialog->setVisible (true);
        dialog->dialogState = state;
        clickAt (*dialog, dialog->getCardBounds().getCentre());   // inside the card, on no button
        EXPECT_TRUE (dialog->isVisible());
        clickAt (*dialog, { 10, 10 });
        EXPECT_EQ (dialog->isVisible(), state == UpdateModalOverlay::Downloading);
    }
}

TEST_F (UpdateDialog, CancelDuringADownloadStopsItAndLeavesTheDialogClosed)
{
    const auto body = installerBytes (1000000);
    testsupport::HttpAnswer stalled { 200, body };
    // That is 261144 bytes: three full reads make 196608, and the fourth gets 64536 of its 65536
    // bytes and then waits.
    stalled.stallAfterBytes = 4 * 65536 - 1000;   // hang inside the fourth 64 KiB read
    servePackageRelease (stalled);
    openAndFindUpdate();

    clickButton (*dialog, 0);   // DOWNLOAD & INSTALL
    // Three full reads have been counted by now, so the cancel below meets a transfer that is
    // blocked partway.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return service->downloadedBytes.load() >= 3 * 65536; }, 15000));
    EXPECT_TRUE (service->downloadingInstaller.load());
    editorrig::saveScreenshot (snapshot(), "update-dialog-downloading-from-server");

    clickButton (*dialog, 2);   // CANCEL
    EXPECT_FALSE (dialog->isVisible());
    // The service must give up within 4 seconds even though the server sends nothing more.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! service->downloadingInstaller.load(); }, 4000));
    editorrig::runMessageLoop (100);   // the cancelled result arrives and keeps the dialog closed
    EXPECT_FALSE (dialog->isVisible());
    EXPECT_FALSE (dialog->isTimerRunning());
    // The partly written file has to be gone as well.
    EXPECT_TRUE (updatesDir().findChildFiles (juce::File::findFiles, false, "*").isEmpty());
    EXPECT_TRUE (launched.empty());
}

TEST_F (UpdateDialog, EscapeWhileDownloadingLetsItFinishAndItsResultReopensTheDialog)
{
    testsupport::HttpAnswer slow { 200, installerBytes (100000) };
    // Long enough for Escape to be pressed before the package arrives.
    slow.delayMs = 600;
    servePackageRelease (slow);
    openAndFindUpdate();

    clickButton (*dialog, 0);
    // True means the dialog consumed the key. Unlike CANCEL, Escape only hides the dialog and the
    // download goes on.
    EXPECT_TRUE (dialog->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (dialog->isVisible());

    ASSERT_TRUE (waitForState (UpdateModalOverlay::InstallerLaunched));
    EXPECT_TRUE (dialog->isVisible());
    EXPECT_EQ (launched.size(), 1u);
}

// The answer is held back 400 ms, so the dialog is gone before it comes. Apart from the waits
// nothing is asserted: a callback into the destroyed dialog would have to show itself as a crash.
TEST_F (UpdateDialog, ADialogDestroyedBeforeItsResultsIsNeverTouched)
{
    testsupport::HttpAnswer slow;
    slow.delayMs = 400;
    slow.body = "{\"ok\": true, \"latest_version\": \"1.2.0\", \"latest_build\": 38}";
    server.serve (versionPath, slow);

    dialog->openAndCheck();
    dialog = nullptr;
    ASSERT_TRUE (server.waitForRequest (versionPath));
    EXPECT_TRUE (runMessageLoopUntil ([&] { return ! service->checkingForUpdates.load(); }, 10000));
    // Gives a result queued after the check ended time to be delivered.
    editorrig::runMessageLoop (100);
}

TEST_F (UpdateDialog, TheMenusUpdateItemShowsWhatIsKnownWithoutAskingTheServer)
{
    // Nothing is served: a check would end in CheckUnavailable, so any other state proves the
    // item showed the stored release without a request.
    ASSERT_TRUE (appDataDir().getChildFile ("update_state_v1.json")
                     .replaceWithText ("{\"auto_check_updates\": false, \"latest_version\": \"1.4.0\", \"latest_build\": 50}"));
    makeDialog();
    dialog->showKnownUpdate();
    EXPECT_TRUE (dialog->isVisible());
    EXPECT_TRUE (dialog->isTimerRunning());
    EXPECT_EQ (dialog->dialogState, UpdateModalOverlay::UpdateAvailable);
    // The condition is never true, so the loop runs the full 300 ms, leaving time for an unwanted
    // request to fail and change the state.
    runMessageLoopUntil ([] { return false; }, 300);
    EXPECT_EQ (dialog->dialogState, UpdateModalOverlay::UpdateAvailable);
    dialog->close();

    // With nothing known, the item checks.
    ASSERT_TRUE (appDataDir().getChildFile ("update_state_v1.json").replaceWithText ("{\"auto_check_updates\": false}"));
    makeDialog();
    // The installed build makes this the same release, so the check ends in UpToDate.
    serveManifest ("1.1.0", velun::UpdateManager::installedBuild);
    dialog->showKnownUpdate();
    EXPECT_EQ (dialog->dialogState, UpdateModalOverlay::Checking);
    ASSERT_TRUE (waitForState (UpdateModalOverlay::UpToDate));
    dialog->close();
}

// Uses the processor's own face and service instead of the fixture's. A reload must change the
// counter, and the face must report the service's value; by how much it changes is left open.
TEST (UpdateDialogWiring, TheWindowSeesTheUpdateServiceChange)
{
    VelunAudioProcessor processor;
    auto& face = processor.getSessionFace();
    const auto before = face.getUpdateStateCounter();
    face.reloadUpdateState();
    EXPECT_NE (face.getUpdateStateCounter(), before);
    EXPECT_EQ (face.getUpdateStateCounter(), processor.updateManager.stateCounter.load());
}

TEST_F (UpdateDialog, TheStandaloneAppOffersToQuitOnceTheInstallerIsReady)
{
    // JUCE gives this type to processors constructed afterwards, so it is set just before
    // `standalone` and reset right after. The fixture's processor already exists and stays a
    // plug-in.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    VelunAudioProcessor standalone;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

    velun::SessionFace appFace (standalone, *service);
    // Declared after the face it refers to, so it is destroyed first.
    UpdateModalOverlay appDialog (appFace);
    appDialog.setSize (1160, 860);
    appDialog.setVisible (true);
    appDialog.dialogState = UpdateModalOverlay::InstallerLaunched;
    EXPECT_EQ (appDialog.getButtonLabel (0), "QUIT VELUN");
    EXPECT_EQ (appDialog.getButtonLabel (1), "SHOW FILE");
    EXPECT_EQ (appDialog.getButtonLabel (2), "CLOSE");
    editorrig::saveScreenshot (appDialog.createComponentSnapshot (appDialog.getLocalBounds(), true, 1.0f),
                               "update-dialog-installer-launched-standalone");

    // No application object runs the tests: asking to quit does nothing, and never closes.
    clickButton (appDialog, 0);
    EXPECT_TRUE (appDialog.isVisible());
    clickButton (appDialog, 2);
    EXPECT_FALSE (appDialog.isVisible());
}
