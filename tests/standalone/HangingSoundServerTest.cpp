// The standalone app playing through a sound server that hangs (stopped with SIGSTOP, as a
// stalled or suspended server is) and then carries on: the app must never crash, its window must
// keep answering all along, its sound must come back soon after the server does, and a quit
// while the server hangs must end the app promptly with what it remembers saved.
#include "standalone/AppDriver.h"

#include "standalone/StandaloneHost.h"
#include "standalone/StandaloneWindow.h"

#include <iostream>

namespace
{
using appdriver::App;
using appdriver::PrivateSoundServer;

// The play button, where the editor draws it (pressing it while playing changes nothing).
constexpr int playX = 174 + 14, buttonY = 26;
// The session plays a loud pad; silence from the sink is far below this.
constexpr float audible = 0.001f;
constexpr double worstWindowAnswerSeconds = 1.5;
constexpr double soundBackWithinSeconds = 10.0;
constexpr double quitWithinSeconds = 3.0;

double secondsSince (double startMs)
{
    return (juce::Time::getMillisecondCounterHiRes() - startMs) / 1000.0;
}

/** How long the window takes to answer: its 4 Hz timer puts back the size limits the window
    manager reads, so they are taken away and timed until they are there again. */
double windowAnswerSeconds (const juce::String& window, double giveUpAfter = 10.0)
{
    appdriver::run ({ "xprop", "-id", window, "-remove", "WM_NORMAL_HINTS" });
    const auto start = juce::Time::getMillisecondCounterHiRes();
    while (! appdriver::run ({ "xprop", "-id", window, "WM_NORMAL_HINTS" }).contains ("minimum size"))
    {
        if (secondsSince (start) > giveUpAfter)
            break;
        juce::Thread::sleep (10);
    }
    return secondsSince (start);
}

/** Waits (up to `timeoutSeconds`) until the server's sink plays sound, pressing play while it
    does not (a notice about the output stops the transport, and play is refused until the
    output runs again); returns the seconds it took, or -1. Keeps timing the window meanwhile. */
double waitForSound (App& app, PrivateSoundServer& server, double timeoutSeconds, double& worstAnswer)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    while (secondsSince (start) < timeoutSeconds && app.isRunning())
    {
        if (server.loudestPlayed() > audible)
            return secondsSince (start);
        worstAnswer = std::max (worstAnswer, windowAnswerSeconds (app.window));
        app.click (playX, buttonY);
    }
    return -1.0;
}

/** Starts the server, then the app on it, and plays. */
void startPlaying (PrivateSoundServer& server, App& app)
{
    ASSERT_TRUE (server.start()) << "the test's own sound server did not start";
    ASSERT_TRUE (app.launch ({ "PULSE_SERVER=" + server.address() }));
    ASSERT_TRUE (app.waitForWindow().isNotEmpty());
    double worstAnswer = 0.0;
    ASSERT_GE (waitForSound (app, server, 20.0, worstAnswer), 0.0) << "the app never played";
}

bool hasSoundServer()
{
    return appdriver::hasDisplay() && appdriver::hasPacedAudio();
}

/** How long the server hangs each time, and how many times. */
struct Stops
{
    int seconds;
    int episodes;
};

/** A table of cases run against a sound server of the test's own, with new settings. */
template <typename Case>
class WithOwnSoundServer : public ::testing::TestWithParam<Case>
{
protected:
    void SetUp() override
    {
        if (! hasSoundServer())
            GTEST_SKIP() << "needs an X display and pulseaudio (scripts/with-display.sh, scripts/with-audio.sh)";
        appdriver::settingsFile().deleteFile();
    }
};

using HangingSoundServer = WithOwnSoundServer<Stops>;
} // namespace

