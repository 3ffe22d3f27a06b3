#pragma once
// The last stage of a track's render: the dry and wet buses mixed (equal power while the
// grain engine runs, linear without it), blended toward the plain dry bus under raw bypass,
// and added into the processor's bus. Both mixes glide per sample so a change never clicks.
// Audio thread only.

#include <juce_audio_basics/juce_audio_basics.h>

namespace velun
{

class StemOutputMix
{
public:
    /** Adds the mix of the buses into `out` (a mono bus receives left and then right) and
        returns the block's peak of |left| + |right|. */
    float mixIntoOutputRT (juce::AudioBuffer<float>& out, const float* wetL, const float* wetR,
                           const float* dryL, const float* dryR, int numSamples,
                           float dryWetTarget, bool rawBypass, bool grainOn) noexcept;

    float smoothedDryWet = 1.0f;   // 0 dry .. 1 wet, glides 0.3 % a sample toward the target
    float rawBypassBlend = 0.0f;   // 1 = only the dry bus, glides 0.4 % a sample
};

} // namespace velun
