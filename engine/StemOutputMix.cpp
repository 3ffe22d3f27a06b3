// The dry/wet and raw-bypass mix of a track's two buses into the processor's bus.

#include "engine/StemOutputMix.h"
#include "engine/fx/FxFastTrig.h"

#include <algorithm>
#include <cmath>

#include "engine/Float4.h"

namespace velun
{

namespace
{
// Samples whose glides and gains are worked out ahead of their mix, on the stack.
constexpr int mixChunk = 64;

/** The equal-power gains of one sample: cos and sin of mix * pi / 2 (a quarter turn). */
void equalPowerGains (float mix, float& gDry, float& gWet) noexcept
{
    gDry = (float) cos2Pi (mix * 0.25);
    gWet = (float) sin2Pi (mix * 0.25);
}

/** equalPowerGains of one mix in [0, 1], both gains from one polynomial pass. The wet phase
    p = mix / 4 lies in [0, 0.25], where sin2Pi folds nothing; the dry one, p + 1/4, lies in
    [0.25, 0.5], where sin2Pi's fold comes to 0.5 - (p + 1/4) (at 0.5 too, which it first
    wraps to -0.5 and then folds to 0). */
void equalPowerGainsInRange (float mix, float& gDry, float& gWet) noexcept
{
    const double p = mix * 0.25;
    const Float4 gains = sin2PiUnfoldedPair (Double2::lanes (0.5 - (p + 0.25), p)).narrow();
    gDry = gains.first();
    gWet = gains.lane<1>();
}

/** The gains of n samples of the glide `mix`: equal power with the grain engine on, linear
    without it. A mix that stands still over the chunk (the glide only moves one way, so the
    first and last values say so) needs its gains once. */
void mixGains (const float* mix, int n, bool grainOn, float* gDry, float* gWet) noexcept
{
    if (! grainOn)
    {
        for (int k = 0; k < n; ++k)
        {
            gDry[k] = 1.0f - mix[k];
            gWet[k] = mix[k];
        }
        return;
    }

    if (mix[0] == mix[n - 1])
    {
        float d, w;
        equalPowerGains (mix[0], d, w);
        std::fill (gDry, gDry + n, d);
        std::fill (gWet, gWet + n, w);
        return;
    }

    for (int k = 0; k < n; ++k)
    {
        if (mix[k] >= 0.0f && mix[k] <= 1.0f)
        {
            equalPowerGainsInRange (mix[k], gDry[k], gWet[k]);
            continue;
        }
        equalPowerGains (mix[k], gDry[k], gWet[k]);
    }
}
} // namespace

float StemOutputMix::mixIntoOutputRT (juce::AudioBuffer<float>& out, const float* wetL, const float* wetR,
                                      const float* dryL, const float* dryR, int numSamples,
                                      float dryWetTarget, bool rawBypass, bool grainOn) noexcept
{
    const int outChannels = out.getNumChannels();
    const int outSamples = std::min (numSamples, out.getNumSamples());
    float* outL = outChannels > 0 ? out.getWritePointer (0) : nullptr;
    float* outR = outChannels > 1 ? out.getWritePointer (1) : nullptr;
    if (outL != nullptr)
        out.setNotClear();

    const float rawTarget = rawBypass ? 1.0f : 0.0f;
    float peak = 0.0f;

    // Per chunk: the two glides sample by sample (each value depends on the last), the gains
    // from them, then the mix, which depends on nothing before it.
    float mix[mixChunk], raw[mixChunk], gDry[mixChunk], gWet[mixChunk];
    for (int from = 0; from < numSamples; from += mixChunk)
    {
        const int n = std::min (mixChunk, numSamples - from);
        for (int k = 0; k < n; ++k)
        {
            smoothedDryWet += (dryWetTarget - smoothedDryWet) * 0.003f;
            rawBypassBlend += (rawTarget - rawBypassBlend) * 0.004f;
            mix[k] = smoothedDryWet;
            raw[k] = rawBypassBlend;
        }
        mixGains (mix, n, grainOn, gDry, gWet);

        const float* wl = wetL + from;
        const float* wr = wetR + from;
        const float* dl = dryL + from;
        const float* dr = dryR + from;
        int k = 0;
        // Four samples at a time into a full stereo bus, each lane the single sample's
        // operations; the running peak skips NaN sums as std::max does.
        if (outR != nullptr && from + n <= outSamples)
        {
            const Float4 one = Float4::broadcast (1.0f), magnitude = Int4::broadcast (0x7fffffff).asBits();
            Float4 peaks = Float4::zero();
            for (; k + 4 <= n; k += 4)
            {
                const Float4 gd = Float4::load (gDry + k), gw = Float4::load (gWet + k);
                const Float4 blend = Float4::load (raw + k), keep = one - blend;
                const Float4 drl = Float4::load (dl + k), drr = Float4::load (dr + k);
                const Float4 mixL = gd * drl + gw * Float4::load (wl + k);
                const Float4 mixR = gd * drr + gw * Float4::load (wr + k);
                const Float4 l = keep * mixL + blend * drl;
                const Float4 r = keep * mixR + blend * drr;
                float* ol = outL + from + k;
                float* orr = outR + from + k;
                (Float4::load (ol) + l).store (ol);
                (Float4::load (orr) + r).store (orr);
                const Float4 size = bitAnd (l, magnitude) + bitAnd (r, magnitude);
                peaks = max (size, peaks); // (size > peak) ? size : peak, lane by lane
            }
            alignas (16) float lanes[4];
            peaks.storeAligned (lanes);
            for (const float p : lanes)
                peak = std::max (peak, p);
        }
        for (; k < n; ++k)
        {
            const int i = from + k;
            const float mixL = gDry[k] * dl[k] + gWet[k] * wl[k];
            const float mixR = gDry[k] * dr[k] + gWet[k] * wr[k];
            const float l = (1.0f - raw[k]) * mixL + raw[k] * dl[k];
            const float r = (1.0f - raw[k]) * mixR + raw[k] * dr[k];

            if (i < outSamples && outL != nullptr)
            {
                if (outR != nullptr)
                {
                    outL[i] += l;
                    outR[i] += r;
                }
                else
                {
                    outL[i] += l; // a mono bus receives left and then right
                    outL[i] += r;
                }
            }

            peak = std::max (peak, std::abs (l) + std::abs (r));
        }
    }

    return peak;
}

} // namespace velun
