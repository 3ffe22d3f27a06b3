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

#if SORVANE_SIMD_SSE2
    /** read() with both channels in one register: left in lane 0, right in lane 1 (lanes 2
        and 3 are don't-care). Each lane does read()'s float operations in read()'s order, so
        the results are bit for bit the same; the four points of a channel are one load. */
    __m128 readPair (double position) const noexcept
    {
        const double p = position >= 1.0 ? (position > lastPosition ? lastPosition : position) : 1.0;
        const int j = (int) p;
        const __m128 t = _mm_set1_ps ((float) (p - (double) j));
        const __m128 l = _mm_loadu_ps (left + j - 1);    // l[-1] l[0] l[1] l[2]
        const __m128 r = _mm_loadu_ps (right + j - 1);
        const __m128 lo = _mm_unpacklo_ps (l, r);         // l[-1] r[-1] l[0] r[0]
        const __m128 hi = _mm_unpackhi_ps (l, r);         // l[1]  r[1]  l[2] r[2]
        const __m128 ym1 = lo, y0 = _mm_movehl_ps (lo, lo), y1 = hi, y2 = _mm_movehl_ps (hi, hi);

        return catmullRom (ym1, y0, y1, y2, t);
    }

    /** Four reads of both channels at positions inside [1, lastPosition] (not clamped: the
        caller keeps them there). `whole` holds the positions' whole parts, t their fractions
        as (float) (position - whole); each lane does read()'s float operations in read()'s
        order. */
    void readFour (__m128i whole, __m128 t, __m128& outLeft, __m128& outRight) const noexcept
    {
        // The whole parts are at least 1, so as unsigned indexes they need no sign extension.
        const size_t j0 = (uint32_t) _mm_cvtsi128_si32 (whole);
        const size_t j1 = (uint32_t) _mm_cvtsi128_si32 (_mm_shuffle_epi32 (whole, 1));
        const size_t j2 = (uint32_t) _mm_cvtsi128_si32 (_mm_shuffle_epi32 (whole, 2));
        const size_t j3 = (uint32_t) _mm_cvtsi128_si32 (_mm_shuffle_epi32 (whole, 3));
        const float* l = left - 1;
        const float* r = right - 1;
        __m128 l0 = _mm_loadu_ps (l + j0), l1 = _mm_loadu_ps (l + j1), l2 = _mm_loadu_ps (l + j2), l3 = _mm_loadu_ps (l + j3);
        __m128 r0 = _mm_loadu_ps (r + j0), r1 = _mm_loadu_ps (r + j1), r2 = _mm_loadu_ps (r + j2), r3 = _mm_loadu_ps (r + j3);
        _MM_TRANSPOSE4_PS (l0, l1, l2, l3); // l0 = the four x[-1], l1 = x[0], ...
        _MM_TRANSPOSE4_PS (r0, r1, r2, r3);
        outLeft = catmullRom (l0, l1, l2, l3, t);
        outRight = catmullRom (r0, r1, r2, r3, t);
    }

    /** interpolate() lane by lane. */
    static __m128 catmullRom (__m128 ym1, __m128 y0, __m128 y1, __m128 y2, __m128 t) noexcept
    {
        const __m128 half = _mm_set1_ps (0.5f);
        const __m128 c1 = _mm_mul_ps (half, _mm_sub_ps (y1, ym1));
        const __m128 c2 = _mm_sub_ps (_mm_add_ps (_mm_sub_ps (ym1, _mm_mul_ps (_mm_set1_ps (2.5f), y0)),
                                                  _mm_mul_ps (_mm_set1_ps (2.0f), y1)),
                                      _mm_mul_ps (half, y2));
        const __m128 c3 = _mm_add_ps (_mm_mul_ps (half, _mm_sub_ps (y2, ym1)),
                                      _mm_mul_ps (_mm_set1_ps (1.5f), _mm_sub_ps (y0, y1)));
        return _mm_add_ps (_mm_mul_ps (_mm_add_ps (_mm_mul_ps (_mm_add_ps (_mm_mul_ps (c3, t), c2), t), c1), t), y0);
    }
#endif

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
