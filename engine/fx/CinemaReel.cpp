/*
 * Overdrives both channels, band-passes them, pulls each towards their mean and crossfades the
 * result over the input. `beginBlock` renews the coefficients but leaves the filter states alone,
 * so the sound carries on across blocks.
 */
#include "engine/fx/CinemaReel.h"

#include "engine/DspHelpers.h"

#include <algorithm>

namespace velun
{

void CinemaReel::prepare (double sampleRate)
{
    // The 0.4 * rate limit only takes over below 2450 Hz; above that the corner stays at
    // `centreHz`.
    coefficients = FxSvfCoefficients::fromCorner (std::min (0.4 * sampleRate, centreHz), sampleRate, damping);
    reset();
}

void CinemaReel::reset() noexcept
{
    filterLeft.clear();
    filterRight.clear();
}

void CinemaReel::beginBlock (const FxBlockContext& ctx) noexcept
{
    coefficients = FxSvfCoefficients::fromCorner (std::min (0.4 * ctx.sampleRate, centreHz), ctx.sampleRate, damping);
}

void CinemaReel::processSample (float& left, float& right, float amount) noexcept
{
    const float drive = 1.0f + 3.4f * amount;
    // The offset shifts the signal off centre before the clip, and most of it is subtracted
    // afterwards.
    const float uLeft = softClip (left * drive + 0.16f * amount) - 0.14f * amount;
    const float uRight = softClip (right * drive + 0.16f * amount) - 0.14f * amount;

    float bandLeft = 0.0f, bandRight = 0.0f, low = 0.0f;
    filterLeft.step (uLeft, coefficients, bandLeft, low);
    filterRight.step (uRight, coefficients, bandRight, low);

    // The image narrows towards mono as the amount grows.
    const float mid = 0.5f * (bandLeft + bandRight);
    const float own = 1.0f - 0.55f * amount;
    // At amount 1, bands of 1 and 0 become 0.725 and 0.275: the sum is kept, the difference
    // shrinks to 0.45.
    const float bLeft = bandLeft * own + 0.55f * amount * mid;
    const float bRight = bandRight * own + 0.55f * amount * mid;

    left += amount * (1.35f * bLeft - left);
    right += amount * (1.35f * bRight - right);
}

bool CinemaReel::processRun (const FxRun& run) noexcept
{
    float* const xL = run.left;
    float* const xR = run.right;
    const int n = run.n;
    const float* a = run.amount (EffectType::CinemaReel);
    return forEachRunningSample (a, n, [&] (int k) { processSample (xL[k], xR[k], a[k]); });
}
} // namespace velun
