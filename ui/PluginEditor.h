#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class VelunAudioProcessor;

/** The plug-in window. */
class VelunAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit VelunAudioProcessorEditor (VelunAudioProcessor&);
    void paint (juce::Graphics&) override;

private:
    VelunAudioProcessor& processor;
};
