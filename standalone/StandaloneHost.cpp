#include "standalone/StandaloneHost.h"

#include "processor/PluginProcessor.h"
#include "processor/SessionState.h"
#include "processor/StandaloneTransportGate.h"

namespace velun
{
namespace
{
constexpr int numOutputChannels = 2;
constexpr int deviceCheckHz = 4;

/** What initialise() would read back, for a device JUCE picked by default: the manager keeps
    no setup of its own until one is chosen explicitly, and the app must remember what played. */
std::unique_ptr<juce::XmlElement> describeCurrentSetup (juce::AudioDeviceManager& manager)
{
    auto* device = manager.getCurrentAudioDevice();
    if (device == nullptr)
        return {};

    const auto setup = manager.getAudioDeviceSetup();
    auto xml = std::make_unique<juce::XmlElement> ("DEVICESETUP");
    xml->setAttribute ("deviceType", manager.getCurrentAudioDeviceType());
    xml->setAttribute ("audioOutputDeviceName", setup.outputDeviceName);
    xml->setAttribute ("audioInputDeviceName", setup.inputDeviceName);
    xml->setAttribute ("audioDeviceRate", device->getCurrentSampleRate());
    xml->setAttribute ("audioDeviceBufferSize", device->getCurrentBufferSizeSamples());
    if (! setup.useDefaultOutputChannels)
        xml->setAttribute ("audioDeviceOutChans", setup.outputChannels.toString (2));
    return xml;
}
} // namespace

std::unique_ptr<VelunAudioProcessor> createStandaloneProcessor()
{
    // What JUCE's own standalone wrapper does before it makes a processor.
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    auto processor = std::make_unique<VelunAudioProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    processor->disableNonMainBuses();
    return processor;
}

StandaloneHost::StandaloneHost (std::unique_ptr<VelunAudioProcessor> p, juce::PropertySet& s)
    : processor (std::move (p)), settings (s)
{
    jassert (processor != nullptr);
}

StandaloneHost::~StandaloneHost()
{
    stopTimer();
    removeHooks();
    deviceManager.removeChangeListener (this);
    deviceManager.removeMidiInputDeviceCallback ({}, &player);
    deviceManager.removeAudioCallback (this);
    deviceManager.closeAudioDevice();
    player.setProcessor (nullptr);
}

void StandaloneHost::start()
{
    installHooks();
    restoreSession();
    player.setProcessor (processor.get());
    openDevices();
    startTimerHz (deviceCheckHz);
}

//==============================================================================
void StandaloneHost::restoreSession()
{
    juce::MemoryBlock lastState;
    lastState.fromBase64Encoding (settings.getValue (sessionStateKey));

    const auto path = settings.getValue (sessionFileKey);
    const auto file = juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();

    if (file.existsAsFile())
        processor->restoreSessionTiedToFile (lastState, file);
    else if (! lastState.isEmpty())
        processor->setStateInformation (lastState.getData(), (int) lastState.getSize());

    if (onSessionFileChanged)
        onSessionFileChanged (processor->getCurrentSessionFile());
}

void StandaloneHost::saveSession()
{
    juce::MemoryBlock state;
    processor->getStateInformation (state);
    settings.setValue (sessionStateKey, state.toBase64Encoding());
    settings.setValue (sessionFileKey, processor->getCurrentSessionFile().getFullPathName());
    saveDeviceSetup();
}

//==============================================================================
void StandaloneHost::openDevices()
{
    const auto saved = settings.getXmlValue (audioSetupKey);

    deviceManager.addAudioCallback (this);
    deviceManager.addMidiInputDeviceCallback ({}, &player);

    const auto error = deviceManager.initialise (0, numOutputChannels, saved.get(), true);

    // A first launch hears every connected controller; after that the person's choice stands
    // (JUCE keeps the enabled inputs in the same setup).
    if (saved == nullptr)
        for (const auto& input : juce::MidiInput::getAvailableDevices())
            deviceManager.setMidiInputDeviceEnabled (input.identifier, true);

    deviceManager.addChangeListener (this);
    samplesAtWindowStart = samplesDelivered.load();
    lastProgressMs = juce::Time::getMillisecondCounter();
    refreshAudioProblem (error);
    saveDeviceSetup();
}

void StandaloneHost::saveDeviceSetup()
{
    auto xml = deviceManager.createStateXml();
    if (xml == nullptr)
        xml = describeCurrentSetup (deviceManager);
    if (xml != nullptr)
        settings.setValue (audioSetupKey, xml.get());
}

std::vector<StandaloneMidiDeviceEntry> StandaloneHost::getMidiInputs() const
{
    std::vector<StandaloneMidiDeviceEntry> inputs;
    for (const auto& device : juce::MidiInput::getAvailableDevices())
        inputs.push_back ({ device.name, device.identifier, deviceManager.isMidiInputDeviceEnabled (device.identifier) });
    return inputs;
}

void StandaloneHost::setMidiInputEnabled (const juce::String& identifier, bool enabled)
{
    deviceManager.setMidiInputDeviceEnabled (identifier, enabled);
    saveDeviceSetup();
}

//==============================================================================
void StandaloneHost::refreshAudioProblem (const juce::String& openError)
{
    if (deviceManager.getCurrentAudioDevice() != nullptr)
    {
        deviceLost = false;
        setAudioProblem ({});
        return;
    }

    if (deviceLost)
        return; // keeps saying which device was lost until another one runs

    if (openError.isNotEmpty())
        setAudioProblem ("No audio output could be opened (" + openError.upToFirstOccurrenceOf ("\n", false, false).trim()
                         + "), so nothing can play. Choose an output in the audio settings.");
    else
        setAudioProblem ("No audio output device is open, so nothing can play. Choose an output in the audio settings.");
}

void StandaloneHost::setAudioProblem (const juce::String& problem)
{
    if (problem == audioProblem)
        return;

    audioProblem = problem;
    if (audioProblem.isNotEmpty())
    {
        auto& face = processor->getSessionFace();
        face.setTransportState (TransportState::Stopped);
        if (face.isRecording())
            face.stopWavRecording();
    }

    if (onAudioProblemChanged)
        onAudioProblemChanged();
}

void StandaloneHost::checkDeviceStillRuns()
{
    const auto now = juce::Time::getMillisecondCounter();
    const auto count = samplesDelivered.load();
    auto* device = deviceManager.getCurrentAudioDevice();

    if (device == nullptr)
    {
        samplesAtWindowStart = count;
        lastProgressMs = now;
        return;
    }

    // A device that reports an error has stopped; one that runs must keep time: over the last
    // few seconds, between a quarter and four times the samples its rate calls for.
    if (device->isPlaying())
    {
        const auto elapsedMs = now - lastProgressMs;
        if (elapsedMs < (juce::uint32) checkWindowMs)
            return;

        const double expected = elapsedMs * 0.001 * device->getCurrentSampleRate();
        const auto delivered = (double) (count - samplesAtWindowStart);
        samplesAtWindowStart = count;
        lastProgressMs = now;
        if (delivered >= expected / 4.0 && delivered <= expected * 4.0)
        {
            reopenedSinceProgress = false;
            return;
        }
    }

    // A device that stopped under us: a sound server that quit, or one that stalled after an
    // underrun and answers every two seconds; a card unplugged. ALSA calls no error callback,
    // so its state and its pace are the signs. It is opened again once; only
    // when that does not bring the blocks back is it lost.
    const auto name = device->getName();
    deviceManager.closeAudioDevice();
    if (! reopenedSinceProgress)
    {
        reopenedSinceProgress = true;
        deviceManager.restartLastAudioDevice();
        samplesAtWindowStart = samplesDelivered.load();
        lastProgressMs = juce::Time::getMillisecondCounter();
        if (deviceManager.getCurrentAudioDevice() != nullptr)
            return;
    }

    deviceLost = true;
    setAudioProblem ("The audio output \"" + name + "\" stopped working, so nothing can play. "
                     "Choose an output in the audio settings.");
}

void StandaloneHost::timerCallback()
{
    checkDeviceStillRuns();
}

void StandaloneHost::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // A device was chosen, restarted or closed in the settings.
    samplesAtWindowStart = samplesDelivered.load();
    lastProgressMs = juce::Time::getMillisecondCounter();
    refreshAudioProblem();
    saveDeviceSetup();
}

