#pragma once
// x^y for gain curves: x in [0, 1], y between 1 and 8 (the gates' and swells' window shapes).
// As 2^(y log2 x) with float polynomials, four values at a time: within about 1e-7 of powf
// relative to 1 (the gains it shapes), at a fraction of libm's cost per value. Results at or below
// 2^-126 are 0, so a gain never turns a signal denormal.
#include <algorithm>
#include <cmath>

#include "engine/Float4.h"

namespace velun
{
namespace fxpow
{
constexpr float log2e = 1.44269504088896341f;
constexpr float ln2 = 0.69314718055994531f;
constexpr float sqrt2 = 1.41421356237309505f;
constexpr float floorExponent = -126.0f;

#if SORVANE_SIMD_SSE2
inline __m128 powUnit4 (__m128 x, __m128 y) noexcept
{
    // x = 2^e m with m in [sqrt(1/2), sqrt(2)); 0 and denormals are lifted to the smallest normal
    // (their power is below 2^-126 for every y >= 1 and goes to 0 below).
    x = _mm_max_ps (x, _mm_set1_ps (1.17549435e-38f));
    const __m128i bits = _mm_castps_si128 (x);
    __m128i e = _mm_sub_epi32 (_mm_srli_epi32 (bits, 23), _mm_set1_epi32 (127));
    __m128 m = _mm_castsi128_ps (_mm_or_si128 (_mm_and_si128 (bits, _mm_set1_epi32 (0x007fffff)),
                                               _mm_set1_epi32 (0x3f800000)));
    const __m128 high = _mm_cmpgt_ps (m, _mm_set1_ps (sqrt2));
    m = _mm_or_ps (_mm_and_ps (high, _mm_mul_ps (m, _mm_set1_ps (0.5f))), _mm_andnot_ps (high, m));
    e = _mm_sub_epi32 (e, _mm_castps_si128 (high)); // the mask is -1 where m was halved

    // ln m = 2 atanh f with f = (m - 1) / (m + 1), |f| <= 0.172: the series to f^9.
    const __m128 one = _mm_set1_ps (1.0f);
    const __m128 f = _mm_div_ps (_mm_sub_ps (m, one), _mm_add_ps (m, one));
    const __m128 f2 = _mm_mul_ps (f, f);
    __m128 s = _mm_set1_ps (1.0f / 9.0f);
    s = _mm_add_ps (_mm_set1_ps (1.0f / 7.0f), _mm_mul_ps (f2, s));
    s = _mm_add_ps (_mm_set1_ps (1.0f / 5.0f), _mm_mul_ps (f2, s));
    s = _mm_add_ps (_mm_set1_ps (1.0f / 3.0f), _mm_mul_ps (f2, s));
    s = _mm_add_ps (one, _mm_mul_ps (f2, s));
    const __m128 log2m = _mm_mul_ps (_mm_mul_ps (f, s), _mm_set1_ps (2.0f * log2e));
    const __m128 w = _mm_mul_ps (y, _mm_add_ps (_mm_cvtepi32_ps (e), log2m));

    // 2^w = 2^i 2^r with i = w rounded, |r| <= 0.5: e^(r ln 2) by its series to the 7th power.
    const __m128 under = _mm_cmple_ps (w, _mm_set1_ps (floorExponent));
    const __m128 wc = _mm_max_ps (w, _mm_set1_ps (floorExponent));
    const __m128i i = _mm_cvtps_epi32 (wc);
    const __m128 t = _mm_mul_ps (_mm_sub_ps (wc, _mm_cvtepi32_ps (i)), _mm_set1_ps (ln2));
    __m128 p = _mm_set1_ps (1.0f / 5040.0f);
    p = _mm_add_ps (_mm_set1_ps (1.0f / 720.0f), _mm_mul_ps (t, p));
    p = _mm_add_ps (_mm_set1_ps (1.0f / 120.0f), _mm_mul_ps (t, p));
    p = _mm_add_ps (_mm_set1_ps (1.0f / 24.0f), _mm_mul_ps (t, p));
    p = _mm_add_ps (_mm_set1_ps (1.0f / 6.0f), _mm_mul_ps (t, p));
    p = _mm_add_ps (_mm_set1_ps (0.5f), _mm_mul_ps (t, p));
    p = _mm_add_ps (one, _mm_mul_ps (t, p));
    p = _mm_add_ps (one, _mm_mul_ps (t, p));
    // i >= -126 here, and i <= 0 for x <= 1: 2^i is a normal float.
    const __m128 scale = _mm_castsi128_ps (_mm_slli_epi32 (_mm_add_epi32 (i, _mm_set1_epi32 (127)), 23));
    return _mm_andnot_ps (under, _mm_mul_ps (p, scale));
}
#endif

/** out[k] = base[k]^exponent[k] for k < n (see the file comment); out may be base. */
inline void powUnitRun (const float* base, const float* exponent, float* out, int n) noexcept
{
    int k = 0;
#if SORVANE_SIMD_SSE2
    for (; k + 4 <= n; k += 4)
        _mm_storeu_ps (out + k, powUnit4 (_mm_loadu_ps (base + k), _mm_loadu_ps (exponent + k)));
    if (k < n)
    {
        // The last few through the same lanes, so every value comes out of one formula.
        float b[4] = { 1.0f, 1.0f, 1.0f, 1.0f }, y[4] = { 1.0f, 1.0f, 1.0f, 1.0f }, r[4];
        std::copy (base + k, base + n, b);
        std::copy (exponent + k, exponent + n, y);
        _mm_storeu_ps (r, powUnit4 (_mm_loadu_ps (b), _mm_loadu_ps (y)));
        std::copy (r, r + (n - k), out + k);
    }
#else
    for (; k < n; ++k)
        out[k] = std::pow (base[k], exponent[k]);
#endif
}

/** out[k] = base[k]^exponent for k < n; out may be base. */
inline void powUnitRun (const float* base, float exponent, float* out, int n) noexcept
{
    float y[4] = { exponent, exponent, exponent, exponent };
    for (int k = 0; k < n; k += 4)
        powUnitRun (base + k, y, out + k, std::min (4, n - k));
}

/** One value through powUnitRun's formula. */
inline float powUnit (float base, float exponent) noexcept
{
    float r;
    powUnitRun (&base, &exponent, &r, 1);
    return r;
}
} // namespace fxpow
} // namespace velun
