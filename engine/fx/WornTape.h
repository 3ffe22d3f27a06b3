#pragma once

#include "engine/fx/FxBlockContext.h"
#include "engine/fx/FxDelayLine.h"
#include "engine/fx/FxRun.h"

namespace velun
{

/** "Worn Tape": tape saturation with wow, flutter and dropouts. Serial, rack
    step 2 (right after Dusk Swell).

    Frame wiring:
    - `beginBlock(ctx, target, smoothed)` once per processed block with Worn
      Tape's target amount and smoothed amount at block start (tone corner).
    - `processRun(run)` on each stretch of the block (see FxRun): it runs on the samples where
      the smoothed amount is above 0.0005; replaces the signal in place. When skipped, its
      lines are not written and its phases rest. `processSample(left, right, amount)` is that
      step for one sample; a stretch gives its results bit for bit.

    Owns its own pair of 75 ms lines (at least 256 samples), sized in `prepare`.
    The modulated delay is 4 ms + m * depth with m in about -0.03..1.03 and
    depth = (0.3 + 0.7a) * a * 2.1 ms, so at amount 1 it swings over about
    3.94..6.16 ms (the right channel 0.35 * a ms longer).
*/
class WornTape
{
public:
    void prepare (double sampleRate);
    void reset() noexcept;
    void beginBlock (const FxBlockContext& ctx, float targetAmount, float smoothedAmount) noexcept;
    void processSample (float& left, float& right, float amount) noexcept;
    /** The rack's face (see FxRun): one stretch; true when any sample of it ran. */
    bool processRun (const FxRun& run) noexcept;

    /** Tone corner in Hz for a block-average amount m: 12000 Hz down to 1500 Hz. */
    static double cornerHz (double m, double sampleRate) noexcept;

private:
    double sampleRate = 48000.0;
    StereoDelayPair lines;
    void setPhaseSteps() noexcept;
    /** processSample after the phases moved on, with the sines of the four moved phases. */
    void processSampleAt (float& left, float& right, float amount, double sin1, double sin2, double sin3, double sin4) noexcept;
    /** A stretch of n samples that all run, on full lines, with the sines of the four moved
        phases per sample: bit for bit processSampleAt on each, both channels side by side. */
    void processFullRun (float* xL, float* xR, const float* amount, int n, const double* sin1, const double* sin2,
                         const double* sin3, const double* sin4) noexcept;

    double phase1 = 0.0, phase2 = 1.3, phase3 = 0.7, phase4 = 0.4;   // wow, wow, flutter, dropout
    double steps[4] { 0.52 / 48000.0, 1.18 / 48000.0, 5.1 / 48000.0, 0.37 / 48000.0 }; // per sample, set with the rate
    float toneLeft = 0.0f, toneRight = 0.0f;
    float poleFactor = 0.0f;
};

} // namespace velun
