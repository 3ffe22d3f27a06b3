#include "engine/fx/HaloSubStage.h"

#include <algorithm>

namespace velun
{
namespace
{
bool anyRunning (const float* amount, int n) noexcept
{
    return std::any_of (amount, amount + n, [] (float v) { return v > FxRun::runAmount; });
}
} // namespace

bool HaloSubStage::processRun (const FxRun& run) noexcept
{
    const float* aHalo = run.amount (EffectType::HaloShimmer);
    const float* aSub = run.amount (EffectType::SubAbyss);
    bool ran = run.tail;
    for (int k = 0; k < run.n; ++k)
    {
        float* wet = run.wetAt (k);
        wet[0] = wet[1] = 0.0f;
        const bool haloOn = aHalo[k] > FxRun::runAmount, subOn = aSub[k] > FxRun::runAmount;
        if (haloOn || subOn || (run.tail && aHalo[k] > 0.0001f))
        {
            float& xL = run.left[k];
            float& xR = run.right[k];
            lines.write (xL, xR);
            if (haloOn)
                halo.processSample (lines, xL, xR, aHalo[k], wet[0], wet[1]);
            if (subOn)
                sub.processSample (lines, xL, xR, aSub[k]);
            lines.advance();
            ran = ran || haloOn || subOn;
        }
    }
    return ran;
}

void HaloSubStage::resetAfter (const FxRun& run) noexcept
{
    lines.clear();
    if (anyRunning (run.amount (EffectType::HaloShimmer), run.n))
        halo.reset();
    if (anyRunning (run.amount (EffectType::SubAbyss), run.n))
        sub.reset();
}
} // namespace velun
