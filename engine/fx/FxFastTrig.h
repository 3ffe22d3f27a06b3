#pragma once
// Sine and cosine of 2*pi*phase for per-sample oscillators and gains (crossfade windows, delay
// modulation, pan and mix laws). A folded Taylor polynomial in double: within 1e-11 of std::sin,
// far below float resolution, at a fraction of libm's cost.
#include <cmath>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

namespace velun
{
/** sin(2 pi phase) for any finite phase; fastest for phases in [0, 1). */
inline double sin2Pi (double phase) noexcept
{
    double x = phase;
    if (x >= 0.5 && x < 1.5)
        x -= 1.0;
    else if (! (x >= -0.5 && x < 0.5))
        x -= std::floor (x + 0.5);
    // x in [-0.5, 0.5]; fold onto [-0.25, 0.25] where sin(2 pi x) is odd and monotonic.
    if (x > 0.25)
        x = 0.5 - x;
    else if (x < -0.25)
        x = -0.5 - x;
    const double t = 6.283185307179586476925 * x;
    const double t2 = t * t;
    return t * (1.0 + t2 * (-1.0 / 6.0 + t2 * (1.0 / 120.0 + t2 * (-1.0 / 5040.0 + t2 * (1.0 / 362880.0
           + t2 * (-1.0 / 39916800.0 + t2 * (1.0 / 6227020800.0 + t2 * (-1.0 / 1307674368000.0))))))));
}

/** cos(2 pi phase). */
inline double cos2Pi (double phase) noexcept { return sin2Pi (phase + 0.25); }

/** sin2Pi of two phases at once: each result is bit for bit what sin2Pi gives (the same folds
    and the same polynomial, one lane each), at little more than the cost of one. */
inline void sin2PiPair (double phaseA, double phaseB, double& sinA, double& sinB) noexcept
{
#if defined(__SSE2__)
    __m128d x = _mm_setr_pd (phaseA, phaseB);
    const __m128d half = _mm_set1_pd (0.5);
    const __m128d inRange = _mm_and_pd (_mm_cmpge_pd (x, _mm_set1_pd (-0.5)), _mm_cmplt_pd (x, _mm_set1_pd (1.5)));
    if (_mm_movemask_pd (inRange) == 3)
    {
        // [0.5, 1.5) moves down by one; [-0.5, 0.5) stays (x - 0 is x).
        x = _mm_sub_pd (x, _mm_and_pd (_mm_cmpge_pd (x, half), _mm_set1_pd (1.0)));
        const __m128d quarter = _mm_set1_pd (0.25);
        const __m128d above = _mm_cmpgt_pd (x, quarter);
        const __m128d below = _mm_cmplt_pd (x, _mm_set1_pd (-0.25));
        const __m128d keep = _mm_andnot_pd (_mm_or_pd (above, below), x);
        x = _mm_or_pd (keep, _mm_or_pd (_mm_and_pd (above, _mm_sub_pd (half, x)),
                                        _mm_and_pd (below, _mm_sub_pd (_mm_set1_pd (-0.5), x))));
        const __m128d t = _mm_mul_pd (_mm_set1_pd (6.283185307179586476925), x);
        const __m128d t2 = _mm_mul_pd (t, t);
        const auto step = [&t2] (__m128d acc, double c) { return _mm_add_pd (_mm_set1_pd (c), _mm_mul_pd (t2, acc)); };
        __m128d p = _mm_set1_pd (-1.0 / 1307674368000.0);
        p = step (p, 1.0 / 6227020800.0);
        p = step (p, -1.0 / 39916800.0);
        p = step (p, 1.0 / 362880.0);
        p = step (p, -1.0 / 5040.0);
        p = step (p, 1.0 / 120.0);
        p = step (p, -1.0 / 6.0);
        p = step (p, 1.0);
        const __m128d r = _mm_mul_pd (t, p);
        sinA = _mm_cvtsd_f64 (r);
        sinB = _mm_cvtsd_f64 (_mm_unpackhi_pd (r, r));
        return;
    }
#endif
    sinA = sin2Pi (phaseA);
    sinB = sin2Pi (phaseB);
}

/** sin2Pi (phase) and cos2Pi (phase) in one go, bit for bit. */
inline void sinCos2Pi (double phase, double& s, double& c) noexcept { sin2PiPair (phase, phase + 0.25, s, c); }
} // namespace velun
