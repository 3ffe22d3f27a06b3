// The standalone app itself, started as a person starts it, on the test's X display and, where
// the machine allows, a paced audio device without a sound card (scripts/with-audio.sh).
#include "standalone/AppDriver.h"

#include "processor/PluginProcessor.h"
#include "standalone/AudioSettingsDialog.h"
#include "standalone/StandaloneHost.h"
#include "standalone/StandaloneWindow.h"

#include <iostream>

namespace
{
using appdriver::App;

// Where the editor draws what the tests press (the window's inside is the editor).
constexpr int playX = 174 + 14, stopX = 244 + 14, recordX = 279 + 14, buttonY = 26;
constexpr int gearX = 1160 - 50 + 14;

using appdriver::openSettings;
using appdriver::settingsFile;

class StandaloneApp : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! appdriver::hasDisplay())
            GTEST_SKIP() << "needs an X display (scripts/with-display.sh)";
        settingsFile().deleteFile();
        for (auto& f : appdriver::recordings())
            f.deleteFile();
    }

    void skipWithoutPacedAudio()
    {
        if (! appdriver::hasPacedAudio())
            GTEST_SKIP() << "no paced audio device: run under scripts/with-audio.sh, which needs pulseaudio and "
                            "libasound2-plugins (scripts/setup-debian.sh installs them)";
    }

    /** A window with the red of the audio notice in the notice's place. */
    static int noticeRedPixels (const juce::Image& shot)
    {
        int red = 0;
        for (int y = 64; y < 64 + velun::AudioProblemBanner::height && y < shot.getHeight(); y += 2)
            for (int x = 0; x < shot.getWidth(); x += 2)
            {
                const auto c = shot.getPixelAt (x, y);
                red += (c.getRed() > 150 && c.getRed() > c.getBlue() + 60) ? 1 : 0;
            }
        return red;
    }
};
} // namespace

