#pragma once

#include "engine/fx/FxBlockContext.h"
#include "engine/fx/FxDelayLine.h"
#include "engine/fx/FxRun.h"

namespace velun
{

/** "Ensemble": a six-voice stereo chorus. Serial, rack step 5 (after Cinema Reel).

    Frame wiring:
    - `processRun(run)` on each stretch of the block (see FxRun): it runs on the samples where
      the smoothed amount is above 0.0005; replaces the signal in place. No per-block values.
      `processSample(left, right, amount)` is that step for one sample; a stretch gives its
      results bit for bit.

    Owns its own pair of 75 ms lines (at least 256 samples; the same length as
    Worn Tape's, but separate lines). Voice delays are 11, 15.62 and 20.35 ms
    (left/right interleaved) swept by up to 1.9 ms at 0.55..1.1 Hz, plus a
    0.24 ms flutter at five times the sweep rate on the first four voices.
*/
class Ensemble
{
public:
    void prepare (double sampleRate);
    void reset() noexcept;
    void processSample (float& left, float& right, float amount) noexcept;
    void beginBlock (const FxBlockContext&, float, float) noexcept {} // no per-block values
    /** The rack's face (see FxRun): one stretch; true when any sample of it ran. */
    bool processRun (const FxRun& run) noexcept;

private:
    double sampleRate = 48000.0;

    /** The sweep's phase step per sample at an amount (cycles). */
    double phaseStep (float amount) const noexcept { return (0.55 + 0.55 * (double) amount) / sampleRate; }
    /** processSample after the phase moved on, with the sine and cosine of the moved phase. */
    void processSampleAt (float& left, float& right, float amount, double sinTheta, double cosTheta) noexcept;
    /** A stretch of n samples on full lines, the sweep's sines in s and c (both with room for
        FxRun::maxLength), the amount amount[0] throughout (glides false) or amount[k] for sample
        k, padded to a whole group of four (glides true): every voice's delay for the whole
        stretch first, then the line writes, then the reads four samples at a time. Bit for bit
        processSampleAt sample by sample; false, with nothing changed, where that cannot be
        assured (then take it). */
    template <bool glides>
    bool processFullRun (float* xL, float* xR, int n, const float* amount, double* s, double* c) noexcept;
    /** n samples whose amounts (each above FxRun::runAmount) may differ: processSample on each,
        the phases moved on sample by sample first and their sines taken for the whole stretch. */
    void processGlidingRun (float* xL, float* xR, int n, const float* amount) noexcept;
    StereoDelayPair lines;
    double phase = 0.0;
};

} // namespace velun
