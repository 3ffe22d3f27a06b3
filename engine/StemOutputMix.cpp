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

#if SORVANE_SIMD_SSE2
/** sin2Pi of two phases in [-0.25, 0.25], where it folds nothing: its polynomial, operation
    for operation, so each lane is sin2Pi's value bit for bit. */
__m128d sin2PiUnfolded (__m128d x) noexcept
{
    const auto c = [] (double v) { return _mm_set1_pd (v); };
    const __m128d t = _mm_mul_pd (c (6.283185307179586476925), x);
    const __m128d t2 = _mm_mul_pd (t, t);
    __m128d p = _mm_add_pd (c (1.0 / 6227020800.0), _mm_mul_pd (t2, c (-1.0 / 1307674368000.0)));
    p = _mm_add_pd (c (-1.0 / 39916800.0), _mm_mul_pd (t2, p));
    p = _mm_add_pd (c (1.0 / 362880.0), _mm_mul_pd (t2, p));
    p = _mm_add_pd (c (-1.0 / 5040.0), _mm_mul_pd (t2, p));
    p = _mm_add_pd (c (1.0 / 120.0), _mm_mul_pd (t2, p));
    p = _mm_add_pd (c (-1.0 / 6.0), _mm_mul_pd (t2, p));
    p = _mm_add_pd (c (1.0), _mm_mul_pd (t2, p));
    return _mm_mul_pd (t, p);
}

/** equalPowerGains of one mix in [0, 1], both gains from one polynomial pass. The wet phase
    p = mix / 4 lies in [0, 0.25], where sin2Pi folds nothing; the dry one, p + 1/4, lies in
    [0.25, 0.5], where sin2Pi's fold comes to 0.5 - (p + 1/4) (at 0.5 too, which it first
    wraps to -0.5 and then folds to 0). */
void equalPowerGainsInRange (float mix, float& gDry, float& gWet) noexcept
{
    const double p = mix * 0.25;
    const __m128d folded = _mm_setr_pd (0.5 - (p + 0.25), p);
    const __m128 gains = _mm_cvtpd_ps (sin2PiUnfolded (folded));
    gDry = _mm_cvtss_f32 (gains);
    gWet = _mm_cvtss_f32 (_mm_shuffle_ps (gains, gains, 1));
}
#endif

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
#if SORVANE_SIMD_SSE2
        if (mix[k] >= 0.0f && mix[k] <= 1.0f)
        {
            equalPowerGainsInRange (mix[k], gDry[k], gWet[k]);
            continue;
        }
#endif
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
#if SORVANE_SIMD_SSE2
        // Four samples at a time into a full stereo bus, each lane the single sample's
        // operations; the running peak skips NaN sums as std::max does.
        if (outR != nullptr && from + n <= outSamples)
        {
            const __m128 one = _mm_set1_ps (1.0f), magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
            __m128 peaks = _mm_setzero_ps();
            for (; k + 4 <= n; k += 4)
            {
                const __m128 gd = _mm_loadu_ps (gDry + k), gw = _mm_loadu_ps (gWet + k);
                const __m128 blend = _mm_loadu_ps (raw + k), keep = _mm_sub_ps (one, blend);
                const __m128 drl = _mm_loadu_ps (dl + k), drr = _mm_loadu_ps (dr + k);
                const __m128 mixL = _mm_add_ps (_mm_mul_ps (gd, drl), _mm_mul_ps (gw, _mm_loadu_ps (wl + k)));
                const __m128 mixR = _mm_add_ps (_mm_mul_ps (gd, drr), _mm_mul_ps (gw, _mm_loadu_ps (wr + k)));
                const __m128 l = _mm_add_ps (_mm_mul_ps (keep, mixL), _mm_mul_ps (blend, drl));
                const __m128 r = _mm_add_ps (_mm_mul_ps (keep, mixR), _mm_mul_ps (blend, drr));
                float* ol = outL + from + k;
                float* orr = outR + from + k;
                _mm_storeu_ps (ol, _mm_add_ps (_mm_loadu_ps (ol), l));
                _mm_storeu_ps (orr, _mm_add_ps (_mm_loadu_ps (orr), r));
                const __m128 size = _mm_add_ps (_mm_and_ps (l, magnitude), _mm_and_ps (r, magnitude));
                peaks = _mm_max_ps (size, peaks); // (size > peak) ? size : peak, lane by lane
            }
            alignas (16) float lanes[4];
            _mm_store_ps (lanes, peaks);
            for (const float p : lanes)
                peak = std::max (peak, p);
        }
#endif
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