//==============================================================================
TEST_P (HangingSoundServer, NeverCrashesNorFreezesTheWindowAndPlaysAgainSoonAfterItResumes)
{
    const auto stops = GetParam();
    PrivateSoundServer server;
    App app;
    ASSERT_NO_FATAL_FAILURE (startPlaying (server, app));

    for (int episode = 1; episode <= stops.episodes; ++episode)
    {
        SCOPED_TRACE ("episode " + std::to_string (episode));
        server.pause();
        const auto stoppedAt = juce::Time::getMillisecondCounterHiRes();
        double worstAnswer = 0.0;
        while (secondsSince (stoppedAt) < stops.seconds && app.isRunning())
            worstAnswer = std::max (worstAnswer, windowAnswerSeconds (app.window));
        server.resume();
        ASSERT_TRUE (app.isRunning()) << "the app ended while the server hung";

        const auto back = waitForSound (app, server, 20.0, worstAnswer);
        std::cout << "server stopped " << stops.seconds << " s: the window answered within " << worstAnswer
                  << " s at worst; sound " << back << " s after the server resumed" << std::endl;
        ASSERT_TRUE (app.isRunning()) << "the app ended after the server resumed";
        EXPECT_LE (worstAnswer, worstWindowAnswerSeconds) << "the window stopped answering";
        ASSERT_GE (back, 0.0) << "the sound never came back";
        EXPECT_LE (back, soundBackWithinSeconds);
    }

    EXPECT_TRUE (app.quit (10000)) << "the app did not quit cleanly";
}

INSTANTIATE_TEST_SUITE_P (StopLengths, HangingSoundServer,
                          ::testing::Values (Stops { 2, 3 }, Stops { 8, 3 }, Stops { 20, 2 }),
                          [] (const auto& info) { return "Stopped" + std::to_string (info.param.seconds) + "s"; });

//==============================================================================
namespace
{
/** What the app is doing with the server when it is quit while the server hangs. */
enum class WhileHanging
{
    playing,          // its audio thread is stuck in a write
    lookingForOutput  // the output was lost; a look at it is stuck connecting to the server
};

using QuitWhileTheSoundServerHangs = WithOwnSoundServer<WhileHanging>;
} // namespace

TEST_P (QuitWhileTheSoundServerHangs, EndsTheAppWithinThreeSecondsWithItsSettingsSaved)
{
    PrivateSoundServer server;
    App app;
    ASSERT_NO_FATAL_FAILURE (startPlaying (server, app));

    if (GetParam() == WhileHanging::playing)
    {
        server.pause();
        juce::Thread::sleep (1500); // the audio thread has filled the server's buffer and waits in a write
    }
    else
    {
        // The output is lost with the server; it comes back and soon hangs (once it listens), so
        // the next look at the output (every 2 s) hangs connecting to it.
        server.stop();
        juce::Thread::sleep (6000);
        ASSERT_TRUE (server.start());
        juce::Thread::sleep (300);
        server.pause();
        juce::Thread::sleep (3000);
    }

    const auto quitAt = juce::Time::getMillisecondCounterHiRes();
    const bool clean = app.quit (10000);
    const auto took = secondsSince (quitAt);
    server.resume();
    std::cout << "quit while the server hung took " << took << " s" << std::endl;
    // A thread still inside the audio library when the process tears down its statics ends it
    // with a failure status instead.
    EXPECT_TRUE (clean) << "the app did not end cleanly";
    EXPECT_LE (took, quitWithinSeconds);

    // The placement is saved only at quit, and the settings file was new.
    auto settings = appdriver::openSettings();
    EXPECT_TRUE (settings->containsKey (velun::StandaloneWindow::windowXKey)) << "nothing was saved at the quit";
    EXPECT_TRUE (settings->containsKey (velun::StandaloneHost::sessionStateKey));
}

INSTANTIATE_TEST_SUITE_P (Cases, QuitWhileTheSoundServerHangs,
                          ::testing::Values (WhileHanging::playing, WhileHanging::lookingForOutput),
                          [] (const auto& info)
                          { return info.param == WhileHanging::playing ? std::string ("Playing") : std::string ("LookingForOutput"); });
