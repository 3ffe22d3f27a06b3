#include "processor/MasterSection.h"

#include "engine/DspHelpers.h"
#include "engine/HostSampleRate.h"

#include <iterator>

namespace velun
{

float MasterSection::softCeiling (float y) noexcept
{
    const float magnitude = std::abs (y);
    if (magnitude <= 0.75f)
        return y;
    if (std::isnan (y))
        return 0.0f;   // NaN fails the test above too; silence, not a NaN the shaper would pass on

    const float shaped = 0.75f + 0.23f * softClip ((magnitude - 0.75f) / 0.23f);
    return y < 0.0f ? -shaped : shaped;
}

void MasterSection::processRT (float* left, float* right, const float* postLeft, const float* postRight,
                               int numSamples, float targetGain, float& peakLeft, float& peakRight) noexcept
{
    const bool distinctRight = right != left;
    float blockPeakL = 0.0f, blockPeakR = 0.0f;

    for (int i = 0; i < numSamples; ++i)
    {
        smoothedGain += (targetGain - smoothedGain) * 0.002f;

        // read both inputs before anything is stored: in mono they are the same sample
        const float inL = (left[i] + postLeft[i]) * smoothedGain;
        const float inR = (right[i] + postRight[i]) * smoothedGain;

        const float yL = inL - dcState[0] + dcPole * dcState[1];
        dcState[0] = inL;
        dcState[1] = yL;
        const float yR = inR - dcState[2] + dcPole * dcState[3];
        dcState[2] = inR;
        dcState[3] = yR;

        const float outL = softCeiling (yL);
        const float outR = softCeiling (yR);

        left[i] = outL;
        if (distinctRight)
            right[i] = outR;

        blockPeakL = std::max (blockPeakL, std::abs (outL));
        blockPeakR = std::max (blockPeakR, std::abs (outR));
    }

    // Any NaN or infinity on the bus reaches the DC blocker's history and would stay there for
    // good (every later output NaN); one test of that history per block finds it.
    if (! std::isfinite (dcState[0] + dcState[1] + dcState[2] + dcState[3]))
        recoverFromNonFinite (left, right, numSamples, blockPeakL, blockPeakR);

    peakLeft = blockPeakL;
    peakRight = blockPeakR;
}

void MasterSection::setSampleRate (double sampleRate) noexcept
{
    // A fixed pole would move the corner with the rate (61 Hz at 192 kHz, 245 Hz at 768 kHz) and
    // thin the bass. pow (0.998, 1.0) is exactly 0.998, so 48 kHz keeps its pole to the bit.
    dcPole = (float) std::pow (0.998, 48000.0 / usableSampleRate (sampleRate));
}

void MasterSection::reset() noexcept
{
    std::fill (std::begin (dcState), std::end (dcState), 0.0f);
    if (! std::isfinite (smoothedGain))
        smoothedGain = sessionrow::masterVolume.defaultValue;
}

void MasterSection::recoverFromNonFinite (float* left, float* right, int numSamples,
                                          float& peakLeft, float& peakRight) noexcept
{
    // Rare path. The ceiling already silenced NaN; an infinity came out as the ceiling's top.
    // The block's samples after the fault are what a broken history made of real input, so
    // nothing of the block is trusted: it is silenced whole, and the next block starts clean.
    const bool distinctRight = right != left;
    std::fill (left, left + numSamples, 0.0f);
    if (distinctRight)
        std::fill (right, right + numSamples, 0.0f);
    peakLeft = peakRight = 0.0f;
    reset();
}

} // namespace velun
