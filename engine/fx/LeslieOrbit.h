#pragma once

#include "engine/fx/FxBlockContext.h"
#include "engine/fx/FxDelayLine.h"
#include "engine/fx/FxRun.h"

namespace velun
{

/** "Leslie Orbit": a rotary speaker with horn (high band, Doppler delay and
    amplitude rotation) and drum (low band, amplitude rotation). Serial, rack
    step 7 (after Prism Phaser).

    Frame wiring:
    - `processRun(run)` on each stretch of the block (see FxRun): it runs on the samples where
      the smoothed amount is above 0.0005; replaces the signal in place. The 720 Hz crossover
      coefficient is fixed per rate and set in `prepare`. `processSample(left, right, amount)`
      is that step for one sample; a stretch gives its results bit for bit.

    Horn rate 0.85 + 3.6 * amount Hz, drum 0.76 times that. Owns a pair of 20 ms
    lines (at least 128 samples).
*/
class LeslieOrbit
{
public:
    void prepare (double sampleRate);
    void reset() noexcept;
    void processSample (float& left, float& right, float amount) noexcept;
    void beginBlock (const FxBlockContext&, float, float) noexcept {} // no per-block values
    /** The rack's face (see FxRun): one stretch; true when any sample of it ran. */
    bool processRun (const FxRun& run) noexcept;

    static double hornRateHz (float amount) noexcept { return 0.85 + 3.6 * (double) amount; }

private:
    double sampleRate = 48000.0;
    /** processSample after the rotors moved on, with their sines and cosines. */
    void processSampleAt (float& left, float& right, float amount, double hornSin, double hornCos, double drumCos) noexcept;
    /** A stretch of n samples on full lines, the rotors' sines and cosines in the arrays (each
        with room for FxRun::maxLength), the amount amount[0] throughout (glides false) or
        amount[k] for sample k, padded to a whole group of four (glides true): the Doppler reads'
        positions for the whole stretch first, then the crossover and line writes, then the reads
        four samples at a time. Bit for bit processSampleAt sample by sample; false, with nothing
        changed, where that cannot be assured (then take it). */
    template <bool glides>
    bool processFullRun (float* xL, float* xR, int n, const float* amount, double* hornSin, double* hornCos, double* drumCos) noexcept;
    /** processSample on each of n samples whose amount (above the run threshold) may change from
        sample to sample: the rotors moved on sample by sample first, their sines for the whole
        stretch two at a time, then the full-line stretch where it serves. Bit for bit. */
    void processGlidingRun (float* xL, float* xR, const float* amount, int n) noexcept;
    StereoDelayPair lines;
    double hornPhase = 0.0, drumPhase = 0.25;
    float crossoverLeft = 0.0f, crossoverRight = 0.0f;
    float crossoverFactor = 0.0f;   // 1 - a of the 720 Hz one-pole
};

} // namespace velun
