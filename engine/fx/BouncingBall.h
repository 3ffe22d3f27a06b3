#pragma once

#include "engine/fx/FxBlockContext.h"
#include "engine/fx/FxDelayLine.h"
#include "engine/fx/FxRun.h"

namespace velun
{

/** "Bouncing Ball": a cross-fed multi-tap delay with fixed times. Parallel, rack
    step 19: it leaves the serial signal alone and hands a wet signal to the sum.

    Frame wiring:
    - `processRun(run)` on each stretch of the block (see FxRun): it runs on the samples where
      the smoothed amount is above 0.0005 OR the rack has a tail (ctx.hasTail), with the serial
      signal at this point (after Harmonic Bloom). It takes input only above 0.001; below that
      the lines keep echoing out. `processSample(inLeft, inRight, amount)` is that step for one
      sample; a stretch gives its results bit for bit.
    - Afterwards read `wetLeft` / `wetRight` (the 3500 Hz one-pole output, also
      the cross-feedback value) for the reverb send (0.35 * amount * wet), the
      final sum (1.18 * amount * wet) and the tail measurement. In a sample where
      it did not run, count its wet signal as 0 there (the members keep their
      last values).

    Taps: left 0.21, 0.468, 0.602 s (0.72, 0.46, 0.28); right 0.36, 0.546,
    0.642 s (0.58, 0.36, 0.21). Owns a pair of 0.68 s lines (at least 1024).
*/
class BouncingBall
{
public:
    void prepare (double sampleRate);
    void reset() noexcept;
    void processSample (float inLeft, float inRight, float amount) noexcept;
    void beginBlock (const FxBlockContext&, float, float) noexcept {} // no per-block values
    /** The rack's face (see FxRun): one stretch; true when any sample of it ran. */
    bool processRun (const FxRun& run) noexcept;

    float wetLeft = 0.0f, wetRight = 0.0f;

private:
    // No phases: while nothing has entered the lines since reset (the amount never rose above
    // 0.001), a tail sample (input gain 0) would only produce zeros, so processRun skips it.
    bool holdsSignal = false;
    double sampleRate = 48000.0;
    StereoDelayPair lines;
    float outputFactor = 0.0f;   // 1 - a of the 3500 Hz one-pole
};

} // namespace velun
