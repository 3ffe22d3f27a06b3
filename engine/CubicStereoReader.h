#pragma once
// Catmull-Rom reads of both channels of a decoded file at one fractional position, with the
// channel pointers and the last readable position fixed for a block so the per-sample path
// neither calls out nor re-reads the buffer. Audio thread only.

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstddef>
#include <cstdint>

#include "engine/Float4.h"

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

    /** read() with both channels in one value: left in lane 0, right in lane 1 (lanes 2
        and 3 are don't-care). Each lane does read()'s float operations in read()'s order, so
        the results are bit for bit the same; the four points of a channel are one load. */
    Float4 readPair (double position) const noexcept
    {
        const double p = position >= 1.0 ? (position > lastPosition ? lastPosition : position) : 1.0;
        const int j = (int) p;
        const Float4 t = Float4::broadcast ((float) (p - (double) j));
        const Float4 l = Float4::load (left + j - 1);     // l[-1] l[0] l[1] l[2]
        const Float4 r = Float4::load (right + j - 1);
        const Float4 lo = Float4::interleaveLow (l, r);   // l[-1] r[-1] l[0] r[0]
        const Float4 hi = Float4::interleaveHigh (l, r);  // l[1]  r[1]  l[2] r[2]
        const Float4 ym1 = lo, y0 = Float4::highHalves (lo, lo), y1 = hi, y2 = Float4::highHalves (hi, hi);

        return catmullRom (ym1, y0, y1, y2, t);
    }

    /** Four reads of both channels at positions inside [1, lastPosition] (not clamped: the
        caller keeps them there). `whole` holds the positions' whole parts, t their fractions
        as (float) (position - whole); each lane does read()'s float operations in read()'s
        order. */
    void readFour (Int4 whole, Float4 t, Float4& outLeft, Float4& outRight) const noexcept
    {
        // The whole parts are at least 1, so as unsigned indexes they need no sign extension.
        const size_t j0 = (uint32_t) whole.lane<0>();
        const size_t j1 = (uint32_t) whole.lane<1>();
        const size_t j2 = (uint32_t) whole.lane<2>();
        const size_t j3 = (uint32_t) whole.lane<3>();
        const float* l = left - 1;
        const float* r = right - 1;
        Float4 l0 = Float4::load (l + j0), l1 = Float4::load (l + j1), l2 = Float4::load (l + j2), l3 = Float4::load (l + j3);
        Float4 r0 = Float4::load (r + j0), r1 = Float4::load (r + j1), r2 = Float4::load (r + j2), r3 = Float4::load (r + j3);
        transpose4 (l0, l1, l2, l3); // l0 = the four x[-1], l1 = x[0], ...
        transpose4 (r0, r1, r2, r3);
        outLeft = catmullRom (l0, l1, l2, l3, t);
        outRight = catmullRom (r0, r1, r2, r3, t);
    }

    /** interpolate() lane by lane. */
    static Float4 catmullRom (Float4 ym1, Float4 y0, Float4 y1, Float4 y2, Float4 t) noexcept
    {
        const Float4 half = Float4::broadcast (0.5f);
        const Float4 c1 = half * (y1 - ym1);
        const Float4 c2 = ym1 - Float4::broadcast (2.5f) * y0 + Float4::broadcast (2.0f) * y1 - half * y2;
        const Float4 c3 = half * (y2 - ym1) + Float4::broadcast (1.5f) * (y0 - y1);
        return ((c3 * t + c2) * t + c1) * t + y0;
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
