#pragma once
// What the window may see and do of the session, and nothing else.
//
// The window never reaches into the processor's members: every panel holds a SessionFace and
// asks it. Operations are the processor's message-side entry points (each takes the session
// lock itself); read-outs are the atomics the window polls 45 times a second (version counters,
// live values, meters), read without a lock. Message thread only, like the window.

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <vector>

#include <cstddef>   // engine/RackModule.h uses size_t without including it

#include "engine/RackModule.h"
#include "files/ExternalOpener.h"
#include "files/WriteFailure.h"
#include "processor/MidiMapping.h"
#include "engine/TrackParameterRows.h"
#include "processor/SessionFaceReadouts.h"
#include "processor/SessionOpenReport.h"
#include "processor/TrackRef.h"
#include "processor/TrackViews.h"
#include "processor/TransportState.h"
#include "update/UpdateResults.h"

class VelunAudioProcessor;

namespace velun
{
class StemSlot;
class UpdateManager;

/** The active MIDI mappings and the learn target, read together. */
struct MidiMappingSummary
{
    int activeMappings = 0;
    MidiTarget learnTarget;
};

class SessionFace
{
public:
    explicit SessionFace (VelunAudioProcessor& processor) noexcept;
    /** A face whose update calls go to `updates` instead of the session's own service (tests
        point one at a local server). */
    SessionFace (VelunAudioProcessor& processor, UpdateManager& updates) noexcept;

    //==============================================================================
    // Tracks
    int getNumStems() const;
    int getSelectedStemIndex() const noexcept;
    /** Clamps into the list. */
    void setSelectedStemIndex (int index);

    //==============================================================================
    // Tracks by handle and their parameters by table row (engine/TrackParameterRows.h)
    /** The track at `index`; an empty handle for an index outside the list. */
    TrackRef getTrack (int index) const;
    /** The selected track; an empty handle when the selection has no track. */
    TrackRef getSelectedTrack() const;
    /** Where the track is in the list now; -1 when it has left the session (or never was). */
    int indexOfTrack (const TrackRef& track) const;

    /** The field of parameter row `row` as a float (ints as their value, flags 0 or 1). A track
        that has left the session reads the row's default; a row outside the table reads 0. */
    float getTrackParameter (const TrackRef& track, int row) const;
    /** Stores `value` in the field of row `row` with one atomic exchange, limited to the row's
        range (ints rounded half away from zero first, flags as 0 or 1). False, and nothing
        written, for a track that has left the session, a row outside the table or a value that
        is not finite. */
    bool setTrackParameter (const TrackRef& track, int row, float value);

    //==============================================================================
    // Change counters: a panel compares them with the values it saw last
    juce::int64 getStemListVersion() const noexcept;
    juce::int64 getStemStateVersion() const noexcept;

    //==============================================================================
    // The session as a whole
    bool checkIsStateDirty() const;
    /** Loads the previous (-1) or next (+1) snapshot; true when something was loaded. */
    bool stepSessionPreset (int delta);
    juce::String getCurrentSessionTitle() const;

    //==============================================================================
    // Randomizer
    void triggerRandomize();
    /** True when an undo entry was restored. */
    bool undoLastRandomize();

    //==============================================================================
    // Transport and tempo
    TransportState getTransportState() const noexcept;
    void setTransportState (TransportState state);
    void tapTempo();
    /** Whether some stem still rang out after the last block (effect tails, envelopes). */
    bool isTailActive() const noexcept;

    //==============================================================================
    // Host
    /** True in the standalone app: the window then adds the transport keys and menu items. */
    bool isStandalone() const noexcept;

    //==============================================================================
    // MIDI mapping
    bool isMidiMapMode() const noexcept;
    /** Enters or leaves map mode; leaving clears the learn target and disarms. */
    void toggleMidiMapMode();
    /** 0 = every channel, 1 ... 16 = only that one. */
    int getMidiChannelFilter() const noexcept;
    void setMidiChannelFilter (int channel);
    /** Whether the rack's new targets name "the selected track" (-1) rather than one track. */
    bool isMidiRackFollowingSelection() const noexcept;
    void setMidiRackFollowsSelection (bool follow);
    /** Moves on every change of the mappings, the learn target or the map settings. */
    juce::int64 getMidiMappingVersion() const noexcept;
    /** Counts incoming messages that passed the channel filter (the MIDI light). */
    int getMidiActivityCount() const noexcept;
    /** The window's copy of the slots and learn state, read without the lock the audio thread
        only try-locks (painting never makes it drop a MIDI buffer). */
    const MidiMappingView& getMidiMappingView() const;
    /** The mapping that drives a control, read under the mappings' lock; false when none. */
    bool findMidiMapping (const MidiTarget& target, int selectedStem, MidiMappingEntry& out) const;
    /** The active slots and the learn target, read together under the mappings' lock. */
    MidiMappingSummary getMidiMappingSummary() const;
    /** Arms `target` for learning, or disarms it when it is already the armed target. */
    void armOrDisarmMidiLearn (const MidiTarget& target);
    /** Flips / empties every mapping that drives `target`; true when any changed. */
    bool invertMidiMappingsOf (const MidiTarget& target, int selectedStem);
    bool removeMidiMappingsOf (const MidiTarget& target, int selectedStem);
    /** Removes the learn target's mappings (the selected track standing for -1). */
    bool removeSelectedMidiMapping();
    void clearAllMidiMappings();

