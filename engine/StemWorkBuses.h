#pragma once
// A track's two scratch buses, sized once by prepare: the wet bus (grains, then filter,
// noise and effects) and the dry bus (the file as it plays). The renderer clears the
// block's part of both and renders into them; nothing survives from block to block.

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

namespace velun
{

struct StemWorkBuses
{
    /** Two stereo buses of at least `size` frames, cleared. Message thread, while the
        audio thread does not render this stem. Throws std::bad_alloc. */
    void prepare (int size);

    /** True when both buses hold two channels of `numSamples` frames. */
    bool fitsRT (int numSamples) const noexcept
    {
        return workBuffers[0].getNumSamples() >= numSamples && workBuffers[1].getNumSamples() >= numSamples
            && workBuffers[0].getNumChannels() >= 2 && workBuffers[1].getNumChannels() >= 2;
    }

    std::array<juce::AudioBuffer<float>, 2> workBuffers;   // [0] wet bus, [1] dry bus
};

} // namespace velun
