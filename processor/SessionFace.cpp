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

void SessionFace::triggerRandomize()                            { processor.triggerRandomize(); }
bool SessionFace::undoLastRandomize()                           { return processor.undoLastRandomize(); }

TransportState SessionFace::getTransportState() const noexcept  { return processor.transportState.load(); }
void SessionFace::setTransportState (TransportState state)      { processor.setTransportState (state); }
void SessionFace::tapTempo()                                    { processor.tapTempo(); }
bool SessionFace::isTailActive() const noexcept                 { return processor.getRenderer().tailActive.load (std::memory_order_relaxed); }

bool SessionFace::isStandalone() const noexcept
{
    return processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone;
}

MidiMappingEngine& SessionFace::getMidiEngine() noexcept        { return processor.midiEngine; }
UpdateManager& SessionFace::getUpdateManager() noexcept         { return processor.updateManager; }

} // namespace velun
