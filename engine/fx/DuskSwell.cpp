#include "engine/fx/DuskSwell.h"

#include "engine/fx/FxFastPow.h"
#include "engine/fx/FxFastTrig.h"
#include "engine/Float4.h"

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
    swell.envelope = 0.0f;
    swell.gain = 1.0;
    tremoloPhase = 0.0;
    lastGain = 1.0f;
}

void DuskSwell::beginBlock (const FxBlockContext& ctx) noexcept
{
    sampleRate = ctx.sampleRate;
    attackFactor = (float) std::exp (-1.0 / (0.002 * sampleRate));
    releaseFactor = (float) std::exp (-1.0 / (0.22 * sampleRate));
    swell.recoveryAmount = -1.0f; // the rate may have changed
}

float DuskSwell::advanceTremolo (float amount) noexcept
{
    return (float) (0.5 * (1.0 - cos2Pi (advanceTremoloPhase (amount))));
}

inline float DuskSwell::Swell::step (float left, float right, float amount, float attackFactor, float releaseFactor,
                                     double sampleRate) noexcept
{
    const float level = 0.5f * (std::abs (left) + std::abs (right));
    const float c = level > envelope ? attackFactor : releaseFactor;

    // Onset: the level jumps above the envelope (before its update) by a margin.
    if (level > envelope + 0.018f * (1.1f - 0.7f * amount))
        gain *= 1.0 - 0.9 * (double) amount;

    envelope += (level - envelope) * (1.0f - c);
    // The smoothed amount settles on a constant: only recompute the step when it moves.
    if (amount != recoveryAmount)
    {
        recoveryAmount = amount;
        recoveryStep = 1.0 - std::exp (-1.0 / ((0.2 + 1.6 * (double) amount) * sampleRate));
    }
    gain += (1.0 - gain) * recoveryStep;
    return (float) gain;
}

void DuskSwell::applySwell (float& left, float& right, float amount, float m) noexcept
{
    lastGain = gainOf (swell.step (left, right, amount, attackFactor, releaseFactor, sampleRate), amount, m);
    left *= lastGain;
    right *= lastGain;
}

void DuskSwell::processSample (float& left, float& right, float amount) noexcept
{
    applySwell (left, right, amount, fxpow::powUnit (advanceTremolo (amount), tremoloShape));
}

void DuskSwell::applySwellRun (float* xL, float* xR, const float* a, const float* m, int n) noexcept
{
    // The envelope and the swell sample by sample (they carry state and read the input), then
    // the gains of the stretch four at a time: gainOf's operations in the lanes.
    // The state sits in a local over the loop, where the signal's floats cannot alias it.
    float swellRun[FxRun::maxLength];
    Swell state = swell;
    const float attack = attackFactor, release = releaseFactor;
    const double rate = sampleRate;
    int last = -1;
    for (int k = 0; k < n; ++k)
    {
        if (a[k] > FxRun::runAmount)
        {
            swellRun[k] = state.step (xL[k], xR[k], a[k], attack, release, rate);
            last = k;
        }
        else
        {
            swellRun[k] = 1.0f; // a gain nothing uses
        }
    }
    swell = state;
    if (last < 0)
        return;
    lastGain = gainOf (swellRun[last], a[last], m[last]);
    int k = 0;
    using F = Float4;
    const F one = F::broadcast (1.0f);
    for (; k + 4 <= n; k += 4)
    {
        // gainOf in four lanes; a sample at or below the run threshold keeps its value.
        const F amount = F::load (a + k);
        const F runs = greaterThan (amount, F::broadcast (FxRun::runAmount));
        const F depth = one - (F::broadcast (0.82f) * amount) * (one - F::load (m + k));
        const F gain = ((F::load (swellRun + k) * depth) * F::broadcast (1.25f)) * amount + (one - amount);
        for (float* x : { xL + k, xR + k })
        {
            const F in = F::load (x);
            select (runs, in * gain, in).store (x);
        }
    }
    for (; k < n; ++k)
    {
        if (a[k] > FxRun::runAmount)
        {
            const float gain = gainOf (swellRun[k], a[k], m[k]);
            xL[k] *= gain;
            xR[k] *= gain;
        }
    }
}

bool DuskSwell::processRun (const FxRun& run) noexcept
{
    float* const xL = run.left;
    float* const xR = run.right;
    const int n = run.n;
    const float* a = run.amount (EffectType::DuskSwell);

    // The tremolo does not depend on the signal: its whole stretch first, the powers four at a
    // time, then the envelope and gain.
    float tremolo[FxRun::maxLength];
    if (std::all_of (a, a + n, [first = a[0]] (float v) { return v == first; }) && a[0] > FxRun::runAmount)
    {
        // One rate over the stretch: the phase moves on as advanceTremolo moves it, and the
        // cosines come from a rotor (within float rounding of advanceTremolo's).
        double s[FxRun::maxLength], c[FxRun::maxLength];
        advanceSinCosRun (tremoloPhase, (0.18 + 0.22 * (double) a[0]) / sampleRate, n, s, c);
        for (int k = 0; k < n; ++k)
            tremolo[k] = (float) (0.5 * (1.0 - c[k]));
    }
    else
    {
        // The rate moves: advanceTremolo's phases in order, then their windows.
        double phase[FxRun::maxLength];
        bool ran = false;
        for (int k = 0; k < n; ++k)
        {
            const bool runs = a[k] > FxRun::runAmount;
            phase[k] = runs ? advanceTremoloPhase (a[k]) : 0.0;
            ran = ran || runs;
        }
        if (! ran)
            return false;
        raisedCosineRun (phase, n, tremolo);
    }
    fxpow::powUnitRun (tremolo, tremoloShape, tremolo, n);
    applySwellRun (xL, xR, a, tremolo, n);
    return true;
}
} // namespace velun
