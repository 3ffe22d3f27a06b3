#pragma once

#include "engine/fx/FxBlockContext.h"
#include "engine/fx/FxDelayLine.h"
#include "engine/fx/FxRun.h"

namespace velun
{

/** "Micro Stutter": repeats short slices of the recent input during the second
    part of every half bar. Serial, rack step 11 (after Polyrhythm).

    Frame wiring:
    - `processRun(run)` on each stretch of the block (see FxRun): it runs on the samples where
      the smoothed amount is above 0.0005 (its lines are written on every such sample,
      repeating or not). beatPos as for Trance Stepper; with no position (ctx.ppqPosition not finite) the bar
      phase free-runs (a bar = 4 beats). `processSample(left, right, amount, beatPos, ctx)` is
      that step for one sample; a stretch gives its results bit for bit.

    A window opens when frac(2 * barPhase) > 0.72 - 0.56 * amount. Each window
    starts one slice whose length follows the eighth note of the bar it starts
    on (k mod 3: 1/3 beat, 1/4 beat, 1/8 beat), at least 256 samples and at most
    the line length - 16. The slice is read L - q samples behind the write
    position while both advance, so it replays at twice the input speed.
    Owns a pair of 1 s lines (at least 1024 samples).
*/
class MicroStutter
{
public:
    void prepare (double sampleRate);
    void reset() noexcept;
    void processSample (float& left, float& right, float amount, double beatPos, const FxBlockContext& ctx) noexcept;
    void beginBlock (const FxBlockContext&, float, float) noexcept {} // no per-block values
    /** The rack's face (see FxRun): one stretch; true when any sample of it ran. */
    bool processRun (const FxRun& run) noexcept;

    /** Slice length in samples for a window starting on eighth k (0..7) of the bar. */
    static int sliceLengthSamples (int eighth, const FxBlockContext& ctx, int lineLength) noexcept;

    /** Length of the current (or last) slice in samples, 0 before the first one. */
    int getSliceLength() const noexcept { return sliceLength; }
    bool isRepeating() const noexcept { return repeating; }

private:
    StereoDelayPair lines;
    double barPhase = 0.0;
    int sliceLength = 0;
    double slicePos = 0.0;
    bool repeating = false;
};

} // namespace velun
