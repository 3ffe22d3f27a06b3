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

/** sin2Pi of both lanes for phases in [-0.25, 0.25], where it folds nothing: its polynomial,
    operation for operation, so each lane is sin2Pi's value bit for bit. */
inline Double2 sin2PiUnfoldedPair (Double2 x) noexcept
{
    const Double2 t = Double2::broadcast (6.283185307179586476925) * x;
    const Double2 t2 = t * t;
    const auto term = [t2] (double c, Double2 inner) { return Double2::broadcast (c) + t2 * inner; };
    Double2 p = term (1.0 / 6227020800.0, Double2::broadcast (-1.0 / 1307674368000.0));
    p = term (-1.0 / 39916800.0, p);
    p = term (1.0 / 362880.0, p);
    p = term (-1.0 / 5040.0, p);
    p = term (1.0 / 120.0, p);
    p = term (-1.0 / 6.0, p);
    p = term (1.0, p);
    return t * p;
}

/** sin2Pi of both lanes, bit for bit, for phases in [-0.5, 1.5) (where sin2Pi needs no floor):
    the same folds as selects and the same polynomial in the same order. */
inline Double2 sin2PiPairInRange (Double2 phase) noexcept
{
    const Double2 half = Double2::broadcast (0.5), minusHalf = Double2::broadcast (-0.5);
    // [0.5, 1.5) one cycle down; x - 0.0 leaves the other lanes as they are (-0 included).
    Double2 x = phase - bitAnd (greaterOrEqual (phase, half), Double2::broadcast (1.0));
    const Double2 above = greaterThan (x, Double2::broadcast (0.25));
    const Double2 below = lessThan (x, Double2::broadcast (-0.25));
    const Double2 mirror = bitOr (bitAnd (above, half), bitAnd (below, minusHalf)) - x;
    x = select (bitOr (above, below), mirror, x);
    return sin2PiUnfoldedPair (x);
}

/** sin2Pi of both lanes, bit for bit, for any phases. */
inline Double2 sin2PiPair (Double2 phase) noexcept
{
    const Double2 inside = bitAnd (greaterOrEqual (phase, Double2::broadcast (-0.5)), lessThan (phase, Double2::broadcast (1.5)));
    if (signBits (inside) == 3)
        return sin2PiPairInRange (phase);
    return Double2::lanes (sin2Pi (phase.first()), sin2Pi (phase.second()));
}

/** sin2Pi and cos2Pi of each of the n phases, bit for bit: what a per-sample oscillator whose
    step changes from sample to sample (a gliding amount) takes, two lanes at a time. */
inline void sinCos2PiRun (const double* phase, int n, double* s, double* c) noexcept
{
    int k = 0;
    for (; k + 2 <= n; k += 2)
    {
        const Double2 p = Double2::load (phase + k);
        sin2PiPair (p).store (s + k);
        sin2PiPair (p + Double2::broadcast (0.25)).store (c + k);
    }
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
    for (; k + 2 <= n; k += 2)
        sin2PiPair (Double2::load (phase + k) + Double2::broadcast (0.25)).store (c + k);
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
    advancePhase (phaseA, stepA);
    advancePhase (phaseB, stepB);
    FxSineRotor a, b;
    a.start (phaseA, stepA);
    b.start (phaseB, stepB);
    sA[0] = a.s;
    cA[0] = a.c;
    sB[0] = b.s;
    cB[0] = b.c;
    Double2 phase = Double2::lanes (phaseA, phaseB);
    const Double2 step = Double2::lanes (stepA, stepB);
    Double2 s = Double2::lanes (a.s, b.s), c = Double2::lanes (a.c, b.c);
    const Double2 stepSin = Double2::lanes (a.stepSin, b.stepSin), stepCos = Double2::lanes (a.stepCos, b.stepCos);
    const Double2 one = Double2::broadcast (1.0);
    for (int k = 1; k < n; ++k)
    {
        phase = phase + step;
        phase = phase - bitAnd (greaterOrEqual (phase, one), one); // advancePhase's one wrap
        const Double2 nextSin = s * stepCos + c * stepSin;
        c = c * stepCos - s * stepSin;
        s = nextSin;
        s.storeFirst (sA + k);
        s.storeSecond (sB + k);
        c.storeFirst (cA + k);
        c.storeSecond (cB + k);
    }
    phase.storeFirst (&phaseA);
    phase.storeSecond (&phaseB);
}

/** (float) (0.5 * (1.0 - cos2Pi (phase[k]))) for each of the n phases, bit for bit: the raised
    cosine windows of gates and tremolos whose phase steps unevenly (a gliding rate), two lanes at
    a time. Lanes whose cosine argument lies in [-0.5, 2.5) stay in the lanes. */
inline void raisedCosineRun (const double* phase, int n, float* out) noexcept
{
    int k = 0;
    const Double2 one = Double2::broadcast (1.0);
    for (; k + 2 <= n; k += 2)
    {
        const Double2 x = Double2::load (phase + k) + Double2::broadcast (0.25); // cos2Pi's sine argument
        const Double2 inside = bitAnd (greaterOrEqual (x, Double2::broadcast (-0.5)), lessThan (x, Double2::broadcast (2.5)));
        Double2 c;
        if (signBits (inside) == 3)
            // sin2Pi takes x - 2 on [1.5, 2.5); x - 1 there and then 1 less in range are both exact.
            c = sin2PiPairInRange (x - bitAnd (greaterOrEqual (x, Double2::broadcast (1.5)), one));
        else
            c = sin2PiPair (x);
        (Double2::broadcast (0.5) * (one - c)).narrow().storePair (out + k);
    }
    for (; k < n; ++k)
        out[k] = (float) (0.5 * (1.0 - cos2Pi (phase[k])));
}
} // namespace velun
