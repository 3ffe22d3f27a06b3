#pragma once
// The standalone app: one window over one processor played through the computer's devices.

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace velun
{
class DisplayLoss;
class EndSignals;
class RunningCopy;
class StandaloneHost;
class StandaloneWindow;

class StandaloneApp : public juce::JUCEApplication
{
public:
    StandaloneApp();
    ~StandaloneApp() override;

    const juce::String getApplicationName() override    { return "Sorvane"; }
    const juce::String getApplicationVersion() override;
    // One copy per settings file, kept by RunningCopy: JUCE's own lock is one for every user.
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
    /** Writes the settings as a quit does; false, said on stderr and left word of for the next
        launch, when they could not be written. */
    bool keepSettings();

    /** Whether this is the one copy for its settings; otherwise the other copy was asked to show
        its window, and this launch ends. */
    bool claimTheSettings();
    /** Once the window is open, JUCE's connection to the X server is: its loss is watched. */
    void writeTheSessionWhenTheDisplayIsLost();
    void bringWindowToFront();

    // Let go of last: the settings file may still be written as it closes.
    std::unique_ptr<RunningCopy> runningCopy;
    juce::ApplicationProperties appProperties;
    std::unique_ptr<StandaloneHost> host;
    std::unique_ptr<StandaloneWindow> window;
    std::unique_ptr<EndSignals> endSignals;
    std::unique_ptr<DisplayLoss> displayLoss;
};

} // namespace velun
