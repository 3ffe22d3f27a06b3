#pragma once
// The standalone app: one window over one processor played through the computer's devices.

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace velun
{
class StandaloneHost;
class StandaloneWindow;

class StandaloneApp : public juce::JUCEApplication
{
public:
    StandaloneApp();
    ~StandaloneApp() override;

    const juce::String getApplicationName() override    { return "Sorvane"; }
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override          { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;

private:
    /** At launch: settings that cannot be written are said in the window (and on stderr). */
    void reportUnwritableSettings();
    /** At quit, after the settings failed to be written: said on stderr. */
    void reportSettingsNotSaved();

    juce::ApplicationProperties appProperties;
    std::unique_ptr<StandaloneHost> host;
    std::unique_ptr<StandaloneWindow> window;
};

} // namespace velun
