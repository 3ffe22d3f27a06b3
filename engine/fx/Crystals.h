#pragma once

#include "engine/fx/FxBlockContext.h"
#include "engine/fx/FxDelayLine.h"
#include "engine/fx/FxRun.h"

namespace velun
{

/** "Crystals": reversed, pitch-raised echoes in tempo (left an octave up, right
    an octave and a fifth up, both playing backwards), cross-fed. Serial, rack
    step 14 (after Mist).

    Frame wiring:
    - `beginBlock(ctx)` once per processed block: the window W is one beat
      (ctx.secondsPerBeat * rate), at least 512 samples, at most the line
      length - 16.
    - `processRun(run)` on each stretch of the block (see FxRun): it runs on the samples where
      the smoothed amount is above 0.0005 OR the rack has a tail (ctx.hasTail). It takes input
      only above 0.001 and mixes into the signal only above 0.0005, so during a tail its
      feedback keeps circulating without touching x. `processSample(left, right, amount)` is
      that step for one sample; a stretch gives its results bit for bit.
    - Afterwards read `wetLeft` / `wetRight` (the 6800 Hz one-pole outputs, also
      the cross-feedback values) for the reverb send (0.32 * amount * wet) and
      the tail measurement; a sample where it did not run counts as 0.

    Owns a pair of 1.25 s lines (at least 1024).
*/
class Crystals
{
public:
    void prepare (double sampleRate);
    void reset() noexcept;
    void beginBlock (const FxBlockContext& ctx) noexcept;
    void processSample (float& left, float& right, float amount) noexcept;
    void beginBlock (const FxBlockContext& ctx, float, float) noexcept { beginBlock (ctx); }
    /** The rack's face (see FxRun): one stretch; true when any sample of it ran. */
    bool processRun (const FxRun& run) noexcept;

    /** Window of voice A in samples for this block (voice B uses 0.75 of it). */
    double getWindow() const noexcept { return window; }

    float wetLeft = 0.0f, wetRight = 0.0f;

private:
    double sampleRate = 48000.0;
    StereoDelayPair lines;
    double window = 512.0;
    double phaseA = 0.0, phaseB = 0.37;
    bool silent = true;          // lines and outputs hold only zeros (nothing entered since reset)
    float outputFactor = 0.0f;   // 1 - a of the 6800 Hz one-pole
};

} // namespace velun
