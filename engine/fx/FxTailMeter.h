#pragma once
// The FX rack's tail measure: the weighted magnitudes of its wet signals, each taken after a
// 10 Hz DC blocker. A constant offset (Noir's drive bias on silence) therefore never counts as
// sound, and a stopped stem whose rack only holds DC falls silent.
#include <array>
#include <cmath>

#include "engine/Float4.h"

namespace velun
{
class FxTailMeter
{
public:
    static constexpr int numSignals = 32;

    void prepare (double sampleRate) noexcept
    {
        pole = (float) std::exp (-2.0 * 3.14159265358979323846 * 10.0 / sampleRate);
        reset();
    }

    void reset() noexcept
    {
        lastIn.fill (0.0f);
        blocked.fill (0.0f);
    }

    /** DC-blocks every signal (numSignals values) and returns the sum of weight x |blocked signal|,
        summed in four interleaved partial sums (signals k, k + 4, ... in partial k % 4). */
    float measure (const float* signals, const std::array<float, numSignals>& weights) noexcept
    {
#if SORVANE_SIMD_SSE2
        const __m128 p = _mm_set1_ps (pole);
        const __m128 absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        __m128 sum = _mm_setzero_ps();
        for (int k = 0; k < numSignals; k += 4)
        {
            const __m128 x = _mm_loadu_ps (signals + k);
            const __m128 b = _mm_add_ps (_mm_mul_ps (_mm_loadu_ps (blocked.data() + k), p),
                                         _mm_sub_ps (x, _mm_loadu_ps (lastIn.data() + k)));
            _mm_storeu_ps (blocked.data() + k, b);
            _mm_storeu_ps (lastIn.data() + k, x);
            sum = _mm_add_ps (sum, _mm_mul_ps (_mm_loadu_ps (weights.data() + k), _mm_and_ps (b, absMask)));
        }
        float partial[4];
        _mm_storeu_ps (partial, sum);
#else
        float partial[4] {};
        for (int k = 0; k < numSignals; ++k)
        {
            blocked[(size_t) k] = blocked[(size_t) k] * pole + (signals[k] - lastIn[(size_t) k]);
            lastIn[(size_t) k] = signals[k];
            partial[k % 4] += weights[(size_t) k] * std::abs (blocked[(size_t) k]);
        }
#endif
        return (partial[0] + partial[1]) + (partial[2] + partial[3]);
    }

    /** measure() on n samples in a row, bit for bit: sample k's signals at signals[k * numSignals],
        its level to levels[k], and the blocked values of signals 0..3 after it to
        firstBlocked[4 * k .. 4 * k + 3]. Runs group by group (four signals) over the samples,
        keeping each sample's four partial sums in the same order. A group whose blockers hold +0
        and whose signals are +0 on every sample is passed over: its blockers would stay +0 and
        it would add +0 to sums that are never -0. */
    void measureRun (const float* signals, int n, const std::array<float, numSignals>& weights,
                     float* levels, float* firstBlocked) noexcept
    {
        for (int start = 0; start < n; start += maxRunLength)
        {
            const int count = n - start < maxRunLength ? n - start : maxRunLength;
            measureChunk (signals + start * numSignals, count, weights, levels + start, firstBlocked + 4 * start);
        }
    }

    /** False once a NaN or infinity got into the blockers (they would keep it for good). */
    bool isFinite() const noexcept
    {
        for (int k = 0; k < numSignals; ++k)
            if (! std::isfinite (lastIn[(size_t) k]) || ! std::isfinite (blocked[(size_t) k]))
                return false;
        return true;
    }

    /** The DC-free value of a signal after the last measure. */
    float blockedValue (int index) const noexcept { return blocked[(size_t) index]; }

private:
    static constexpr int maxRunLength = 64;

    void measureChunk (const float* signals, int n, const std::array<float, numSignals>& weights,
                       float* levels, float* firstBlocked) noexcept
    {
#if SORVANE_SIMD_SSE2
        const __m128 p = _mm_set1_ps (pole);
        const __m128 absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        alignas (16) float sums[maxRunLength * 4];
        for (int k = 0; k < 4 * n; k += 4)
            _mm_store_ps (sums + k, _mm_setzero_ps());

        for (int g = 0; g < numSignals; g += 4)
        {
            __m128 last = _mm_loadu_ps (lastIn.data() + g);
            __m128 b = _mm_loadu_ps (blocked.data() + g);
            if (isSilentGroup (signals + g, n, last, b))
            {
                if (g == 0)
                    for (int k = 0; k < 4 * n; k += 4)
                        _mm_storeu_ps (firstBlocked + k, b);
                continue;
            }
            const __m128 w = _mm_loadu_ps (weights.data() + g);
            for (int k = 0; k < n; ++k)
            {
                const __m128 x = _mm_loadu_ps (signals + k * numSignals + g);
                b = _mm_add_ps (_mm_mul_ps (b, p), _mm_sub_ps (x, last));
                last = x;
                _mm_store_ps (sums + 4 * k, _mm_add_ps (_mm_load_ps (sums + 4 * k), _mm_mul_ps (w, _mm_and_ps (b, absMask))));
                if (g == 0)
                    _mm_storeu_ps (firstBlocked + 4 * k, b);
            }
            _mm_storeu_ps (lastIn.data() + g, last);
            _mm_storeu_ps (blocked.data() + g, b);
        }

        // (partial 0 + partial 1) + (partial 2 + partial 3), four samples at a time.
        int k = 0;
        for (; k + 4 <= n; k += 4)
        {
            __m128 s0 = _mm_load_ps (sums + 4 * k), s1 = _mm_load_ps (sums + 4 * k + 4);
            __m128 s2 = _mm_load_ps (sums + 4 * k + 8), s3 = _mm_load_ps (sums + 4 * k + 12);
            _MM_TRANSPOSE4_PS (s0, s1, s2, s3);
            _mm_storeu_ps (levels + k, _mm_add_ps (_mm_add_ps (s0, s1), _mm_add_ps (s2, s3)));
        }
        for (; k < n; ++k)
        {
            const float* s = sums + 4 * k;
            levels[k] = (s[0] + s[1]) + (s[2] + s[3]);
        }
#else
        for (int k = 0; k < n; ++k)
        {
            levels[k] = measure (signals + k * numSignals, weights);
            for (int s = 0; s < 4; ++s)
                firstBlocked[4 * k + s] = blocked[(size_t) s];
        }
#endif
    }

#if SORVANE_SIMD_SSE2
    /** True when the blockers' state and the group's four signals on all n samples are +0 (bit patterns 0). */
    static bool isSilentGroup (const float* group, int n, __m128 last, __m128 b) noexcept
    {
        __m128 any = _mm_or_ps (last, b);
        for (int k = 0; k < n; ++k)
            any = _mm_or_ps (any, _mm_loadu_ps (group + k * numSignals));
        return _mm_movemask_epi8 (_mm_cmpeq_epi32 (_mm_castps_si128 (any), _mm_setzero_si128())) == 0xffff;
    }
#endif

    float pole = 0.0f;
    std::array<float, numSignals> lastIn {}, blocked {};
};
} // namespace velun
