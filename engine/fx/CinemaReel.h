#pragma once

#include "engine/fx/FxBlockContext.h"
#include "engine/fx/FxStateVariableFilter.h"
#include "engine/fx/FxRun.h"

namespace velun
{

/** "Cinema Reel": a saturated, band-limited projector tone that narrows the
    image towards mono. Serial, rack step 4 (after Noir).

    Frame wiring:
    - `beginBlock(ctx)` once per processed block (band-pass at min(0.4 * rate,
      980) Hz, damping 0.58).
    - `processRun(run)` on each stretch of the block (see FxRun): it runs on the samples where
      the smoothed amount is above 0.0005; replaces the signal in place. `processSample(left,
      right, amount)` is that step for one sample; a stretch gives its results bit for bit.
*/
class CinemaReel
{
public:
    static constexpr double centreHz = 980.0;
    static constexpr double damping = 0.58;

    void prepare (double sampleRate);
    void reset() noexcept;
    void beginBlock (const FxBlockContext& ctx) noexcept;
    void processSample (float& left, float& right, float amount) noexcept;
    void beginBlock (const FxBlockContext& ctx, float, float) noexcept { beginBlock (ctx); }
    /** The rack's face (see FxRun): one stretch; true when any sample of it ran. */
    bool processRun (const FxRun& run) noexcept;

private:
    FxSvfCoefficients coefficients;
    FxSvfState filterLeft, filterRight;
};

} // namespace velun
