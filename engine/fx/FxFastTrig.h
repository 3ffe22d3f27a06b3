#pragma once
// Sine and cosine of 2*pi*phase for per-sample oscillators and gains (crossfade windows, delay
// modulation, pan and mix laws). A folded Taylor polynomial in double: within 1e-11 of std::sin,
// far below float resolution, at a fraction of libm's cost.
#include "engine/fx/FxPhase.h"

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

#if defined(__SSE2__)
/** sin2Pi of both lanes of a pair of phases in [-0.5, 1.5), each lane bit for bit what sin2Pi
    gives (its folds and its polynomial, lane by lane). False, with sines untouched, when a lane
    lies outside that range (NaN included), where sin2Pi would take its floor: callers then take
    sin2Pi lane by lane. */
inline bool sin2PiPair (__m128d phase, __m128d& sines) noexcept
{
    // Every constant as a full pair in memory: a loop out of registers then takes each as an
    // operand instead of rebuilding it from a scalar each time round.
    struct alignas (16) Pair { double v[2]; };
    static constexpr Pair lowest { { -0.5, -0.5 } }, beyond { { 1.5, 1.5 } }, half { { 0.5, 0.5 } },
                          negativeHalf { { -0.5, -0.5 } }, one { { 1.0, 1.0 } }, quarter { { 0.25, 0.25 } },
                          negativeQuarter { { -0.25, -0.25 } },
                          twoPi { { 6.283185307179586476925, 6.283185307179586476925 } };
    // Horner from the highest term, c + t2 * acc as sin2Pi nests it.
    static constexpr Pair terms[8] = { { { -1.0 / 1307674368000.0, -1.0 / 1307674368000.0 } },
                                       { { 1.0 / 6227020800.0, 1.0 / 6227020800.0 } },
                                       { { -1.0 / 39916800.0, -1.0 / 39916800.0 } },
                                       { { 1.0 / 362880.0, 1.0 / 362880.0 } },
                                       { { -1.0 / 5040.0, -1.0 / 5040.0 } },
                                       { { 1.0 / 120.0, 1.0 / 120.0 } },
                                       { { -1.0 / 6.0, -1.0 / 6.0 } },
                                       { { 1.0, 1.0 } } };
    const auto load = [] (const Pair& p) noexcept { return _mm_load_pd (p.v); };

    const __m128d inRange = _mm_and_pd (_mm_cmpge_pd (phase, load (lowest)), _mm_cmplt_pd (phase, load (beyond)));
    if (_mm_movemask_pd (inRange) != 3)
        return false;
    // [0.5, 1.5) moves down by one; [-0.5, 0.5) stays (x - 0 is x).
    __m128d x = _mm_sub_pd (phase, _mm_and_pd (_mm_cmpge_pd (phase, load (half)), load (one)));
    const __m128d above = _mm_cmpgt_pd (x, load (quarter));
    const __m128d below = _mm_cmplt_pd (x, load (negativeQuarter));
    const __m128d keep = _mm_andnot_pd (_mm_or_pd (above, below), x);
    x = _mm_or_pd (keep, _mm_or_pd (_mm_and_pd (above, _mm_sub_pd (load (half), x)),
                                    _mm_and_pd (below, _mm_sub_pd (load (negativeHalf), x))));
    const __m128d t = _mm_mul_pd (load (twoPi), x);
    const __m128d t2 = _mm_mul_pd (t, t);
    __m128d p = load (terms[0]);
    for (int i = 1; i < 8; ++i)
        p = _mm_add_pd (load (terms[i]), _mm_mul_pd (t2, p));
    sines = _mm_mul_pd (t, p);
    return true;
}
#endif

/** The sine and cosine of 2 pi phase for a phase that moves on by one fixed step per sample:
    start takes sin2Pi and cos2Pi of the phase once, each next rotates the pair by the step. Over
    a rack stretch it stays as close to the true values as sin2Pi, at a few multiplies per sample
    instead of two polynomials. */
struct FxSineRotor
{
    double s = 0.0, c = 1.0;       // the sine and cosine of the current phase
    double stepSin = 0.0, stepCos = 1.0;

    void start (double phase, double step) noexcept
    {
        s = sin2Pi (phase);
        c = cos2Pi (phase);
        // The step's cosine from the half-angle sine: the polynomial is most accurate near 0, and
        // a rotation whose cosine were off by its 1e-11 near a quarter cycle would shrink the
        // pair step by step.
        const double half = sin2Pi (0.5 * step);
        stepSin = sin2Pi (step);
        stepCos = 1.0 - 2.0 * half * half;
    }

    void next() noexcept
    {
        const double nextSin = s * stepCos + c * stepSin;
        c = c * stepCos - s * stepSin;
        s = nextSin;
    }
};

/** What a per-sample oscillator meets over n >= 1 samples: advances phase by step n times (as
    advancePhase does) and gives the sine and cosine of 2 pi times each advanced phase in s and
    c, the first pair from sin2Pi and cos2Pi, the others by FxSineRotor. */
inline void advanceSinCosRun (double& phase, double step, int n, double* s, double* c) noexcept
{
    advancePhase (phase, step);
    FxSineRotor rotor;
    rotor.start (phase, step);
    s[0] = rotor.s;
    c[0] = rotor.c;
    for (int k = 1; k < n; ++k)
    {
        advancePhase (phase, step);
        rotor.next();
        s[k] = rotor.s;
        c[k] = rotor.c;
    }
}

#if defined(__SSE2__)
/** advanceSinCosRun on two oscillators at once, keeping only the sines: oscillator a in the
    low lane of one register, b in the high lane, each phase, rotation and sine bit for bit what
    advanceSinCosRun gives it alone. sinA[k] and sinB[k] are sample k's sines, n >= 1. */
inline void advanceSinRunPair (double& phaseA, double stepA, double& phaseB, double stepB, int n, double* sinA,
                               double* sinB) noexcept
{
    advancePhase (phaseA, stepA);
    advancePhase (phaseB, stepB);
    FxSineRotor a, b;
    a.start (phaseA, stepA);
    b.start (phaseB, stepB);
    __m128d s = _mm_setr_pd (a.s, b.s), c = _mm_setr_pd (a.c, b.c);
    const __m128d stepSin = _mm_setr_pd (a.stepSin, b.stepSin), stepCos = _mm_setr_pd (a.stepCos, b.stepCos);
    __m128d phase = _mm_setr_pd (phaseA, phaseB);
    const __m128d step = _mm_setr_pd (stepA, stepB), one = _mm_set1_pd (1.0);
    _mm_storel_pd (sinA, s);
    _mm_storeh_pd (sinB, s);
    for (int k = 1; k < n; ++k)
    {
        // advancePhase: a phase at or past 1 comes back by one, any other loses 0 (unchanged).
        phase = _mm_add_pd (phase, step);
        phase = _mm_sub_pd (phase, _mm_and_pd (_mm_cmpge_pd (phase, one), one));
        const __m128d nextSin = _mm_add_pd (_mm_mul_pd (s, stepCos), _mm_mul_pd (c, stepSin));
        c = _mm_sub_pd (_mm_mul_pd (c, stepCos), _mm_mul_pd (s, stepSin));
        s = nextSin;
        _mm_storel_pd (sinA + k, s);
        _mm_storeh_pd (sinB + k, s);
    }
    _mm_storel_pd (&phaseA, phase);
    _mm_storeh_pd (&phaseB, phase);
}
#endif
} // namespace velun
