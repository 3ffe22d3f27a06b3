#include "standalone/StandaloneApp.h"

#include "processor/PluginProcessor.h"
#include "standalone/DisplayLoss.h"
#include "standalone/EndSignals.h"
#include "standalone/OutputDeviceProbe.h"
#include "standalone/RetiredDevices.h"
#include "standalone/RunningCopy.h"
#include "standalone/SettingsWriteCheck.h"
#include "standalone/StandaloneHost.h"
#include "standalone/StandaloneWindow.h"
#include "update/UpdateManager.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <unistd.h>

namespace velun
{
namespace
{
// How long a quit waits for a look at an output, or a device being closed, to leave the audio
// library: a look at a healthy server takes up to about two seconds on a loaded machine.
constexpr int waitForAudioLibraryMs = 1200;

/** Whether a thread of ours may still be inside JUCE's or ALSA's device code: a look at an
    output, or a device not yet closed (its thread stuck in a sound server that hangs). */
bool audioLibraryInUse()
{
    return OutputDeviceProbe::anyRunning() || RetiredDevices::anyOpen();
}

bool waitUntilAudioLibraryIsLeft (int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (audioLibraryInUse())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return false;
        juce::Thread::sleep (10);
    }
    return true;
}

/** The last check before static destructors run (registered last, so it runs first): a thread
    of ours inside the audio library then would read what they free. It ends the process at
    once, and says so, rather than let it go on. */
void refuseStaticTeardownUnderAudioThreads()
{
    if (! audioLibraryInUse())
        return;
    std::fputs ("Sorvane: a thread was still inside the audio library at exit; ended without tearing down\n", stderr);
    std::fflush (nullptr);
    _exit (EXIT_FAILURE);
}
} // namespace

StandaloneApp::StandaloneApp()
{
    // The same settings file JUCE's own standalone wrapper kept (~/.config/Sorvane.settings),
    // so what earlier versions remembered still counts.
    juce::PropertiesFile::Options options;
    options.applicationName = "Sorvane";
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";
    options.folderName = "~/.config";
    appProperties.setStorageParameters (options);
}

StandaloneApp::~StandaloneApp() = default;

const juce::String StandaloneApp::getApplicationVersion()
{
    return UpdateManager::getInstalledVersionLabel();
}

void StandaloneApp::initialise (const juce::String&)
{
    if (! claimTheSettings())
        return;
    // From the start: a logout while the first launch makes its factory sounds quits as well.
    endSignals = std::make_unique<EndSignals> ([this] { systemRequestedQuit(); });

    auto& settings = *appProperties.getUserSettings();
    host = std::make_unique<StandaloneHost> (createStandaloneProcessor(), settings);
    window = std::make_unique<StandaloneWindow> (*host, settings);
    host->start();
    writeTheSessionWhenTheDisplayIsLost();
    reportUnwritableSettings();
}

void StandaloneApp::reportUnwritableSettings()
{
    // Said before any work is done: the window shows it on its first look at the session.
    const auto file = appProperties.getUserSettings()->getFile();
    const auto lastQuit = settingsWrites::takeFailedQuit (file);
    std::optional<WriteFailure> failure;
    if (const int error = settingsWrites::check (file); error != 0)
        failure = settingsWrites::describe (file, error, false);   // says the last quit's loss too
    else
        failure = lastQuit;
    if (failure.has_value())
    {
        settingsWrites::printToStandardError (*failure);
        host->getProcessor().getWriteFailures().add (*failure);
    }
}

void StandaloneApp::reportSettingsNotSaved()
{
    // The window is gone by now: the terminal hears it, and the next launch tells the person in
    // the window (from the word left here, or its own look while the cause lasts).
    const auto file = appProperties.getUserSettings()->getFile();
    const int error = settingsWrites::check (file);
    const auto failure = settingsWrites::describe (file, error != 0 ? error : EIO, true);
    settingsWrites::printToStandardError (failure);
    settingsWrites::rememberFailedQuit (failure);
}

bool StandaloneApp::keepSettings()
{
    if (appProperties.saveIfNeeded())
        return true;
    reportSettingsNotSaved();
    return false;
}

void StandaloneApp::shutdown()
{
    // Kept at every way out: the close button, the system's quit and Ctrl+C in a terminal.
    if (window != nullptr)
        window->savePlacement();
    if (host != nullptr)
        host->saveSession();
    window.reset();
    host.reset();
    keepSettings();

    // A look at an output, or a device closing, behind a sound server that hangs may not come
    // back for as long as the server hangs; and the process's static destructors would free
    // JUCE's and ALSA's statics under it. Everything is saved by now: such a process ends here.
    if (! waitUntilAudioLibraryIsLeft (waitForAudioLibraryMs))
    {
        std::fflush (nullptr);
        _exit (0);
    }
    std::atexit (refuseStaticTeardownUnderAudioThreads);
}

void StandaloneApp::systemRequestedQuit()
{
    quit();
}

bool StandaloneApp::claimTheSettings()
{
    runningCopy = std::make_unique<RunningCopy> (appProperties.getStorageParameters().getDefaultFile());
    const auto claim = runningCopy->claim();
    if (claim == RunningCopy::Claim::thisCopyRuns)
    {
        runningCopy->onAnotherLaunch = [this] { bringWindowToFront(); };
        return true;
    }

    // This launch ends having read and written nothing of the settings.
    runningCopy.reset();
    if (claim == RunningCopy::Claim::otherCopyCameToFront)
    {
        quit();
        return false;
    }
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, "Sorvane is already running",
                                            "Sorvane is already running for this user, but its window did not come to "
                                            "the front: it may still be starting. Only one copy runs at a time, so that "
                                            "neither writes over the session the other keeps.",
                                            "OK", nullptr,
                                            juce::ModalCallbackFunction::create ([] (int) { quit(); }));
    return false;
}

void StandaloneApp::writeTheSessionWhenTheDisplayIsLost()
{
    // What a quit keeps that needs no window: the window's place is left as it was.
    displayLoss = std::make_unique<DisplayLoss> ([this]
    {
        if (host != nullptr)
            host->saveSession();
        return keepSettings();
    });
}

void StandaloneApp::bringWindowToFront()
{
    if (window == nullptr)
        return;
    if (window->isMinimised())
        window->setMinimised (false);
    window->setVisible (true);
    window->toFront (true);
}

} // namespace velun