    //==============================================================================
    // Updates
    UpdateStatus getUpdateStatus() const noexcept;
    /** Moves whenever the update service's state changes; the window polls it. */
    juce::int64 getUpdateStateCounter() const noexcept;
    void setAutoCheckUpdates (bool enabled);
    /** Reads the stored update state again (another instance may have checked meanwhile). */
    void reloadUpdateState();
    juce::String getLatestUpdateVersionLabel() const;
    juce::String getLatestReleaseNotes() const;
    static juce::String getInstalledVersionLabel();
    /** The maker's website, the first page a manual download opens. */
    juce::String getWebsiteAddress() const;
    /** `callback` is called once, on the message thread. */
    void checkForUpdatesNowAsync (std::function<void (UpdateCheckResult)> callback);
    void startInstallerDownloadAsync (std::function<void (InstallerDownloadResult)> callback);
    void cancelInstallerDownload();
    /** Opens the release's download page in the default browser. */
    bool openUpdateDownloadPage();
    /** Shows a downloaded installer in its folder, only when it is the file the last download
        verified; nothing downloaded is ever run. */
    bool showVerifiedInstaller (const juce::File& installer);

    // Leaving the program: xdg-open with an argument list, never a shell.
    bool openWebPage (const juce::String& url) const;
    /** Shows the folder that holds `file`; false when the file is missing. */
    bool showInFolder (const juce::File& file) const;
    /** Opens an existing folder in the file manager. */
    bool openFolder (const juce::File& folder) const;
    /** Whether some folder or page may have failed to open (lock-free, for the poll). */
    bool mayHaveFailedOpens() const noexcept;
    /** The folders and pages that did not open since the last call, each with why. */
    std::vector<FailedOpen> takeFailedOpens() const;

    //==============================================================================
    // Track list and waveform: one track's read-outs as values, its writes that are not table rows
    /** Row `index` of the track list; an empty handle and defaults outside the list. */
    TrackRowView getTrackRow (int index) const;
    /** The name given to the track; empty when it has none or has left the session. */
    juce::String getTrackCustomName (const TrackRef& track) const;
    /** Names the track (an empty name gives back the file's); false for a track that has left. */
    bool setTrackCustomName (const TrackRef& track, const juce::String& name);
    juce::File getTrackFile (const TrackRef& track) const;
    TrackWaveformView getTrackWaveform (const TrackRef& track) const;
    /** Zeros for a track that has left the session. */
    TrackOverview getTrackOverview (const TrackRef& track) const;
    TrackMiniOverview getTrackMiniOverview (const TrackRef& track) const;
    GrainPicture getTrackGrainPicture (const TrackRef& track) const;
    /** Where the last block played, 0 ... 1. */
    float getTrackPlayhead (const TrackRef& track) const;
    /** Asks the audio thread to play on from `position` (0 ... 1). */
    bool seekTrack (const TrackRef& track, float position);
    /** Flips a flag row (mute, solo) in one read-modify-write, so a MIDI mapping flipping it on
        the audio thread at the same time is never lost. False for a track that has left or a row
        that is not a flag. */
    bool toggleTrackFlag (const TrackRef& track, int row);

    //==============================================================================
    // Menus and prompts
    // Tempo. The effective tempo is what the last audio block played (the host's under sync).
    float getEffectiveBpm() const noexcept;
    /** The tempo the current snapshot brought, to return to. */
    float getPresetBpm() const;
    bool isHostTempoSync() const noexcept;
    bool isBpmLockedByUser() const noexcept;
    /** Turning sync on also lets go of the user's tempo lock; turning it off keeps the lock. */
    void setHostTempoSync (bool shouldSync);
    /** Lets go of the user's tempo lock and nothing else. */
    void releaseBpmLock();
    void setManualBpm (float bpm, bool lock);
    void unlockAndRestorePresetBpm();

    // Snapshot files and factory snapshots
    /** The snapshot file the session was last saved to or loaded from; empty when none. */
    juce::File getCurrentSessionFile() const;
    /** The current factory snapshot, -1 for none. */
    int getFactoryPresetIndex() const;
    juce::Array<juce::File> getAvailablePresetFiles() const;
    /** Writes the session to a snapshot file and makes it current; true on success. */
    juce::File getPresetsDirectory() const;
    bool saveSessionToFile (const juce::File& file);
    bool loadSessionFromFile (const juce::File& file);
    bool loadFactoryPreset (int index);
    bool revertToSavedSnapshot();
    void startNewStarterSession();

