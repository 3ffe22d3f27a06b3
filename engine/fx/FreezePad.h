#pragma once
// "Freeze Pad": a 0.78 s feedback loop that holds what it heard, read by a slowly drifting
// crossfaded head. Parallel. When the transport stops its feedback drops to 0.78 so the pad dies.
#include "engine/fx/FxDelayLine.h"
#include "engine/fx/FxRun.h"

namespace velun
{
class FreezePad
{
public:
    void prepare (double sampleRate);
    void reset() noexcept;

    /** One sample; runs while the amount is above 0.0005 or the rack has a tail. */
    void processSample (float xL, float xR, float amount, bool playing, float& wetL, float& wetR) noexcept;
    void beginBlock (const FxBlockContext&, float, float) noexcept {} // no per-block values
    /** The rack's face (see FxRun): one stretch; true when any sample of it ran. */
    bool processRun (const FxRun& run) noexcept;

    struct LoopGains
    {
        float feedback, inputGain;
    };
    /** Loop feedback and input gain for an amount. */
    static LoopGains loopGains (float amount, bool playing) noexcept;

    int getLineLength() const noexcept { return lines.length(); }

private:
    void advanceHead() noexcept;

    StereoDelayPair lines;
    double phase = 0.0;
    bool silent = true; // the loop holds only zeros (nothing non-zero entered since reset)
};
} // namespace velun
