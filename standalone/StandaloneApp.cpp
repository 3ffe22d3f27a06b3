#include "standalone/StandaloneApp.h"

#include "processor/PluginProcessor.h"
#include "standalone/StandaloneHost.h"
#include "standalone/StandaloneWindow.h"
#include "update/UpdateManager.h"

namespace velun
{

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
    auto& settings = *appProperties.getUserSettings();
    host = std::make_unique<StandaloneHost> (createStandaloneProcessor(), settings);
    window = std::make_unique<StandaloneWindow> (*host, settings);
    host->start();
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
    appProperties.saveIfNeeded();
}

void StandaloneApp::systemRequestedQuit()
{
    quit();
}

} // namespace velun
