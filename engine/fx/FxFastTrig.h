#pragma once
// Sine and cosine of 2*pi*phase for per-sample oscillators and gains (crossfade windows, delay
// modulation, pan and mix laws). A folded Taylor polynomial in double: within 1e-11 of std::sin,
// far below float resolution, at a fraction of libm's cost.
#include "engine/fx/FxPhase.h"

#include <cmath>

#include "engine/Float4.h"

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

#if SORVANE_SIMD_SSE2
/** sin2Pi of both lanes, bit for bit, for phases in [-0.5, 1.5) (where sin2Pi needs no floor):
    the same folds as selects and the same polynomial in the same order. */
inline __m128d sin2PiPairInRange (__m128d phase) noexcept
{
    const __m128d half = _mm_set1_pd (0.5), minusHalf = _mm_set1_pd (-0.5);
    // [0.5, 1.5) one cycle down; x - 0.0 leaves the other lanes as they are (-0 included).
    __m128d x = _mm_sub_pd (phase, _mm_and_pd (_mm_cmpge_pd (phase, half), _mm_set1_pd (1.0)));
    const __m128d above = _mm_cmpgt_pd (x, _mm_set1_pd (0.25));
    const __m128d below = _mm_cmplt_pd (x, _mm_set1_pd (-0.25));
    const __m128d mirror = _mm_sub_pd (_mm_or_pd (_mm_and_pd (above, half), _mm_and_pd (below, minusHalf)), x);
    const __m128d fold = _mm_or_pd (above, below);
    x = _mm_or_pd (_mm_and_pd (fold, mirror), _mm_andnot_pd (fold, x));

    const __m128d t = _mm_mul_pd (_mm_set1_pd (6.283185307179586476925), x);
    const __m128d t2 = _mm_mul_pd (t, t);
    const auto term = [t2] (double c, __m128d inner) { return _mm_add_pd (_mm_set1_pd (c), _mm_mul_pd (t2, inner)); };
    __m128d p = term (1.0 / 6227020800.0, _mm_set1_pd (-1.0 / 1307674368000.0));
    p = term (-1.0 / 39916800.0, p);
    p = term (1.0 / 362880.0, p);
    p = term (-1.0 / 5040.0, p);
    p = term (1.0 / 120.0, p);
    p = term (-1.0 / 6.0, p);
    p = term (1.0, p);
    return _mm_mul_pd (t, p);
}

/** sin2Pi of both lanes, bit for bit, for any phases. */
inline __m128d sin2PiPair (__m128d phase) noexcept
{
    const __m128d inside = _mm_and_pd (_mm_cmpge_pd (phase, _mm_set1_pd (-0.5)), _mm_cmplt_pd (phase, _mm_set1_pd (1.5)));
    if (_mm_movemask_pd (inside) == 3)
        return sin2PiPairInRange (phase);
    double lanes[2];
    _mm_storeu_pd (lanes, phase);
    return _mm_setr_pd (sin2Pi (lanes[0]), sin2Pi (lanes[1]));
}
#endif

/** sin2Pi and cos2Pi of each of the n phases, bit for bit: what a per-sample oscillator whose
    step changes from sample to sample (a gliding amount) takes, two lanes at a time. */
inline void sinCos2PiRun (const double* phase, int n, double* s, double* c) noexcept
{
    int k = 0;
#if SORVANE_SIMD_SSE2
    for (; k + 2 <= n; k += 2)
    {
        const __m128d p = _mm_loadu_pd (phase + k);
        _mm_storeu_pd (s + k, sin2PiPair (p));
        _mm_storeu_pd (c + k, sin2PiPair (_mm_add_pd (p, _mm_set1_pd (0.25))));
    }
#endif
    for (; k < n; ++k)
    {
        s[k] = sin2Pi (phase[k]);
        c[k] = cos2Pi (phase[k]);
    }
}

/** cos2Pi of each of the n phases, bit for bit, two lanes at a time: sinCos2PiRun where only the
    cosines are wanted. */
