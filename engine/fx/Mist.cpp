#include "engine/fx/Mist.h"

#include "engine/DspHelpers.h"

#include <algorithm>

#include "engine/Float4.h"

namespace velun
{
namespace
{
constexpr int periods[2 * Mist::linesPerChannel] = { 787, 1361, 2137, 3253, 4591, 6133,
                                                     839, 1429, 2239, 3371, 4723, 6299 };
constexpr float allPassGain = 0.68f;
// An all-pass gives d - g (x + g d), which is (1 - g^2) d - g x.
constexpr float allPassThrough = 1.0f - allPassGain * allPassGain;

// The six all-passes of a channel are linear in the chain's input u: stage i's input is
// p[i] + chainGain[i] u, where p[i] depends only on the lines (p[0] = 0, p[i + 1] =
// (1 - g^2) d[i] - g p[i]) and chainGain[i] = (-g)^i. The lines' parts need no u, so a stretch
// takes them for all its samples at once, four at a time; only u, which waits on the other
// channel's previous output, stays sample by sample. Both paths below use this form.
struct ChainGains
{
    float g[Mist::linesPerChannel + 1] {};
    constexpr ChainGains()
    {
        g[0] = 1.0f;
        for (int i = 0; i < Mist::linesPerChannel; ++i)
            g[i + 1] = -allPassGain * g[i];
    }
};
constexpr ChainGains chainGain;
constexpr int prefetchSamples = 64; // one rack stretch of each line ahead
} // namespace

void Mist::prepare (double sampleRate)
{
    const double scale = sampleRate / 48000.0;
    for (size_t i = 0; i < lines.size(); ++i)
        lines[i].allocate (fxdelay::lengthFor (periods[i] * scale, 32));
    outCoeff = onePoleCoefficient (3600.0, sampleRate);
    reset();
}

void Mist::reset() noexcept
{
    for (auto& l : lines)
        l.clear();
    mistL = mistR = 0.0f;
    silent = true;
}

void Mist::processSample (float& xL, float& xR, float amount) noexcept
{
    if (silent && xL == 0.0f && xR == 0.0f)
    {
        // Zeros through empty all-passes stay zeros; only the positions move on.
        for (auto& l : lines)
            l.advance();
        return;
    }
    silent = false;

    // What each stage writes, less its share of the chain's input (see ChainGains).
    float writeL[linesPerChannel], writeR[linesPerChannel];
    float pL = 0.0f, pR = 0.0f;
    for (int i = 0; i < linesPerChannel; ++i)
    {
        const float dL = lines[(size_t) i].current();
        const float dR = lines[(size_t) (linesPerChannel + i)].current();
        writeL[i] = pL + allPassGain * dL;
        writeR[i] = pR + allPassGain * dR;
        pL = allPassThrough * dL - allPassGain * pL;
        pR = allPassThrough * dR - allPassGain * pR;
    }
    const float u0L = xL + 0.38f * amount * mistR;
    const float u0R = xR + 0.38f * amount * mistL;
    for (int i = 0; i < linesPerChannel; ++i)
    {
        auto& lineL = lines[(size_t) i];
        auto& lineR = lines[(size_t) (linesPerChannel + i)];
        lineL.write (writeL[i] + chainGain.g[i] * u0L);
        lineR.write (writeR[i] + chainGain.g[i] * u0R);
        lineL.advance();
        lineR.advance();
    }
    const float uL = pL + chainGain.g[linesPerChannel] * u0L;
    const float uR = pR + chainGain.g[linesPerChannel] * u0R;
    const float k = 1.0f - outCoeff;
    mistL += (softClip (uL) - mistL) * k;
    mistR += (softClip (uR) - mistR) * k;
    xL += amount * (1.15f * mistL - xL);
    xR += amount * (1.15f * mistR - xR);
}

void Mist::processRun (float* xL, float* xR, const float* amount, float* wet, int wetStride, int n) noexcept
{
    if (n <= 0)
        return;
    int k = 0;
    if (silent)
    {
        // processSample's silent path over the leading zeros: only the positions move on.
        while (k < n && xL[k] == 0.0f && xR[k] == 0.0f)
        {
            wet[k * wetStride] = mistL;
            wet[k * wetStride + 1] = mistR;
            ++k;
        }
        for (auto& l : lines)
            l.advanceBy (k);
        if (k == n)
            return;
        silent = false;
    }

    // Split where the first line wraps, so each piece walks every line in one straight stretch
    // of memory. Lines still filling get their unwritten slots zeroed ahead of the piece: the
    // raw slots then read what the sample path reads, and one path serves both.
    while (k < n)
    {
        int m = std::min (n - k, maxRun);
        for (const auto& l : lines)
            m = std::min (m, l.length() - l.getWritePos());
        for (auto& l : lines)
            l.zeroUnwrittenAhead (m);
        processFullLines (xL + k, xR + k, amount + k, wet + k * wetStride, wetStride, m);
        for (auto& l : lines)
            l.skipWrittenRun (m);
        k += m;
    }
    for (const auto& l : lines)
        l.prefetchBehind (0, prefetchSamples);
}

void Mist::processFullLines (float* xL, float* xR, const float* amount, float* wet, int wetStride, int n) noexcept
{
    // The arithmetic of processSample, on each line's raw slots from its write position on (no
    // line wraps within the n <= maxRun samples; the caller zeroed any slot not yet written):
    // first the lines' parts of every stage for all n samples, then the chain's inputs and
    // outputs sample by sample, then the writes.
    [[maybe_unused]] constexpr int lanes = 4;
    alignas (16) float parts[2][linesPerChannel][maxRun]; // each stage's write less its input share
    alignas (16) float tail[2][maxRun];                    // the chain's output less its input share
    alignas (16) float input[2][maxRun];                   // the chain's input u
    float* slots[2][linesPerChannel];
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < linesPerChannel; ++i)
        {
            auto& l = lines[(size_t) (c * linesPerChannel + i)];
            slots[c][i] = l.fullData() + l.getWritePos();
        }

