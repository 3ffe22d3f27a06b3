#include "engine/fx/Drift.h"

#include "engine/DspHelpers.h"
#include "engine/Float4.h"

#include <algorithm>

namespace velun
{
void Drift::prepare (double sampleRate)
{
    lines.allocate (fxdelay::lengthFor (1.85 * sampleRate, 1024));
    delay[0] = target[0] = 0.375 * sampleRate;
    delay[1] = target[1] = 0.5625 * sampleRate;
    coeffHigh = onePoleCoefficient (3800.0, sampleRate);
    coeffLow = onePoleCoefficient (160.0, sampleRate);
    reset();
}

void Drift::reset() noexcept
{
    lines.clear();
    lp1[0] = lp1[1] = lp2[0] = lp2[1] = 0.0f;
    silent = true;
}

void Drift::beginBlock (const FxBlockContext& ctx) noexcept
{
    const double maxDelay = (double) (lines.length() - 8);
    const double beats[2] = { 0.75, 1.125 };
    for (int c = 0; c < 2; ++c)
        target[c] = std::min (std::max (ctx.sampleRate * ctx.secondsPerBeat * beats[c], 256.0), maxDelay);
}

void Drift::processSample (float xL, float xR, float amount, float& wetL, float& wetR) noexcept
{
    delay[0] += (target[0] - delay[0]) * 0.0004;
    delay[1] += (target[1] - delay[1]) * 0.0004;

    const float gi = amount > 0.001f ? 0.8f : 0.0f;
    if (silent && (gi == 0.0f || (xL == 0.0f && xR == 0.0f)))
    {
        // Empty lines fed nothing stay empty: skip the reads and writes, keep the timing.
        lines.advance();
        wetL = wetR = 0.0f;
        return;
    }
    silent = false;

    const float read[2] = { lines.readLeft (delay[0]), lines.readRight (delay[1]) };
    float wet[2];
    for (int c = 0; c < 2; ++c)
    {
        lp1[c] += (read[c] - lp1[c]) * (1.0f - coeffHigh);
        lp2[c] += (lp1[c] - lp2[c]) * (1.0f - coeffLow);
        wet[c] = lp1[c] - lp2[c];
    }

    const float fb = 0.3f + 0.54f * amount;
    lines.write (softClip (xL * gi + fb * wet[1]), softClip (xR * gi + fb * wet[0]));
    lines.advance();
    wetL = wet[0];
    wetR = wet[1];
}

void Drift::processRun (const float* xL, const float* xR, const float* amount, float* wet, int wetStride, int n) noexcept
{
    int k = 0;
    // Until something enters, sample by sample (the silent path writes nothing).
    for (; k < n && silent; ++k)
    {
        if (amount[k] > 0.001f && (xL[k] != 0.0f || xR[k] != 0.0f))
        {
            processSample (xL[k], xR[k], amount[k], wet[k * wetStride], wet[k * wetStride + 1]);
            continue;
        }
        // processSample's silent path, inline: nothing enters, only the delays glide and the lines move on.
        delay[0] += (target[0] - delay[0]) * 0.0004;
        delay[1] += (target[1] - delay[1]) * 0.0004;
        lines.advance();
        wet[k * wetStride] = wet[k * wetStride + 1] = 0.0f;
    }

    while (k < n)
    {
        const int m = std::min (maxStretch, n - k);
        // Within a stretch each delay glides monotonically from where it is towards its target,
        // so it stays at least the smaller of the two: while that exceeds the stretch, every tap
        // lies behind the stretch's own writes and all taps can be read before any write.
        const double nearest = std::min ({ delay[0], delay[1], target[0], target[1] });
        if (nearest > (double) (m + 2))
        {
            processStretch (xL + k, xR + k, amount + k, wet + k * wetStride, wetStride, m);
        }
        else
        {
            for (int j = k; j < k + m; ++j)
                processSample (xL[j], xR[j], amount[j], wet[j * wetStride], wet[j * wetStride + 1]);
        }
        k += m;
    }
}

bool Drift::readTapPairs (float* reads, int n) noexcept
{
#if SORVANE_SIMD_SSE2
    // Within the stretch each delay stays between where it is and its target, so those bound
    // where its taps fall against the written part of the lines: all within (read raw), all
    // beyond (read as 0: the lane is masked, as the slots may hold what was there before a
    // reset), or some of each (false: the caller reads with the span checks).
    const int len = lines.length();
    const double written = (double) lines.writtenBehind();
    int keep[2];
    for (int c = 0; c < 2; ++c)
    {
        const double lo = std::min (delay[c], target[c]);
        const double hi = std::max (delay[c], target[c]);
        if (hi <= written)
            keep[c] = -1;
        else if (lo > written + (double) n && hi < (double) len)
            keep[c] = 0;
        else
            return false;
    }

    // readAt's fold and interpolation on both channels at once, bit for bit.
    const __m128 mask = _mm_castsi128_ps (_mm_setr_epi32 (keep[0], keep[1], 0, 0));
    const __m128d glide = _mm_set1_pd (0.0004);
    const __m128d goal = _mm_loadu_pd (target);
    __m128d d = _mm_loadu_pd (delay);
    const float* const left = lines.leftData();
    const float* const right = lines.rightData();
    int p = lines.getWritePos();
    for (int k = 0; k < n; ++k)
    {
        d = _mm_add_pd (d, _mm_mul_pd (_mm_sub_pd (goal, d), glide));
        const __m128d pos = _mm_sub_pd (_mm_set1_pd ((double) p), d);
        fxdelay::FoldedPair f;
        __m128 pair;
        if (fxdelay::foldPair (pos, len, f))
        {
            const __m128 a = _mm_unpacklo_ps (_mm_load_ss (left + f.i0[0]), _mm_load_ss (right + f.i0[1]));
            const __m128 b = _mm_unpacklo_ps (_mm_load_ss (left + f.i1[0]), _mm_load_ss (right + f.i1[1]));
            pair = _mm_and_ps (fxdelay::lerp4 (a, b, f.frac), mask);
        }
        else
        {
            double at[2];
            _mm_storeu_pd (at, pos);
            pair = _mm_setr_ps (lines.readLeftAt (at[0]), lines.readRightAt (at[1]), 0.0f, 0.0f);
        }
        _mm_storel_pi ((__m64*) (reads + 2 * k), pair);
        if (++p >= len)
            p = 0;
    }
    _mm_storeu_pd (delay, d);
    return true;
#else
    (void) reads;
    (void) n;
    return false;
#endif
}

void Drift::processStretch (const float* xL, const float* xR, const float* amount, float* wet, int wetStride, int n) noexcept
{
    // Not silent: the taps of all n samples first, as (left, right) pairs.
    alignas (16) float reads[2 * maxStretch];
    if (! readTapPairs (reads, n))
    {
        // With the span checks; the delays glide per sample as in processSample.
        const int len = lines.length();
        int p = lines.getWritePos();
        double d0 = delay[0], d1 = delay[1];
        const double t0 = target[0], t1 = target[1];
        for (int k = 0; k < n; ++k)
        {
            d0 += (t0 - d0) * 0.0004;
            d1 += (t1 - d1) * 0.0004;
            reads[2 * k] = lines.readLeftAt ((double) p - d0);
            reads[2 * k + 1] = lines.readRightAt ((double) p - d1);
            if (++p >= len)
                p = 0;
        }
        delay[0] = d0;
        delay[1] = d1;
    }

    // Then the filters and the feedback, sample by sample, and the writes in one go.
    alignas (16) float feeds[2 * maxStretch];
#if SORVANE_SIMD_SSE2
    // Both channels side by side in lanes 0 and 1, each lane doing its channel's operations in
    // processSample's order (bit for bit).
    const __m128 kHigh = _mm_set1_ps (1.0f - coeffHigh), kLow = _mm_set1_ps (1.0f - coeffLow);
    __m128 l1 = _mm_setr_ps (lp1[0], lp1[1], 0.0f, 0.0f);
    __m128 l2 = _mm_setr_ps (lp2[0], lp2[1], 0.0f, 0.0f);
    for (int k = 0; k < n; ++k)
    {
        const __m128 read = _mm_loadl_pi (_mm_setzero_ps(), (const __m64*) (reads + 2 * k));
        l1 = _mm_add_ps (l1, _mm_mul_ps (_mm_sub_ps (read, l1), kHigh));
        l2 = _mm_add_ps (l2, _mm_mul_ps (_mm_sub_ps (l1, l2), kLow));
        const __m128 w = _mm_sub_ps (l1, l2);

        const float a = amount[k];
        const __m128 gi = _mm_set1_ps (a > 0.001f ? 0.8f : 0.0f);
        const __m128 fb = _mm_set1_ps (0.3f + 0.54f * a);
        const __m128 x = _mm_unpacklo_ps (_mm_load_ss (xL + k), _mm_load_ss (xR + k));
        const __m128 crossed = _mm_shuffle_ps (w, w, _MM_SHUFFLE (3, 2, 0, 1)); // each channel feeds the other
        _mm_storel_pi ((__m64*) (feeds + 2 * k), softClip4 (_mm_add_ps (_mm_mul_ps (x, gi), _mm_mul_ps (fb, crossed))));
        _mm_storel_pi ((__m64*) (wet + k * wetStride), w);
    }
    lp1[0] = _mm_cvtss_f32 (l1);
    lp1[1] = _mm_cvtss_f32 (_mm_shuffle_ps (l1, l1, _MM_SHUFFLE (1, 1, 1, 1)));
    lp2[0] = _mm_cvtss_f32 (l2);
    lp2[1] = _mm_cvtss_f32 (_mm_shuffle_ps (l2, l2, _MM_SHUFFLE (1, 1, 1, 1)));
#else
    const float kHigh = 1.0f - coeffHigh, kLow = 1.0f - coeffLow;
    float l1L = lp1[0], l1R = lp1[1], l2L = lp2[0], l2R = lp2[1];
    for (int k = 0; k < n; ++k)
    {
        l1L += (reads[2 * k] - l1L) * kHigh;
        l1R += (reads[2 * k + 1] - l1R) * kHigh;
        l2L += (l1L - l2L) * kLow;
        l2R += (l1R - l2R) * kLow;
        const float wL = l1L - l2L, wR = l1R - l2R;

        const float a = amount[k];
        const float gi = a > 0.001f ? 0.8f : 0.0f;
        const float fb = 0.3f + 0.54f * a;
        feeds[2 * k] = softClip (xL[k] * gi + fb * wR);
        feeds[2 * k + 1] = softClip (xR[k] * gi + fb * wL);
        wet[k * wetStride] = wL;
        wet[k * wetStride + 1] = wR;
    }
    lp1[0] = l1L;
    lp1[1] = l1R;
    lp2[0] = l2L;
    lp2[1] = l2R;
#endif
    lines.writeRunPairs (feeds, n);
}

bool Drift::processRun (const FxRun& run) noexcept
{
    float* const xL = run.left;
    float* const xR = run.right;
    const int n = run.n;
    const float* a = run.amount (EffectType::Drift);
    float* const wet = run.wet;
    const int stride = run.wetStride;
    return forEachRunningStretch (a, run.tail, n, wet, stride, [&] (int k, int count)
    {
        processRun (xL + k, xR + k, a + k, wet + k * stride, stride, count);
    });
}
} // namespace velun
