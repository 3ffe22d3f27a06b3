#include "processor/MasterSection.h"

#include "engine/DspHelpers.h"

namespace velun
{

float MasterSection::softCeiling (float y) noexcept
{
    const float magnitude = std::abs (y);
    if (magnitude <= 0.75f)
        return y;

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

        const float yL = inL - dcState[0] + 0.998f * dcState[1];
        dcState[0] = inL;
        dcState[1] = yL;
        const float yR = inR - dcState[2] + 0.998f * dcState[3];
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

    peakLeft = blockPeakL;
    peakRight = blockPeakR;
}

} // namespace velun
