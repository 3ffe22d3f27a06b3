#include "processor/PluginProcessor.h"
#include "engine/HostSampleRate.h"

VelunAudioProcessor::VelunAudioProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    formatManager.registerBasicFormats();
    recorderThread.startThread();

    // The first session: factory snapshot 0, or the starter tracks when none of its files could
    // be made or decoded. Either way the session starts clean, and the window hears of the one
    // that stayed.
    const SessionOpening opening (*this);
    if (! loadFactoryPreset (0))
    {
        loadStarterDemoStems();
        markCurrentStateClean();
    }

    postedCommandPoller.startTimer (15);
}

VelunAudioProcessor::~VelunAudioProcessor()
{
    postedCommandPoller.stopTimer();
    cancelPendingUpdate();

    stopWavRecording();
    recorderThread.stopThread (2000);
}

//==============================================================================
bool VelunAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    return out == juce::AudioChannelSet::stereo() || out == juce::AudioChannelSet::mono();
}

// createEditor() is defined with the window, in ui/PluginEditor.cpp: this layer does not see it.

//==============================================================================
void VelunAudioProcessor::prepareToPlay (double sampleRate, int blockSize)
{
    const juce::ScopedLock session (sessionLock);
    currentSampleRate = velun::usableSampleRate (sampleRate);
    const int hostBlockSize = std::max (64, blockSize);
    currentBlockSize = velun::SessionRenderer::pieceSizeFor (hostBlockSize);
    renderer.prepare (currentSampleRate, hostBlockSize);

    const juce::ScopedLock lock (stemList.stemsLock);
    for (auto& stem : stemList.stems)
        stem->prepare (currentSampleRate, currentBlockSize);
}

void VelunAudioProcessor::releaseResources()
{
    stopWavRecording();

    // No more blocks: the meters and the load would otherwise stand at their last values.
    renderer.outputPeakLeft.store (0.0f);
    renderer.outputPeakRight.store (0.0f);
    renderer.tailActive.store (false);
    renderer.loadMeasurer.reset();
}

void VelunAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    renderer.processBlockRT (buffer, midi, getPlayHead(), wrapperType == wrapperType_Standalone);
}

//==============================================================================
void VelunAudioProcessor::PostedCommandPoller::timerCallback()
{
    owner.handleAsyncUpdate();
    owner.closeFailedRecording();
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VelunAudioProcessor();
}
