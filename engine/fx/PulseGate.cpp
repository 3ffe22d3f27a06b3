#include "engine/fx/PulseGate.h"

#include "engine/fx/FxFastPow.h"
#include "engine/fx/FxFastTrig.h"
#include "engine/fx/TempoPhase.h"
#include "engine/Float4.h"

#include <algorithm>
#include <cmath>

namespace velun
{
namespace
{
/** The gate's raised-cosine window from the pulse phase's cosine, for one sample (double) or
    two (Double2). */
template <typename D>
D pulseWindow (D cosine) noexcept
{
    return splat<D> (0.5) * (splat<D> (1.0) - cosine);
}

/** How far the right channel's pulses lag the left's (cycles): a third of a pulse at full amount. */
double rightLag (float amount) noexcept { return 0.33 * (double) amount; }
} // namespace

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
    baseLeft = (float) pulseWindow (cos2Pi (phase));
    baseRight = (float) pulseWindow (cos2Pi (phase + rightLag (amount)));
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
    left.start (first, step);
    right.start (first + rightLag (amount), step);
    // Both rotors side by side, the left in the low lanes: the same steps as FxSineRotor::next.
    using D = Double2;
    D s = D::lanes (left.s, right.s), c = D::lanes (left.c, right.c);
    const D stepSin = D::lanes (left.stepSin, right.stepSin), stepCos = D::lanes (left.stepCos, right.stepCos);
    for (int k = 0; k < n; ++k)
    {
        const Float4 base = pulseWindow (c).narrow();
        base.storeFirst (baseLeft + k);
        baseRight[k] = base.lane<1>();
        const D nextSin = s * stepCos + c * stepSin;
        c = c * stepCos - s * stepSin;
        s = nextSin;
    }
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
            phaseRight[k] = phaseLeft[k] + rightLag (a[k]);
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
