#include "ui/PluginEditor.h"

#include "processor/PluginProcessor.h"

VelunAudioProcessorEditor::VelunAudioProcessorEditor (VelunAudioProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p)
{
    setSize (960, 620);
}

void VelunAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff16181c));
    g.setColour (juce::Colours::white);
    g.setFont (28.0f);
    g.drawText ("Sorvane", getLocalBounds(), juce::Justification::centred);
}

//==============================================================================
// The processor's factory for its window lives with the window: the processor never includes
// the window's headers.
juce::AudioProcessorEditor* VelunAudioProcessor::createEditor()
{
    return new VelunAudioProcessorEditor (*this);
}
