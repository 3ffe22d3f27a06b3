#include "engine/fx/PulseGate.h"

#include "engine/fx/FxFastPow.h"
#include "engine/fx/FxFastTrig.h"
#include "engine/fx/TempoPhase.h"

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
    return (float) (1.2 + 4.2 * (double) amount);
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
    for (int k = 0; k < n; ++k)
    {
        baseLeft[k] = (float) (0.5 * (1.0 - left.c));
        baseRight[k] = (float) (0.5 * (1.0 - right.c));
        left.next();
        right.next();
    }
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

    // The phases first, then every power of the stretch four at a time, then the gains: the
    // phase is the only state, and it does not depend on the signal.
    float gateLeft[FxRun::maxLength], gateRight[FxRun::maxLength], shape[FxRun::maxLength];
    if (std::all_of (a, a + n, [first = a[0]] (float v) { return v == first; }) && a[0] > FxRun::runAmount)
    {
        steadyWindows (a[0], ctx, start, n, gateLeft, gateRight);
        fxpow::powUnitRun (gateLeft, (float) (1.2 + 4.2 * (double) a[0]), gateLeft, n);
        fxpow::powUnitRun (gateRight, (float) (1.2 + 4.2 * (double) a[0]), gateRight, n);
        for (int k = 0; k < n; ++k)
            applyGate (xL[k], xR[k], a[0], gateLeft[k], gateRight[k]);
        return true;
    }
    bool ran = false;
    for (int k = 0; k < n; ++k)
    {
        if (a[k] > FxRun::runAmount)
        {
            shape[k] = advanceGate (a[k], ctx.beatPositionAt (start + k), ctx, gateLeft[k], gateRight[k]);
            ran = true;
        }
        else
        {
            gateLeft[k] = gateRight[k] = shape[k] = 1.0f;
        }
    }
    if (! ran)
        return false;
    fxpow::powUnitRun (gateLeft, shape, gateLeft, n);
    fxpow::powUnitRun (gateRight, shape, gateRight, n);
    for (int k = 0; k < n; ++k)
        if (a[k] > FxRun::runAmount)
            applyGate (xL[k], xR[k], a[k], gateLeft[k], gateRight[k]);
    return true;
}
} // namespace velun
