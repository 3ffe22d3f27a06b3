#pragma once

#include "engine/fx/FxBlockContext.h"
#include "engine/fx/FxDelayLine.h"
#include "engine/fx/FxRun.h"

namespace velun
{

/** "Harmonic Bloom": a fifth-up shifted, cross-fed feedback voice in tempo
    (left up by 1.498307, right by 1.5005). Serial, rack step 18 (after Nebula
    Cloud).

    Frame wiring:
    - `beginBlock(ctx)` once per processed block: C = 0.75 beat in samples (at
      least 512, at most the line length - 16), window C' = max(C / 2, 512),
      offsets C / 3 (left) and C / 2 (right).
    - `processRun(run)` on each stretch of the block (see FxRun): it runs on the samples where
      the smoothed amount is above 0.0005 OR the rack has a tail (ctx.hasTail); input only
      above 0.001, mixes into the signal only above 0.0005. `processSample(left, right,
      amount)` is that step for one sample; a stretch gives its results bit for bit.
    - Afterwards read `wetLeft` / `wetRight` (the 3400 Hz one-pole outputs, also
      the cross-feedback values) for the reverb send (0.38 * amount * wet) and
      the tail measurement; a sample where it did not run counts as 0.

    Owns a pair of 1.15 s lines (at least 1024).
*/
class HarmonicBloom
{
public:
    static constexpr double ratioLeft = 1.498307;
    static constexpr double ratioRight = 1.5005;

    void prepare (double sampleRate);
    void reset() noexcept;
    void beginBlock (const FxBlockContext& ctx) noexcept;
    void processSample (float& left, float& right, float amount) noexcept;
    void beginBlock (const FxBlockContext& ctx, float, float) noexcept { beginBlock (ctx); }
    /** The rack's face (see FxRun): one stretch; true when any sample of it ran. */
    bool processRun (const FxRun& run) noexcept;

    float wetLeft = 0.0f, wetRight = 0.0f;

private:
    double sampleRate = 48000.0;
    StereoDelayPair lines;
    double window = 512.0;                       // C'
    double offsetLeft = 0.0, offsetRight = 0.0;  // oL, oR
    double phaseLeft = 0.0, phaseRight = 0.33;
    bool silent = true;          // lines and outputs hold only zeros (nothing entered since reset)
    float outputFactor = 0.0f;   // 1 - a of the 3400 Hz one-pole
};

} // namespace velun
