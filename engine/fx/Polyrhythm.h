#pragma once

#include "engine/fx/FxBlockContext.h"
#include "engine/fx/FxStateVariableFilter.h"
#include "engine/fx/FxRun.h"

namespace velun
{

/** "Polyrhythm": three accented filter pulses on the left against four on the
    right over a cycle of 2 beats. Serial, rack step 10 (after Trance Stepper).

    Frame wiring:
    - `processRun(run)` on each stretch of the block (see FxRun): it runs on the samples where
      the smoothed amount is above 0.0005. beatPos as for Trance Stepper; with no position
      (ctx.ppqPosition not finite) the cycle phase free-runs. The filter coefficients update on block indices 0, 4,
      8, ... `processSample(left, right, amount, sampleIndex, beatPos, ctx)` is that step for
      one sample; a stretch gives its results bit for bit.
*/
class Polyrhythm
{
public:
    static constexpr float accentsOfThree[3] { 1.0f, 0.58f, 0.82f };
    static constexpr float accentsOfFour[4] { 0.96f, 0.5f, 0.8f, 0.62f };
    static constexpr int updateInterval = 4;
    static constexpr double damping = 0.82;

    void prepare (double sampleRate);
    void reset() noexcept;
    void processSample (float& left, float& right, float amount, int sampleIndex, double beatPos,
                        const FxBlockContext& ctx) noexcept;
    void beginBlock (const FxBlockContext&, float, float) noexcept {} // no per-block values
    /** The rack's face (see FxRun): one stretch; true when any sample of it ran. */
    bool processRun (const FxRun& run) noexcept;

    /** Pulse value (accent times envelope) of an n-pulse (3 or 4) at cycle phase 0..1. */
    static float pulse (int n, double cyclePhase, float amount) noexcept;

private:
    double sampleRate = 48000.0;
    double cyclePhase = 0.0;
    FxSvfCoefficients coefficientsLeft, coefficientsRight;
    FxSvfState filterLeft, filterRight;
};

} // namespace velun
