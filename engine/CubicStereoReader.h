#pragma once
// Catmull-Rom reads of both channels of a decoded file at one fractional position, with the
// channel pointers and the last readable position fixed for a block so the per-sample path
// neither calls out nor re-reads the buffer. Audio thread only.

#include <juce_audio_basics/juce_audio_basics.h>

namespace velun
{

struct CubicStereoReader
{
    const float* left = nullptr;
    const float* right = nullptr;   // the left channel again for a mono file
    double lastPosition = 1.0;      // N - 3: the four points around a read stay inside the file

    /** Points at `audio` (at least 4 frames and one channel; checked by the caller). */
    void setSource (const juce::AudioBuffer<float>& audio) noexcept
    {
        left = audio.getReadPointer (0);
        right = audio.getNumChannels() > 1 ? audio.getReadPointer (1) : left;
        lastPosition = (double) audio.getNumSamples() - 3.0;
    }

    /** The same arithmetic as a read of each channel on its own; NaN reads at position 1. */
    void read (double position, float& outLeft, float& outRight) const noexcept
    {
        const double p = position >= 1.0 ? (position > lastPosition ? lastPosition : position) : 1.0;
        const int j = (int) p;
        const float t = (float) (p - (double) j);
        outLeft = interpolate (left + j, t);
        outRight = interpolate (right + j, t);
    }

    /** Asks the cache for both channels around `position` ahead of its read: the grain voices
        read many streams at once and would otherwise wait on memory at every new cache line. */
    void prefetch (double position) const noexcept
    {
        const double p = position >= 1.0 ? (position > lastPosition ? lastPosition : position) : 1.0;
        const int j = (int) p;
        __builtin_prefetch (left + j);
        __builtin_prefetch (right + j);
    }

    /** Catmull-Rom through x[-1..2] at t in [0, 1). */
    static float interpolate (const float* x, float t) noexcept
    {
        const float ym1 = x[-1], y0 = x[0], y1 = x[1], y2 = x[2];
        const float c1 = 0.5f * (y1 - ym1);
        const float c2 = ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2;
        const float c3 = 0.5f * (y2 - ym1) + 1.5f * (y0 - y1);
        return ((c3 * t + c2) * t + c1) * t + y0;
    }
};

} // namespace velun
