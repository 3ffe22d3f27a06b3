#pragma once
// Sine and cosine of 2*pi*phase for per-sample oscillators and gains (crossfade windows, delay
// modulation, pan and mix laws). A folded Taylor polynomial in double: within 1e-11 of std::sin,
// far below float resolution, at a fraction of libm's cost.
#include "engine/fx/FxPhase.h"

#include <cmath>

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

/** What a per-sample oscillator meets over n >= 1 samples: advances phase by step n times (as
    advancePhase does) and gives the sine and cosine of 2 pi times each advanced phase in s and
    c. The first pair is sin2Pi's and cos2Pi's, the others come from rotating it by the step:
    as close to the true values as sin2Pi over a rack stretch, at a few multiplies per sample
    instead of two polynomials. */
inline void advanceSinCosRun (double& phase, double step, int n, double* s, double* c) noexcept
{
    advancePhase (phase, step);
    double sn = sin2Pi (phase), cs = cos2Pi (phase);
    // cos from the half-angle sine: the polynomial is most accurate near 0, and a rotation
    // whose cosine were off by its 1e-11 near a quarter cycle would shrink the pair step by step.
    const double half = sin2Pi (0.5 * step);
    const double sd = sin2Pi (step), cd = 1.0 - 2.0 * half * half;
    s[0] = sn;
    c[0] = cs;
    for (int k = 1; k < n; ++k)
    {
        advancePhase (phase, step);
        const double next = sn * cd + cs * sd;
        cs = cs * cd - sn * sd;
        sn = next;
        s[k] = sn;
        c[k] = cs;
    }
}
} // namespace velun
