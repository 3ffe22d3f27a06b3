#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "engine/SessionValues.h"
#include "engine/StemSlot.h"
#include "processor/MasterSection.h"
#include "processor/MidiMappingEngine.h"
#include "processor/PublishedStemList.h"
#include "processor/SessionFace.h"
#include "processor/SessionOpenReport.h"
#include "processor/SessionRenderer.h"
#include "processor/SharedStemAudio.h"
#include "processor/TransportState.h"
#include "processor/WriteFailureLog.h"
#include "update/UpdateManager.h"

class VelunAudioProcessor : public juce::AudioProcessor,
                            public juce::AsyncUpdater
{
public:
    using TransportState = velun::TransportState;

    VelunAudioProcessor();
    ~VelunAudioProcessor() override;

    //==============================================================================
    const juce::String getName() const override { return "Sorvane"; }
    void prepareToPlay (double sampleRate, int blockSize) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override { return 16.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock&) override;
    void setStateInformation (const void*, int) override;

    bool isBusesLayoutSupported (const BusesLayout&) const override;

    /** Runs the commands the audio thread posted (message thread). */
    void handleAsyncUpdate() override;

    /** The one lock of the session's message-side state: stem list edits, state and snapshot
        files, clipboards, randomize and its undo, tempo and taps, recording, factory loads.
        A host may call the state methods on its own thread while JUCE's VST3 wrapper runs the
        command poller on another, so every public entry point below takes it (it is recursive:
        entry points call each other, and private helpers assume it is held). The plain stem
        accessors (getNumStems, getStemAt, setSelectedStemIndex) need only stemsLock and never
        take it. The plain members (presetBpm, currentSessionFile, the clipboards, the undo stack,
        tapTimes ...) are private; their accessors take it too, and so must whoever uses
        getRandom().
        Lock order: the session lock before stemsLock, stemsLock before publishLock and the
        other spin locks; never the session lock while holding stemsLock. The audio thread never
        takes it, and nothing holding it may wait on the message thread (no MessageManagerLock,
        no synchronous message-thread call), or a host's editor creation could deadlock. */
    juce::CriticalSection& getSessionLock() const noexcept { return sessionLock; }

    /** What the window may see and do of the session (see SessionFace.h). */
    velun::SessionFace& getSessionFace() noexcept { return sessionFace; }

    /** The audio thread's side: processBlock is one call into it. Its meters and beat clock may
        be read from here; its methods other than the read-outs belong to the audio thread. */
    velun::SessionRenderer& getRenderer() noexcept { return renderer; }
    const velun::SessionRenderer& getRenderer() const noexcept { return renderer; }

    /** The stem list and its hand-over to the audio thread (see its thread contract). */
    velun::PublishedStemList& getStemList() noexcept { return stemList; }

    //==============================================================================
    // Session and master values
    std::atomic<float> masterTuningHz { velun::sessionrow::masterTuningHz.defaultValue };
    std::atomic<float> masterVolume { velun::sessionrow::masterVolume.defaultValue };
    std::atomic<float> internalBpm { velun::sessionrow::tempoBpm.defaultValue };
    std::atomic<bool> bpmLockedByUser { false };
    std::atomic<bool> hostTempoSync { true };
    std::atomic<bool> hostSyncEnabled { true };
    std::atomic<bool> previewPlay { false };
    std::atomic<bool> rawBypass { false };

    velun::MidiMappingEngine midiEngine;
    velun::UpdateManager updateManager;

    std::atomic<int> selectedStemIndex { 0 };
    std::atomic<juce::int64> stemListVersion { 1 };
    std::atomic<int> globalKeyRoot { 2 };
    std::atomic<bool> globalKeyIsMinor { true };

    std::atomic<int> randFlavor { 4 };
    std::atomic<bool> randScopeAll { false };
    std::atomic<bool> randLockVolGain { true };
    std::atomic<bool> randLockDryWet { true };
    std::atomic<bool> randLockOctave { false };
    std::atomic<int> randLockedMods { 0 };
    std::atomic<juce::int64> stemStateVersion { 1 };
    std::atomic<float> effectiveBpm { velun::sessionrow::tempoBpm.defaultValue };

    std::atomic<bool> rewindRequested { false };
    std::atomic<TransportState> transportState { TransportState::Stopped };

    /** Samples of the current or last recording that reached the file (counted on the recorder thread). */
    std::atomic<juce::int64> recordedSamples { 0 };
    /** Set by the recorder thread when the file could not be written (full disk): the recording
        has ended and the audio thread stops feeding it. Cleared by the next start. */
    std::atomic<bool> recordingWriteFailed { false };

    //==============================================================================
    // Stem list (message thread)
    bool addStemFromFile (const juce::File& file);
    bool replaceStemAudioFile (int index, const juce::File& file);
    bool duplicateStemAt (int index);
    bool moveStem (int from, int to);
    void removeStemAt (int index);
    void clearAllStems();
    int getNumStems() const;
    std::shared_ptr<velun::StemSlot> getStemAt (int index) const;
    void setSelectedStemIndex (int index);

    /** The most decoded audio the session's stems may hold together (bytes; a buffer shared
        by several stems counts once). A stem past it is refused and the rest of the session
        stays as it is. */
    void setDecodedAudioBudget (juce::int64 bytes);
    juce::int64 getDecodedAudioBudget() const;
    /** The files the last add, replace or session load refused because the budget was full. */
    juce::StringArray getStemFilesRefusedForAudioBudget() const;

    /** Retakes the session key and publishes the stem list to the audio thread. */
    void publishStemListToAudioThread();

    /** Frees retired lists the audio thread has let go of. */
    void garbageCollectRetiredLists();

    //==============================================================================
    // Factory content (message thread, or the thread that constructs the processor;
    // processor/FactorySession.cpp)
    /** Replaces the session by factory snapshot `index` (0..17), synthesising any factory file it
        lacks on this thread. True when at least one track was added; an index outside 0..17
        returns false and changes nothing. MIDI mappings, clipboards and randomizer settings stay. */
    bool loadFactoryPreset (int index);
    /** Replaces the tracks by the four starter tracks with their starter settings; nothing happens
        when no starter file can be had. Master values, session file and clean point are the caller's. */
    void loadStarterDemoStems();

    //==============================================================================
    // Transport and tempo (message thread)
    void setTransportState (TransportState state);
    void setManualBpm (float bpm, bool lock);
    void unlockAndRestorePresetBpm();
    void tapTempo();

    /** Carries out a posted randomize of the selected stem or of every stem. */
    void triggerRandomizeWith (bool allStems, int flavour);
    /** Carries out a posted randomize of one module of one stem; indexes outside the list do nothing. */
    void randomizeModuleOnStem (int stemIndex, int moduleType, int flavour);

    //==============================================================================
    // Module clipboards, apply, and randomize with undo (message thread). Stems are named
    // by list index; an index outside the list does nothing (false where a result is given).
    static constexpr int maxRandomizeUndoEntries = 24;

    void copyModuleFromStem (int index, velun::RackModuleType type);
    /** True when the module clipboard holds a clip of exactly this module type. */
    bool canPasteModule (velun::RackModuleType type) const;
    bool pasteModuleToStem (int index);
    void applyModuleToStem (int from, int to, velun::RackModuleType type);
    void applyModuleToAllStems (int from, velun::RackModuleType type);
    void copyAllModulesFromStem (int index);
    bool pasteAllModulesToStem (int index);
    void applyAllModulesToStem (int from, int to);
    void applyAllModulesToAllStems (int from);

    /** The locks of the randomizer settings, as handed to every roll. */
    velun::RandomizerLocks getRandomizerLocks() const;
    /** Remembers every stem's settings for one undo; the oldest of 24 entries is dropped. */
    void pushRandomizeUndoSnapshot();
    void randomizeModuleOnStem (int index, velun::RackModuleType type, velun::RandomizerFlavor flavour);
    void triggerRandomizeWith (bool allStems, velun::RandomizerFlavor flavour);
    /** A roll with the stored scope and flavour. */
    void triggerRandomize();
    /** Restores the newest undo entry; false when there is none. */
    bool undoLastRandomize();
    /** Forgets every undo entry: entries restore by list position, so they are meaningless
        once stems were added, removed, moved or replaced, or another session was loaded. */
    void clearRandomizeUndoStack();

    //==============================================================================
    // Recording (message thread)
    bool startWavRecording();
    void stopWavRecording();
    double getRecordingDurationSeconds() const;
    bool isRecording() const;
    /** Why the last recording ended on its own, for the window to show; empty when it did not. */
    juce::String getRecordingError() const;
    /** Closes a recording whose file could not be written; the posted-command poller calls it. */
    void closeFailedRecording();
    static juce::File getRecordingsDirectory();

    /** The tap-tempo arithmetic with an explicit time in seconds (tapTempo uses the clock). */
    void registerTap (double seconds);

    /** The one-line canonical rendering of the session that dirty tracking compares. */
    juce::String buildCanonicalStateXml() const;

    /** Whether the session has no unsaved change: no clean point yet, or equal to it. */
    bool isSessionCleanForTempoChange();
    /** Retakes the clean point's canonical rendering after a tempo change on a clean session. */
    void retakeCleanCanonical();

    //==============================================================================
    // Session state and snapshot files (message thread; processor/SessionState.cpp)
    /** Reads a "VelunState" block. The block is parsed and every stem decoded before the
        session is touched: anything else returns false and changes nothing. */
    bool restoreStateBlock (const void* data, int sizeInBytes);
    void markCurrentStateClean();
    bool checkIsStateDirty() const;
    static juce::File getPresetsDirectory();
    juce::Array<juce::File> getAvailablePresetFiles() const;
    static int getNumFactoryPresets();
    juce::String getCurrentSessionTitle() const;
    bool stepSessionPreset (int delta);
    bool loadSessionFromFile (const juce::File& file);
    bool saveSessionToFile (const juce::File& file);
    bool revertToSavedSnapshot();
    void startNewStarterSession();
    /** A standalone app's relaunch: the session it quit with (`lastState`), tied again to the
        snapshot file it came from. The file is loaded first, so its content stays the clean
        point, then the last state goes over it: edits made since the last save still count as
        unsaved, and Save writes to the file. Without the file the last state is restored on its
        own (returns false). */
    bool restoreSessionTiedToFile (const juce::MemoryBlock& lastState, const juce::File& file);
    /** A standalone app's relaunch of a session without a snapshot file (a factory snapshot, a
        new session, or one whose file is gone): `cleanState`, the block taken at its last clean
        point, is restored and becomes the clean point again, then `lastState` goes over it, so
        edits stay unsaved and an untouched session is clean. Both blocks are read, and their
        stems decoded, before anything changes: when either is not a complete session this
        returns false and the session is as it was. */
    bool restoreSessionOverCleanPoint (const juce::MemoryBlock& lastState, const juce::MemoryBlock& cleanState);

    /** Drops the kept trees of stems that could not be loaded (a new session replaces them). */
    void forgetUnloadedStems();

    /** What the last session open found (a host's state, a snapshot file, a factory snapshot, a
        relaunch): the tracks whose files could not be read. Any thread may read it. */
    velun::SessionOpenReports& getSessionOpenReports() noexcept { return sessionOpenReports; }

    //==============================================================================
    // The message side's plain values, each read or written under the session lock
    /** The tempo that came with the loaded factory snapshot or snapshot file. */
    float getPresetBpm() const;
    void setPresetBpm (float bpm);
    /** The current snapshot file; none for a factory snapshot or a new session. */
    juce::File getCurrentSessionFile() const;
    void setCurrentSessionFile (const juce::File& file);
    /** The current factory snapshot 0..17, or -1. */
    int getFactoryPresetIndex() const;
    void setFactoryPresetIndex (int index);
    /** The canonical rendering at the last clean point; empty before the first one. */
    juce::String getCleanCanonicalXml() const;
    /** Forgets the clean point: the session counts as clean until the next one is taken. */
    void forgetCleanPoint();
    /** The host state block taken at the last clean point. */
    juce::MemoryBlock getSavedStateBlock() const;
    /** The seed the next new stem gets. */
    int getNextStemSeed() const;
    /** How many taps the current tap-tempo run holds (at most 5). */
    int getTapCount() const;
    /** The randomizer's generator; message side, under the session lock. */
    juce::Random& getRandom() noexcept { return random; }
    int getNumRandomizeUndoEntries() const;
    /** Whether the whole-rack clipboard holds a clip, and the name of the stem it came from. */
    bool hasAllModulesClip() const;
    juce::String getAllModulesClipSourceName() const;
    /** The file of the current or last recording. */
    juce::File getRecordingFile() const;
    /** Whether a recording's writer is still open: recording, or failed and not yet closed. */
    bool isRecordingWriterOpen() const;

    /** Every write of the session that failed (snapshot saves, recordings, the factory sounds,
        and what the standalone app adds), waiting for the window to say so. */
    velun::WriteFailureLog& getWriteFailures() noexcept { return writeFailures; }

private:
    velun::WriteFailureLog writeFailures;

    mutable juce::CriticalSection sessionLock;

    // Message side only, under the session lock (the audio thread never sees them).
    float presetBpm = 76.0f;
    juce::AudioFormatManager formatManager;
    velun::SharedStemAudio sharedStemAudio;
    juce::int64 decodedAudioBudget = velun::SharedStemAudio::defaultBudgetBytes;
    juce::StringArray stemFilesRefusedForAudioBudget;
    int nextStemSeed = 0;
    juce::Random random;
    std::vector<juce::ValueTree> randomizeUndoStack;
    juce::ValueTree moduleClipboard;
    juce::ValueTree allModulesClipboard;
    juce::String allModulesClipSourceName;

    juce::File currentSessionFile;
    int factoryPresetIdx = -1;
    juce::String cleanCanonicalXml;
    juce::MemoryBlock savedStateBlock;

    double currentSampleRate = 48000.0;
    int currentBlockSize = 512;   // what stems are prepared for: the renderer's piece size

    double tapTimes[5] {};
    int tapCount = 0;

    juce::TimeSliceThread recorderThread { "Velun WAV Recorder" };
    std::unique_ptr<juce::AudioFormatWriter::ThreadedWriter> recorderWriter;
    juce::File recordingFile;

    /** Stems of the loaded state whose audio could not be opened: their trees and their
        positions in the stored list. They are written back in their place by every save, so
        a missing drive or a moved folder never deletes a track's settings. Under stemsLock. */
    std::vector<std::pair<int, juce::ValueTree>> unloadedStemTrees;

    /** The unreadable files of the session now open, and whether their tracks are kept; under
        the session lock. Posted to sessionOpenReports when the outermost session open ends. */
    std::vector<velun::UnreadableStemFile> openSessionProblems;
    bool openSessionTracksKept = true;
    bool sessionOpened = false;
    int sessionOpenDepth = 0;
    velun::SessionOpenReports sessionOpenReports;

    /** Marks one public entry point that may open a session; entry points call each other, and
        only the outermost posts the report, so a relaunch that loads a file and then its last
        state reports once, for the session that stayed. */
    struct SessionOpening
    {
        explicit SessionOpening (VelunAudioProcessor& p);
        ~SessionOpening();
        VelunAudioProcessor& processor;
    };
    /** Records the problems of a session that just replaced the stems. */
    void noteSessionOpened (std::vector<velun::UnreadableStemFile> problems, bool tracksKept);

    struct PendingSession;
    bool readPendingSession (const juce::ValueTree& state, PendingSession& out);
    void applyPendingSession (PendingSession& session);
    juce::ValueTree buildStemsTree() const;
    void notifyStandaloneSessionFile (const juce::File& file);

private:
    /** A stem file's audio for a stem joining `sessionStems`, shared with the stems already
        holding it, or decoded within the budget; a refusal for the budget is remembered. */
    velun::StemFileDecoder::Result decodeStemAudio (const juce::File& file,
                                                    const std::vector<std::shared_ptr<velun::StemSlot>>& sessionStems);
    /** Adds a factory or starter track's file; false, and why in `problems`, when it could not. */
    bool addFactoryTrackFile (const juce::File& file, std::vector<velun::UnreadableStemFile>& problems);
    std::shared_ptr<velun::StemSlot> makePreparedStem (const juce::File& file,
                                                       std::shared_ptr<const juce::AudioBuffer<float>> audio,
                                                       double fileSampleRate, int seed);
    void raiseRetriggerOnAllStems();

    /** The stems; declared before the renderer, which renders them. */
    velun::PublishedStemList stemList;
    velun::SessionRenderer renderer { { masterTuningHz, masterVolume, internalBpm, bpmLockedByUser, hostTempoSync,
                                        hostSyncEnabled, previewPlay, rawBypass, selectedStemIndex, globalKeyRoot,
                                        globalKeyIsMinor, effectiveBpm, rewindRequested, transportState,
                                        recordingWriteFailed },
                                      stemList, midiEngine };

    /** Polls what the audio thread posted: the audio thread only sets atomics and never
        touches the message queue, so nothing it does can block. */
    struct PostedCommandPoller : juce::Timer
    {
        explicit PostedCommandPoller (VelunAudioProcessor& p) : owner (p) {}
        void timerCallback() override;
        VelunAudioProcessor& owner;
    };
    PostedCommandPoller postedCommandPoller { *this };

    velun::SessionFace sessionFace { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelunAudioProcessor)
};
