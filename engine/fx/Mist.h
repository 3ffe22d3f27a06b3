#pragma once
// "Mist": per channel six Schroeder all-passes of increasing length, the channels cross-coupled
// through their smoothed outputs. Serial; keeps diffusing while the rack has a tail.
#include "engine/fx/FxDelayLine.h"
#include "engine/fx/FxRun.h"

#include <array>

namespace velun
{
class Mist
{
public:
    static constexpr int linesPerChannel = 6;

    void prepare (double sampleRate);
    void reset() noexcept;

    /** One sample in place on x. Runs while the amount is above 0.0005 or the rack has a tail. */
    void processSample (float& xL, float& xR, float amount) noexcept;
    void beginBlock (const FxBlockContext&, float, float) noexcept {} // no per-block values
    /** The rack's face (see FxRun): one stretch; true when any sample of it ran. */
    bool processRun (const FxRun& run) noexcept;

    /** processSample over n samples in place on xL and xR, with amount[k] for sample k; the
        smoothed outputs after sample k go to wet[k * wetStride] (left) and the slot after it. */
    void processRun (float* xL, float* xR, const float* amount, float* wet, int wetStride, int n) noexcept;

    /** The smoothed outputs, also the cross feedback of the next sample. */
    float outputLeft() const noexcept { return mistL; }
    float outputRight() const noexcept { return mistR; }
    int getLineLength (int channel, int index) const noexcept { return lines[(size_t) (channel * linesPerChannel + index)].length(); }

private:
    std::array<FxDelayLine, 2 * linesPerChannel> lines; // left 0..5, right 6..11
    float mistL = 0.0f, mistR = 0.0f;
    float outCoeff = 0.0f; // one-pole at 3600 Hz
    bool silent = true;    // every line and state is zero (nothing non-zero entered since reset)

    static constexpr int maxRun = 64; // samples per processFullLines call
    void processFullLines (float* xL, float* xR, const float* amount, float* wet, int wetStride, int n) noexcept;
};
} // namespace velun
