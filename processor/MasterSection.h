#pragma once

#include "engine/SessionValues.h"

#include <algorithm>
#include <cmath>

namespace velun
{

/** The master bus: gain smoothing, DC blocker, soft ceiling and block peaks.
    Belongs to the audio thread; plain state, no allocation. */
class MasterSection
{
public:
    explicit MasterSection (float initialGain = sessionrow::masterVolume.defaultValue) noexcept : smoothedGain (initialGain) {}

    /** Maps |y| above 0.75 onto 0.75..0.98 with the shared soft-clip curve; below passes unchanged. */
    static float softCeiling (float y) noexcept;

    /** Forgets the DC blocker's history (a new stream, or one that broke). */
    void reset() noexcept;

    /** Sets the DC blocker's pole for the rate, so that its corner (about 15 Hz) is the same at
        every rate: 0.998 per sample at 48 kHz, 0.998^(48000 / rate) elsewhere. A rate that is not
        positive and finite counts as 48 kHz. */
    void setSampleRate (double sampleRate) noexcept;

    /** Adds the post bus into left/right, applies gain, DC blocking and the ceiling in place.
        right may be the same pointer as left (mono): then only left is written, but the right path
        is still computed (for its meter). Returns the block peaks. A NaN or infinity that
        reached the bus is silenced in this block's output and forgotten by the DC blocker, so
        it never outlives the block. */
    void processRT (float* left, float* right, const float* postLeft, const float* postRight,
                    int numSamples, float targetGain, float& peakLeft, float& peakRight) noexcept;

    float smoothedGain;
    float dcState[4] {}; // previous input and output, left then right
    float dcPole = 0.998f; // per sample; see setSampleRate

private:
    void recoverFromNonFinite (float* left, float* right, int numSamples, float& peakLeft, float& peakRight) noexcept;
};

} // namespace velun
