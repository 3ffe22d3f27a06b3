// Temporary: stand-ins for the factory snapshot loaders until the factory content lands.
// Delete this file when VelunAudioProcessor::loadFactoryPreset / loadStarterDemoStems are defined.
#include "processor/PluginProcessor.h"

bool VelunAudioProcessor::loadFactoryPreset (int index)
{
    if (index < 0 || index >= getNumFactoryPresets())
        return false;

    currentSessionFile = juce::File();
    randomizeUndoStack.clear();
    forgetUnloadedStems();
    clearAllStems();
    factoryPresetIdx = index;
    markCurrentStateClean();
    return false;
}

void VelunAudioProcessor::loadStarterDemoStems()
{
    clearAllStems();
}
