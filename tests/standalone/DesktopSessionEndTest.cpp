// The built app, with an unsaved edit, when the desktop session ends under it: a logout or
// shutdown (SIGTERM), a closed terminal (SIGHUP), the X server going away. Each keeps the edit
// for the next launch, as closing the window does, and the next launch shows it unsaved. Each
// case runs on an X server of its own, which the last case ends.
#include "standalone/SessionEdits.h"
#include "standalone/SettingsWriteCheck.h"

#include <iostream>
#include <optional>

namespace
{
using appdriver::App;
using namespace sessionedits;

enum class Ending { signal, displayLost };

struct Case
{
    const char* name;
    Ending ending;
    int signal;
};

class DesktopSessionEnd : public ::testing::TestWithParam<Case>
{
protected:
    void SetUp() override
    {
        if (! appdriver::hasDisplay())
            GTEST_SKIP() << "needs X tools (scripts/with-display.sh)";
        appdriver::settingsFile().deleteFile();
    }
};

// The quit waits at most 1.2 s for the devices; a loaded machine may take seconds more to save.
constexpr int endsWithinMs = 10000;

const Case cases[] = {
    { "logout-or-shutdown-SIGTERM", Ending::signal, SIGTERM },
    { "terminal-closed-SIGHUP", Ending::signal, SIGHUP },
    { "X-server-gone", Ending::displayLost, 0 },
};
} // namespace

//==============================================================================
TEST_P (DesktopSessionEnd, KeepsTheUnsavedEditForTheNextLaunch)
{
    const auto& c = GetParam();
    // No window manager: the app needs none.
    appdriver::PrivateDisplay display ({ "-screen", "0", "1600x1200x24" });
    std::optional<appdriver::ScopedDisplay> onIt;
    const auto startDisplay = [&]
    {
        onIt.reset();
        const auto name = display.start();
        if (name.isNotEmpty())
            onIt.emplace (name);
        return name.isNotEmpty();
    };
    ASSERT_TRUE (startDisplay()) << "Xvfb did not start";

    App app;
    ASSERT_TRUE (app.launch());
    ASSERT_TRUE (app.waitForWindow().isNotEmpty()) << "the app's window never appeared";
    ASSERT_TRUE (editWithFader (app, quarterWay, juce::String ("desktop-session-end-") + c.name))
        << "the fader's click did not count as a change";
    juce::Thread::sleep (300);

    const auto endAskedAt = juce::Time::getMillisecondCounterHiRes();
    if (c.ending == Ending::signal)
    {
        ASSERT_TRUE (app.endWith (c.signal, endsWithinMs)) << "the app did not end";
        EXPECT_TRUE (app.endedCleanly()) << "ended as its window's closing ends it";
    }
    else
    {
        display.stop();
        ASSERT_TRUE (app.waitForEnd (endsWithinMs)) << "the app did not end";
    }

    std::cout << c.name << ": the app ended " << juce::roundToInt (juce::Time::getMillisecondCounterHiRes() - endAskedAt)
              << " ms after" << std::endl;

    const KeptSession kept;
    EXPECT_TRUE (kept.holdsUnsaved (quarterWay)) << kept;

    // The next launch (on a display of its own when the last one went) shows the edit unsaved.
    if (c.ending == Ending::displayLost)
        ASSERT_TRUE (startDisplay()) << "Xvfb did not start again";
    App next;
    ASSERT_TRUE (next.launch());
    ASSERT_TRUE (next.waitForWindow().isNotEmpty()) << "the app's window never appeared";
    bool dot = false;
    for (int tries = 0; tries < 10 && ! dot; ++tries, juce::Thread::sleep (300))
        dot = unsavedDotPixels (appdriver::screenshot (next.window, juce::String ("desktop-session-end-") + c.name + "-next")) >= 4;
    EXPECT_TRUE (dot) << "the unsaved-changes dot after the relaunch";
}

INSTANTIATE_TEST_SUITE_P (Endings, DesktopSessionEnd, ::testing::ValuesIn (cases),
                          [] (const ::testing::TestParamInfo<Case>& info)
                          { return juce::String (info.param.name).replaceCharacter ('-', '_').toStdString(); });

//==============================================================================
// Where the settings cannot be written, the X server's end says so as a quit does: nothing on
// the standard error claims the session was kept, and word is left for the next launch.
TEST (DesktopSessionEndUnkept, TheXServersEndSaysTheSessionWasNotKept)
{
    if (! appdriver::hasDisplay())
        GTEST_SKIP() << "needs X tools (scripts/with-display.sh)";
    const auto settings = appdriver::settingsFile();
    settings.deleteFile();
    ASSERT_TRUE (settings.createDirectory());   // a folder where the settings file must be
    const auto lastQuitNote = velun::settingsWrites::lastQuitNoteFile();
    lastQuitNote.deleteFile();
    const auto errors = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("app-stderr-display-lost.txt");

    appdriver::PrivateDisplay display ({ "-screen", "0", "1600x1200x24" });
    const auto name = display.start();
    ASSERT_TRUE (name.isNotEmpty()) << "Xvfb did not start";
    std::optional<appdriver::ScopedDisplay> onIt;
    onIt.emplace (name);

    App app;
    app.standardErrorFile = errors;
    ASSERT_TRUE (app.launch());
    ASSERT_TRUE (app.waitForWindow().isNotEmpty()) << "the app's window never appeared";
    display.stop();
    ASSERT_TRUE (app.waitForEnd (endsWithinMs)) << "the app did not end";
    onIt.reset();

    const auto said = errors.loadFileAsString();
    EXPECT_FALSE (said.contains ("the session was kept")) << said;
    EXPECT_TRUE (said.contains ("Sorvane: The settings could not be written to " + settings.getFullPathName()
                                + ": Is a directory. The session and the audio setup are not kept for the next launch."))
        << said;
    EXPECT_TRUE (lastQuitNote.existsAsFile()) << "word is left for the next launch";

    settings.deleteRecursively();
    lastQuitNote.deleteFile();
    errors.deleteFile();
}
