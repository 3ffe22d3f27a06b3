#pragma once
// The audio thread's side of a session: the block render and the state only it touches.

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <atomic>

#include "engine/StemSlot.h"
#include "processor/MasterSection.h"
#include "processor/MidiMappingEngine.h"
#include "processor/PublishedStemList.h"
#include "processor/TransportState.h"

namespace velun
{

/** Renders the session's blocks on the audio thread.

    It owns the audio thread's state: the master section, the beat clock, the post bus, the
    meters, the tail flag, the load measurer and the recorder feed (which the message side sets
    through setRecorderFeed, under a spin lock the audio thread only tries). The message side
    reaches it through the atomics of SharedValues and the published stem list, and, while no
    block runs, through prepare(). Once prepared, processBlockRT never blocks (its locks are
    try-locks), allocates or frees. */
class SessionRenderer
{
public:
    /** The session's atomics the message side and the audio thread share; they live with the
        processor, and every block reads them at its start. */
    struct SharedValues
    {
        std::atomic<float>& masterTuningHz;
        std::atomic<float>& masterVolume;
        std::atomic<float>& internalBpm;
        std::atomic<bool>& bpmLockedByUser;
        std::atomic<bool>& hostTempoSync;
        std::atomic<bool>& hostSyncEnabled;
        std::atomic<bool>& previewPlay;
        std::atomic<bool>& rawBypass;
        std::atomic<int>& selectedStemIndex;
        std::atomic<int>& globalKeyRoot;
        std::atomic<bool>& globalKeyIsMinor;
        std::atomic<float>& effectiveBpm;
        std::atomic<bool>& rewindRequested;
        std::atomic<TransportState>& transportState;
        /** Set by the recorder thread when the file could not be written further. */
        std::atomic<bool>& recordingWriteFailed;
    };

    SessionRenderer (SharedValues shared, PublishedStemList& stemList, MidiMappingEngine& midiEngine);

    /** The longest piece the stems render at once. What a stem steps once per render (its LFOs and
        the values they move) steps once per piece, so however long the host's blocks are, the sound
        steps as finely as at blocks of 512: a bounce at 16384 sounds as playback at 512 does. */
    static constexpr int maxPieceSize = 512;

    /** The piece size for a prepared host block size: the stems are prepared for this many samples. */
    static int pieceSizeFor (int hostBlockSize) noexcept { return std::min (hostBlockSize, maxPieceSize); }

    /** Sizes the post bus and the load measurer, sets the master's rate and resets it; message
        side, while no block runs. The rate and size must already be sanitised (the processor's
        prepareToPlay does it); blockSize is the host's. */
    void prepare (double sampleRate, int blockSize);

    /** Renders one host block into `buffer` (cleared first) and consumes `midi`.
        `standalone` picks the internal transport over the host's play head. */
    void processBlockRT (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi,
                         juce::AudioPlayHead* playHead, bool standalone);

    /** Whether the stem still sounds after its block: effect tail, noise or envelopes. */
    static bool isStemStillSounding (const StemSlot& stem) noexcept;

    /** Points the audio thread at a running recording's writer, or at none (nullptr). Message
        side; the writer must outlive the feed (set nullptr before destroying it). */
    void setRecorderFeed (juce::AudioFormatWriter::ThreadedWriter* writer) noexcept;
    /** The writer the audio thread feeds, or nullptr; message side. */
    juce::AudioFormatWriter::ThreadedWriter* getRecorderFeed() const noexcept;

    //==============================================================================
    // Read-outs the window polls (any thread)
    /** Playing, or some stem still rang out after the last block. */
    std::atomic<bool> tailActive { false };
    /** Output meters: the block's peak, or the previous value decayed by 0.88 per block. */
    std::atomic<float> outputPeakLeft { 0.0f }, outputPeakRight { 0.0f };
    /** Timed around every block; the window shows its load. */
    juce::AudioProcessLoadMeasurer loadMeasurer;

    //==============================================================================
    // Audio thread only (readable while no block runs)
    MasterSection master;
    /** The free-running beat clock, in beats. */
    double beatPosition = 0.0;

private:
    SharedValues shared;
    PublishedStemList& stemList;
    MidiMappingEngine& midiEngine;

    double sampleRate = 48000.0;
    int pieceSize = maxPieceSize;

    /** The host's ppq at the start of the last block (not finite when it gave none) and that
        block's length: how fast a host that gives no tempo moves its position. */
    double lastHostPpq = noBeatPosition;
    int lastHostBlockSamples = 0;

    juce::AudioBuffer<float> postBus;
    bool postBusClear = false;

    mutable juce::SpinLock recorderLock;
    juce::AudioFormatWriter::ThreadedWriter* activeRecorder = nullptr;

    JUCE_DECLARE_NON_COPYABLE (SessionRenderer)
};

} // namespace velun
