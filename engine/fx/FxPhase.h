#pragma once

namespace velun
{

/** Advances a phase in cycles by one step and wraps it once at 1 (a phase that starts above 1,
    like Worn Tape's second wow phase at 1.3, comes back into range over its first steps). */
inline void advancePhase (double& phase, double step) noexcept
{
    phase += step;
    if (phase >= 1.0)
        phase -= 1.0;
}

/** The phase half a cycle on: where the second tap of a two-tap crossfaded read stands. */
inline double shiftedPhase (double phase) noexcept
{
    const double p = phase + 0.5;
    return p >= 1.0 ? p - 1.0 : p;
}

} // namespace velun
