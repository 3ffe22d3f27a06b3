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
    // Locals: the calls per sample would otherwise reload every member and run field.
    StereoDelayPair& pair = lines;
    HaloShimmer& haloShimmer = halo;
    SubAbyss& subAbyss = sub;
    float* const xL = run.left;
    float* const xR = run.right;
    float* const wetRun = run.wet;
    const int n = run.n, stride = run.wetStride;
    const bool tail = run.tail;
    const float* aHalo = run.amount (EffectType::HaloShimmer);
    const float* aSub = run.amount (EffectType::SubAbyss);
    bool ran = tail;
    const bool haloEverywhere = std::all_of (aHalo, aHalo + n, [] (float v) { return v > FxRun::runAmount; });
    const bool subEverywhere = std::all_of (aSub, aSub + n, [] (float v) { return v > FxRun::runAmount; });
    // The pair is short: after a clear, the paths for a full pair serve at once.
    if (haloEverywhere || subEverywhere)
        pair.zeroUnwritten();
    if (subEverywhere)
        subAbyss.startRotor (pair);
    if (haloEverywhere)
    {
        // Every sample writes the pair and runs Halo Shimmer: its phases, delays and windows
        // for the whole stretch first.
        haloShimmer.planStretch (pair, n);
        // While its taps lie behind the samples not yet written, Halo Shimmer takes those samples
        // before the pair does; the pair then gets their input, sample by sample for Sub Abyss.
        float inL[FxRun::maxLength], inR[FxRun::maxLength];
        std::copy (xL, xL + n, inL);
        std::copy (xR, xR + n, inR);
        int done = 0;
        while (done < n)
        {
            const int taken = haloShimmer.processPlannedAhead (pair, done, n, xL, xR, aHalo, wetRun, stride);
            if (taken == 0)
                break;
            // Sub Abyss on all of them: the pair takes them in one go and Sub Abyss a stretch.
            const bool subTook = subEverywhere
                                 && subAbyss.processStretch (pair, inL + done, inR + done, xL + done, xR + done, aSub + done, taken);
            for (int k = done; k < done + taken && ! subTook; ++k)
            {
                pair.write (inL[k], inR[k]);
                if (aSub[k] > FxRun::runAmount)
                    subAbyss.processSample (pair, xL[k], xR[k], aSub[k]);
                pair.advance();
            }
            done += taken;
        }
        for (int k = done; k < n; ++k) // what Halo Shimmer declined to take ahead (a pair not full)
        {
            float* wet = wetRun + k * stride;
            pair.write (xL[k], xR[k]);
            haloShimmer.processPlanned (pair, k, xL[k], xR[k], aHalo[k], wet[0], wet[1]);
            if (aSub[k] > FxRun::runAmount)
                subAbyss.processSample (pair, xL[k], xR[k], aSub[k]);
            pair.advance();
        }
        subAbyss.stopRotor();
        return true;
    }
    // Sub Abyss alone on every sample: the pair takes the stretch in one go, then Sub Abyss.
    if (subEverywhere && ! anyAboveRunAmount (aHalo, n) && subAbyss.processStretch (pair, xL, xR, xL, xR, aSub, n))
    {
        for (int k = 0; k < n; ++k)
            wetRun[k * stride] = wetRun[k * stride + 1] = 0.0f;
        subAbyss.stopRotor();
        return true;
    }
    for (int k = 0; k < n; ++k)
    {
        float* wet = wetRun + k * stride;
        wet[0] = wet[1] = 0.0f;
        const bool haloOn = aHalo[k] > FxRun::runAmount, subOn = aSub[k] > FxRun::runAmount;
        if (haloOn || subOn || (tail && aHalo[k] > 0.0001f))
        {
            pair.write (xL[k], xR[k]);
            if (haloOn)
                haloShimmer.processSample (pair, xL[k], xR[k], aHalo[k], wet[0], wet[1]);
            if (subOn)
                subAbyss.processSample (pair, xL[k], xR[k], aSub[k]);
            pair.advance();
            ran = ran || haloOn || subOn;
        }
    }
    subAbyss.stopRotor();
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
