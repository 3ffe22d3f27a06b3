#pragma once

#include "engine/fx/FxBlockContext.h"

#include <cmath>

namespace velun
{

/** Phase of a tempo-synced cycle for the current sample.

    With a host beat position the phase is recomputed from it (so the effect
    follows the host exactly); without one the stored phase advances by
    cyclesPerBeat beats' worth per sample and wraps at cycleLength. The result
    is stored either way, so a lost position continues from where it was.
    cycleLength is 1 for plain phases (8 for an eight-step sequence counted in
    steps). */
inline double advanceTempoPhase (double& stored, double cyclesPerBeat, double beatPos,
                                 const FxBlockContext& ctx, double cycleLength = 1.0) noexcept
{
    if (ctx.hasPosition())
    {
        // For plain phases x - trunc(x) is exactly fmod(x, 1), at a fraction of its cost.
        const double x = cyclesPerBeat * beatPos;
        double p = cycleLength == 1.0 ? x - std::trunc (x) : std::fmod (x, cycleLength);
        if (p < 0.0)
            p += cycleLength;
        stored = p < cycleLength ? p : 0.0;
    }
    else
    {
        stored += cyclesPerBeat * ctx.beatsPerSample;
        if (stored >= cycleLength)
            stored -= cycleLength;
        if (! (stored >= 0.0 && stored < cycleLength))   // only after a huge step or NaN
            stored = 0.0;
    }
    return stored;
}

} // namespace velun
