#include "engine/fx/WornTape.h"
#include "engine/fx/FxPhase.h"

#include "engine/DspHelpers.h"
#include "engine/fx/FxFastTrig.h"

#include <algorithm>
#include <cmath>

namespace velun
{

void WornTape::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    setPhaseSteps();
    lines.allocate (fxdelay::lengthFor (0.075 * sampleRate, 256));
    reset();
}

void WornTape::reset() noexcept
{
    lines.clear();
    phase1 = 0.0;
    phase2 = 1.3; // wraps into range over its first steps
    phase3 = 0.7;
    phase4 = 0.4;
    toneLeft = toneRight = 0.0f;
}

void WornTape::setPhaseSteps() noexcept
{
    // The oscillator rates in Hz over the rate, divided once instead of per sample.
    steps[0] = 0.52 / sampleRate;
    steps[1] = 1.18 / sampleRate;
    steps[2] = 5.1 / sampleRate;
    steps[3] = 0.37 / sampleRate;
}

double WornTape::cornerHz (double m, double rate) noexcept
{
    const double clamped = std::clamp (std::isfinite (m) ? m : 0.0, 0.0, 1.0);
    return std::min (0.44 * rate, 12000.0 * std::pow (2.0, -3.0 * clamped));
}

void WornTape::beginBlock (const FxBlockContext& ctx, float targetAmount, float smoothedAmount) noexcept
{
    sampleRate = ctx.sampleRate;
    setPhaseSteps();
    const double m = 0.5 * ((double) targetAmount + (double) smoothedAmount);
    poleFactor = 1.0f - onePoleCoefficient (cornerHz (m, sampleRate), sampleRate);
}

void WornTape::processSample (float& left, float& right, float amount) noexcept
{
    if (! lines.isAllocated())
        return;

    advancePhase (phase1, steps[0]);
    advancePhase (phase2, steps[1]);
    advancePhase (phase3, steps[2]);
    advancePhase (phase4, steps[3]);
    processSampleAt (left, right, amount, sin2Pi (phase1), sin2Pi (phase2), sin2Pi (phase3), sin2Pi (phase4));
}

void WornTape::processSampleAt (float& left, float& right, float amount, double sin1, double sin2, double sin3,
                                double sin4) noexcept
{
    const float drive = 1.0f + 1.8f * amount;
    const float makeup = 1.0f / (1.0f + 0.5f * amount);
    lines.write (softClip (left * drive) * makeup, softClip (right * drive) * makeup);

    const double wow = 0.78 * sin1 + 0.22 * sin2;
    const double flutter = 0.06 * sin3;
    const double m = 0.5 * (wow + flutter) + 0.5;

    const double depthMs = (0.3 + 0.7 * amount) * amount * 2.1;
    const double leftMs = m * depthMs + 4.0;
    const double rightMs = leftMs + 0.35 * amount;
    const float readLeft = lines.readLeft (leftMs * 0.001 * sampleRate);
    const float readRight = lines.readRight (rightMs * 0.001 * sampleRate);
    lines.advance();

    toneLeft += (readLeft - toneLeft) * poleFactor;
    toneRight += (readRight - toneRight) * poleFactor;

    // The tenth power by squaring: within a few ulp of pow, at a fraction of its cost.
    const double lift = 0.5 + 0.5 * sin4;
    const double lift2 = lift * lift, lift4 = lift2 * lift2;
    const float dropout = (float) (lift4 * lift4 * lift2);
    const float mix = std::min (1.65f * amount, 1.0f);
    const float level = 1.0f - 0.52f * amount * dropout;
    left = (left * (1.0f - mix) + mix * toneLeft) * level;
    right = (right * (1.0f - mix) + mix * toneRight) * level;
}

bool WornTape::processRun (const FxRun& run) noexcept
{
    float* const xL = run.left;
    float* const xR = run.right;
    const int n = run.n;
    const float* a = run.amount (EffectType::WornTape);
    if (! lines.isAllocated() || ! std::all_of (a, a + n, [] (float v) { return v > FxRun::runAmount; }))
        return forEachRunningSample (a, n, [&] (int k) { processSample (xL[k], xR[k], a[k]); });

    // Every sample runs: the four oscillators' sines for the whole stretch first.
    double s[4][FxRun::maxLength], c[FxRun::maxLength];
    advanceSinCosRun (phase1, steps[0], n, s[0], c);
    advanceSinCosRun (phase2, steps[1], n, s[1], c);
    advanceSinCosRun (phase3, steps[2], n, s[2], c);
    advanceSinCosRun (phase4, steps[3], n, s[3], c);
    for (int k = 0; k < n; ++k)
        processSampleAt (xL[k], xR[k], a[k], s[0][k], s[1][k], s[2][k], s[3][k]);
    return true;
}
} // namespace velun
