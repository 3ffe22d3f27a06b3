/*
 * Saturates each channel, darkens it through four one-pole low-passes in a row and crossfades the
 * result over the input by the amount. beginBlock has to run before a block's samples, because it
 * derives the pole factor that both sample paths read. The filter states carry over from one
 * stretch to the next. processPairs does the work of processSample with both channels in one
 * register.
 */
#include "engine/fx/Noir.h"

#include "engine/DspHelpers.h"
#include "engine/fx/FxDelayLine.h"
#include "engine/Float4.h"

#include <algorithm>
#include <iterator>
#include <cmath>

namespace velun
{

void Noir::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    reset();
}

void Noir::reset() noexcept
{
    // Only the filter memory is cleared; poleFactor keeps its value until the next beginBlock.
    std::fill (std::begin (stateLeft), std::end (stateLeft), 0.0f);
    std::fill (std::begin (stateRight), std::end (stateRight), 0.0f);
}

double Noir::cornerHz (double m, double rate) noexcept
{
    // std::clamp lets a NaN through, so a non-finite amount becomes 0 first.
    const double clamped = std::clamp (std::isfinite (m) ? m : 0.0, 0.0, 1.0);
    // 0.01625 is 260 / 16000. With m = 0.5 the inner power is about 0.58 and the corner about 1450
    // Hz. The 0.44 * rate cap can only act at rates below about 36.4 kHz.
    return std::min (0.44 * rate, 16000.0 * std::pow (0.01625, std::pow (clamped, 0.78)));
}

void Noir::beginBlock (const FxBlockContext& ctx, float targetAmount, float smoothedAmount) noexcept
{
    sampleRate = ctx.sampleRate;
    const double m = 0.5 * ((double) targetAmount + (double) smoothedAmount);
    poleFactor = 1.0f - onePoleCoefficient (cornerHz (m, sampleRate), sampleRate);
}

void Noir::processSample (float& left, float& right, float amount) noexcept
{
    const float drive = 1.0f + 3.2f * amount;
    const float makeup = 1.15f / (1.0f + 0.85f * amount);
    // Opposite offsets per channel give the saturation a little asymmetry and width.
    float u[2] = { softClip (left * drive + 0.06f * amount) * makeup,
                   softClip (right * drive - 0.06f * amount) * makeup };
    float* states[2] = { stateLeft, stateRight };

    for (int c = 0; c < 2; ++c)
    {
        float* y = states[c];
        float in = u[c];
        for (int stage = 0; stage < 4; ++stage)
        {
            // Each stage filters what the stage before it has just produced, so the stages must
            // run in ascending order.
            y[stage] += (in - y[stage]) * poleFactor;
            in = y[stage];
        }
    }

    // Equals left * (1 - amount) + amount * 1.18 * low, so at amount 1 no dry signal is left.
    left += amount * (1.18f * stateLeft[3] - left);
    right += amount * (1.18f * stateRight[3] - right);
}

bool Noir::processRun (const FxRun& run) noexcept
{
    float* const xL = run.left;
    float* const xR = run.right;
    const int n = run.n;
    const float* a = run.amount (EffectType::Noir);
    if (! anyAboveRunAmount (a, n))
        return false;
    processPairs (xL, xR, a, n);
    return true;
}

void Noir::processPairs (float* xL, float* xR, const float* amount, int n) noexcept
{
    // processSample with the channels side by side in lanes 0 and 1, each lane doing its
    // channel's operations in the same order (bit for bit). The right bias is the left one
    // negated: x * drive - b and x * drive + (-b) round alike.
    using F = Float4;
    const F pole = F::broadcast (poleFactor);
    const F biasSigns = F::lanes (0.06f, -0.06f, 0.0f, 0.0f);
    F y[4];
    for (int stage = 0; stage < 4; ++stage)
        y[stage] = F::lanes (stateLeft[stage], stateRight[stage], 0.0f, 0.0f);

    for (int k = 0; k < n; ++k)
    {
        const float amt = amount[k];
        // The negated comparison skips a NaN amount too, which would otherwise stick in the
        // recursive states.
        if (! (amt > FxRun::runAmount))
            continue; // the states rest
        const F a = F::broadcast (amt);
        const F drive = F::broadcast (1.0f) + F::broadcast (3.2f) * a;
        const F makeup = F::broadcast (1.15f) / (F::broadcast (1.0f) + F::broadcast (0.85f) * a);
        const F x = F::lanes (xL[k], xR[k], 0.0f, 0.0f);
        F in = softClip4 (x * drive + biasSigns * a) * makeup;
        for (int stage = 0; stage < 4; ++stage)
        {
            y[stage] += (in - y[stage]) * pole;
            in = y[stage];
        }
        const F out = x + a * (F::broadcast (1.18f) * in - x);
        xL[k] = out.lane<0>();
        xR[k] = out.lane<1>();
    }

    // Later stretches and processSample continue from the members, so the working copies go back;
    // lanes 2 and 3 are dropped.
    for (int stage = 0; stage < 4; ++stage)
    {
        stateLeft[stage] = y[stage].lane<0>();
        stateRight[stage] = y[stage].lane<1>();
    }
}
} // namespace velun
