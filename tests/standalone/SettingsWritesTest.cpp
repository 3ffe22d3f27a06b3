// Settings the app cannot write (the session kept across launches, the devices, the window's
// place): the app says so at launch, in its window and before any work is done, and says so
// again when a quit could not write them.
#include "standalone/AppDriver.h"

#include "standalone/SettingsWriteCheck.h"
#include "support/ScopedHome.h"

#include <cerrno>

namespace
{
using appdriver::App;

/** The mean brightness of the top bar's strip: the warning modal dims the whole window. */
double topBarBrightness (const juce::Image& shot)
{
    double sum = 0.0;
    int n = 0;
    for (int y = 4; y < 48 && y < shot.getHeight(); y += 2)
        for (int x = 0; x < shot.getWidth(); x += 3, ++n)
            sum += shot.getPixelAt (x, y).getPerceivedBrightness();
    return n > 0 ? sum / n : 0.0;
}
} // namespace

TEST (SettingsWrites, TheLookAtTheSettingsNamesWhatStopsThem)
{
    struct Case
    {
        const char* what;
        const char* fileInHome;     // a plain file there; none when empty
        const char* folderInHome;   // a folder there; none when empty
        int expectedError;
    };
    const Case cases[] = {
        { "a writable home", "", "", 0 },
        { "~/.config a file", ".config", "", ENOTDIR },
        { "the settings file a folder", "", ".config/Sorvane.settings", EISDIR },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        testsupport::ScopedHome home;
        if (juce::String (c.fileInHome).isNotEmpty())
            ASSERT_TRUE (home.makeFileAt (c.fileInHome));
        if (juce::String (c.folderInHome).isNotEmpty())
            ASSERT_TRUE (home.path().getChildFile (c.folderInHome).createDirectory());

        const auto settings = appdriver::settingsFile();
        EXPECT_EQ (velun::settingsWrites::check (settings), c.expectedError);
        if (c.expectedError == 0)
            continue;
        const auto failure = velun::settingsWrites::describe (settings, c.expectedError, false);
        EXPECT_EQ (failure.what, "The settings");
        EXPECT_TRUE (failure.sessionUnkept) << "the session itself is what is not kept: Save As is offered";
        EXPECT_EQ (failure.where, settings);
        EXPECT_EQ (failure.why, velun::describeSystemError (c.expectedError));
        EXPECT_TRUE (failure.meaning.contains ("Save As"));
    }
}

TEST (SettingsWrites, TheAppSaysAtLaunchInItsWindowAndAgainAfterAQuitThatCouldNotKeepTheSession)
{
    if (! appdriver::hasDisplay())
        GTEST_SKIP() << "needs an X display (scripts/with-display.sh)";

    // A folder where the settings file must be: the update service's state beside it stays
    // readable, so the app asks no server (with ~/.config a file it would).
    const auto settings = appdriver::settingsFile();
    settings.deleteFile();
    ASSERT_TRUE (settings.createDirectory());
    const auto errors = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("app-stderr.txt");
    const auto lastQuitNote = velun::settingsWrites::lastQuitNoteFile();
    lastQuitNote.deleteFile();

    /** Launches the app, checks that a notice dims its window and that Escape closes it, and
        quits; returns what the app wrote on its standard error. */
    const auto launchSeeNoticeAndQuit = [&errors] (const juce::String& name)
    {
        App app;
        app.standardErrorFile = errors;
        EXPECT_TRUE (app.launch());
        if (app.waitForWindow().isEmpty())
        {
            ADD_FAILURE() << "the app's window never appeared";
            return juce::String();
        }
        const auto atLaunch = appdriver::screenshot (app.window, "standalone-settings-" + name + "-at-launch");
        double brightnessAfter = 0.0;
        for (int attempt = 0; attempt < 3 && brightnessAfter <= topBarBrightness (atLaunch) * 1.5; ++attempt)
        {
            app.keys ({ "Escape" });
            juce::Thread::sleep (500);
            brightnessAfter = topBarBrightness (appdriver::screenshot (app.window, "standalone-settings-" + name + "-closed"));
        }
        EXPECT_GT (brightnessAfter, topBarBrightness (atLaunch) * 1.5)
            << "a notice dimmed the window at launch, and Escape closed it";
        EXPECT_TRUE (app.quit()) << "the app quits cleanly";
        return errors.loadFileAsString();
    };

    // The settings cannot be written: said at launch, and at quit.
    const auto said = "Sorvane: The settings could not be written to " + settings.getFullPathName() + ": Is a directory.";
    const auto first = juce::StringArray::fromLines (launchSeeNoticeAndQuit ("not-writable"));
    EXPECT_TRUE (first[0].startsWith (said + " Sorvane cannot keep this session")) << first.joinIntoString ("\n");
    EXPECT_EQ (first.indexOf (said + " The session and the audio setup are not kept for the next launch."), first.size() - 2)
        << "the quit says it too: " << first.joinIntoString ("\n");
    EXPECT_TRUE (lastQuitNote.existsAsFile()) << "word is left for the next launch";

    // The cause is gone by the next launch: the window still says the last session was lost.
    ASSERT_TRUE (settings.deleteRecursively());
    const auto second = juce::StringArray::fromLines (launchSeeNoticeAndQuit ("last-quit-failed"));
    EXPECT_EQ (second[0], said + " When Sorvane last closed, its session and audio setup could not be kept.")
        << second.joinIntoString ("\n");
    EXPECT_EQ (second.size(), 2) << "said once";
    EXPECT_FALSE (lastQuitNote.existsAsFile()) << "and only once";
    EXPECT_TRUE (settings.existsAsFile()) << "this quit kept the session";
    errors.deleteFile();
}