//==============================================================================
TEST_F (StandaloneApp, PlaysAndRecordsThroughThePacedDeviceAndOpensTheDeviceDialog)
{
    skipWithoutPacedAudio();
    {
        // A first start picks the default device and remembers it.
        App first;
        ASSERT_TRUE (first.launch());
        ASSERT_TRUE (first.waitForWindow().isNotEmpty()) << "the app's window never appeared";
        ASSERT_TRUE (first.quit());
    }
    {
        // Then a roomy buffer (46 ms), as the device dialog would set it: this machine is shared
        // with parallel builds, and a block that comes late is a gap in the sound and in the
        // file. The default buffer plays in the other tests.
        auto settings = openSettings();
        auto setup = settings->getXmlValue (velun::StandaloneHost::audioSetupKey);
        ASSERT_NE (setup, nullptr) << "the first start remembered no device";
        setup->setAttribute ("audioDeviceBufferSize", 2048);
        settings->setValue (velun::StandaloneHost::audioSetupKey, setup.get());
        ASSERT_TRUE (settings->save());
    }
    App app;
    ASSERT_TRUE (app.launch());
    ASSERT_TRUE (app.waitForWindow().isNotEmpty()) << "the app's window never appeared";

    const auto shot = appdriver::screenshot (app.window, "standalone-window");
    EXPECT_EQ (noticeRedPixels (shot), 0) << "audio runs: no notice";

    // Record about three seconds with the record button (it starts the transport too).
    app.click (recordX, buttonY);
    const auto started = juce::Time::getMillisecondCounterHiRes();
    juce::Thread::sleep (3000);
    app.click (recordX, buttonY);
    const double seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    juce::Thread::sleep (800);

    const auto files = appdriver::recordings();
    ASSERT_EQ (files.size(), 1) << "one recording";
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (files[0].createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    const double length = (double) reader->lengthInSamples / reader->sampleRate;
    // Paced by the device: the file is as long as the time between the clicks (the clicks
    // themselves take up to a few hundred milliseconds to arrive).
    EXPECT_NEAR (length, seconds, 0.75) << reader->lengthInSamples << " samples at " << reader->sampleRate;
    juce::Range<float> levels[2];
    reader->readMaxLevels (0, reader->lengthInSamples, levels, 2);
    EXPECT_GT (std::max (levels[0].getEnd(), -levels[0].getStart()), 0.01f) << "the recording holds the session's sound";

    // Still playing after the recording: stop.
    app.click (stopX, buttonY);

    // The gear's menu: its first item is "Add Audio Files...", the next "Audio / MIDI Device
    // Settings...".
    app.click (gearX, buttonY);
    juce::Thread::sleep (600);
    app.keys ({ "Down", "Down", "Return" });
    const auto dialog = appdriver::waitForWindowNamed (velun::AudioSettingsPanel::windowTitle, 15000);
    ASSERT_TRUE (dialog.isNotEmpty()) << "the device dialog did not open";
    juce::Thread::sleep (800);
    const auto dialogShot = appdriver::screenshot (dialog, "standalone-device-dialog");
    EXPECT_GT (dialogShot.getWidth(), 300);
    EXPECT_GT (dialogShot.getHeight(), 150);

    ASSERT_TRUE (app.quit()) << "the app did not quit cleanly";

    // The device that played is remembered.
    auto settings = openSettings();
    const auto setup = settings->getXmlValue (velun::StandaloneHost::audioSetupKey);
    ASSERT_NE (setup, nullptr) << "no device setup in " << settingsFile().getFullPathName();
    EXPECT_EQ (setup->getStringAttribute ("deviceType"), "ALSA");
    EXPECT_TRUE (setup->getStringAttribute ("audioOutputDeviceName").isNotEmpty());
    EXPECT_EQ (setup->getIntAttribute ("audioDeviceBufferSize"), 2048);
}

//==============================================================================
TEST_F (StandaloneApp, TellsTheWindowManagerItsLimitsAndOpensWhereItWasClosed)
{
    App first;
    ASSERT_TRUE (first.launch());
    ASSERT_TRUE (first.waitForWindow().isNotEmpty());

    const auto size = first.geometry();
    EXPECT_EQ (size.width, 1160);
    EXPECT_EQ (size.height, 860);

    // The limits are there from the window's mapping on (StandaloneWindowTest checks how soon);
    // looked at for a while all the same.
    juce::String hints;
    for (int tries = 0; tries < 50; ++tries)
    {
        hints = appdriver::run ({ "xprop", "-id", first.window, "WM_NORMAL_HINTS" });
        if (hints.contains ("minimum size"))
            break;
        juce::Thread::sleep (200);
    }
    EXPECT_TRUE (hints.contains ("minimum size: 980 by 720")) << hints;
    EXPECT_TRUE (hints.contains ("maximum size: 1920 by 1440")) << hints;

    // Moved somewhere of the person's choosing, then closed.
    appdriver::run ({ "xdotool", "windowmove", first.window, "123", "87" });
    juce::Thread::sleep (800);
    const auto closedAt = first.geometry();
    ASSERT_TRUE (first.quit());

    for (int launch = 2; launch <= 3; ++launch)
    {
        SCOPED_TRACE ("launch " + std::to_string (launch));
        App again;
        ASSERT_TRUE (again.launch());
        ASSERT_TRUE (again.waitForWindow().isNotEmpty());
        const auto at = again.geometry();
        EXPECT_EQ (at.x, closedAt.x);
        EXPECT_EQ (at.y, closedAt.y);
        EXPECT_EQ (at.width, 1160);
        EXPECT_EQ (at.height, 860);
        ASSERT_TRUE (again.quit());
    }
}

//==============================================================================
TEST_F (StandaloneApp, ASnapshotSessionIsStillTiedToItsFileAfterARelaunch)
{
    // The session of an earlier run: a snapshot file, saved, then edited before quitting.
    const auto file = VelunAudioProcessor::getPresetsDirectory().getChildFile ("Night Drive.velun");
    {
        auto processor = velun::createStandaloneProcessor();
        ASSERT_TRUE (processor->saveSessionToFile (file));
        processor->masterVolume = 0.5f;
        juce::MemoryBlock state;
        processor->getStateInformation (state);
        auto settings = openSettings();
        settings->setValue (velun::StandaloneHost::sessionStateKey, state.toBase64Encoding());
        settings->setValue (velun::StandaloneHost::sessionFileKey, file.getFullPathName());
        ASSERT_TRUE (settings->save());
    }

    for (int launch = 1; launch <= 2; ++launch)
    {
        SCOPED_TRACE ("launch " + std::to_string (launch));
        App app;
        ASSERT_TRUE (app.launch());
        ASSERT_TRUE (app.waitForWindow().isNotEmpty());
        EXPECT_EQ (app.title(), velun::StandaloneWindow::makeTitle (file));
        EXPECT_EQ (app.title(), "Night Drive.velun - Sorvane");
        ASSERT_TRUE (app.quit());
    }

    auto settings = openSettings();
    EXPECT_EQ (settings->getValue (velun::StandaloneHost::sessionFileKey), file.getFullPathName());
    file.deleteFile();
}

//==============================================================================
TEST_F (StandaloneApp, WithoutAnAudioDeviceSaysSoAndNeverLooksAsIfItPlayed)
{
    // No sound server to reach and no sound card: ALSA's default device cannot open.
    App app;
    ASSERT_TRUE (app.launch ({ "PULSE_SERVER=unix:/nonexistent/sorvane-no-server" }));
    ASSERT_TRUE (app.waitForWindow().isNotEmpty());

    const auto before = appdriver::screenshot (app.window, "standalone-no-audio-device");
    EXPECT_GT (noticeRedPixels (before), 30) << "the notice says that no audio output runs";

    // Record and Play do nothing that looks like playing: no recording is made.
    app.click (recordX, buttonY);
    juce::Thread::sleep (1500);
    EXPECT_EQ (appdriver::recordings().size(), 0);

    // The notice's button opens the device dialog.
    // Under a heavily loaded CI run a first click was once lost (the dialog never came); a
    // person clicks again, and so does the test, saying so.
    const auto width = std::min (820, 1160 - 48);
    const int buttonX = (1160 - width) / 2 + width - 16 - 110, bannerY = 64 + velun::AudioProblemBanner::height / 2;
    app.click (buttonX, bannerY);
    auto dialog = appdriver::waitForWindowNamed (velun::AudioSettingsPanel::windowTitle, 10000);
    if (dialog.isEmpty())
    {
        std::cout << "the first click on the notice's button opened nothing; clicking again" << std::endl;
        app.click (buttonX, bannerY);
        dialog = appdriver::waitForWindowNamed (velun::AudioSettingsPanel::windowTitle, 15000);
    }
    EXPECT_TRUE (dialog.isNotEmpty()) << "the notice's button did not open the device dialog";

    ASSERT_TRUE (app.quit());
}

//==============================================================================
TEST_F (StandaloneApp, WhenItsSoundServerQuitsItSaysSoAndPlaysAgainWhenItReturns)
{
    skipWithoutPacedAudio();

    // A sound server of this test's own, to pull away from under the playing app.
    appdriver::PrivateSoundServer server;
    ASSERT_TRUE (server.start()) << "the test's own sound server did not start";

    App app;
    ASSERT_TRUE (app.launch ({ "PULSE_SERVER=" + server.address() }));
    ASSERT_TRUE (app.waitForWindow().isNotEmpty());
    EXPECT_EQ (noticeRedPixels (appdriver::screenshot (app.window, "standalone-playing-before-server-quits")), 0);
    app.click (playX, buttonY);

    juce::Thread::sleep (1500);
    server.stop();
    juce::Thread::sleep (8000); // the pace is measured over three seconds, then the device is opened once more

    const auto shot = appdriver::screenshot (app.window, "standalone-audio-output-lost");
    EXPECT_GT (noticeRedPixels (shot), 30) << "the notice says the output stopped";

    // The server comes back where it was: the app finds its output again by itself, the notice
    // goes, and a recording made then holds the session's sound.
    ASSERT_TRUE (server.start()) << "the test's own sound server did not start again";
    const auto back = juce::Time::getMillisecondCounterHiRes();
    double cleared = -1.0;
    while (juce::Time::getMillisecondCounterHiRes() - back < 15000.0)
    {
        if (noticeRedPixels (appdriver::screenshot (app.window, "standalone-audio-output-back")) == 0)
        {
            cleared = (juce::Time::getMillisecondCounterHiRes() - back) / 1000.0;
            break;
        }
        juce::Thread::sleep (250);
    }
    std::cout << "the notice went " << cleared << " s after the server was back" << std::endl;
    ASSERT_GE (cleared, 0.0) << "the app never found its output again";
    EXPECT_LE (cleared, 10.0) << "found again within 10 s of the server's return";

    app.click (recordX, buttonY);
    juce::Thread::sleep (2000);
    app.click (recordX, buttonY);
    juce::Thread::sleep (800);
    const auto files = appdriver::recordings();
    ASSERT_EQ (files.size(), 1) << "the record button works again";
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (files[0].createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_GT ((double) reader->lengthInSamples / reader->sampleRate, 1.0);
    juce::Range<float> levels[2];
    reader->readMaxLevels (0, reader->lengthInSamples, levels, 2);
    EXPECT_GT (std::max (levels[0].getEnd(), -levels[0].getStart()), 0.01f) << "the app plays again";

    ASSERT_TRUE (app.quit());
}