    /** Moves whenever a session opened (from any thread: a host may restore its state on its
        own); the window polls it. */
    juce::int64 getSessionOpenReportSerial() const noexcept;
    /** The last opened session's unreadable track files, once: when no window has shown them
        yet and there are any. */
    std::optional<SessionOpenReport> takeUnshownSessionOpenReport();

    // Stems
    bool addStemFromFile (const juce::File& file);
    /** The files the last add or snapshot load refused because the session's decoded audio
        was at its budget. */
    juce::StringArray getStemFilesRefusedForAudioBudget() const;
    void clearAllStems();

    /** Where recordings go (not created here). */
    juce::File getRecordingsDirectory() const;

    /** Whether some write failed since the window last took the failures (lock-free, for the poll). */
    bool hasUnreportedWriteFailures() const noexcept;
    /** The writes that failed (snapshot saves, recordings, the factory sounds, the app's
        settings), oldest first, each once: the window says so for each. */
    std::vector<WriteFailure> takeUnreportedWriteFailures();

    //==============================================================================
    // Module rack (the effective tempo above is also what synced grain rates follow)
    /** Whether the master raw bypass is on (the cards then show every module as off). */
    bool isRawBypassed() const noexcept;

    /** A copy of stem `stemIndex`'s card order and collapsed flags; empty for an index outside the list. */
    std::vector<RackModuleEntry> getRackLayout (int stemIndex) const;
    /** Edits stem `stemIndex`'s card order under the session lock (the host may be saving the
        state meanwhile); false, and nothing called, for an index outside the list. */
    bool editRackLayout (int stemIndex, const std::function<void (std::vector<RackModuleEntry>&)>& edit);

    int getRandFlavor() const noexcept;
    void setRandFlavor (int flavour) noexcept;
    int getRandLockedMods() const noexcept;
    /** Flips the bit of `type` in the mask of modules Randomize All leaves alone. */
    void toggleRandLockedModule (RackModuleType type) noexcept;
    void randomizeModuleOnStem (int stemIndex, RackModuleType type, int flavour);
    bool canUndoRandomize() const;

    void copyModuleFromStem (int stemIndex, RackModuleType type);
    bool canPasteModule (RackModuleType type) const;
    bool pasteModuleToStem (int stemIndex);
    void applyModuleToStem (int from, int to, RackModuleType type);
    void applyModuleToAllStems (int from, RackModuleType type);
    void copyAllModulesFromStem (int stemIndex);
    bool pasteAllModulesToStem (int stemIndex);
    void applyAllModulesToStem (int from, int to);
    void applyAllModulesToAllStems (int from);
    bool hasAllModulesClip() const;
    juce::String getAllModulesClipSourceName() const;

    //==============================================================================
    // Waveform and track list
    bool isRandomizeScopeAll() const noexcept;
    /** Whether the randomizer keeps anything of the tracks as it is (the strip's arrow lights). */
    bool hasRandomizerLocks() const noexcept;
    /** Offers every path, in order, as a new track; each file either becomes a whole track or
        leaves the session as it was. Returns the paths that did not become tracks. */
    juce::StringArray addStemsFromFiles (const juce::StringArray& paths);
    bool replaceStemAudioFile (int index, const juce::File& file);
    bool duplicateStemAt (int index);
    bool moveStem (int from, int to);
    void removeStemAt (int index);

    //==============================================================================
    // Top bar
    bool isHostSyncEnabled() const noexcept;
    void setHostSyncEnabled (bool shouldFollowHost) noexcept;
    bool isPreviewPlaying() const noexcept;
    void setPreviewPlay (bool shouldPlay) noexcept;
    void setRawBypass (bool shouldBypass) noexcept;
    /** The concert-pitch reference in Hz: sessionrow::masterTuningHz's default or the alternate
        reference (engine/SessionValues.h). */
    float getMasterTuningHz() const noexcept;
    void setMasterTuningHz (float hz) noexcept;
    /** Output gain, linear (1 = unity), within sessionrow::masterVolume's range. */
    float getMasterVolume() const noexcept;
    void setMasterVolume (float gain) noexcept;
    /** The last block's output peaks, 0 ... 1 and above. */
    float getOutputPeakLeft() const noexcept;
    float getOutputPeakRight() const noexcept;
    /** The share of the audio callback's time budget the last blocks used, 0 ... 1. */
    double getCpuLoad() const;
    bool isRecording() const;
    /** Starts a WAV recording of the output into the recordings folder; false when it could not. */
    bool startWavRecording();
    void stopWavRecording();
    double getRecordingDurationSeconds() const;

