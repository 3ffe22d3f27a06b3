/*
 * Sends each channel into its own delay line, sums three fixed taps a side and smooths each sum
 * with a one-pole. The smoothed sums are both the wet output and the feedback, crossed to the
 * opposite line. `processRun` decides which samples run and copies the result into the run's wet
 * slots; the serial signal is only read. Until `prepare` has allocated the lines, `processSample`
 * returns without effect.
 */
#include "engine/fx/BouncingBall.h"

#include "engine/DspHelpers.h"

#include <algorithm>

namespace velun
{
namespace
{
struct Tap
{
    double seconds;
    float weight;
};

constexpr Tap leftTaps[3] { { 0.21, 0.72f }, { 0.468, 0.46f }, { 0.602, 0.28f } };
constexpr Tap rightTaps[3] { { 0.36, 0.58f }, { 0.546, 0.36f }, { 0.642, 0.21f } };
} // namespace

void BouncingBall::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    outputFactor = 1.0f - onePoleCoefficient (3500.0, sampleRate);
    lines.allocate (fxdelay::lengthFor (0.68 * sampleRate, 1024));
    reset();
}

void BouncingBall::reset() noexcept
{
    lines.clear();
    wetLeft = wetRight = 0.0f;
    holdsSignal = false;
}

void BouncingBall::processSample (float inLeft, float inRight, float amount) noexcept
{
    if (! lines.isAllocated())
        return;

    const float inputGain = amount > 0.001f ? 0.9f : 0.0f;
    const float feedback = 0.26f * amount;
    // The feedback is the previous sample's wet output, as both are updated only further down. At
    // amount 1 the left taps sum to 1.46, so at most 0.26 * 1.46 = 0.38 of a steady level crosses
    // over.
    lines.write (softClip (inLeft * inputGain + feedback * wetRight),
                 softClip (inRight * inputGain + feedback * wetLeft));

    const double maxDelay = (double) (lines.length() - 8);
    float sumLeft = 0.0f, sumRight = 0.0f;
    for (const auto& tap : leftTaps)
        sumLeft += tap.weight * lines.readLeft (std::min (tap.seconds * sampleRate, maxDelay));
    for (const auto& tap : rightTaps)
        sumRight += tap.weight * lines.readRight (std::min (tap.seconds * sampleRate, maxDelay));
    lines.advance();

    wetLeft += (sumLeft - wetLeft) * outputFactor;
    wetRight += (sumRight - wetRight) * outputFactor;
}

bool BouncingBall::processRun (const FxRun& run) noexcept
{
    float* const xL = run.left;
    float* const xR = run.right;
    const int n = run.n;
    const float* a = run.amount (EffectType::BouncingBall);
    float* const wetRun = run.wet;
    const int stride = run.wetStride;
    const bool tail = run.tail;
    bool ran = false;
    for (int k = 0; k < n; ++k)
    {
        float* wet = wetRun + k * stride;
        // Zeroed first, so a skipped sample doesn't pass on the stale members.
        wet[0] = wet[1] = 0.0f;
        if (a[k] > FxRun::idleAmount)
            holdsSignal = true;
        // Once set, `holdsSignal` lasts until `reset`, so echoes ring on through a tail.
        if ((a[k] > FxRun::runAmount || tail) && holdsSignal)
        {
            processSample (xL[k], xR[k], a[k]);
            wet[0] = wetLeft;
            wet[1] = wetRight;
            ran = true;
        }
    }
    return ran;
}
} // namespace velun
