#pragma once

#include "engine/fx/FxBlockContext.h"
#include "engine/fx/FxRun.h"

namespace velun
{

/** "Dusk Swell": an auto-swell that ducks note onsets and lets them bloom back,
    with a slow tremolo. Serial, rack step 1 (first in the chain).

    Frame wiring:
    - `beginBlock(ctx)` once per processed block (attack 2 ms, release 220 ms).
    - `processRun(run)` on each stretch of the block (see FxRun): it runs on the samples where
      the smoothed amount is above 0.0005; scales the signal in place. Envelope, gain and
      tremolo phase rest while it is skipped. `processSample(left, right, amount)` is that step
      for one sample; a stretch gives its results bit for bit.

    At amount 1 on a steady signal the gain swings between 0.225 and 1.25 at
    0.4 Hz; an onset multiplies the gain by 1 - 0.9 * amount, which then
    recovers with a time constant of 0.2 + 1.6 * amount seconds.
*/
class DuskSwell
{
public:
    void prepare (double sampleRate);
    void reset() noexcept;
    void beginBlock (const FxBlockContext& ctx) noexcept;
    void processSample (float& left, float& right, float amount) noexcept;
    void beginBlock (const FxBlockContext& ctx, float, float) noexcept { beginBlock (ctx); }
    /** The rack's face (see FxRun): one stretch; true when any sample of it ran. */
    bool processRun (const FxRun& run) noexcept;

    /** The gain applied to the last processed sample. */
    float getLastGain() const noexcept { return lastGain; }

private:
    double sampleRate = 48000.0;
    float attackFactor = 0.0f, releaseFactor = 0.0f;   // cA, cR
    /** The envelope and the onset swell: what carries from sample to sample and reads the input. */
    struct Swell
    {
        float envelope = 0.0f;
        double gain = 1.0;            // double: a float stalls about 0.3 % short of 1 under the 1.8 s recovery step
        float recoveryAmount = -1.0f; // the amount recoveryStep was computed for (-1: none)
        double recoveryStep = 0.0;    // 1 - exp(-1 / ((0.2 + 1.6 amount) rate)), per sample

        /** One sample's envelope and onset ducking, from its input; returns the gain as a float. */
        float step (float left, float right, float amount, float attackFactor, float releaseFactor,
                    double sampleRate) noexcept;
    };
    Swell swell;
    double tremoloPhase = 0.0;
    float lastGain = 1.0f;

    static constexpr float tremoloShape = 1.4f; // the power of the raised-cosine tremolo
    /** Moves the tremolo's phase on one sample and returns it. */
    double advanceTremoloPhase (float amount) noexcept
    {
        tremoloPhase += (0.18 + 0.22 * (double) amount) / sampleRate;
        if (tremoloPhase >= 1.0)
            tremoloPhase -= 1.0;
        return tremoloPhase;
    }
    /** Moves the tremolo on one sample; returns its raised cosine (0..1) before the power. */
    float advanceTremolo (float amount) noexcept;
    /** The gain of a sample from its swell and the tremolo m (after the power). */
    static float gainOf (float swell, float amount, float m) noexcept
    {
        return swell * (1.0f - 0.82f * amount * (1.0f - m)) * 1.25f * amount + (1.0f - amount);
    }
    /** The envelope, onset ducking and gain of one sample, with the tremolo m (after the power). */
    void applySwell (float& left, float& right, float amount, float m) noexcept;
    /** applySwell on each of n samples whose amount is above the run threshold. */
    void applySwellRun (float* xL, float* xR, const float* amount, const float* m, int n) noexcept;
};

} // namespace velun
