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
            ASSERT_TRUE (home.home.getChildFile (c.folderInHome).createDirectory());

        const auto settings = appdriver::settingsFile();
        EXPECT_EQ (velun::settingsWrites::check (settings), c.expectedError);
        if (c.expectedError == 0)
            continue;
        const auto failure = velun::settingsWrites::describe (settings, c.expectedError, false);
        EXPECT_EQ (failure.what, "The settings");
        EXPECT_EQ (failure.where, settings);
        EXPECT_EQ (failure.why, velun::describeSystemError (c.expectedError));
        EXPECT_TRUE (failure.meaning.contains ("Save As"));
    }
}

TEST (SettingsWrites, TheAppSaysAtLaunchInItsWindowAndAgainAtQuitWhenItCannotKeepTheSession)
{
    if (! appdriver::hasDisplay())
        GTEST_SKIP() << "needs an X display (scripts/with-display.sh)";

    // A folder where the settings file must be: the update service's state beside it stays
    // readable, so the app asks no server (with ~/.config a file it would).
    const auto settings = appdriver::settingsFile();
    settings.deleteFile();
    ASSERT_TRUE (settings.createDirectory());
    const auto errors = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("app-stderr.txt");

    App app;
    app.standardErrorFile = errors;
    ASSERT_TRUE (app.launch());
    ASSERT_TRUE (app.waitForWindow().isNotEmpty()) << "the app's window never appeared";

    const auto said = "Sorvane: The settings could not be written to " + settings.getFullPathName() + ": Is a directory.";
    EXPECT_TRUE (errors.loadFileAsString().contains (said)) << errors.loadFileAsString();

    // The notice is over the window at launch (it dims all of it); Escape closes it.
    const auto atLaunch = appdriver::screenshot (app.window, "standalone-settings-not-writable-at-launch");
    double brightnessAfter = 0.0;
    for (int attempt = 0; attempt < 3 && brightnessAfter <= topBarBrightness (atLaunch) * 1.5; ++attempt)
    {
        app.keys ({ "Escape" });
        juce::Thread::sleep (500);
        brightnessAfter = topBarBrightness (appdriver::screenshot (app.window, "standalone-settings-notice-closed"));
    }
    EXPECT_GT (brightnessAfter, topBarBrightness (atLaunch) * 1.5)
        << "the window was dimmed by a notice at launch, and Escape closed it";

    ASSERT_TRUE (app.quit()) << "the app still quits cleanly";
    const auto text = errors.loadFileAsString();
    EXPECT_EQ (juce::StringArray::fromLines (text).indexOf (said + " The session and the audio setup are not kept for the next launch."),
               juce::StringArray::fromLines (text).size() - 2)
        << "the quit says it too: " << text;
    settings.deleteRecursively();
    errors.deleteFile();
}
