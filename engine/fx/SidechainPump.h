#pragma once

#include "engine/fx/FxBlockContext.h"
#include "engine/fx/FxRun.h"

namespace velun
{

/** "Sidechain Pump": a ducking envelope on every beat. Acts on the rack's final
    sum H (step 23, after Pulse Gate).

    Frame wiring:
    - `processRun(run)` on each stretch of the block (see FxRun): it runs on the samples where
      the smoothed amount is above 0.0005, on H in place; beatPos and the free-running rule as
      for Pulse Gate. `processSample(sumLeft, sumRight, amount, beatPos, ctx)` is that step for
      one sample; a stretch gives its results bit for bit.

    At amount 1 the gain is 1.2068 on the beat, 0.06 at 6.5 % of the beat and
    recovers to 1.2068 by the next beat.
*/
class SidechainPump
{
public:
    void prepare (double sampleRate);
    void reset() noexcept;
    void processSample (float& sumLeft, float& sumRight, float amount, double beatPos,
                        const FxBlockContext& ctx) noexcept;
    void beginBlock (const FxBlockContext&, float, float) noexcept {} // no per-block values
    /** The rack's face (see FxRun): one stretch; true when any sample of it ran. */
    bool processRun (const FxRun& run) noexcept;

    /** Gain applied at beat phase 0..1. */
    static float gainAt (double beatPhase, float amount) noexcept;

private:
    double beatPhase = 0.0;
};

} // namespace velun
