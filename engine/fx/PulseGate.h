#pragma once

#include "engine/fx/FxBlockContext.h"
#include "engine/fx/FxRun.h"

namespace velun
{

/** "Pulse Gate": a tempo-synced amplitude gate with 2, 3 or 4 pulses per beat.
    Acts on the rack's final sum H (step 22, before Sidechain Pump).

    Frame wiring:
    - `processRun(run)` on each stretch of the block (see FxRun): it runs on the samples where
      the smoothed amount is above 0.0005, on H in place. beatPos = ctx.ppqPosition +
      sampleIndex * ctx.beatsPerSample; with no position (ctx.ppqPosition not finite) the pulse phase
      free-runs. `processSample(sumLeft, sumRight, amount, beatPos, ctx)` is that step for one
      sample; a stretch gives its results bit for bit.
*/
class PulseGate
{
public:
    void prepare (double sampleRate);
    void reset() noexcept;
    void processSample (float& sumLeft, float& sumRight, float amount, double beatPos,
                        const FxBlockContext& ctx) noexcept;
    void beginBlock (const FxBlockContext&, float, float) noexcept {} // no per-block values
    /** The rack's face (see FxRun): one stretch; true when any sample of it ran. */
    bool processRun (const FxRun& run) noexcept;

    /** 2 below 0.35, 3 below 0.72, else 4. */
    static int pulsesPerBeat (float amount) noexcept { return amount < 0.35f ? 2 : (amount < 0.72f ? 3 : 4); }

private:
    double pulsePhase = 0.0;

    /** Moves the pulse phase to beatPos; gives the two gates' window values (the bases of the
        power) and returns the shared exponent. */
    float advanceGate (float amount, double beatPos, const FxBlockContext& ctx, float& baseLeft, float& baseRight) noexcept;
    /** advanceGate's windows for n samples from start on at one running amount: the cosines
        from rotors (within float rounding of advanceGate's), the phase moved on as n calls do. */
    void steadyWindows (float amount, const FxBlockContext& ctx, int start, int n, float* baseLeft, float* baseRight) noexcept;
    /** The power that narrows the windows into pulses. */
    static float gateShape (float amount) noexcept { return (float) (1.2 + 4.2 * (double) amount); }
    /** applyGate on each of n samples whose amount is above the run threshold. */
    static void applyGateRun (float* xL, float* xR, const float* amount, const float* gateLeft,
                              const float* gateRight, int n) noexcept;
    static void applyGate (float& sumLeft, float& sumRight, float amount, float gateLeft, float gateRight) noexcept
    {
        sumLeft *= (1.0f - amount) + 1.25f * amount * gateLeft;
        sumRight *= (1.0f - amount) + 1.25f * amount * gateRight;
    }
};

} // namespace velun
