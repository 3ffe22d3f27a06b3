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
// Seconds of sound a reopened output delivers before the notice about it clears: one that
// opens but stalls again never gets there.
constexpr double deliveredBeforeNoticeClears = 0.25;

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

/** The output a saved setup names, as AudioDeviceManager::initialise reads it; empty: none. */
juce::String outputNamedIn (const juce::XmlElement& setup)
{
    const auto both = setup.getStringAttribute ("audioDeviceName");
    return both.isNotEmpty() ? both : setup.getStringAttribute ("audioOutputDeviceName");
}

/** A block kept in the settings as base64; empty when missing or not base64. */
juce::MemoryBlock readBlock (const juce::PropertySet& settings, const char* key)
{
    juce::MemoryBlock block;
    if (! block.fromBase64Encoding (settings.getValue (key)))
        block.reset();
    return block;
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
    // A look at a hanging server is left to its thread (the app waits for it at quit, a while).
    probe.reset();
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
    const auto lastState = readBlock (settings, sessionStateKey);
    const auto cleanState = readBlock (settings, sessionCleanStateKey);

    const auto path = settings.getValue (sessionFileKey);
    const auto file = juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();

    if (file.existsAsFile())
        processor->restoreSessionTiedToFile (lastState, file);
    else if (! lastState.isEmpty())
    {
        // Settings written before the clean point was kept, or a clean point that cannot be read
        // (then nothing of it was applied): the last session alone, counted clean.
        if (cleanState.isEmpty() || ! processor->restoreSessionOverCleanPoint (lastState, cleanState))
            processor->setStateInformation (lastState.getData(), (int) lastState.getSize());
    }

    if (onSessionFileChanged)
        onSessionFileChanged (processor->getCurrentSessionFile());
}

void StandaloneHost::saveSession()
{
    juce::MemoryBlock state;
    processor->getStateInformation (state);
    settings.setValue (sessionStateKey, state.toBase64Encoding());
    settings.setValue (sessionFileKey, processor->getCurrentSessionFile().getFullPathName());

    // What the session was at its last load or save: without it the next launch could not tell
    // unsaved edits from the session as it came.
    const auto clean = processor->getCleanCanonicalXml().isNotEmpty() ? processor->getSavedStateBlock() : juce::MemoryBlock();
    if (clean.isEmpty())
        settings.removeValue (sessionCleanStateKey);
    else
        settings.setValue (sessionCleanStateKey, clean.toBase64Encoding());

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
    lastProgressMs = lastProbeMs = juce::Time::getMillisecondCounter();
    if (deviceManager.getCurrentAudioDevice() != nullptr)
        rememberRunningOutput();
    else
        wantOutputRemembered (saved.get());
    refreshAudioProblem (error);
    saveDeviceSetup();
}

void StandaloneHost::saveDeviceSetup()
{
    auto xml = deviceManager.createStateXml();
    if (xml == nullptr)
        xml = describeCurrentSetup (deviceManager);

    // JUCE writes the setup of the moment, and while the output is lost that names no device,
    // which the next launch would read as the person's choice of none: what is kept names the
    // output being looked for, or nothing at all when that is the default.
    if (isLookingForOutput() && (xml == nullptr || outputNamedIn (*xml).isEmpty()))
    {
        if (wanted.outputName.isEmpty())
        {
            settings.removeValue (audioSetupKey);
            return;
        }
        if (xml == nullptr)
            xml = std::make_unique<juce::XmlElement> ("DEVICESETUP");
        xml->setAttribute ("deviceType", wanted.typeName);
        xml->setAttribute ("audioOutputDeviceName", wanted.outputName);
        if (wanted.sampleRate > 0.0)
            xml->setAttribute ("audioDeviceRate", wanted.sampleRate);
        if (wanted.bufferSize > 0)
            xml->setAttribute ("audioDeviceBufferSize", wanted.bufferSize);
        if (! wanted.useDefaultOutputChannels)
            xml->setAttribute ("audioDeviceOutChans", wanted.outputChannels.toString (2));
    }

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
    if (auto* device = deviceManager.getCurrentAudioDevice())
    {
        if (device == reopenedDevice)
            return; // the lost output is back, but counts only once it delivers
        reopenedDevice = nullptr;
        deviceLost = false;
        setAudioProblem ({});
        return;
    }

    if (deviceLost || reopeningQuietly)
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
    // so its state and its pace are the signs. It is opened again once, quietly, when a look
    // off this thread finds it can be; only when that does not bring the blocks back is it lost.
    lostOutputName = device->getName();
    deviceManager.closeAudioDevice();
    samplesAtWindowStart = samplesDelivered.load();
    lastProgressMs = juce::Time::getMillisecondCounter();
    if (! reopenedSinceProgress)
    {
        reopenedSinceProgress = true;
        reopeningQuietly = true;
        startProbe();
        return;
    }
    markOutputLost();
}

