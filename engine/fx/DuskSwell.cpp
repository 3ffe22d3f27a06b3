#include "engine/fx/DuskSwell.h"

#include "engine/fx/FxFastPow.h"
#include "engine/fx/FxFastTrig.h"

#include <algorithm>
#include <cmath>

namespace velun
{
void DuskSwell::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    FxBlockContext ctx;
    ctx.sampleRate = newSampleRate;
    beginBlock (ctx);
    reset();
}

void DuskSwell::reset() noexcept
{
    envelope = 0.0f;
    swellGain = 1.0;
    tremoloPhase = 0.0;
    lastGain = 1.0f;
}

void DuskSwell::beginBlock (const FxBlockContext& ctx) noexcept
{
    sampleRate = ctx.sampleRate;
    attackFactor = (float) std::exp (-1.0 / (0.002 * sampleRate));
    releaseFactor = (float) std::exp (-1.0 / (0.22 * sampleRate));
    recoveryAmount = -1.0f; // the rate may have changed
}

float DuskSwell::advanceTremolo (float amount) noexcept
{
    tremoloPhase += (0.18 + 0.22 * (double) amount) / sampleRate;
    if (tremoloPhase >= 1.0)
        tremoloPhase -= 1.0;
    return (float) (0.5 * (1.0 - cos2Pi (tremoloPhase)));
}

void DuskSwell::applySwell (float& left, float& right, float amount, float m) noexcept
{
    const float level = 0.5f * (std::abs (left) + std::abs (right));
    const float c = level > envelope ? attackFactor : releaseFactor;

    // Onset: the level jumps above the envelope (before its update) by a margin.
    if (level > envelope + 0.018f * (1.1f - 0.7f * amount))
        swellGain *= 1.0 - 0.9 * (double) amount;

    envelope += (level - envelope) * (1.0f - c);
    // The smoothed amount settles on a constant: only recompute the step when it moves.
    if (amount != recoveryAmount)
    {
        recoveryAmount = amount;
        recoveryStep = 1.0 - std::exp (-1.0 / ((0.2 + 1.6 * (double) amount) * sampleRate));
    }
    swellGain += (1.0 - swellGain) * recoveryStep;

    lastGain = (float) swellGain * (1.0f - 0.82f * amount * (1.0f - m)) * 1.25f * amount + (1.0f - amount);
    left *= lastGain;
    right *= lastGain;
}

void DuskSwell::processSample (float& left, float& right, float amount) noexcept
{
    applySwell (left, right, amount, fxpow::powUnit (advanceTremolo (amount), tremoloShape));
}

bool DuskSwell::processRun (const FxRun& run) noexcept
{
    float* const xL = run.left;
    float* const xR = run.right;
    const int n = run.n;
    const float* a = run.amount (EffectType::DuskSwell);

    // The tremolo does not depend on the signal: its whole stretch first, the powers four at a
    // time, then the envelope and gain sample by sample.
    float tremolo[FxRun::maxLength];
    if (std::all_of (a, a + n, [first = a[0]] (float v) { return v == first; }) && a[0] > FxRun::runAmount)
    {
        // One rate over the stretch: the phase moves on as advanceTremolo moves it, and the
        // cosines come from a rotor (within float rounding of advanceTremolo's).
        double s[FxRun::maxLength], c[FxRun::maxLength];
        advanceSinCosRun (tremoloPhase, (0.18 + 0.22 * (double) a[0]) / sampleRate, n, s, c);
        for (int k = 0; k < n; ++k)
            tremolo[k] = (float) (0.5 * (1.0 - c[k]));
        fxpow::powUnitRun (tremolo, tremoloShape, tremolo, n);
        for (int k = 0; k < n; ++k)
            applySwell (xL[k], xR[k], a[0], tremolo[k]);
        return true;
    }
    bool ran = false;
    for (int k = 0; k < n; ++k)
    {
        const bool runs = a[k] > FxRun::runAmount;
        tremolo[k] = runs ? advanceTremolo (a[k]) : 1.0f;
        ran = ran || runs;
    }
    if (! ran)
        return false;
    fxpow::powUnitRun (tremolo, tremoloShape, tremolo, n);
    for (int k = 0; k < n; ++k)
        if (a[k] > FxRun::runAmount)
            applySwell (xL[k], xR[k], a[k], tremolo[k]);
    return true;
}
} // namespace velun
