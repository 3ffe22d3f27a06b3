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
// Module rack
float SessionFace::getEffectiveBpm() const noexcept             { return processor.effectiveBpm.load (std::memory_order_relaxed); }
bool SessionFace::isRawBypassed() const noexcept                { return processor.rawBypass.load(); }

std::vector<RackModuleEntry> SessionFace::getRackLayout (int stemIndex) const
{
    const juce::ScopedLock session (processor.getSessionLock());
    if (auto stem = processor.getStemAt (stemIndex))
        return stem->rackLayout;
    return {};
}

bool SessionFace::editRackLayout (int stemIndex, const std::function<void (std::vector<RackModuleEntry>&)>& edit)
{
    const juce::ScopedLock session (processor.getSessionLock());
    auto stem = processor.getStemAt (stemIndex);
    if (stem == nullptr || edit == nullptr)
        return false;
    edit (stem->rackLayout);
    return true;
}

int SessionFace::getRandFlavor() const noexcept                 { return processor.randFlavor.load(); }
void SessionFace::setRandFlavor (int flavour) noexcept          { processor.randFlavor.exchange (juce::jlimit (0, 4, flavour)); }
int SessionFace::getRandLockedMods() const noexcept             { return processor.randLockedMods.load(); }
void SessionFace::toggleRandLockedModule (RackModuleType type) noexcept
{
    processor.randLockedMods.fetch_xor (1 << static_cast<int> (type));
}
void SessionFace::randomizeModuleOnStem (int stemIndex, RackModuleType type, int flavour)
{
    processor.randomizeModuleOnStem (stemIndex, static_cast<int> (type), flavour);
}
bool SessionFace::canUndoRandomize() const
{
    const juce::ScopedLock session (processor.getSessionLock());
    return ! processor.randomizeUndoStack.empty();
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

} // namespace velun