void StandaloneHost::markOutputLost()
{
    reopeningQuietly = false;
    deviceLost = true;
    setAudioProblem ("The audio output \"" + lostOutputName + "\" stopped working, so nothing can play. "
                     "Choose an output in the audio settings.");
    announceDeviceChange();
}

//==============================================================================
void StandaloneHost::rememberRunningOutput()
{
    auto* device = deviceManager.getCurrentAudioDevice();
    if (device == nullptr)
        return;

    const auto setup = deviceManager.getAudioDeviceSetup();
    wanted.typeName = deviceManager.getCurrentAudioDeviceType();
    wanted.outputName = setup.outputDeviceName;
    wanted.sampleRate = device->getCurrentSampleRate();
    wanted.bufferSize = device->getCurrentBufferSizeSamples();
    wanted.outputChannels = setup.outputChannels;
    wanted.useDefaultOutputChannels = setup.useDefaultOutputChannels;
    noOutputChosen = false;
}

void StandaloneHost::wantOutputRemembered (const juce::XmlElement* saved)
{
    wanted = {};
    wanted.typeName = deviceManager.getCurrentAudioDeviceType();
    if (saved == nullptr)
        return; // nothing remembered: the default

    wanted.outputName = outputNamedIn (*saved);
    if (wanted.outputName.isEmpty())
    {
        // An earlier launch was left with no output, as the person chose.
        noOutputChosen = true;
        return;
    }
    wanted.typeName = saved->getStringAttribute ("deviceType", wanted.typeName);
    wanted.sampleRate = saved->getDoubleAttribute ("audioDeviceRate");
    wanted.bufferSize = saved->getIntAttribute ("audioDeviceBufferSize");
    wanted.useDefaultOutputChannels = ! saved->hasAttribute ("audioDeviceOutChans");
    if (! wanted.useDefaultOutputChannels)
        wanted.outputChannels.parseString (saved->getStringAttribute ("audioDeviceOutChans"), 2);
}

void StandaloneHost::outputChosenByPerson (const juce::String& name)
{
    noOutputChosen = name.isEmpty();
    if (noOutputChosen)
    {
        // What the notice says follows on the next tick, once the dialog's choice has been made.
        deviceLost = false;
        reopeningQuietly = false;
        reopenedDevice = nullptr;
    }
}

bool StandaloneHost::isLookingForOutput() const
{
    return deviceManager.getCurrentAudioDevice() == nullptr && ! noOutputChosen && wanted.typeName.isNotEmpty();
}

void StandaloneHost::lookForOutput()
{
    if (probe != nullptr)
    {
        // One look at a time: one that hangs in a device holds back the next, but not the notice.
        if (! probe->hasFinished())
        {
            if (reopeningQuietly && juce::Time::getMillisecondCounter() - lastProbeMs >= (juce::uint32) checkWindowMs)
                markOutputLost();
            return;
        }

        const auto found = probe->getOpenedOutputName();
        const auto rate = probe->getOpenedRate();
        const auto bufferSize = probe->getOpenedBufferSize();
        auto opened = probe->takeOpenedDevice();
        auto scanned = probe->takeScannedType();
        probe.reset();
        if (! isLookingForOutput())
            return;
        if (found.isEmpty())
        {
            if (reopeningQuietly)
                markOutputLost();
            return;
        }

        // The list the look scanned holds the output; the manager's may not (scanned without it).
        // The output the look left running is the one the manager opens: its server is not
        // asked again on this thread.
        auto* type = deviceManager.findRescannableType (wanted.typeName);
        if (type != nullptr)
        {
            type->adoptScanned (std::move (scanned));
            type->offerOpened (std::move (opened));
        }
        reopenWantedOutput (found, rate, bufferSize);
        if (type != nullptr)
            type->dropOffered();
        return;
    }

    if (isLookingForOutput() && juce::Time::getMillisecondCounter() - lastProbeMs >= (juce::uint32) lookForOutputEveryMs)
        startProbe();
}

