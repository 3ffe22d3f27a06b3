#pragma once
// A real processor driven like a host drives it: prepared, with an optional play head.

#include "processor/PluginProcessor.h"
#include "support/TestAudio.h"

namespace testproc
{

/** A play head that reports whatever the test sets; `hasPosition` false reports none. */
struct FakePlayHead : juce::AudioPlayHead
{
    bool hasPosition = true;
    bool playing = false;
    juce::Optional<double> bpm;
    juce::Optional<double> ppq;

    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! hasPosition)
            return {};
        PositionInfo info;
        info.setIsPlaying (playing);
        info.setBpm (bpm);
        info.setPpqPosition (ppq);
        return info;
    }
};

/** How the host calls: its rate and block, where its position starts and how fast it moves
    (beats per minute), and whether it tells that pace as its tempo. */
struct HostCalls
{
    double sampleRate = 48000.0;
    int blockSize = 512;
    double startPpq = 0.0;
    double pace = 120.0;
    bool tellsTempo = true;
};

/** A playing host's play head: each block is told the position of its first sample, and the
    position moves on by the block's length at the host's pace. */
struct HostClock : juce::AudioPlayHead
{
    HostCalls calls;
    juce::int64 samplesDone = 0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (true);
        info.setTimeInSamples (samplesDone);
        info.setPpqPosition (calls.startPpq + (double) samplesDone / calls.sampleRate * calls.pace / 60.0);
        if (calls.tellsTempo)
            info.setBpm (calls.pace);
        return info;
    }
};

/** Writes a sine stem file into `folder` and returns it. */
inline juce::File writeSineStem (const juce::File& folder, const juce::String& name, double hz,
                                 double seconds = 2.0, double sampleRate = 48000.0, int channels = 2)
{
    auto file = folder.getChildFile (name);
    testaudio::writeWav (file, testaudio::makeSine (channels, (int) (seconds * sampleRate), sampleRate, hz), sampleRate);
    return file;
}

inline void renderBlocks (VelunAudioProcessor& p, int blocks, int blockSize, int channels = 2)
{
    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
        p.processBlock (buffer, midi);
}

} // namespace testproc
