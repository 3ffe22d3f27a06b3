#pragma once
// x^y for gain curves: x in [0, 1], y between 1 and 8 (the gates' and swells' window shapes).
// As 2^(y log2 x) with float polynomials, four values at a time: within about 1e-7 of powf
// relative to 1 (the gains it shapes), at a fraction of libm's cost per value. Results at or below
// 2^-126 are 0, so a gain never turns a signal denormal.
#include "engine/Float4.h"

#include <algorithm>
#include <cmath>

namespace velun
{
namespace fxpow
{
constexpr float log2e = 1.44269504088896341f;
constexpr float ln2 = 0.69314718055994531f;
constexpr float sqrt2 = 1.41421356237309505f;
constexpr float floorExponent = -126.0f;

inline Float4 powUnit4 (Float4 x, Float4 y) noexcept
{
    using F = Float4;
    // x = 2^e m with m in [sqrt(1/2), sqrt(2)); 0 and denormals are lifted to the smallest normal
    // (their power is below 2^-126 for every y >= 1 and goes to 0 below).
    x = max (x, F::broadcast (1.17549435e-38f));
    const Int4 bits = Int4::fromBits (x);
    Int4 e = shiftRightLogical<23> (bits) - Int4::broadcast (127);
    F m = (bitAnd (bits, Int4::broadcast (0x007fffff)) | Int4::broadcast (0x3f800000)).asBits();
    const F high = greaterThan (m, F::broadcast (sqrt2));
    m = select (high, m * F::broadcast (0.5f), m);
    e = e - Int4::fromBits (high); // the mask is -1 where m was halved

    // ln m = 2 atanh f with f = (m - 1) / (m + 1), |f| <= 0.172: the series to f^9.
    const F one = F::broadcast (1.0f);
    const F f = (m - one) / (m + one);
    const F f2 = f * f;
    F s = F::broadcast (1.0f / 9.0f);
    s = F::broadcast (1.0f / 7.0f) + f2 * s;
    s = F::broadcast (1.0f / 5.0f) + f2 * s;
    s = F::broadcast (1.0f / 3.0f) + f2 * s;
    s = one + f2 * s;
    const F log2m = (f * s) * F::broadcast (2.0f * log2e);
    const F w = y * (e.toFloat() + log2m);

    // 2^w = 2^i 2^r with i = w rounded, |r| <= 0.5: e^(r ln 2) by its series to the 7th power.
    const F under = lessOrEqual (w, F::broadcast (floorExponent));
    const F wc = max (w, F::broadcast (floorExponent));
    const Int4 i = Int4::roundFrom (wc);
    const F t = (wc - i.toFloat()) * F::broadcast (ln2);
    F p = F::broadcast (1.0f / 5040.0f);
    p = F::broadcast (1.0f / 720.0f) + t * p;
    p = F::broadcast (1.0f / 120.0f) + t * p;
    p = F::broadcast (1.0f / 24.0f) + t * p;
    p = F::broadcast (1.0f / 6.0f) + t * p;
    p = F::broadcast (0.5f) + t * p;
    p = one + t * p;
    p = one + t * p;
    // i >= -126 here, and i <= 0 for x <= 1: 2^i is a normal float.
    const F scale = shiftLeft<23> (i + Int4::broadcast (127)).asBits();
    return bitAndNot (under, p * scale);
}

/** out[k] = base[k]^exponent[k] for k < n (see the file comment); out may be base. */
inline void powUnitRun (const float* base, const float* exponent, float* out, int n) noexcept
{
    int k = 0;
    for (; k + 4 <= n; k += 4)
        powUnit4 (Float4::load (base + k), Float4::load (exponent + k)).store (out + k);
    if (k < n)
    {
        // The last few through the same lanes, so every value comes out of one formula.
        float b[4] = { 1.0f, 1.0f, 1.0f, 1.0f }, y[4] = { 1.0f, 1.0f, 1.0f, 1.0f }, r[4];
        std::copy (base + k, base + n, b);
        std::copy (exponent + k, exponent + n, y);
        powUnit4 (Float4::load (b), Float4::load (y)).store (r);
        std::copy (r, r + (n - k), out + k);
    }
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
