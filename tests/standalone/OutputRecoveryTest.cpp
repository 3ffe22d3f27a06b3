// The standalone host in this process, playing through a PulseAudio server of the test's own: when
// the server goes and comes back, or starts only after the host, the host opens its output by
// itself and the device dialog shows that output; an output the person turned off in the dialog
// stays off.
#include "standalone/AppDriver.h"
#include "standalone/InProcessDriving.h"

#include "processor/PluginProcessor.h"
#include "standalone/AudioSettingsDialog.h"
#include "standalone/StandaloneHost.h"

#include <cstdlib>

namespace
{
using inprocess::runMessageLoop;
using inprocess::runUntil;

/** Sets an environment variable for the length of a test, then puts the old value back. */
struct ScopedEnvironment
{
    ScopedEnvironment (const char* n, const juce::String& value) : name (n)
    {
        if (const auto* old = std::getenv (name))
            previous = juce::String (old);
        hadValue = std::getenv (name) != nullptr;
        setenv (name, value.toRawUTF8(), 1);
    }
    ~ScopedEnvironment()
    {
        if (hadValue)
            setenv (name, previous.toRawUTF8(), 1);
        else
            unsetenv (name);
    }
    const char* name;
    juce::String previous;
    bool hadValue = false;
};

class OutputRecovery : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! appdriver::hasPacedAudio())
            GTEST_SKIP() << "no paced audio device: run under scripts/with-audio.sh, which needs pulseaudio and "
                            "libasound2-plugins (scripts/setup-debian.sh installs them)";
        pulseServer = std::make_unique<ScopedEnvironment> ("PULSE_SERVER", server.address());
        settingsFile = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("host", ".settings");
        settings = std::make_unique<juce::PropertiesFile> (settingsFile, juce::PropertiesFile::Options());
    }

    /** Starts the host (a first launch: nothing remembered) and its device dialog. */
    void startHost()
    {
        host = std::make_unique<velun::StandaloneHost> (velun::createStandaloneProcessor(), *settings);
        host->start();
        panel = std::make_unique<velun::AudioSettingsPanel> (host->getDeviceManager(), [this] (const juce::String& output)
                                                             { host->outputChosenByPerson (output); });
        panel->setVisible (true);
    }

    void startServerThenHost()
    {
        ASSERT_TRUE (server.start()) << "the test's own sound server did not start";
        startHost();
    }

    void TearDown() override
    {
        panel.reset();
        host.reset();
        settings.reset();
        settingsFile.deleteFile();
        pulseServer.reset();
    }

    bool plays() const
    {
        return host->getAudioProblem().isEmpty() && host->getDeviceManager().getCurrentAudioDevice() != nullptr;
    }

    /** Waits until the device delivers a second's worth of blocks within a second and a half. */
    bool deliversSteadily()
    {
        return runUntil ([this]
                         {
                             auto* device = host->getDeviceManager().getCurrentAudioDevice();
                             if (device == nullptr || device->getCurrentBufferSizeSamples() <= 0)
                                 return false;
                             const auto perSecond = device->getCurrentSampleRate() / device->getCurrentBufferSizeSamples();
                             const auto before = host->getCallbackCount();
                             runMessageLoop (1500);
                             return (double) (host->getCallbackCount() - before) >= perSecond;
                         },
                         20000);
    }

    /** The peak of a recording of `ms` of the playing session. */
    float recordPeak (int ms)
    {
        auto& face = host->getProcessor().getSessionFace();
        face.setTransportState (velun::TransportState::Playing);
        if (! face.startWavRecording())
            return -1.0f;
        runMessageLoop (ms);
        const auto file = host->getProcessor().getRecordingFile();
        face.stopWavRecording();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
        if (reader == nullptr)
            return -1.0f;
        juce::Range<float> levels[2];
        reader->readMaxLevels (0, reader->lengthInSamples, levels, 2);
        file.deleteFile();
        return std::max (levels[0].getEnd(), -levels[0].getStart());
    }

    juce::String shownOutput()
    {
        auto* list = inprocess::findCombo (*panel, "Output:");
        return list != nullptr ? list->getText() : juce::String ("(no output list)");
    }

    appdriver::PrivateSoundServer server;
    std::unique_ptr<ScopedEnvironment> pulseServer;
    juce::File settingsFile;
    std::unique_ptr<juce::PropertiesFile> settings;
    std::unique_ptr<velun::StandaloneHost> host;
    std::unique_ptr<velun::AudioSettingsPanel> panel;
};
} // namespace

