#pragma once
// Coarse loudness pictures of a decoded file, made once when a track is created: the
// 200-bin overview (waveform canvas, scatter, first playhead) and the 48-bin one (track list).

#include <juce_audio_basics/juce_audio_basics.h>

namespace velun
{

/** Fills `bins[0..numBins)` with the file's loudness per bin, 0.06..1 relative to the
    loudest bin. Reads at most about 64 samples a bin, so long files cost the same. */
void computeWaveformOverview (const juce::AudioBuffer<float>& audio, float* bins, int numBins);

struct OverviewRegion
{
    float start = 0.0f;
    float end = 1.0f;
};

/** The automatic region of a 200-bin overview: 1.5 bins around the loud part; 0..1 when
    that would be narrower than 4 % of the file. */
OverviewRegion findAutomaticRegion (const float* overview200);

} // namespace velun
