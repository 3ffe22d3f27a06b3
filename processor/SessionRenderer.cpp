#include "processor/SessionRenderer.h"

#include "engine/SessionValues.h"

namespace velun
{

SessionRenderer::SessionRenderer (SharedValues sharedValues, PublishedStemList& list, MidiMappingEngine& engine)
    : shared (sharedValues), stemList (list), midiEngine (engine)
{
    postBus.setSize (2, pieceSize);
    postBus.clear();
    postBusClear = true;
}

void SessionRenderer::prepare (double newSampleRate, int hostBlockSize)
{
    sampleRate = newSampleRate;
    pieceSize = pieceSizeFor (hostBlockSize);
    loadMeasurer.reset (sampleRate, hostBlockSize);

    if (postBus.getNumChannels() != 2 || postBus.getNumSamples() != pieceSize)
        postBus.setSize (2, pieceSize, false, false, true);
    postBus.clear();
    postBusClear = true;

    // A new stream starts from a clean master: whatever the DC blocker kept belongs to the old one.
    master.setSampleRate (sampleRate);
    master.reset();
    lastHostPpq = noBeatPosition;
    lastHostBlockSamples = 0;
}

bool SessionRenderer::isStemStillSounding (const StemSlot& stem) noexcept
{
    if (stem.effectsEnabled.load (std::memory_order_relaxed) && stem.fxRack.hasTail())
        return true;

    if (stem.noiseEnabled.load (std::memory_order_relaxed) && stem.noise.levelFollower > 0.001f)
        return true;

    return stem.gate.audibleGate > 0.0001f || stem.gate.grainEnvLevel > 0.0001f
        || stem.dry.dryGate > 0.0001f || stem.dry.dryEnvLevel > 0.0001f;
}

void SessionRenderer::processBlockRT (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi,
                                      juce::AudioPlayHead* playHead, bool standalone)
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
    const auto& stems = stemList.acquireRT();

    // 6. MIDI mappings
    if (! midi.isEmpty())
    {
        midiEngine.processMidiBufferRT (midi, stems, shared.selectedStemIndex, shared.masterVolume,
                                        shared.masterTuningHz, shared.hostSyncEnabled, shared.previewPlay,
                                        shared.rawBypass);
        midi.clear();
    }

    // 7. a tempo posted by MIDI is taken in this block
    const float postedTempo = midiEngine.pendingBpmNorm.exchange (-1.0f);
    if (postedTempo >= 0.0f && std::isfinite (postedTempo))
    {
        shared.internalBpm.store (velun::sessionrow::tempoBpm.fromNormalised (std::min (postedTempo, 1.0f)));
        shared.bpmLockedByUser.store (true);
        if (! standalone)
            shared.hostTempoSync.store (false);
    }

    // 8. tempo
    float bpm = shared.internalBpm.load();
    bpm = velun::sessionrow::tempoBpm.limit (bpm);

    // 9. play state and host position
    double ppq = noBeatPosition;   // the host's, when it gives one: negative during a count-in
    double hostTempo = 0.0;        // the host's own tempo, when it gives one we take
    bool playing = false;
    if (standalone)
    {
        playing = shared.transportState.load() == TransportState::Playing;
    }
    else
    {
        juce::Optional<juce::AudioPlayHead::PositionInfo> position;
        if (playHead != nullptr)
            position = playHead->getPosition();

        if (! position.hasValue())
        {
            playing = shared.previewPlay.load();
        }
        else
        {
            if (shared.hostTempoSync.load())
            {
                if (auto hostBpm = position->getBpm())
                    if (*hostBpm >= 5.0 && *hostBpm <= 999.0)
                    {
                        hostTempo = *hostBpm;
                        bpm = (float) std::clamp (*hostBpm, (double) velun::sessionrow::tempoBpm.minValue,
                                                  (double) velun::sessionrow::tempoBpm.maxValue);
                    }
                if (auto hostPpq = position->getPpqPosition())
                    if (std::isfinite (*hostPpq))
                        ppq = *hostPpq;
            }
            playing = (shared.hostSyncEnabled.load() && position->getIsPlaying()) || shared.previewPlay.load();
        }
    }

    shared.effectiveBpm.store (bpm);

