#pragma once
// The FX rack's tail measure: the weighted magnitudes of its wet signals, each taken after a
// 10 Hz DC blocker. A constant offset (Noir's drive bias on silence) therefore never counts as
// sound, and a stopped stem whose rack only holds DC falls silent.
#include <array>
#include <cmath>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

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
#if defined(__SSE2__)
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
    float pole = 0.0f;
    std::array<float, numSignals> lastIn {}, blocked {};
};
} // namespace velun
