#pragma once
// The standalone app's sound side: the processor played through the computer's audio and MIDI
// devices, the window's hooks for device settings and MIDI inputs, and what the app remembers
// between launches (device setup, enabled MIDI inputs, the session and its snapshot file).

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "standalone/OutputDeviceProbe.h"
#include "standalone/RescannableDeviceTypes.h"
#include "ui/StandaloneHooks.h"

class VelunAudioProcessor;

namespace velun
{

/** Makes the processor as the standalone app runs it (its wrapper type says so). */
std::unique_ptr<VelunAudioProcessor> createStandaloneProcessor();

/** Plays the processor through an AudioDeviceManager and lends the window the standalone
    hooks while it lives (one host at a time). Message thread only, except the audio callback.

    Audio that cannot run is said, never hidden: no device, a device that failed to open, or one
    that stopped delivering callbacks ("lost") all give a problem text; while there is one the
    transport refuses to play and recording does not start.

    While no output runs, unless the person chose none, the output that last ran (or the one
    remembered from the last launch, or the default when there is none) is looked for every few
    seconds, off the message thread; when it opens there the device manager takes over the
    running device and, once it delivers, the problem clears. No ALSA device is ever closed on
    the message thread (RetiringDevice, RetiredDevices): a sound server that hangs while the app
    plays cannot hold the window up. */
class StandaloneHost : private juce::AudioIODeviceCallback,
                       private juce::ChangeListener,
                       private juce::Timer
{
public:
    /** Settings keys in the app's settings file. */
    static constexpr const char* audioSetupKey = "audioSetup";
    static constexpr const char* sessionStateKey = "filterState";
    static constexpr const char* sessionFileKey = "sessionFile";
    /** The session's block at its last clean point (kept from this version on; older settings
        lack it, and their session comes back clean). */
    static constexpr const char* sessionCleanStateKey = "sessionCleanState";

    /** `settings` must outlive the host. */
    StandaloneHost (std::unique_ptr<VelunAudioProcessor> processor, juce::PropertySet& settings);
    ~StandaloneHost() override;

    /** Restores the last session (tied again to its snapshot file when that still exists), then
        opens the remembered audio device (or the default) and MIDI inputs, and sets the hooks. */
    void start();

    /** Writes the session and the device setup into the settings (at quit). */
    void saveSession();

    VelunAudioProcessor& getProcessor() noexcept              { return *processor; }
    juce::AudioDeviceManager& getDeviceManager() noexcept     { return deviceManager; }

    /** Empty while audio runs; otherwise what is wrong, in the person's words. */
    juce::String getAudioProblem() const                       { return audioProblem; }
    /** Audio callbacks so far (any thread). */
    juce::int64 getCallbackCount() const noexcept              { return callbackCount.load(); }

    std::vector<StandaloneMidiDeviceEntry> getMidiInputs() const;
    void setMidiInputEnabled (const juce::String& identifier, bool enabled);

    /** Looks for a lost device now (the timer does it four times a second). */
    void checkDeviceStillRuns();

    /** The person chose an output in the device dialog, or none (`name` empty): none stops
        the looking for a lost output until an output is chosen again. */
    void outputChosenByPerson (const juce::String& name);

    /** Filled by the window. */
    std::function<void()> onAudioProblemChanged;
    std::function<void()> onPlayRefused;
    std::function<void()> onOpenAudioSettings;
    std::function<void (const juce::File&)> onSessionFileChanged;

    /** How long the device's pace is measured before a stall counts (milliseconds): a loaded machine may take a second or two to get a sound server's stream going. */
    static constexpr int checkWindowMs = 3000;
    /** How often a lost output is looked for (milliseconds). */
    static constexpr int lookForOutputEveryMs = 2000;

private:
    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels,
                                           int numSamples, const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;

    /** The output to look for while none runs. */
    struct WantedOutput
    {
        juce::String typeName;
        juce::String outputName;   // empty: the type's default
        double sampleRate = 0.0;
        int bufferSize = 0;
        juce::BigInteger outputChannels;
        bool useDefaultOutputChannels = true;
    };

    void restoreSession();
    void openDevices();
    void saveDeviceSetup();
    void refreshAudioProblem (const juce::String& openError = {});
    void setAudioProblem (const juce::String& problem);
    void rememberRunningOutput();
    void wantOutputRemembered (const juce::XmlElement* saved);
    bool isLookingForOutput() const;
    void lookForOutput();
    void startProbe();
    void reopenWantedOutput (const juce::String& outputName, double sampleRate, int bufferSize);
    void confirmReopenedOutput();
    void markOutputLost();
    void announceDeviceChange();
    void installHooks();
    void removeHooks();

    std::unique_ptr<VelunAudioProcessor> processor;
    juce::PropertySet& settings;
    RescannableDeviceManager deviceManager;
    juce::AudioProcessorPlayer player;

    std::atomic<juce::int64> callbackCount { 0 }, samplesDelivered { 0 };
    juce::int64 samplesAtWindowStart = 0;
    juce::uint32 lastProgressMs = 0;  // start of the window the pace is measured over
    bool deviceLost = false;
    bool reopenedSinceProgress = false;
    juce::String audioProblem;

    WantedOutput wanted;
    bool noOutputChosen = false;               // the person chose none: nothing is looked for
    bool reopeningQuietly = false;             // a stalled output is being looked at once, before any notice
    juce::String lostOutputName;
    std::shared_ptr<OutputDeviceProbe> probe;  // the attempt under way or just finished
    juce::uint32 lastProbeMs = 0;
    // A lost output opened again keeps the notice until it delivers.
    juce::AudioIODevice* reopenedDevice = nullptr;
    juce::int64 samplesAtReopen = 0;

    JUCE_DECLARE_NON_COPYABLE (StandaloneHost)
};

} // namespace velun
