#include "processor/SessionFace.h"

#include "processor/PluginProcessor.h"

namespace velun
{

int SessionFace::getNumStems() const                            { return processor.getNumStems(); }
std::shared_ptr<StemSlot> SessionFace::getStemAt (int index) const { return processor.getStemAt (index); }

std::shared_ptr<StemSlot> SessionFace::getSelectedStem() const
{
    return processor.getStemAt (getSelectedStemIndex());
}

int SessionFace::getSelectedStemIndex() const noexcept          { return processor.selectedStemIndex.load(); }
void SessionFace::setSelectedStemIndex (int index)              { processor.setSelectedStemIndex (index); }

juce::int64 SessionFace::getStemListVersion() const noexcept    { return processor.stemListVersion.load(); }
juce::int64 SessionFace::getStemStateVersion() const noexcept   { return processor.stemStateVersion.load(); }

bool SessionFace::checkIsStateDirty() const                     { return processor.checkIsStateDirty(); }
bool SessionFace::stepSessionPreset (int delta)                 { return processor.stepSessionPreset (delta); }
juce::String SessionFace::getCurrentSessionTitle() const        { return processor.getCurrentSessionTitle(); }
bool SessionFace::saveSessionToFile (const juce::File& file)    { return processor.saveSessionToFile (file); }
juce::File SessionFace::getPresetsDirectory()                   { return VelunAudioProcessor::getPresetsDirectory(); }

void SessionFace::triggerRandomize()                            { processor.triggerRandomize(); }
bool SessionFace::undoLastRandomize()                           { return processor.undoLastRandomize(); }

TransportState SessionFace::getTransportState() const noexcept  { return processor.transportState.load(); }
void SessionFace::setTransportState (TransportState state)      { processor.setTransportState (state); }
void SessionFace::tapTempo()                                    { processor.tapTempo(); }
bool SessionFace::isTailActive() const noexcept                 { return processor.tailActive.load (std::memory_order_relaxed); }

bool SessionFace::isStandalone() const noexcept
{
    return processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone;
}

MidiMappingEngine& SessionFace::getMidiEngine() noexcept        { return processor.midiEngine; }
UpdateManager& SessionFace::getUpdateManager() noexcept         { return processor.updateManager; }
// The update service keeps no state the window shows yet: nothing to notice.
juce::int64 SessionFace::getUpdateStateCounter() const noexcept { return 0; }

//==============================================================================
// Menus and prompts
float SessionFace::getEffectiveBpm() const noexcept             { return processor.effectiveBpm.load(); }

float SessionFace::getPresetBpm() const
{
    const juce::ScopedLock session (processor.getSessionLock());
    return processor.presetBpm;
}

bool SessionFace::isHostTempoSync() const noexcept              { return processor.hostTempoSync.load(); }
bool SessionFace::isBpmLockedByUser() const noexcept            { return processor.bpmLockedByUser.load(); }

void SessionFace::setHostTempoSync (bool shouldSync)
{
    const juce::ScopedLock session (processor.getSessionLock());
    processor.hostTempoSync.store (shouldSync);
    if (shouldSync)
        processor.bpmLockedByUser.store (false);
}

void SessionFace::releaseBpmLock()
{
    const juce::ScopedLock session (processor.getSessionLock());
    processor.bpmLockedByUser.store (false);
}

void SessionFace::setManualBpm (float bpm, bool lock)           { processor.setManualBpm (bpm, lock); }
void SessionFace::unlockAndRestorePresetBpm()                   { processor.unlockAndRestorePresetBpm(); }

juce::File SessionFace::getCurrentSessionFile() const
{
    const juce::ScopedLock session (processor.getSessionLock());
    return processor.currentSessionFile;
}

int SessionFace::getFactoryPresetIndex() const
{
    const juce::ScopedLock session (processor.getSessionLock());
    return processor.factoryPresetIdx;
}

juce::Array<juce::File> SessionFace::getAvailablePresetFiles() const { return processor.getAvailablePresetFiles(); }
bool SessionFace::loadSessionFromFile (const juce::File& file)  { return processor.loadSessionFromFile (file); }
bool SessionFace::loadFactoryPreset (int index)                 { return processor.loadFactoryPreset (index); }
bool SessionFace::revertToSavedSnapshot()                       { return processor.revertToSavedSnapshot(); }
void SessionFace::startNewStarterSession()                      { processor.startNewStarterSession(); }

bool SessionFace::addStemFromFile (const juce::File& file)      { return processor.addStemFromFile (file); }
void SessionFace::clearAllStems()                               { processor.clearAllStems(); }

juce::File SessionFace::getRecordingsDirectory() const          { return VelunAudioProcessor::getRecordingsDirectory(); }

//==============================================================================
// Waveform and track list
bool SessionFace::isRawBypassOn() const noexcept                { return processor.rawBypass.load(); }
bool SessionFace::isRandomizeScopeAll() const noexcept          { return processor.randScopeAll.load(); }

bool SessionFace::hasRandomizerLocks() const noexcept
{
    return processor.randLockedMods.load() != 0 || processor.randLockDryWet.load() || processor.randLockOctave.load();
}

bool SessionFace::canUndoRandomize() const
{
    const juce::ScopedLock session (processor.getSessionLock());
    return ! processor.randomizeUndoStack.empty();
}

bool SessionFace::hasAllModulesClip() const
{
    const juce::ScopedLock session (processor.getSessionLock());
    return processor.allModulesClipboard.isValid();
}

juce::String SessionFace::getAllModulesClipSourceName() const
{
    const juce::ScopedLock session (processor.getSessionLock());
    return processor.allModulesClipSourceName;
}

juce::StringArray SessionFace::addStemsFromFiles (const juce::StringArray& paths)
{
    juce::StringArray refused;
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
bool SessionFace::moveStem (int from, int to)                   { return processor.moveStem (from, to); }
void SessionFace::removeStemAt (int index)                      { processor.removeStemAt (index); }
void SessionFace::copyAllModulesFromStem (int index)            { processor.copyAllModulesFromStem (index); }
bool SessionFace::pasteAllModulesToStem (int index)             { return processor.pasteAllModulesToStem (index); }
void SessionFace::applyAllModulesToAllStems (int from)          { processor.applyAllModulesToAllStems (from); }

} // namespace velun
