#pragma once
// "Nebula Cloud": four modulated short delays cross-mixed between the channels and widened
// in mid/side. Serial; rests while its amount is 0.0005 or below.
#include "engine/fx/FxDelayLine.h"
#include "engine/fx/FxRun.h"

namespace velun
{
class NebulaCloud
{
public:
    void prepare (double sampleRate);
    void reset() noexcept;

    /** One sample in place on x; hands out the wet signal the reverb send uses. */
    void processSample (float& xL, float& xR, float amount, float& wetL, float& wetR) noexcept;
    void beginBlock (const FxBlockContext&, float, float) noexcept {} // no per-block values
    /** The rack's face (see FxRun): one stretch; true when any sample of it ran. */
    bool processRun (const FxRun& run) noexcept;

    int getLineLength() const noexcept { return lines.length(); }

private:
    /** processSample after the phase moved on, with the sine and cosine of the moved phase. */
    void processSampleAt (float& xL, float& xR, float amount, float& wetL, float& wetR, double s, double c) noexcept;
    /** processSampleAt over a stretch of a full pair, bit for bit: every tap position first, then
        the stretch's writes, then the reads four samples at a time. False, with nothing changed,
        where a tap could see a slot the stretch writes later (callers then take processSampleAt).
        s and c hold n sines and cosines and room for up to three more (the last group's padding). */
    bool processFullRun (float* xL, float* xR, const float* amount, int n, double* s, double* c, float* wet,
                         int wetStride) noexcept;
    double rate = 48000.0;
    StereoDelayPair lines;
    double phase = 0.0;
    float smooth[2] {};
    float coeff = 0.0f; // one-pole at 5200 Hz
};
} // namespace velun
