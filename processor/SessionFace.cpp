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
juce::File SessionFace::getCurrentSessionFile() const           { return processor.currentSessionFile; }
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

juce::File SessionFace::getPresetsDirectory() const             { return VelunAudioProcessor::getPresetsDirectory(); }
juce::Array<juce::File> SessionFace::getAvailablePresetFiles() const { return processor.getAvailablePresetFiles(); }
bool SessionFace::saveSessionToFile (const juce::File& file)    { return processor.saveSessionToFile (file); }
bool SessionFace::loadSessionFromFile (const juce::File& file)  { return processor.loadSessionFromFile (file); }
bool SessionFace::loadFactoryPreset (int index)                 { return processor.loadFactoryPreset (index); }
bool SessionFace::revertToSavedSnapshot()                       { return processor.revertToSavedSnapshot(); }
void SessionFace::startNewStarterSession()                      { processor.startNewStarterSession(); }

bool SessionFace::addStemFromFile (const juce::File& file)      { return processor.addStemFromFile (file); }
void SessionFace::clearAllStems()                               { processor.clearAllStems(); }

juce::File SessionFace::getRecordingsDirectory() const          { return VelunAudioProcessor::getRecordingsDirectory(); }

} // namespace velun
