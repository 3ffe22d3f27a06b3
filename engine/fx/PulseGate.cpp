#include "engine/fx/PulseGate.h"

#include "engine/fx/FxFastPow.h"
#include "engine/fx/FxFastTrig.h"
#include "engine/fx/TempoPhase.h"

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
