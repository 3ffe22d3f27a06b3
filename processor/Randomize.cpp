// Randomize commands of the processor.
#include "processor/PluginProcessor.h"

void VelunAudioProcessor::triggerRandomizeWith (bool allStems, int flavour)
{
    juce::ignoreUnused (allStems, flavour);
}

void VelunAudioProcessor::randomizeModuleOnStem (int stemIndex, int moduleType, int flavour)
{
    juce::ignoreUnused (stemIndex, moduleType, flavour);
}