    // How fast the beat position moves through this block. The host puts its ppq where it is at
    // every block, so pieces and synced effects that moved at any other pace would step at each
    // block edge. Its own tempo where it gives one, even past the session's range (which bounds
    // rates and lengths only); otherwise the pace its ppq showed over the last block, when that
    // is a tempo a host could give (a step back or a leap is a jump of the transport). Without
    // a host position the free-running clock moves at the tempo.
    const bool hostPosition = std::isfinite (ppq);
    float pace = bpm;
    if (hostPosition)
    {
        if (hostTempo > 0.0)
        {
            pace = (float) hostTempo;
        }
        else if (std::isfinite (lastHostPpq) && lastHostBlockSamples > 0)
        {
            const double shown = (ppq - lastHostPpq) * 60.0 * sampleRate / lastHostBlockSamples;
            if (shown >= 5.0 && shown <= 999.0)
                pace = (float) shown;
        }
    }
    lastHostPpq = ppq;
    lastHostBlockSamples = n;

    // 11. rewind
    if (shared.rewindRequested.exchange (false))
    {
        beatPosition = 0.0;
        for (auto& stem : stems)
            stem->reset();
    }

    // 12-16. Render, in pieces of at most the prepared block size and never more than
    // maxPieceSize samples (the stems and the post bus hold no more), each exactly as if the host
    // had sent it alone: a host's long buffer sounds as its first 512-sample stretches would, and
    // one longer than it prepared (after a buffer-size change, for instance) is rendered without
    // growing anything. MIDI, tempo and play state were taken once above for the whole block (the
    // mapping engine applies events at the block start whatever their sample position); the
    // meters and the recorder see the whole block.
    bool anySoloed = false;
    for (auto& stem : stems)
        anySoloed = anySoloed || stem->soloed.load (std::memory_order_relaxed);

    // What every stem needs to know about this block, sampled once; each piece below sets
    // its own length and beat position.
    velun::BlockContext context;
    context.playing = playing;
    context.anySoloed = anySoloed;
    context.tuningHz = shared.masterTuningHz.load();
    context.globalKey = shared.globalKeyRoot.load();
    context.globalMinor = shared.globalKeyIsMinor.load();
    context.bpm = bpm;
    context.positionBpm = pace;
    context.rawBypass = shared.rawBypass.load();

    const float target = velun::sessionrow::masterVolume.limit (shared.masterVolume.load());

    float* left = buffer.getWritePointer (0);
    float* right = buffer.getNumChannels() > 1 ? buffer.getWritePointer (1) : left;
    float peakL = 0.0f, peakR = 0.0f;

    const int pieceLength = std::max (1, std::min (pieceSize, postBus.getNumSamples()));
    for (int start = 0; start < n; start += pieceLength)
    {
        const int len = std::min (pieceLength, n - start);
        // refers to the host's channels; up to 32 channels need no allocation
        juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, len);

        if (! postBusClear)
        {
            postBus.clear (0, len);
            postBusClear = true;
        }

        // the beat position handed to the stems; the host's ppq is that of the block's first sample
        double stemBeat = 0.0;
        if (hostPosition)
        {
            stemBeat = ppq + (pace / 60.0) * (start / sampleRate);
            beatPosition = stemBeat;
        }
        else if (playing || tailActive.load())
        {
            stemBeat = beatPosition;
            beatPosition += (bpm / 60.0) * (len / sampleRate);
        }
        else
        {
            beatPosition = 0.0;
        }

        context.numSamples = len;
        context.ppq = stemBeat;

        bool anySounding = false;
        for (auto& stem : stems)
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
        if (activeRecorder != nullptr && ! shared.recordingWriteFailed.load (std::memory_order_relaxed))
        {
            const float* channels[2] = { left, right };
            activeRecorder->write (channels, n);
        }
        recorderLock.exit();
    }
}

void SessionRenderer::setRecorderFeed (juce::AudioFormatWriter::ThreadedWriter* writer) noexcept
{
    const juce::SpinLock::ScopedLockType lock (recorderLock);
    activeRecorder = writer;
}

juce::AudioFormatWriter::ThreadedWriter* SessionRenderer::getRecorderFeed() const noexcept
{
    const juce::SpinLock::ScopedLockType lock (recorderLock);
    return activeRecorder;
}

} // namespace velun
