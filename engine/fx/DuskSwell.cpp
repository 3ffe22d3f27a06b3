#include "engine/fx/DuskSwell.h"

#include <cmath>

namespace velun
{
namespace
{
constexpr double twoPi = 6.283185307179586476925;
}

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
}

void DuskSwell::processSample (float& left, float& right, float amount) noexcept
{
    const float level = 0.5f * (std::abs (left) + std::abs (right));
    const float c = level > envelope ? attackFactor : releaseFactor;

    // Onset: the level jumps above the envelope (before its update) by a margin.
    if (level > envelope + 0.018f * (1.1f - 0.7f * amount))
        swellGain *= 1.0 - 0.9 * (double) amount;

    envelope += (level - envelope) * (1.0f - c);
    const double recovery = 1.0 - std::exp (-1.0 / ((0.2 + 1.6 * (double) amount) * sampleRate));
    swellGain += (1.0 - swellGain) * recovery;

    tremoloPhase += (0.18 + 0.22 * (double) amount) / sampleRate;
    if (tremoloPhase >= 1.0)
        tremoloPhase -= 1.0;
    const float m = (float) std::pow (0.5 * (1.0 - std::cos (twoPi * tremoloPhase)), 1.4);

    lastGain = (float) swellGain * (1.0f - 0.82f * amount * (1.0f - m)) * 1.25f * amount + (1.0f - amount);
    left *= lastGain;
    right *= lastGain;
}

} // namespace velun
