#pragma once

#include "engine/fx/FxBlockContext.h"
#include "engine/fx/FxRun.h"

namespace velun
{

/** "Prism Phaser": a six-stage stereo phaser with feedback; the channels sweep a
    quarter cycle apart and the right wet signal is inverted. Serial, rack step 6.

    Frame wiring:
    - `processRun(run)` on each stretch of the block (see FxRun): it runs on the samples where
      the smoothed amount is above 0.0005; sampleIndex is the sample's index within the block:
      the sweep phase advances on every sample, the all-pass coefficients update on indices 0,
      8, 16, ... (the grid restarts with every block), other samples reuse the last
      coefficients. Replaces the signal in place. `processSample(left, right, amount,
      sampleIndex)` is that step for one sample; a stretch gives its results bit for bit.
*/
class PrismPhaser
{
public:
    static constexpr int numStages = 6;
    static constexpr int updateInterval = 8;

    void prepare (double sampleRate);
    void reset() noexcept;
    void processSample (float& left, float& right, float amount, int sampleIndex) noexcept;
    void beginBlock (const FxBlockContext&, float, float) noexcept {} // no per-block values
    /** The rack's face (see FxRun): one stretch; true when any sample of it ran. */
    bool processRun (const FxRun& run) noexcept;

private:
    double sampleRate = 48000.0;
    double phase = 0.0;
    float coefficientLeft = 0.0f, coefficientRight = 0.0f;
    float lastLeft = 0.0f, lastRight = 0.0f;
    float stagesLeft[numStages] {};
    float stagesRight[numStages] {};
};

} // namespace velun