TEST_F (OutputRecovery, AnOutputWhoseServerReturnsIsOpenedAgainAndShownInTheDialog)
{
    ASSERT_NO_FATAL_FAILURE (startServerThenHost());
    auto& manager = host->getDeviceManager();
    ASSERT_TRUE (plays()) << host->getAudioProblem();
    ASSERT_TRUE (deliversSteadily());
    const auto name = manager.getCurrentAudioDevice()->getName();
    EXPECT_EQ (shownOutput(), name);

    server.stop();
    ASSERT_TRUE (runUntil ([this] { return host->getAudioProblem().isNotEmpty(); }, 20000)) << "the loss was never noticed";
    EXPECT_EQ (manager.getCurrentAudioDevice(), nullptr);
    EXPECT_TRUE (shownOutput().contains ("none")) << "nothing is open, and the dialog says so: " << shownOutput();

    // Still lost a while later: a server that is not there is not found.
    runMessageLoop (2 * velun::StandaloneHost::lookForOutputEveryMs + 500);
    EXPECT_FALSE (plays());

    ASSERT_TRUE (server.start()) << "the test's own sound server did not start again";
    ASSERT_TRUE (runUntil ([this] { return plays(); }, 10000)) << "not found again within 10 s: " << host->getAudioProblem();
    EXPECT_EQ (manager.getCurrentAudioDevice()->getName(), name) << "the output that was lost";
    EXPECT_EQ (shownOutput(), name) << "the dialog shows the output that is open";
    EXPECT_GT (recordPeak (1500), 0.01f) << "the session sounds again";
}

TEST_F (OutputRecovery, AnOutputThePersonTurnedOffStaysOffUntilChosenAgain)
{
    ASSERT_NO_FATAL_FAILURE (startServerThenHost());
    auto& manager = host->getDeviceManager();
    ASSERT_TRUE (plays()) << host->getAudioProblem();
    const auto name = manager.getCurrentAudioDevice()->getName();

    // "<< none >>" in the dialog, as a click chooses it.
    auto* list = inprocess::findCombo (*panel, "Output:");
    ASSERT_NE (list, nullptr);
    list->setSelectedId (-1, juce::sendNotificationSync);
    ASSERT_TRUE (runUntil ([&] { return manager.getCurrentAudioDevice() == nullptr; }, 5000));

    // The output is there to be found, but it is not looked for.
    runMessageLoop (2 * velun::StandaloneHost::lookForOutputEveryMs + 1000);
    EXPECT_EQ (manager.getCurrentAudioDevice(), nullptr) << "the person's choice of no output was overridden";
    EXPECT_TRUE (host->getAudioProblem().contains ("No audio output device is open")) << host->getAudioProblem();

    // Chosen again, it plays.
    ASSERT_TRUE (list->getNumItems() > 0);
    for (int i = 0; i < list->getNumItems(); ++i)
        if (list->getItemText (i) == name)
            list->setSelectedId (list->getItemId (i), juce::sendNotificationSync);
    ASSERT_TRUE (runUntil ([this] { return plays(); }, 10000)) << host->getAudioProblem();
    EXPECT_GT (recordPeak (1000), 0.01f);
}

TEST_F (OutputRecovery, TheDefaultOutputIsFoundWhenItsServerStartsAfterTheApp)
{
    // No server yet: nothing can be opened, and ALSA's device list lacks the server's output.
    startHost();
    ASSERT_FALSE (plays());
    EXPECT_TRUE (host->getAudioProblem().isNotEmpty());
    runMessageLoop (velun::StandaloneHost::lookForOutputEveryMs + 500);
    EXPECT_FALSE (plays());

    ASSERT_TRUE (server.start()) << "the test's own sound server did not start";
    ASSERT_TRUE (runUntil ([this] { return plays(); }, 10000)) << "not found within 10 s: " << host->getAudioProblem();
    EXPECT_EQ (shownOutput(), host->getDeviceManager().getCurrentAudioDevice()->getName());
    EXPECT_GT (recordPeak (1500), 0.01f) << "the session sounds";
}
