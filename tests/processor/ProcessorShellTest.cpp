/*
 * Checks what a newly built processor tells a host before it is prepared: its name, a single
 * program, a 16 second tail, MIDI input without MIDI output, and stereo output with no audio
 * input.
 */
#include <gtest/gtest.h>

#include "processor/PluginProcessor.h"

TEST (ProcessorShell, DescribesItselfToTheHost)
{
    VelunAudioProcessor p;
    EXPECT_EQ (p.getName(), "Sorvane");
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "Default");
    EXPECT_DOUBLE_EQ (p.getTailLengthSeconds(), 16.0);
    EXPECT_TRUE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getTotalNumInputChannels(), 0);
    EXPECT_EQ (p.getTotalNumOutputChannels(), 2);
}
