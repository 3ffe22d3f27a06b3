#include "engine/fx/PulseGate.h"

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

void PulseGate::processSample (float& sumLeft, float& sumRight, float amount, double beatPos,
                               const FxBlockContext& ctx) noexcept
{
    const double phase = advanceTempoPhase (pulsePhase, (double) pulsesPerBeat (amount), beatPos, ctx);
    const double shape = 1.2 + 4.2 * (double) amount;
    // The right channel's pulses lag by a third of a pulse at full amount. The gains are float,
    // so the power is taken in float too (a few float ulp from the double power, at half the cost).
    const float gateLeft = std::pow ((float) (0.5 * (1.0 - cos2Pi (phase))), (float) shape);
    const float gateRight = std::pow ((float) (0.5 * (1.0 - cos2Pi (phase + 0.33 * (double) amount))), (float) shape);

    sumLeft *= (1.0f - amount) + 1.25f * amount * gateLeft;
    sumRight *= (1.0f - amount) + 1.25f * amount * gateRight;
}

bool PulseGate::processRun (const FxRun& run) noexcept
{
    float* const xL = run.left;
    float* const xR = run.right;
    const int n = run.n;
    const float* a = run.amount (EffectType::PulseGate);
    const auto& ctx = *run.context;
    const int start = run.start;
    return forEachRunningSample (a, n, [&] (int k)
    {
        processSample (xL[k], xR[k], a[k], ctx.beatPositionAt (start + k), ctx);
    });
}
} // namespace velun
