#include "engine/fx/PulseGate.h"

#include "engine/fx/FxFastPow.h"
#include "engine/fx/FxFastTrig.h"
#include "engine/fx/TempoPhase.h"
#include "engine/Float4.h"

#include <algorithm>
#include <cmath>

namespace velun
{
void PulseGate::prepare (double)
{
    reset();
}

void PulseGate::reset() noexcept
{
    pulsePhase = 0.0;
}

float PulseGate::advanceGate (float amount, double beatPos, const FxBlockContext& ctx, float& baseLeft,
                              float& baseRight) noexcept
{
    const double phase = advanceTempoPhase (pulsePhase, (double) pulsesPerBeat (amount), beatPos, ctx);
    // The right channel's pulses lag by a third of a pulse at full amount.
    baseLeft = (float) (0.5 * (1.0 - cos2Pi (phase)));
    baseRight = (float) (0.5 * (1.0 - cos2Pi (phase + 0.33 * (double) amount)));
    return gateShape (amount);
}

void PulseGate::steadyWindows (float amount, const FxBlockContext& ctx, int start, int n, float* baseLeft,
                               float* baseRight) noexcept
{
    // Within a stretch the pulse phase moves on by one fixed step per sample (a transport jump
    // comes with a new block), whether it follows the host's position or free-runs; its wraps
    // are whole cycles. So the windows' cosines come from rotors started at the first sample's
    // phase, and the stored phase is still taken sample by sample where it carries state.
    const double cycles = (double) pulsesPerBeat (amount);
    const double first = advanceTempoPhase (pulsePhase, cycles, ctx.beatPositionAt (start), ctx);
    if (ctx.hasPosition())
        advanceTempoPhase (pulsePhase, cycles, ctx.beatPositionAt (start + n - 1), ctx);
    else
        for (int k = 1; k < n; ++k)
            advanceTempoPhase (pulsePhase, cycles, 0.0, ctx);
    const double step = cycles * ctx.beatsPerSample;
    FxSineRotor left, right;
    // The right channel's pulses lag by a third of a pulse at full amount, as in advanceGate.
    left.start (first, step);
    right.start (first + 0.33 * (double) amount, step);
#if SORVANE_SIMD_SSE2
    // Both rotors side by side, the left in the low lanes: the same steps as FxSineRotor::next.
    __m128d s = _mm_setr_pd (left.s, right.s), c = _mm_setr_pd (left.c, right.c);
    const __m128d stepSin = _mm_setr_pd (left.stepSin, right.stepSin), stepCos = _mm_setr_pd (left.stepCos, right.stepCos);
    for (int k = 0; k < n; ++k)
    {
        const __m128 base = _mm_cvtpd_ps (_mm_mul_pd (_mm_set1_pd (0.5), _mm_sub_pd (_mm_set1_pd (1.0), c)));
        _mm_store_ss (baseLeft + k, base);
        _mm_store_ss (baseRight + k, _mm_shuffle_ps (base, base, _MM_SHUFFLE (1, 1, 1, 1)));
        const __m128d nextSin = _mm_add_pd (_mm_mul_pd (s, stepCos), _mm_mul_pd (c, stepSin));
        c = _mm_sub_pd (_mm_mul_pd (c, stepCos), _mm_mul_pd (s, stepSin));
        s = nextSin;
    }
#else
    for (int k = 0; k < n; ++k)
    {
        baseLeft[k] = (float) (0.5 * (1.0 - left.c));
        baseRight[k] = (float) (0.5 * (1.0 - right.c));
        left.next();
        right.next();
    }
#endif
}

void PulseGate::applyGateRun (float* xL, float* xR, const float* amount, const float* gateLeft,
                              const float* gateRight, int n) noexcept
{
    int k = 0;
    using F = Float4;
    // applyGate's operations in four lanes; a sample at or below the run threshold keeps its value.
    for (; k + 4 <= n; k += 4)
    {
        const F a = F::load (amount + k);
        const F runs = greaterThan (a, F::broadcast (FxRun::runAmount));
        const F dry = F::broadcast (1.0f) - a;
        const F scaled = F::broadcast (1.25f) * a;
        const auto gate = [&] (float* x, const float* g)
        {
            const F in = F::load (x);
            select (runs, in * (dry + scaled * F::load (g)), in).store (x);
        };
        gate (xL + k, gateLeft + k);
        gate (xR + k, gateRight + k);
    }
    for (; k < n; ++k)
        if (amount[k] > FxRun::runAmount)
            applyGate (xL[k], xR[k], amount[k], gateLeft[k], gateRight[k]);
}

void PulseGate::processSample (float& sumLeft, float& sumRight, float amount, double beatPos,
                               const FxBlockContext& ctx) noexcept
{
    float baseLeft, baseRight;
    const float shape = advanceGate (amount, beatPos, ctx, baseLeft, baseRight);
    applyGate (sumLeft, sumRight, amount, fxpow::powUnit (baseLeft, shape), fxpow::powUnit (baseRight, shape));
}

bool PulseGate::processRun (const FxRun& run) noexcept
{
    float* const xL = run.left;
    float* const xR = run.right;
    const int n = run.n;
    const float* a = run.amount (EffectType::PulseGate);
    const auto& ctx = *run.context;
    const int start = run.start;

    // The phases first, then every window and power of the stretch two and four at a time, then
    // the gains: the phase is the only state, and it does not depend on the signal.
    float gateLeft[FxRun::maxLength], gateRight[FxRun::maxLength];
    if (std::all_of (a, a + n, [first = a[0]] (float v) { return v == first; }) && a[0] > FxRun::runAmount)
    {
        steadyWindows (a[0], ctx, start, n, gateLeft, gateRight);
        const float shape = gateShape (a[0]);
        fxpow::powUnitRun (gateLeft, shape, gateLeft, n);
        fxpow::powUnitRun (gateRight, shape, gateRight, n);
        applyGateRun (xL, xR, a, gateLeft, gateRight, n);
        return true;
    }
    // The amount moves: advanceGate's phases sample by sample, in order, and its windows from them.
    double phaseLeft[FxRun::maxLength], phaseRight[FxRun::maxLength];
    float shape[FxRun::maxLength];
    bool ran = false;
    for (int k = 0; k < n; ++k)
    {
        if (a[k] > FxRun::runAmount)
        {
            phaseLeft[k] = advanceTempoPhase (pulsePhase, (double) pulsesPerBeat (a[k]), ctx.beatPositionAt (start + k), ctx);
            phaseRight[k] = phaseLeft[k] + 0.33 * (double) a[k];
            shape[k] = gateShape (a[k]);
            ran = true;
        }
        else
        {
            phaseLeft[k] = phaseRight[k] = 0.0; // a window nothing uses
            shape[k] = 1.0f;
        }
    }
    if (! ran)
        return false;
    raisedCosineRun (phaseLeft, n, gateLeft);
    raisedCosineRun (phaseRight, n, gateRight);
    fxpow::powUnitRun (gateLeft, shape, gateLeft, n);
    fxpow::powUnitRun (gateRight, shape, gateRight, n);
    applyGateRun (xL, xR, a, gateLeft, gateRight, n);
    return true;
}
} // namespace velun