inline void cos2PiRun (const double* phase, int n, double* c) noexcept
{
    int k = 0;
#if SORVANE_SIMD_SSE2
    for (; k + 2 <= n; k += 2)
        _mm_storeu_pd (c + k, sin2PiPair (_mm_add_pd (_mm_loadu_pd (phase + k), _mm_set1_pd (0.25))));
#endif
    for (; k < n; ++k)
        c[k] = cos2Pi (phase[k]);
}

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

/** advanceSinCosRun for two oscillators over the same n samples, bit for bit two calls of it:
    their rotors and phases step side by side, a in the low lanes and b in the high. */
inline void advanceSinCosRunPair (double& phaseA, double stepA, double* sA, double* cA,
                                  double& phaseB, double stepB, double* sB, double* cB, int n) noexcept
{
#if SORVANE_SIMD_SSE2
    advancePhase (phaseA, stepA);
    advancePhase (phaseB, stepB);
    FxSineRotor a, b;
    a.start (phaseA, stepA);
    b.start (phaseB, stepB);
    sA[0] = a.s;
    cA[0] = a.c;
    sB[0] = b.s;
    cB[0] = b.c;
    __m128d phase = _mm_setr_pd (phaseA, phaseB);
    const __m128d step = _mm_setr_pd (stepA, stepB);
    __m128d s = _mm_setr_pd (a.s, b.s), c = _mm_setr_pd (a.c, b.c);
    const __m128d stepSin = _mm_setr_pd (a.stepSin, b.stepSin), stepCos = _mm_setr_pd (a.stepCos, b.stepCos);
    const __m128d one = _mm_set1_pd (1.0);
    for (int k = 1; k < n; ++k)
    {
        phase = _mm_add_pd (phase, step);
        phase = _mm_sub_pd (phase, _mm_and_pd (_mm_cmpge_pd (phase, one), one)); // advancePhase's one wrap
        const __m128d nextSin = _mm_add_pd (_mm_mul_pd (s, stepCos), _mm_mul_pd (c, stepSin));
        c = _mm_sub_pd (_mm_mul_pd (c, stepCos), _mm_mul_pd (s, stepSin));
        s = nextSin;
        _mm_storel_pd (sA + k, s);
        _mm_storeh_pd (sB + k, s);
        _mm_storel_pd (cA + k, c);
        _mm_storeh_pd (cB + k, c);
    }
    _mm_storel_pd (&phaseA, phase);
    _mm_storeh_pd (&phaseB, phase);
#else
    advanceSinCosRun (phaseA, stepA, n, sA, cA);
    advanceSinCosRun (phaseB, stepB, n, sB, cB);
#endif
}

/** (float) (0.5 * (1.0 - cos2Pi (phase[k]))) for each of the n phases, bit for bit: the raised
    cosine windows of gates and tremolos whose phase steps unevenly (a gliding rate), two lanes at
    a time. Lanes whose cosine argument lies in [-0.5, 2.5) stay in the lanes. */
inline void raisedCosineRun (const double* phase, int n, float* out) noexcept
{
    int k = 0;
#if SORVANE_SIMD_SSE2
    const __m128d one = _mm_set1_pd (1.0);
    for (; k + 2 <= n; k += 2)
    {
        const __m128d x = _mm_add_pd (_mm_loadu_pd (phase + k), _mm_set1_pd (0.25)); // cos2Pi's sine argument
        const __m128d inside = _mm_and_pd (_mm_cmpge_pd (x, _mm_set1_pd (-0.5)), _mm_cmplt_pd (x, _mm_set1_pd (2.5)));
        __m128d c;
        if (_mm_movemask_pd (inside) == 3)
            // sin2Pi takes x - 2 on [1.5, 2.5); x - 1 there and then 1 less in range are both exact.
            c = sin2PiPairInRange (_mm_sub_pd (x, _mm_and_pd (_mm_cmpge_pd (x, _mm_set1_pd (1.5)), one)));
        else
            c = sin2PiPair (x);
        _mm_storel_pi (reinterpret_cast<__m64*> (out + k), _mm_cvtpd_ps (_mm_mul_pd (_mm_set1_pd (0.5), _mm_sub_pd (one, c))));
    }
#endif
    for (; k < n; ++k)
        out[k] = (float) (0.5 * (1.0 - cos2Pi (phase[k])));
}
} // namespace velun
