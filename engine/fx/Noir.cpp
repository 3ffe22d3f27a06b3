#include "engine/fx/Noir.h"

#include "engine/DspHelpers.h"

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
    std::fill (std::begin (stateLeft), std::end (stateLeft), 0.0f);
    std::fill (std::begin (stateRight), std::end (stateRight), 0.0f);
}

double Noir::cornerHz (double m, double rate) noexcept
{
    const double clamped = std::clamp (std::isfinite (m) ? m : 0.0, 0.0, 1.0);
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
            y[stage] += (in - y[stage]) * poleFactor;
            in = y[stage];
        }
    }

    left += amount * (1.18f * stateLeft[3] - left);
    right += amount * (1.18f * stateRight[3] - right);
}

bool Noir::processRun (const FxRun& run) noexcept
{
    float* const xL = run.left;
    float* const xR = run.right;
    const int n = run.n;
    const float* a = run.amount (EffectType::Noir);
    return forEachRunningSample (a, n, [&] (int k) { processSample (xL[k], xR[k], a[k]); });
}
} // namespace velun