    for (int c = 0; c < 2; ++c)
    {
        int k = 0;
#if SORVANE_SIMD_SSE2
        const __m128 g = _mm_set1_ps (allPassGain), through = _mm_set1_ps (allPassThrough);
        for (; k + lanes <= n; k += lanes)
        {
            __m128 p = _mm_setzero_ps();
            for (int i = 0; i < linesPerChannel; ++i)
            {
                const __m128 d = _mm_loadu_ps (slots[c][i] + k);
                _mm_store_ps (parts[c][i] + k, _mm_add_ps (p, _mm_mul_ps (g, d)));
                p = _mm_sub_ps (_mm_mul_ps (through, d), _mm_mul_ps (g, p));
            }
            _mm_store_ps (tail[c] + k, p);
        }
#endif
        for (; k < n; ++k)
        {
            float p = 0.0f;
            for (int i = 0; i < linesPerChannel; ++i)
            {
                const float d = slots[c][i][k];
                parts[c][i][k] = p + allPassGain * d;
                p = allPassThrough * d - allPassGain * p;
            }
            tail[c][k] = p;
        }
    }

    const float smooth = 1.0f - outCoeff;
    const float outGain = chainGain.g[linesPerChannel];
    float mL = mistL, mR = mistR;
    int k = 0;
#if SORVANE_SIMD_SSE2
    {
        // Both channels side by side in lanes 0 and 1, each lane doing the scalar loop's
        // operations below in the same order (bit for bit).
        const __m128 cross = _mm_set1_ps (0.38f), wetGain = _mm_set1_ps (1.15f);
        const __m128 smoothing = _mm_set1_ps (smooth), chainOut = _mm_set1_ps (outGain);
        __m128 m = _mm_setr_ps (mL, mR, 0.0f, 0.0f);
        for (; k < n; ++k)
        {
            const __m128 a = _mm_set1_ps (amount[k]);
            const __m128 x = _mm_unpacklo_ps (_mm_load_ss (xL + k), _mm_load_ss (xR + k));
            const __m128 other = _mm_shuffle_ps (m, m, _MM_SHUFFLE (3, 2, 0, 1)); // each channel takes the other's output
            const __m128 u = _mm_add_ps (x, _mm_mul_ps (_mm_mul_ps (cross, a), other));
            _mm_store_ss (input[0] + k, u);
            _mm_store_ss (input[1] + k, _mm_shuffle_ps (u, u, _MM_SHUFFLE (1, 1, 1, 1)));
            const __m128 t = _mm_unpacklo_ps (_mm_load_ss (tail[0] + k), _mm_load_ss (tail[1] + k));
            const __m128 clipped = softClip4 (_mm_add_ps (t, _mm_mul_ps (chainOut, u)));
            m = _mm_add_ps (m, _mm_mul_ps (_mm_sub_ps (clipped, m), smoothing));
            const __m128 y = _mm_add_ps (x, _mm_mul_ps (a, _mm_sub_ps (_mm_mul_ps (wetGain, m), x)));
            _mm_store_ss (xL + k, y);
            _mm_store_ss (xR + k, _mm_shuffle_ps (y, y, _MM_SHUFFLE (1, 1, 1, 1)));
            _mm_storel_pi ((__m64*) (wet + k * wetStride), m);
        }
        mL = _mm_cvtss_f32 (m);
        mR = _mm_cvtss_f32 (_mm_shuffle_ps (m, m, _MM_SHUFFLE (1, 1, 1, 1)));
    }
#endif
    for (; k < n; ++k)
    {
        const float a = amount[k];
        const float uL = xL[k] + 0.38f * a * mR;
        const float uR = xR[k] + 0.38f * a * mL;
        input[0][k] = uL;
        input[1][k] = uR;
        mL += (softClip (tail[0][k] + outGain * uL) - mL) * smooth;
        mR += (softClip (tail[1][k] + outGain * uR) - mR) * smooth;
        xL[k] += a * (1.15f * mL - xL[k]);
        xR[k] += a * (1.15f * mR - xR[k]);
        wet[k * wetStride] = mL;
        wet[k * wetStride + 1] = mR;
    }
    mistL = mL;
    mistR = mR;

    for (int c = 0; c < 2; ++c)
    {
        for (int i = 0; i < linesPerChannel; ++i)
        {
            const float h = chainGain.g[i];
            float* const out = slots[c][i];
            const float* const part = parts[c][i];
            int j = 0;
#if SORVANE_SIMD_SSE2
            const __m128 hh = _mm_set1_ps (h);
            for (; j + lanes <= n; j += lanes)
                _mm_storeu_ps (out + j, _mm_add_ps (_mm_load_ps (part + j), _mm_mul_ps (hh, _mm_load_ps (input[c] + j))));
#endif
            for (; j < n; ++j)
                out[j] = part[j] + h * input[c][j];
        }
    }
}

bool Mist::processRun (const FxRun& run) noexcept
{
    float* const xL = run.left;
    float* const xR = run.right;
    const int n = run.n;
    const float* a = run.amount (EffectType::Mist);
    float* const wet = run.wet;
    const int stride = run.wetStride;
    return forEachRunningStretch (a, run.tail, n, wet, stride, [&] (int k, int count)
    {
        processRun (xL + k, xR + k, a + k, wet + k * stride, stride, count);
    });
}
} // namespace velun