//==============================================================================
void StandaloneHost::audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                                       float* const* outputChannelData, int numOutputChannels,
                                                       int numSamples, const juce::AudioIODeviceCallbackContext& context)
{
    callbackCount.fetch_add (1, std::memory_order_relaxed);
    samplesDelivered.fetch_add (numSamples, std::memory_order_relaxed);
    player.audioDeviceIOCallbackWithContext (inputChannelData, numInputChannels, outputChannelData,
                                             numOutputChannels, numSamples, context);
}

void StandaloneHost::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    player.audioDeviceAboutToStart (device);
}

void StandaloneHost::audioDeviceStopped()
{
    player.audioDeviceStopped();
}

//==============================================================================
void StandaloneHost::installHooks()
{
    gOpenStandaloneAudioSettings = [this]
    {
        if (onOpenAudioSettings)
            onOpenAudioSettings();
    };
    gGetStandaloneMidiInputs = [this] { return getMidiInputs(); };
    gSetStandaloneMidiInputEnabled = [this] (const juce::String& identifier, bool enabled)
    {
        setMidiInputEnabled (identifier, enabled);
    };
    gOnStandaloneSessionFileChanged = [this] (const juce::File& file)
    {
        if (onSessionFileChanged)
            onSessionFileChanged (file);
    };
    gStandaloneCanPlay = [this]
    {
        if (audioProblem.isEmpty() && deviceManager.getCurrentAudioDevice() != nullptr)
            return true;
        if (onPlayRefused)
            onPlayRefused();
        return false;
    };
}

void StandaloneHost::removeHooks()
{
    gOpenStandaloneAudioSettings = nullptr;
    gGetStandaloneMidiInputs = nullptr;
    gSetStandaloneMidiInputEnabled = nullptr;
    gOnStandaloneSessionFileChanged = nullptr;
    gStandaloneCanPlay = nullptr;
}

} // namespace velun
