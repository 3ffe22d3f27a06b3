/*
 * Scales both channels by one gain that dips and recovers with the beat phase; the phase is the
 * only state carried between samples, so they must be processed in order.
 */
#include "engine/fx/SidechainPump.h"

#include "engine/fx/TempoPhase.h"

#include <cmath>

namespace velun
{
namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double duckLength = 0.065;   // fraction of the beat spent falling to silence
}

void SidechainPump::prepare (double)
{
    reset();
}

void SidechainPump::reset() noexcept
{
    beatPhase = 0.0;
}

float SidechainPump::gainAt (double ph, float amount) noexcept
{
    // Both branches give 0 at duckLength, so the curve has no step there. The exponent grows from
    // 1.35 to 2.8 with amount, slowing the recovery.
    const double envelope = ph < duckLength ? 0.5 + 0.5 * std::cos (pi * ph / duckLength)
                                            : std::pow ((ph - duckLength) / (1.0 - duckLength), 1.35 + 1.45 * (double) amount);
    // Amount 0 gives exactly 1; amount 0.5 swings between 0.53 and 1.1034.
    return (1.0f - 0.94f * amount) + 0.94f * amount * 1.22f * (float) envelope;
}

void SidechainPump::processSample (float& sumLeft, float& sumRight, float amount, double beatPos,
                                   const FxBlockContext& ctx) noexcept
{
    const float gain = gainAt (advanceTempoPhase (beatPhase, 1.0, beatPos, ctx), amount);
    sumLeft *= gain;
    sumRight *= gain;
}

bool SidechainPump::processRun (const FxRun& run) noexcept
{
    float* const xL = run.left;
    float* const xR = run.right;
    const int n = run.n;
    const float* a = run.amount (EffectType::SidechainPump);
    const auto& ctx = *run.context;
    const int start = run.start;
    // k counts from the stretch's first sample, so start is added for the block's beat position.
    return forEachRunningSample (a, n, [&] (int k)
    {
        processSample (xL[k], xR[k], a[k], ctx.beatPositionAt (start + k), ctx);
    });
}
} // namespace velun
