#pragma once

#include "engine/fx/FxBlockContext.h"
#include "engine/fx/FxRun.h"

namespace velun
{

/** "Noir": a dark, saturated low-pass. Serial, rack step 3 (after Worn Tape).

    Frame wiring:
    - `beginBlock(ctx, target, smoothed)` once per processed block with Noir's
      target amount and its smoothed amount at block start (the corner uses their
      average, so the exponential is evaluated once per block).
    - `processRun(run)` on each stretch of the block (see FxRun): it runs on the samples where
      the smoothed amount is above 0.0005; it replaces the signal in place. When skipped, the
      filter states rest. `processSample(left, right, amount)` is that step for one sample; a
      stretch gives its results bit for bit.
*/
class Noir
{
public:
    void prepare (double sampleRate);
    void reset() noexcept;
    void beginBlock (const FxBlockContext& ctx, float targetAmount, float smoothedAmount) noexcept;
    void processSample (float& left, float& right, float amount) noexcept;
    /** The rack's face (see FxRun): one stretch; true when any sample of it ran. */
    bool processRun (const FxRun& run) noexcept;

    /** Low-pass corner in Hz for a block-average amount m: 16000 Hz at 0, 260 Hz at 1. */
    static double cornerHz (double m, double sampleRate) noexcept;

private:
    double sampleRate = 48000.0;
    float poleFactor = 0.0f;          // 1 - a of the block's corner
    float stateLeft[4] {};
    float stateRight[4] {};

    /** processSample on each sample of n whose amount is above the run threshold. */
    void processPairs (float* xL, float* xR, const float* amount, int n) noexcept;
};

} // namespace velun