void StandaloneHost::startProbe()
{
    if (probe != nullptr)
        return;
    lastProbeMs = juce::Time::getMillisecondCounter();

    // Made here, scanned on the probe's thread: ALSA asks a sound server while it scans.
    auto* type = deviceManager.findRescannableType (wanted.typeName);
    if (type == nullptr)
        return;

    OutputDeviceProbe::Request request;
    request.type = type->makeUnscanned();
    request.outputName = wanted.outputName;
    request.sampleRate = wanted.sampleRate;
    request.bufferSize = wanted.bufferSize;
    // The channels the device manager opens: the first two by default.
    if (wanted.useDefaultOutputChannels)
        request.outputChannels.setRange (0, numOutputChannels, true);
    else
        request.outputChannels = wanted.outputChannels;
    probe = OutputDeviceProbe::start (std::move (request));
}

void StandaloneHost::reopenWantedOutput (const juce::String& outputName, double sampleRate, int bufferSize)
{
    // With what the look opened it with, so that the manager takes over the running device.
    auto setup = deviceManager.getAudioDeviceSetup();
    setup.outputDeviceName = outputName;
    setup.inputDeviceName = {};
    if (sampleRate > 0.0)
        setup.sampleRate = sampleRate;
    if (bufferSize > 0)
        setup.bufferSize = bufferSize;
    setup.useDefaultOutputChannels = wanted.useDefaultOutputChannels;
    if (! wanted.useDefaultOutputChannels)
        setup.outputChannels = wanted.outputChannels;

    const bool quietly = reopeningQuietly;
    reopeningQuietly = false;
    const auto error = deviceManager.setAudioDeviceSetup (setup, false);
    samplesAtWindowStart = samplesDelivered.load();
    lastProgressMs = juce::Time::getMillisecondCounter();

    auto* device = deviceManager.getCurrentAudioDevice();
    if (error.isNotEmpty() || device == nullptr)
    {
        // Gone again since the look: the next look comes in a few seconds.
        if (quietly)
            markOutputLost();
        else if (! deviceLost)
            refreshAudioProblem (error);
        return;
    }

    if (audioProblem.isNotEmpty())
    {
        reopenedDevice = device;
        samplesAtReopen = samplesDelivered.load();
    }
    // The device dialog shows what is open: JUCE says nothing when the setup is the same.
    announceDeviceChange();
}

void StandaloneHost::confirmReopenedOutput()
{
    if (reopenedDevice == nullptr)
        return;

    auto* device = deviceManager.getCurrentAudioDevice();
    if (device != reopenedDevice)
    {
        reopenedDevice = nullptr; // closed again, or another one chosen
        return;
    }

    const auto delivered = (double) (samplesDelivered.load() - samplesAtReopen);
    if (delivered < device->getCurrentSampleRate() * deliveredBeforeNoticeClears)
        return;

    reopenedDevice = nullptr;
    deviceLost = false;
    setAudioProblem ({});
}

void StandaloneHost::announceDeviceChange()
{
    deviceManager.sendChangeMessage();
}

void StandaloneHost::timerCallback()
{
    checkDeviceStillRuns();
    lookForOutput();
    confirmReopenedOutput();
    if (noOutputChosen && deviceManager.getCurrentAudioDevice() == nullptr)
        refreshAudioProblem();
}

void StandaloneHost::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // A device was chosen, restarted or closed in the settings.
    samplesAtWindowStart = samplesDelivered.load();
    lastProgressMs = juce::Time::getMillisecondCounter();
    rememberRunningOutput();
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
