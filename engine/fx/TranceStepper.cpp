/*
 * Drives a resonant filter per channel from an eight-value table that follows the beat. For each
 * running sample, the tempo phase picks a table entry, the channel's value glides towards it, and
 * that value sets the filter's corner. The saturated input then goes through the filter and is
 * blended with the dry signal. Phase, glides and filters carry over between samples, so samples
 * must come in order.
 */
#include "engine/fx/TranceStepper.h"

#include "engine/DspHelpers.h"
#include "engine/fx/TempoPhase.h"

#include <algorithm>
#include <cmath>

namespace velun
{
namespace
{
/** 170 Hz at step value 0 up to 6200 Hz at 1. */
FxSvfCoefficients stepFilter (float value, float amount, double rate) noexcept
{
    // Exponential, so equal value steps are equal frequency ratios: 0.5 gives about 1027 Hz.
    const double f = 170.0 * std::pow (36.470589, (double) value);
    return FxSvfCoefficients::fromCorner (std::min (0.42 * rate, f), rate, 0.92 - 0.56 * (double) amount);
}
} // namespace

void TranceStepper::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    // At 48 kHz this is 288 samples, a factor near 0.0035; the floor of 8 samples keeps the
    // divisor above zero.
    glide = (float) (1.0 - std::exp (-1.0 / std::max (0.006 * sampleRate, 8.0)));
    reset();
}

void TranceStepper::reset() noexcept
{
    stepPosition = 0.0;
    valueLeft = valueRight = 0.5f;
    coefficientsLeft = coefficientsRight = {};
    filterLeft.clear();
    filterRight.clear();
}

void TranceStepper::beginBlock (const FxBlockContext& ctx) noexcept
{
    sampleRate = ctx.sampleRate;
    glide = (float) (1.0 - std::exp (-1.0 / std::max (0.006 * sampleRate, 8.0)));
}

void TranceStepper::processSample (float& left, float& right, float amount, int sampleIndex, double beatPos,
                                   const FxBlockContext& ctx) noexcept
{
    // Four sixteenth steps per beat, eight in the cycle.
    const double s = advanceTempoPhase (stepPosition, 4.0, beatPos, ctx, (double) numSteps);
    // Beat 1.3 gives s = 5.2, so left heads for steps[5] = 0.84 and right for steps[0] = 0.14.
    const int k = std::clamp ((int) s, 0, numSteps - 1);

    valueLeft += (steps[k] - valueLeft) * glide;
    valueRight += (steps[(k + 3) % numSteps] - valueRight) * glide;

    if (sampleIndex % updateInterval == 0)
    {
        coefficientsLeft = stepFilter (valueLeft, amount, sampleRate);
        coefficientsRight = stepFilter (valueRight, amount, sampleRate);
    }

    const float drive = 1.0f + 0.9f * amount;
    float bandLeft = 0.0f, lowLeft = 0.0f, bandRight = 0.0f, lowRight = 0.0f;
    filterLeft.step (softClip (left * drive), coefficientsLeft, bandLeft, lowLeft);
    filterRight.step (softClip (right * drive), coefficientsRight, bandRight, lowRight);

    left = left * (1.0f - amount) + amount * (0.35f * bandLeft + 1.15f * lowLeft);
    right = right * (1.0f - amount) + amount * (0.35f * bandRight + 1.15f * lowRight);
}

bool TranceStepper::processRun (const FxRun& run) noexcept
{
    float* const xL = run.left;
    float* const xR = run.right;
    const int n = run.n;
    const float* a = run.amount (EffectType::TranceStepper);
    const auto& ctx = *run.context;
    const int start = run.start;
    return forEachRunningSample (a, n, [&] (int k)
    {
        // Counted from the block's start, so where stretches are cut doesn't shift the beat or the
        // coefficient updates.
        const int i = start + k;
        processSample (xL[k], xR[k], a[k], i, ctx.beatPositionAt (i), ctx);
    });
}
} // namespace velun
