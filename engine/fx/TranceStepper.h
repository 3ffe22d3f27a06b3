#pragma once

#include "engine/fx/FxBlockContext.h"
#include "engine/fx/FxStateVariableFilter.h"
#include "engine/fx/FxRun.h"

namespace velun
{

/** "Trance Stepper": an eight-step sequenced filter in sixteenth notes (one
    cycle = 2 beats); the right channel runs three steps ahead. Serial, rack
    step 9 (after Leslie Orbit and the beat position).

    Frame wiring:
    - `beginBlock(ctx)` once per processed block (6 ms step glide).
    - `processRun(run)` on each stretch of the block (see FxRun): it runs on the samples where
      the smoothed amount is above 0.0005. beatPos = ctx.ppqPosition + sampleIndex *
      ctx.beatsPerSample; with no position (ctx.ppqPosition not finite) the step position free-runs from its
      stored value (4 steps per beat, wrapping at 8). The filter coefficients update on block
      indices 0, 4, 8, ... `processSample(left, right, amount, sampleIndex, beatPos, ctx)` is
      that step for one sample; a stretch gives its results bit for bit.
*/
class TranceStepper
{
public:
    static constexpr int numSteps = 8;
    static constexpr float steps[numSteps] { 0.14f, 0.74f, 0.32f, 0.96f, 0.20f, 0.84f, 0.46f, 0.64f };
    static constexpr int updateInterval = 4;

    void prepare (double sampleRate);
    void reset() noexcept;
    void beginBlock (const FxBlockContext& ctx) noexcept;
    void processSample (float& left, float& right, float amount, int sampleIndex, double beatPos,
                        const FxBlockContext& ctx) noexcept;
    void beginBlock (const FxBlockContext& ctx, float, float) noexcept { beginBlock (ctx); }
    /** The rack's face (see FxRun): one stretch; true when any sample of it ran. */
    bool processRun (const FxRun& run) noexcept;

    /** Current step position, 0..8 (for tests and displays). */
    double getStepPosition() const noexcept { return stepPosition; }

private:
    double sampleRate = 48000.0;
    double stepPosition = 0.0;
    float glide = 0.0f;               // 1 - c of the 6 ms step glide
    float valueLeft = 0.5f, valueRight = 0.5f;
    FxSvfCoefficients coefficientsLeft, coefficientsRight;
    FxSvfState filterLeft, filterRight;
};

} // namespace velun
