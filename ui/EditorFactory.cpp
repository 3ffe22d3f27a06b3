// The processor's factory for its window lives with the window: the processor never includes the
// window's headers. This is the one window file that sees the processor itself; the window gets
// only its session face.
#include "processor/PluginProcessor.h"
#include "ui/PluginEditor.h"

juce::AudioProcessorEditor* VelunAudioProcessor::createEditor()
{
    return new VelunAudioProcessorEditor (*this, getSessionFace());
}
