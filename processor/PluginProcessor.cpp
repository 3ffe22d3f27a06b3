#include "processor/PluginProcessor.h"

VelunAudioProcessor::VelunAudioProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    formatManager.registerBasicFormats();
    recorderThread.startThread();

    auto empty = std::make_shared<const std::vector<std::shared_ptr<velun::StemSlot>>>();
    publishedStems = empty;
    audioStems = empty;

    postBus.setSize (2, currentBlockSize);
    postBus.clear();
    postBusClear = true;

    // The first session: factory snapshot 0, or the starter tracks when none of its files could
    // be made or decoded. Either way the session starts clean.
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
    currentSampleRate = sampleRate > 8000.0 ? sampleRate : 48000.0;
    currentBlockSize = std::max (64, blockSize);
    loadMeasurer.reset (currentSampleRate, currentBlockSize);

    if (postBus.getNumChannels() != 2 || postBus.getNumSamples() != currentBlockSize)
        postBus.setSize (2, currentBlockSize, false, false, true);
    postBus.clear();
    postBusClear = true;

    const juce::ScopedLock lock (stemsLock);
    for (auto& stem : stems)
        stem->prepare (currentSampleRate, currentBlockSize);
}

void VelunAudioProcessor::releaseResources()
{
    stopWavRecording();
}

bool VelunAudioProcessor::isStemStillSounding (const velun::StemSlot& stem) noexcept
{
    if (stem.effectsEnabled.load (std::memory_order_relaxed) && stem.fxRack.hasTail())
        return true;

    if (stem.noiseEnabled.load (std::memory_order_relaxed) && stem.noise.levelFollower > 0.001f)
        return true;

    return stem.gate.audibleGate > 0.0001f || stem.gate.grainEnvLevel > 0.0001f
        || stem.dry.dryGate > 0.0001f || stem.dry.dryEnvLevel > 0.0001f;
}

void VelunAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    const int n = buffer.getNumSamples();
    juce::AudioProcessLoadMeasurer::ScopedTimer loadTimer (loadMeasurer, std::max (0, n));

    buffer.clear();

    if (n <= 0 || buffer.getNumChannels() <= 0)
    {
        outputPeakLeft.store (0.0f);
        outputPeakRight.store (0.0f);
        tailActive.store (false);
        midi.clear();
        return;
    }

    // 5. adopt the newest stem list; a busy lock keeps the list we had
    if (publishLock.tryEnter())
    {
        audioStems = publishedStems; // never the last reference: the message thread retires it
        publishLock.exit();
    }
    const auto& stemList = *audioStems;

    // 6. MIDI mappings
    if (! midi.isEmpty())
    {
        midiEngine.processMidiBufferRT (midi, stemList, selectedStemIndex, masterVolume, masterTuningHz,
                                        hostSyncEnabled, previewPlay, rawBypass);
        midi.clear();
    }

    // 7. a tempo posted by MIDI is taken in this block
    const float postedTempo = midiEngine.pendingBpmNorm.exchange (-1.0f);
    if (postedTempo >= 0.0f && std::isfinite (postedTempo))
    {
        internalBpm.store (10.0f + 290.0f * std::min (postedTempo, 1.0f));
        bpmLockedByUser.store (true);
        if (wrapperType != wrapperType_Standalone)
            hostTempoSync.store (false);
    }

    // 8. tempo
    float bpm = internalBpm.load();
    bpm = std::isfinite (bpm) ? juce::jlimit (10.0f, 300.0f, bpm) : 120.0f;

    // 9. play state and host position
    double ppq = -1.0;
    bool playing = false;
    if (wrapperType == wrapperType_Standalone)
    {
        playing = transportState.load() == TransportState::Playing;
    }
    else
    {
        juce::Optional<juce::AudioPlayHead::PositionInfo> position;
        if (auto* head = getPlayHead())
            position = head->getPosition();

        if (! position.hasValue())
        {
            playing = previewPlay.load();
        }
        else
        {
            if (hostTempoSync.load())
            {
                if (auto hostBpm = position->getBpm())
                    if (*hostBpm >= 5.0 && *hostBpm <= 999.0)
                        bpm = (float) juce::jlimit (10.0, 300.0, *hostBpm);
                if (auto hostPpq = position->getPpqPosition())
                    if (std::isfinite (*hostPpq))
                        ppq = *hostPpq;
            }
            playing = (hostSyncEnabled.load() && position->getIsPlaying()) || previewPlay.load();
        }
    }

    effectiveBpm.store (bpm);

    // 11. rewind
    if (rewindRequested.exchange (false))
    {
        beatPosition = 0.0;
        for (auto& stem : stemList)
            stem->reset();
    }

    // 12-16. Render. The stems and the post bus hold the prepared block size only, and a host
    // may still send a longer block (after a buffer-size change, for instance): such a block is
    // rendered in pieces of the prepared size, each exactly as if the host had sent it alone.
    // MIDI, tempo and play state were taken once above for the whole block (the mapping engine
    // applies events at the block start whatever their sample position); the meters and the
    // recorder see the whole block.
    bool anySoloed = false;
    for (auto& stem : stemList)
        anySoloed = anySoloed || stem->soloed.load (std::memory_order_relaxed);

    // What every stem needs to know about this block, sampled once; each piece below sets
    // its own length and beat position.
    velun::BlockContext context;
    context.playing = playing;
    context.anySoloed = anySoloed;
    context.tuningHz = masterTuningHz.load();
    context.globalKey = globalKeyRoot.load();
    context.globalMinor = globalKeyIsMinor.load();
    context.bpm = bpm;
    context.rawBypass = rawBypass.load();

    float target = masterVolume.load();
    if (! std::isfinite (target))
        target = 0.85f;
    target = juce::jlimit (0.0f, 1.2f, target);

    float* left = buffer.getWritePointer (0);
    float* right = buffer.getNumChannels() > 1 ? buffer.getWritePointer (1) : left;
    float peakL = 0.0f, peakR = 0.0f;

    const int pieceSize = std::max (1, std::min (currentBlockSize, postBus.getNumSamples()));
    for (int start = 0; start < n; start += pieceSize)
    {
        const int len = std::min (pieceSize, n - start);
        // refers to the host's channels; up to 32 channels need no allocation
        juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, len);

        if (! postBusClear)
        {
            postBus.clear (0, len);
            postBusClear = true;
        }

        // the beat position handed to the stems; the host's ppq is that of the block's first sample
        double stemBeat = 0.0;
        if (ppq >= 0.0)
        {
            stemBeat = ppq + (bpm / 60.0) * (start / currentSampleRate);
            beatPosition = stemBeat;
        }
        else if (playing || tailActive.load())
        {
            stemBeat = beatPosition;
            beatPosition += (bpm / 60.0) * (len / currentSampleRate);
        }
        else
        {
            beatPosition = 0.0;
        }

        context.numSamples = len;
        context.ppq = stemBeat;

        bool anySounding = false;
        for (auto& stem : stemList)
        {
            stem->processAdd (piece, postBus, context);
            anySounding = anySounding || isStemStillSounding (*stem);
        }
        postBusClear = false;
        tailActive.store (playing || anySounding);

        float pieceL = 0.0f, pieceR = 0.0f;
        master.processRT (left + start, right + start, postBus.getReadPointer (0), postBus.getReadPointer (1), len,
                          target, pieceL, pieceR);
        peakL = std::max (peakL, pieceL);
        peakR = std::max (peakR, pieceR);
    }

    const auto decayMeter = [] (std::atomic<float>& stored, float blockPeak)
    {
        const float old = stored.load (std::memory_order_relaxed);
        stored.store (blockPeak > old ? blockPeak : old * 0.88f, std::memory_order_relaxed);
    };
    decayMeter (outputPeakLeft, peakL);
    decayMeter (outputPeakRight, peakR);

    // 17. recorder: try-lock only
    if (recorderLock.tryEnter())
    {
        // the recorder thread counts what reaches the file; a failed file takes nothing more
        if (activeRecorder != nullptr && ! recordingWriteFailed.load (std::memory_order_relaxed))
        {
            const float* channels[2] = { left, right };
            activeRecorder->write (channels, n);
        }
        recorderLock.exit();
    }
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
