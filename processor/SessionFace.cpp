/*
 * Passes calls on to the processor and to its MIDI engine, renderer and update manager, keeping
 * only two references and no session state of its own. Tracks are reached by list index or by a
 * weak handle; open() turns a handle into an owning pointer only while its track is still in the
 * session list. Single settings are read and written as atomics, while track names, rack layouts
 * and MIDI entries are copied under the lock that guards them. A caller can poll the version
 * counters and serials to learn that something changed, then fetch the values.
 */
#include "processor/SessionFace.h"

#include "engine/DspHelpers.h"
#include "engine/TrackParameterTable.h"
#include "processor/PluginProcessor.h"

#include <algorithm>
#include <cmath>

namespace velun
{
// Uses the processor's own update manager; the other constructor lets the caller supply a
// different one. Both arguments are kept as references, so they must outlive this object.
SessionFace::SessionFace (VelunAudioProcessor& p) noexcept : SessionFace (p, p.updateManager) {}
SessionFace::SessionFace (VelunAudioProcessor& p, UpdateManager& u) noexcept : processor (p), updates (u) {}

int SessionFace::getNumStems() const                            { return processor.getNumStems(); }
int SessionFace::getSelectedStemIndex() const noexcept          { return processor.selectedStemIndex.load(); }
void SessionFace::setSelectedStemIndex (int index)              { processor.setSelectedStemIndex (index); }

//==============================================================================
// Tracks by handle and their parameters by table row
std::shared_ptr<StemSlot> SessionFace::open (const TrackRef& track) const
{
    // The handle does not keep its track alive. The owning pointer taken here does, so the track
    // cannot be destroyed between the lookup and the caller's use of it.
    auto stem = track.track.lock();
    if (stem == nullptr)
        return {};
    // a removed track may live on in an undo entry or a list the audio thread is letting go of;
    // it is no longer the session's, so it is neither read nor written
    auto& list = processor.getStemList();
    // Held for the search only. Once this returns, another thread may take the track out of the
    // list; the caller then still works on a valid object that has just left the session.
    const juce::ScopedLock lock (list.stemsLock);
    // The search compares pointers, not contents, so two tracks playing the same audio file stay
    // distinct.
    return std::find (list.stems.begin(), list.stems.end(), stem) != list.stems.end() ? stem : nullptr;
}

// An index is resolved once, here. The handle then stays with that track when others are inserted,
// moved or removed, which an index would not.
TrackRef SessionFace::getTrack (int index) const      { return TrackRef (processor.getStemAt (index)); }
TrackRef SessionFace::getSelectedTrack() const        { return getTrack (getSelectedStemIndex()); }

// Does its own search instead of calling open(), because it needs the position as well as
// membership. In a list A, B, C the handle of C gives 2, and after A is removed it gives 1, so the
// result must not be kept across list edits.
int SessionFace::indexOfTrack (const TrackRef& track) const
{
    const auto stem = track.track.lock();
    if (stem == nullptr)
        return -1;
    auto& list = processor.getStemList();
    const juce::ScopedLock lock (list.stemsLock);
    const auto found = std::find (list.stems.begin(), list.stems.end(), stem);
    return found != list.stems.end() ? (int) std::distance (list.stems.begin(), found) : -1;
}

// The two failures answer differently: a row outside the table has no default to offer and gives
// 0, while a track that has left the session gives the default of the requested row.
float SessionFace::getTrackParameter (const TrackRef& track, int row) const
{
    if (row < 0 || row >= trackparams::numRows)
        return 0.0f;
    const auto& p = trackParameters[(size_t) row];
    const auto stem = open (track);
    return stem != nullptr ? readTrackParameter (*stem, p) : p.defaultValue;
}

bool SessionFace::setTrackParameter (const TrackRef& track, int row, float value)
{
    // NaN has to be refused here because std::clamp would let it through: its comparisons with NaN
    // are all false. Infinities are refused as well instead of being pulled to a limit.
    if (row < 0 || row >= trackparams::numRows || ! std::isfinite (value))
        return false;
    const auto& p = trackParameters[(size_t) row];
    const auto stem = open (track);
    if (stem == nullptr)
        return false;
    // The row's type decides which of its member pointers is used, so the type in the table must
    // match the field the row points to.
    switch (p.type)
    {
        case TrackParameterType::Float:
            ((*stem).*p.floatField).exchange (std::clamp (value, p.minValue, p.maxValue));
            break;
        // The first clamp leaves a margin of one on each side and the second one enforces the real
        // range. With a range of 0 to 4, a value of 1e12 becomes 5, rounds to 5 and ends as 4. A
        // Bool row with a range of 0 to 1 takes 0.5 as true, since halves round away from zero,
        // and 0.4 as false.
        case TrackParameterType::Int:
        case TrackParameterType::Bool:
        {
            // limited before rounding, so a huge value cannot overflow the conversion
            const int n = std::clamp (roundHalfAway (std::clamp (value, p.minValue - 1.0f, p.maxValue + 1.0f)),
                                      (int) p.minValue, (int) p.maxValue);
            if (p.type == TrackParameterType::Int)
                ((*stem).*p.intField).exchange (n);
            else
                ((*stem).*p.boolField).exchange (n != 0);
            break;
        }
    }
    // True means the track was found and written, even if the value had to be limited or equalled
    // the old one.
    return true;
}

// Both counters are meant to be compared with the value seen last. Randomizing and undoing it
// advance the state counter; setTrackParameter() writes straight into the track and advances
// neither by itself.
juce::int64 SessionFace::getStemListVersion() const noexcept    { return processor.stemListVersion.load(); }
juce::int64 SessionFace::getStemStateVersion() const noexcept   { return processor.stemStateVersion.load(); }

bool SessionFace::checkIsStateDirty() const                     { return processor.checkIsStateDirty(); }
bool SessionFace::stepSessionPreset (int delta)                 { return processor.stepSessionPreset (delta); }
juce::String SessionFace::getCurrentSessionTitle() const        { return processor.getCurrentSessionTitle(); }

// Rolls with the scope and flavour stored through setRandomizeScopeAll() and setRandFlavor().
// Nothing is rolled, and no undo entry is made, when there are no tracks or every module is
// locked.
void SessionFace::triggerRandomize()                            { processor.triggerRandomize(); }
bool SessionFace::undoLastRandomize()                           { return processor.undoLastRandomize(); }

TransportState SessionFace::getTransportState() const noexcept  { return processor.transportState.load(); }
void SessionFace::setTransportState (TransportState state)      { processor.setTransportState (state); }
void SessionFace::tapTempo()                                    { processor.tapTempo(); }
// Relaxed order is enough because the flag is read by itself and no other data is reached through
// it.
bool SessionFace::isTailActive() const noexcept                 { return processor.getRenderer().tailActive.load (std::memory_order_relaxed); }

bool SessionFace::isStandalone() const noexcept
{
    return processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone;
}

//==============================================================================
// MIDI mapping
bool SessionFace::isMidiMapMode() const noexcept                { return processor.midiEngine.learnMode.load(); }
void SessionFace::toggleMidiMapMode()                           { processor.midiEngine.toggleMapMode(); }
int SessionFace::getMidiChannelFilter() const noexcept          { return processor.midiEngine.channelFilter.load(); }

void SessionFace::setMidiChannelFilter (int channel)
{
    // The filter is stored before the version is raised, so a poller that sees the new version
    // also finds the new channel. The other order could let it refresh with the old channel and
    // then miss the change.
    processor.midiEngine.channelFilter.store (channel);
    ++processor.midiEngine.version;
}

bool SessionFace::isMidiRackFollowingSelection() const noexcept { return processor.midiEngine.rackFollowsSelection.load(); }

void SessionFace::setMidiRackFollowsSelection (bool follow)
{
    // Same order as for the channel filter: value first, version second.
    processor.midiEngine.rackFollowsSelection.store (follow);
    ++processor.midiEngine.version;
}

juce::int64 SessionFace::getMidiMappingVersion() const noexcept { return (juce::int64) processor.midiEngine.version.load(); }
int SessionFace::getMidiActivityCount() const noexcept          { return processor.midiEngine.activityCount.load(); }
// Hands out a reference and not a copy, so the caller must not keep it beyond the life of the
// processor.
const MidiMappingView& SessionFace::getMidiMappingView() const  { return processor.midiEngine.getMessageThreadView(); }

bool SessionFace::findMidiMapping (const MidiTarget& target, int selectedStem, MidiMappingEntry& out) const
{
    return processor.midiEngine.findMappingForTarget (target, selectedStem, out);
}

MidiMappingSummary SessionFace::getMidiMappingSummary() const
{
    auto& engine = processor.midiEngine;
    MidiMappingSummary summary;
    // One lock covers both the count and the learn target, so the two describe the same moment. It
    // is a spin lock, which makes any other taker burn time while it waits, so the work under it
    // has to stay this short.
    const juce::SpinLock::ScopedLockType lock (engine.lock);
    // Counts active entries only: three entries with one inactive give 2. The sum relies on a new
    // summary starting at zero.
    for (const auto& entry : engine.entries)
        summary.activeMappings += entry.active ? 1 : 0;
    summary.learnTarget = engine.learnTarget;
    return summary;
}

void SessionFace::armOrDisarmMidiLearn (const MidiTarget& target) { processor.midiEngine.armOrDisarmLearn (target); }

bool SessionFace::invertMidiMappingsOf (const MidiTarget& target, int selectedStem)
{
    return processor.midiEngine.invertMappingsOf (target, selectedStem);
}

bool SessionFace::removeMidiMappingsOf (const MidiTarget& target, int selectedStem)
{
    return processor.midiEngine.removeMappingsOf (target, selectedStem);
}

bool SessionFace::removeSelectedMidiMapping()
{
    // The selection is read at the moment of the call, whereas the two methods above let the
    // caller say which track counts as selected.
    return processor.midiEngine.removeSelectedMapping (getSelectedStemIndex());
}

void SessionFace::clearAllMidiMappings()                        { processor.midiEngine.clearAllMappings(); }

//==============================================================================
// Updates
UpdateStatus SessionFace::getUpdateStatus() const noexcept
{
    // Each field is loaded separately, so the result is not one frozen moment: a running download
    // may advance between the loads, leaving the byte count slightly newer than the progress
    // beside it.
    UpdateStatus status;
    status.updateAvailable = updates.updateAvailable.load();
    status.autoCheckUpdates = updates.autoCheckUpdates.load();
    status.checkingForUpdates = updates.checkingForUpdates.load();
    status.downloadingInstaller = updates.downloadingInstaller.load();
    status.downloadProgress = updates.downloadProgress.load();
    status.downloadedBytes = updates.downloadedBytes.load();
    status.totalBytes = updates.totalBytes.load();
    return status;
}

juce::int64 SessionFace::getUpdateStateCounter() const noexcept { return updates.stateCounter.load(); }
void SessionFace::setAutoCheckUpdates (bool enabled)            { updates.setAutoCheckUpdates (enabled); }
void SessionFace::reloadUpdateState()                           { updates.reloadFromDisk(); }
juce::String SessionFace::getLatestUpdateVersionLabel() const   { return updates.getLatestVersionDisplayLabel(); }
juce::String SessionFace::getLatestReleaseNotes() const         { return updates.getLatestReleaseNotes(); }
juce::String SessionFace::getInstalledVersionLabel()            { return UpdateManager::getInstalledVersionLabel(); }
juce::String SessionFace::getWebsiteAddress() const             { return updates.getEndpoints().websiteUrl; }

void SessionFace::checkForUpdatesNowAsync (std::function<void (UpdateCheckResult)> callback)
{
    updates.checkForUpdatesNowAsync (std::move (callback));
}

void SessionFace::startInstallerDownloadAsync (std::function<void (InstallerDownloadResult)> callback)
{
    updates.startInstallerDownloadAsync (std::move (callback));
}

void SessionFace::cancelInstallerDownload()                     { updates.cancelInstallerDownload(); }
bool SessionFace::openUpdateDownloadPage()                      { return updates.openUpdateDownloadPage(); }
bool SessionFace::showVerifiedInstaller (const juce::File& installer) { return updates.showVerifiedInstaller (installer); }

bool SessionFace::openWebPage (const juce::String& url) const   { return updates.getExternalOpener().openWebPage (url); }
bool SessionFace::showInFolder (const juce::File& file) const   { return updates.getExternalOpener().showInFolder (file); }
bool SessionFace::openFolder (const juce::File& folder) const   { return updates.getExternalOpener().openFolder (folder); }
bool SessionFace::mayHaveFailedOpens() const noexcept           { return updates.getExternalOpener().mayHaveFailures(); }
std::vector<FailedOpen> SessionFace::takeFailedOpens() const     { return updates.getExternalOpener().takeFailures(); }

//==============================================================================
// Track list and waveform
namespace
{
// Picks the half of the double buffer that the track's index currently points to. The lowest bit
// selects the slot, so index 6 reads slot 0 and index 7 reads slot 1. The acquire load keeps the
// field reads that follow from moving ahead of the index read, which is why callers can load the
// fields relaxed. The reference lives inside the track, so the caller must hold its owning pointer
// meanwhile.
const GrainSnapshot& publishedSnapshot (const StemSlot& stem) noexcept
{
    return stem.grainSnapshots[(size_t) (stem.snapshotIndex.load (std::memory_order_acquire) & 1)];
}
} // namespace

TrackRowView SessionFace::getTrackRow (int index) const
{
    // If there is no track at this index, the row goes back as constructed, with no track assigned
    // to its handle.
    TrackRowView row;
    if (const auto stem = processor.getStemAt (index))
    {
        row.track = TrackRef (stem);
        row.muted = stem->muted.load();
        row.soloed = stem->soloed.load();
        row.level = publishedSnapshot (*stem).level.load (std::memory_order_relaxed);
    }
    return row;
}

juce::String SessionFace::getTrackCustomName (const TrackRef& track) const
{
    const auto stem = open (track);
    if (stem == nullptr)
        return {};
    // The returned string is built before the lock is released, so a rename cannot change the name
    // halfway through the copy.
    const juce::SpinLock::ScopedLockType lock (stem->nameLock);
    return stem->customName;
}

bool SessionFace::setTrackCustomName (const TrackRef& track, const juce::String& name)
{
    const auto stem = open (track);
    if (stem == nullptr)
        return false;
    stem->setCustomName (name);
    return true;
}

juce::File SessionFace::getTrackFile (const TrackRef& track) const
{
    const auto stem = open (track);
    // An empty File stands for a track that is no longer in the session.
    return stem != nullptr ? stem->file : juce::File();
}

TrackWaveformView SessionFace::getTrackWaveform (const TrackRef& track) const
{
    TrackWaveformView view;
    if (const auto stem = open (track))
    {
        // Set only when the handle opened, which lets a caller tell a removed track from one whose
        // settings happen to equal the defaults. The region ends are loaded one after the other,
        // so during an edit they may come from different moments.
        view.present = true;
        view.regionStart = stem->regionStart.load();
        view.regionEnd = stem->regionEnd.load();
        view.loopMode = stem->loopMode.load();
        view.grainEnabled = stem->grainEnabled.load();
    }
    return view;
}

TrackOverview SessionFace::getTrackOverview (const TrackRef& track) const
{
    const auto stem = open (track);
    return stem != nullptr ? stem->overview : TrackOverview {};
}

TrackMiniOverview SessionFace::getTrackMiniOverview (const TrackRef& track) const
{
    const auto stem = open (track);
    return stem != nullptr ? stem->miniOverview : TrackMiniOverview {};
}

GrainPicture SessionFace::getTrackGrainPicture (const TrackRef& track) const
{
    GrainPicture picture;
    const auto stem = open (track);
    if (stem == nullptr)
        return picture;
    // The buffer is chosen once and used for the playhead, the count and the grains. Choosing it
    // again for each value could mix two published pictures.
    const auto& snap = publishedSnapshot (*stem);
    picture.playhead = snap.playhead.load (std::memory_order_relaxed);
    // The count bounds the loop that indexes both grain arrays, so it is limited before use: a
    // negative count draws nothing, and one above maxGrains stops at maxGrains.
    picture.count = juce::jlimit (0, GrainSnapshot::maxGrains, snap.count.load (std::memory_order_relaxed));
    for (int i = 0; i < picture.count; ++i)
    {
        const auto& g = snap.grains[(size_t) i];
        picture.grains[(size_t) i] = { g.position.load (std::memory_order_relaxed), g.row.load (std::memory_order_relaxed),
                                       g.lengthValue.load (std::memory_order_relaxed), g.amplitude.load (std::memory_order_relaxed) };
    }
    return picture;
}

float SessionFace::getTrackPlayhead (const TrackRef& track) const
{
    const auto stem = open (track);
    // 0 is also a real position, so this result alone does not show that the track is gone.
    return stem != nullptr ? publishedSnapshot (*stem).playhead.load (std::memory_order_relaxed) : 0.0f;
}

bool SessionFace::seekTrack (const TrackRef& track, float position)
{
    const auto stem = open (track);
    if (stem == nullptr)
        return false;
    stem->setPlayheadNormalized (position);
    return true;
}

bool SessionFace::toggleTrackFlag (const TrackRef& track, int row)
{
    // The range test comes first because the type test already indexes the table. The type test is
    // needed since the flip below goes through boolField, the field pointer for Bool rows.
    if (row < 0 || row >= trackparams::numRows || trackParameters[(size_t) row].type != TrackParameterType::Bool)
        return false;
    const auto stem = open (track);
    if (stem == nullptr)
        return false;
    auto& flag = (*stem).*trackParameters[(size_t) row].boolField;
    auto expected = flag.load();
    // Flips the flag as one atomic step. If another thread changes it after the load, the exchange
    // fails, refreshes `expected` and tries again with the new value, so two simultaneous toggles
    // cancel out instead of one being lost. The weak form may also fail for no reason, which the
    // loop absorbs.
    while (! flag.compare_exchange_weak (expected, ! expected)) {}
    return true;
}

//==============================================================================
// Menus and prompts
float SessionFace::getEffectiveBpm() const noexcept             { return processor.effectiveBpm.load(); }

float SessionFace::getPresetBpm() const
{
    return processor.getPresetBpm();
}

bool SessionFace::isHostTempoSync() const noexcept              { return processor.hostTempoSync.load(); }
bool SessionFace::isBpmLockedByUser() const noexcept            { return processor.bpmLockedByUser.load(); }

void SessionFace::setHostTempoSync (bool shouldSync)
{
    // Turning sync on changes two flags, and the session lock lets other holders of that lock see
    // them change together. The getters above read the atomics without it and may catch the moment
    // in between.
    const juce::ScopedLock session (processor.getSessionLock());
    processor.hostTempoSync.store (shouldSync);
    // Following the host ends the user's tempo lock; switching sync off leaves that lock as it is.
    if (shouldSync)
        processor.bpmLockedByUser.store (false);
}

void SessionFace::releaseBpmLock()
{
    // Clears only the lock flag here and writes no tempo; restoring the preset's tempo as well is
    // the job of unlockAndRestorePresetBpm().
    const juce::ScopedLock session (processor.getSessionLock());
    processor.bpmLockedByUser.store (false);
}

void SessionFace::setManualBpm (float bpm, bool lock)           { processor.setManualBpm (bpm, lock); }
void SessionFace::unlockAndRestorePresetBpm()                   { processor.unlockAndRestorePresetBpm(); }

juce::File SessionFace::getCurrentSessionFile() const
{
    return processor.getCurrentSessionFile();
}

int SessionFace::getFactoryPresetIndex() const
{
    return processor.getFactoryPresetIndex();
}

juce::Array<juce::File> SessionFace::getAvailablePresetFiles() const { return processor.getAvailablePresetFiles(); }
bool SessionFace::loadSessionFromFile (const juce::File& file)  { return processor.loadSessionFromFile (file); }
bool SessionFace::loadFactoryPreset (int index)                 { return processor.loadFactoryPreset (index); }
bool SessionFace::revertToSavedSnapshot()                       { return processor.revertToSavedSnapshot(); }
void SessionFace::startNewStarterSession()                      { processor.startNewStarterSession(); }

bool SessionFace::addStemFromFile (const juce::File& file)      { return processor.addStemFromFile (file); }
juce::int64 SessionFace::getSessionOpenReportSerial() const noexcept
{
    return processor.getSessionOpenReports().getSerial();
}

std::optional<SessionOpenReport> SessionFace::takeUnshownSessionOpenReport()
{
    return processor.getSessionOpenReports().takeUnshown();
}

juce::StringArray SessionFace::getStemFilesRefusedForAudioBudget() const { return processor.getStemFilesRefusedForAudioBudget(); }
juce::File SessionFace::getPresetsDirectory() const             { return VelunAudioProcessor::getPresetsDirectory(); }
bool SessionFace::saveSessionToFile (const juce::File& file)    { return processor.saveSessionToFile (file); }
void SessionFace::clearAllStems()                               { processor.clearAllStems(); }

// Only works out the path. The folder itself is created when a recording starts, so it may not
// exist yet.
juce::File SessionFace::getRecordingsDirectory() const          { return VelunAudioProcessor::getRecordingsDirectory(); }
// Recording problems are reported this way too: startWavRecording() adds an entry when the folder,
// file or header fails, and closeFailedRecording() adds one when writing stopped part-way.
bool SessionFace::hasUnreportedWriteFailures() const noexcept   { return processor.getWriteFailures().hasAny(); }
std::vector<WriteFailure> SessionFace::takeUnreportedWriteFailures() { return processor.getWriteFailures().takeAll(); }


// Module rack
bool SessionFace::isRawBypassed() const noexcept                { return processor.rawBypass.load(); }

std::vector<RackModuleEntry> SessionFace::getRackLayout (int stemIndex) const
{
    // The layout is copied under the session lock because editRackLayout() may resize the vector
    // under that same lock. A missing track and an empty layout both come back as an empty vector.
    const juce::ScopedLock session (processor.getSessionLock());
    if (auto stem = processor.getStemAt (stemIndex))
        return stem->rackLayout;
    return {};
}

bool SessionFace::editRackLayout (int stemIndex, const std::function<void (std::vector<RackModuleEntry>&)>& edit)
{
    // The callback runs with the session lock held. It should be brief, and it must not keep the
    // reference it is given, since the vector is protected only until this method returns. The
    // lock is re-entrant, so the callback may call methods here that take it again.
    const juce::ScopedLock session (processor.getSessionLock());
    auto stem = processor.getStemAt (stemIndex);
    // Calling an empty std::function would throw, so it is turned away together with a missing
    // track.
    if (stem == nullptr || edit == nullptr)
        return false;
    edit (stem->rackLayout);
    return true;
}

int SessionFace::getRandFlavor() const noexcept                 { return processor.randFlavor.load(); }
// Limits what is stored: 7 becomes 4 and -1 becomes 0. triggerRandomize() limits the value again
// when it reads it.
void SessionFace::setRandFlavor (int flavour) noexcept          { processor.randFlavor.exchange (juce::jlimit (0, 4, flavour)); }
int SessionFace::getRandLockedMods() const noexcept             { return processor.randLockedMods.load(); }
void SessionFace::toggleRandLockedModule (RackModuleType type) noexcept
{
    // Each module owns the bit numbered by its enum value, and a set bit keeps that module out of
    // the roll. Toggling value 1 turns mask 0101 into 0111, and a second call restores it. The
    // caller must pass a valid module type, because the value is used directly as the shift
    // distance.
    processor.randLockedMods.fetch_xor (1 << static_cast<int> (type));
}
void SessionFace::randomizeModuleOnStem (int stemIndex, RackModuleType type, int flavour)
{
    // The cast selects the all-integer overload, which ignores a module type out of range and
    // limits the flavour before rolling.
    processor.randomizeModuleOnStem (stemIndex, static_cast<int> (type), flavour);
}
bool SessionFace::canUndoRandomize() const
{
    return processor.getNumRandomizeUndoEntries() > 0;
}

void SessionFace::copyModuleFromStem (int stemIndex, RackModuleType type)   { processor.copyModuleFromStem (stemIndex, type); }
bool SessionFace::canPasteModule (RackModuleType type) const                { return processor.canPasteModule (type); }
bool SessionFace::pasteModuleToStem (int stemIndex)                         { return processor.pasteModuleToStem (stemIndex); }
void SessionFace::applyModuleToStem (int from, int to, RackModuleType type) { processor.applyModuleToStem (from, to, type); }
void SessionFace::applyModuleToAllStems (int from, RackModuleType type)     { processor.applyModuleToAllStems (from, type); }
void SessionFace::copyAllModulesFromStem (int stemIndex)                    { processor.copyAllModulesFromStem (stemIndex); }
bool SessionFace::pasteAllModulesToStem (int stemIndex)                     { return processor.pasteAllModulesToStem (stemIndex); }
void SessionFace::applyAllModulesToStem (int from, int to)                  { processor.applyAllModulesToStem (from, to); }
void SessionFace::applyAllModulesToAllStems (int from)                      { processor.applyAllModulesToAllStems (from); }

bool SessionFace::hasAllModulesClip() const                     { return processor.hasAllModulesClip(); }
juce::String SessionFace::getAllModulesClipSourceName() const   { return processor.getAllModulesClipSourceName(); }

//==============================================================================
// Waveform and track list
bool SessionFace::isRandomizeScopeAll() const noexcept          { return processor.randScopeAll.load(); }

bool SessionFace::hasRandomizerLocks() const noexcept
{
    // The volume and gain lock is left out of the test because resetRandomizerLocks() leaves it
    // on. Right after a reset the answer is therefore false.
    return processor.randLockedMods.load() != 0 || processor.randLockDryWet.load() || processor.randLockOctave.load();
}

juce::StringArray SessionFace::addStemsFromFiles (const juce::StringArray& paths)
{
    juce::StringArray refused;
    // Each path is handled separately, so there is no all-or-nothing: with three paths and the
    // second missing, the first and third are added and only the second is returned. The
    // absolute-path test has to come first, as juce::File expects a full path and asserts on a
    // relative one in debug builds.
    for (const auto& path : paths)
    {
        // a folder, a missing file or one that does not decode adds nothing; the rest go on
        if (! juce::File::isAbsolutePath (path) || ! juce::File (path).existsAsFile()
            || ! processor.addStemFromFile (juce::File (path)))
            refused.add (path);
    }
    return refused;
}

bool SessionFace::replaceStemAudioFile (int index, const juce::File& file) { return processor.replaceStemAudioFile (index, file); }
bool SessionFace::duplicateStemAt (int index)                   { return processor.duplicateStemAt (index); }
// A handle still opens after its track has moved, whereas any index the caller kept may now mean
// another track.
bool SessionFace::moveStem (int from, int to)                   { return processor.moveStem (from, to); }
void SessionFace::removeStemAt (int index)                      { processor.removeStemAt (index); }

//==============================================================================
// Top bar
bool SessionFace::isHostSyncEnabled() const noexcept            { return processor.hostSyncEnabled.load(); }
// This flag is separate from the one behind setHostTempoSync(), and setting either leaves the
// other alone.
void SessionFace::setHostSyncEnabled (bool shouldFollowHost) noexcept { processor.hostSyncEnabled.store (shouldFollowHost); }
bool SessionFace::isPreviewPlaying() const noexcept             { return processor.previewPlay.load(); }
void SessionFace::setPreviewPlay (bool shouldPlay) noexcept     { processor.previewPlay.store (shouldPlay); }
void SessionFace::setRawBypass (bool shouldBypass) noexcept     { processor.rawBypass.store (shouldBypass); }
float SessionFace::getMasterTuningHz() const noexcept           { return processor.masterTuningHz.load(); }
void SessionFace::setMasterTuningHz (float hz) noexcept         { processor.masterTuningHz.store (hz); }
float SessionFace::getMasterVolume() const noexcept             { return processor.masterVolume.load(); }
void SessionFace::setMasterVolume (float gain) noexcept         { processor.masterVolume.store (gain); }
// Reading a peak does not reset it, so several readers can poll without taking values from each
// other.
float SessionFace::getOutputPeakLeft() const noexcept           { return processor.getRenderer().outputPeakLeft.load(); }
float SessionFace::getOutputPeakRight() const noexcept          { return processor.getRenderer().outputPeakRight.load(); }
// A proportion of the time available per audio block, not a percentage: 0.25 means a quarter of it
// was used.
double SessionFace::getCpuLoad() const                          { return processor.getRenderer().loadMeasurer.getLoadAsProportion(); }
// Turns false as soon as a write fails, even while the writer is still open and waiting to be
// closed.
bool SessionFace::isRecording() const                           { return processor.isRecording(); }
// Ends a running recording first, so a second call begins a new file and never continues the old
// one.
bool SessionFace::startWavRecording()                           { return processor.startWavRecording(); }
void SessionFace::stopWavRecording()                            { processor.stopWavRecording(); }
// Counts samples that reached the file, divided by the current rate: 96000 samples at 48000 Hz
// give 2 seconds. The count is cleared when the next recording opens its file, so the length can
// still be read after a stop.
double SessionFace::getRecordingDurationSeconds() const         { return processor.getRecordingDurationSeconds(); }

//==============================================================================
// Randomizer popover
void SessionFace::setRandomizeScopeAll (bool allStems) noexcept { processor.randScopeAll.store (allStems); }
// This and the other lock flags take effect at the next roll, when the processor collects them all
// with getRandomizerLocks().
bool SessionFace::isRandLockVolGain() const noexcept            { return processor.randLockVolGain.load(); }
void SessionFace::setRandLockVolGain (bool locked) noexcept     { processor.randLockVolGain.store (locked); }
bool SessionFace::isRandLockDryWet() const noexcept             { return processor.randLockDryWet.load(); }
void SessionFace::setRandLockDryWet (bool locked) noexcept      { processor.randLockDryWet.store (locked); }
bool SessionFace::isRandLockOctave() const noexcept             { return processor.randLockOctave.load(); }
void SessionFace::setRandLockOctave (bool locked) noexcept      { processor.randLockOctave.store (locked); }

void SessionFace::setRandModuleLeftOut (RackModuleType type, bool leftOut) noexcept
{
    // Checked before the shift below, so that only a real module's bit can be changed.
    if (! isValidRackModuleType (type))
        return;
    const auto bit = 1 << static_cast<int> (type);
    // Sets or clears instead of flipping, so repeating a call changes nothing: for value 1, mask
    // 0100 becomes 0110 when left out and 0100 again when let back in. The atomic bit operations
    // keep changes that other threads make to neighbouring bits.
    if (leftOut)
        processor.randLockedMods.fetch_or (bit);
    else
        processor.randLockedMods.fetch_and (~bit);
}

void SessionFace::resetRandomizerLocks() noexcept
{
    // The reset state is not all off: volume and gain stay locked, while everything else is free
    // to change. The four stores are separate, so a roll starting on another thread in between
    // could read a mixture.
    processor.randLockVolGain.store (true);
    processor.randLockDryWet.store (false);
    processor.randLockOctave.store (false);
    processor.randLockedMods.store (0);
}

} // namespace velun