    //==============================================================================
    // Rack cards (SessionFaceRack.cpp)
    /** Copies the track's parameters, LFOs, effect slots and detected key into `out`; false,
        and `out` set to every parameter and LFO at its default and no effect slots, for a track
        that has left the session. */
    bool readTrack (const TrackRef& track, TrackReadout& out) const;
    /** The name the track list shows; empty for a track that has left the session. */
    juce::String getTrackDisplayName (const TrackRef& track) const;
    /** How many effect slots the track's rack holds (0 for a track that has left the session). */
    int getTrackNumFxSlots (const TrackRef& track) const;

    /** The DRY BLEND fader: stores 1 - dryShare (limited to 0..1) as the track's dry/wet, and
        restarts the dry envelope when the dry share rises past the point where the dry track
        was silent, so it comes in with its attack rather than mid-note. */
    bool setTrackDryBlend (const TrackRef& track, float dryShare);
    /** Asks the dry track to restart its envelope at the attack (1) or the decay (2), so an
        edit of that stage is heard at once. */
    bool requestDryEnvelopeRestart (const TrackRef& track, int stage);

    /** Switches LFO `modId` on or off; off also clears its last offset, so its markers on the
        control vanish at once rather than a block later. */
    bool setTrackLfoEnabled (const TrackRef& track, int modId, bool enabled);
    /** LFO `modId`'s settings now (defaults for a track that has left the session). */
    TrackLfoReadout getTrackLfo (const TrackRef& track, int modId) const;
    bool setTrackLfoSync (const TrackRef& track, int modId, bool sync);
    /** `shape` is an LfoShape. */
    bool setTrackLfoShape (const TrackRef& track, int modId, int shape);
    /** Normalised 0..1 (free: the exponential law; synced: a sync-table row). */
    bool setTrackLfoRate (const TrackRef& track, int modId, float rate);
    bool setTrackLfoDepth (const TrackRef& track, int modId, float depth);

    // Effect slots. The edits that move several fields take the session lock, so a state the
    // host saves meanwhile holds the rack before or after the edit, never half of it.
    /** Stores `effectType` (an EffectType) as slot `slot`'s effect; its amount and LFO stay.
        False for a slot outside 0..7 or a type that names no effect. */
    bool setTrackFxSlotEffect (const TrackRef& track, int slot, int effectType);
    /** Stores slot `slot`'s amount, limited to 0..1. */
    bool setTrackFxSlotAmount (const TrackRef& track, int slot, float amount);
    /** Appends a slot holding the lowest effect the slots before it do not use, at amount 0
        (its LFO keeps its settings); false when the rack already has eight. */
    bool addTrackFxSlot (const TrackRef& track);
    /** Removes slot `slot`: the slots after it, with their LFO settings, move down by one; the
        freed last slot is silenced and its LFO switched off. False with fewer than two slots or
        a slot outside the rack. */
    bool removeTrackFxSlot (const TrackRef& track, int slot);
    /** Replaces slots 0..3 with curated chain `chain` (a row of the chain table) and silences
        the rest; false for a row outside the table. */
    bool applyTrackFxChain (const TrackRef& track, int chain);
    /** Sets every slot's amount to 0, also those beyond the count: a later added slot must not
        come back loud. */
    bool silenceTrackFxSlots (const TrackRef& track);

    //==============================================================================
    // Randomizer popover
    void setRandomizeScopeAll (bool allStems) noexcept;
    bool isRandLockVolGain() const noexcept;
    void setRandLockVolGain (bool locked) noexcept;
    bool isRandLockDryWet() const noexcept;
    void setRandLockDryWet (bool locked) noexcept;
    bool isRandLockOctave() const noexcept;
    void setRandLockOctave (bool locked) noexcept;
    /** Leaves `type` out of rolls (atomic OR of its bit) or lets it take part again (atomic AND
        with the complement), so a bit flipped elsewhere at the same time is never lost. */
    void setRandModuleLeftOut (RackModuleType type, bool leftOut) noexcept;
    /** Volume & Gain protected, Dry/Wet and Octave free, every module taking part. */
    void resetRandomizerLocks() noexcept;

private:
    VelunAudioProcessor& processor;
    UpdateManager& updates;

    /** The track a handle names while it is still in the session's list, else null. */
    std::shared_ptr<StemSlot> open (const TrackRef& track) const;

    /** Calls `edit` (StemSlot& -> bool) on the track under the session lock, so a state the
        host saves meanwhile holds the edit whole or not at all. Returns what `edit` returns;
        false, and nothing called, when the track has left the session. (SessionFaceRack.cpp) */
    template <typename Edit>
    bool editTrackLocked (const TrackRef& track, Edit&& edit);
};

} // namespace velun
