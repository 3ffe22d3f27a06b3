#pragma once
// "Drift": a tempo-synced ping-pong delay (0.75 beat left, 1.125 beats right) whose delay times
// glide towards tempo changes. Parallel: it hands its band-limited echoes to the rack's sum.
#include "engine/fx/FxBlockContext.h"
#include "engine/fx/FxDelayLine.h"
#include "engine/fx/FxRun.h"

namespace velun
{
class Drift
{
public:
    /** Message thread: lines of round(1.85 s) (at least 1024) and the initial delay times. */
    void prepare (double sampleRate);

    /** Clears lines and filters; the delay times keep their glide state. */
    void reset() noexcept;

    /** Per block: the target delays from the tempo. */
    void beginBlock (const FxBlockContext& ctx) noexcept;

    /** One sample; runs while the amount is above 0.0005 or the rack has a tail. */
    void processSample (float xL, float xR, float amount, float& wetL, float& wetR) noexcept;
    void beginBlock (const FxBlockContext& ctx, float, float) noexcept { beginBlock (ctx); }
    /** The rack's face (see FxRun): one stretch; true when any sample of it ran. */
    bool processRun (const FxRun& run) noexcept;

    /** processSample over n samples (xL[k], xR[k], amount[k]); sample k's echoes go to
        wet[k * wetStride] (left) and the slot after it. */
    void processRun (const float* xL, const float* xR, const float* amount, float* wet, int wetStride, int n) noexcept;

    double getDelaySamples (int channel) const noexcept { return delay[channel]; }
    double getTargetSamples (int channel) const noexcept { return target[channel]; }
    int getLineLength() const noexcept { return lines.length(); }

private:
    StereoDelayPair lines;
    double delay[2] { 18000.0, 27000.0 };
    double target[2] { 18000.0, 27000.0 };
    float lp1[2] {}, lp2[2] {};
    float coeffHigh = 0.0f, coeffLow = 0.0f; // one-poles at 3800 Hz and 160 Hz
    bool silent = true; // lines and filters hold only zeros (nothing non-zero entered since reset)

    static constexpr int maxStretch = 64;
    void processStretch (const float* xL, const float* xR, const float* amount, float* wet, int wetStride, int n) noexcept;
    /** The taps of n samples as (left, right) pairs, the delays gliding on, without the span
        checks; false, with nothing read or moved, when some channel's taps straddle the written
        part of its line. */
    bool readTapPairs (float* reads, int n) noexcept;
};
} // namespace velun
