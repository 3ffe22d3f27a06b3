#include "engine/fx/NebulaCloud.h"

#include "engine/DspHelpers.h"
#include "engine/fx/FxFastTrig.h"

#include <algorithm>
#include <cmath>

#include "engine/Float4.h"

namespace velun
{
void NebulaCloud::prepare (double sampleRate)
{
    rate = sampleRate;
    lines.allocate (fxdelay::lengthFor (0.048 * sampleRate, 256));
    coeff = onePoleCoefficient (5200.0, sampleRate);
    reset();
}

void NebulaCloud::reset() noexcept
{
    lines.clear();
    phase = 0.0;
    smooth[0] = smooth[1] = 0.0f;
}

void NebulaCloud::processSample (float& xL, float& xR, float amount, float& wetL, float& wetR) noexcept
{
    advancePhase (phase, 0.23 / rate);
    processSampleAt (xL, xR, amount, wetL, wetR, sin2Pi (phase), cos2Pi (phase));
}

void NebulaCloud::processSampleAt (float& xL, float& xR, float amount, float& wetL, float& wetR, double s,
                                   double c) noexcept
{
    lines.write (xL, xR);

    const double base = 0.019 * rate;
    const double depth = (0.4 + 0.6 * (double) amount) * 0.008 * rate;

    const double dl1 = base + depth * s, dr1 = base + depth * c;
    const double dr2 = 1.45 * base + depth * c, dl2 = 1.45 * base - depth * s;
    float l1, l2, r1, r2;
#if SORVANE_SIMD_SSE2
    __m128 read;
    if (lines.readLeftRightFull (_mm_setr_pd (dl1, dl2), _mm_setr_pd (dr1, dr2), read))
    {
        float taps[4];
        _mm_storeu_ps (taps, read);
        l1 = taps[0];
        l2 = taps[1];
        r1 = taps[2];
        r2 = taps[3];
    }
    else
#endif
    {
        l1 = lines.readLeft (dl1);
        r1 = lines.readRight (dr1);
        r2 = lines.readRight (dr2);
        l2 = lines.readLeft (dl2);
    }

    const float k = 1.0f - coeff;
    smooth[0] += (0.68f * (l1 + 0.55f * r2) - smooth[0]) * k;
    smooth[1] += (0.68f * (r1 + 0.55f * l2) - smooth[1]) * k;

    const float mid = 0.5f * (smooth[0] + smooth[1]);
    const float side = 0.5f * (smooth[0] - smooth[1]) * (1.35f + 0.95f * amount);
    wetL = mid + side;
    wetR = mid - side;

    xL = xL * (1.0f - 0.55f * amount) + 0.72f * amount * wetL;
    xR = xR * (1.0f - 0.55f * amount) + 0.72f * amount * wetR;
    lines.advance();
}

bool NebulaCloud::processFullRun (float* xL, float* xR, const float* amount, int n, double* s, double* c, float* wet,
                                  int wetStride) noexcept
{
#if SORVANE_SIMD_SSE2
    const int len = lines.length();
    const double base = 0.019 * rate;
    const double farBase = 1.45 * base;

    // Whole groups of four: the samples past n repeat the last one and read sane positions whose
    // results are dropped.
    const int padded = (n + 3) & ~3;
    alignas (16) float amountAt[FxRun::maxLength];
    std::copy (amount, amount + n, amountAt);
    for (int k = n; k < padded; ++k)
    {
        amountAt[k] = amount[n - 1];
        s[k] = s[n - 1];
        c[k] = c[n - 1];
    }

    // Every tap's position for the stretch, two samples at a time, as processSampleAt takes them.
    enum { left1, left2, right1, right2, numTaps };
    alignas (16) int whole[numTaps][FxRun::maxLength];
    alignas (16) float frac[numTaps][FxRun::maxLength];
    const __m128d lengthV = _mm_set1_pd ((double) len);
    const __m128d baseV = _mm_set1_pd (base), farBaseV = _mm_set1_pd (farBase);
    const __m128d two = _mm_set1_pd (2.0);
    // Each sample's write position, as it reads behind it: wraps once per step of two at most.
    __m128d writePos = _mm_setr_pd ((double) lines.getWritePos(), (double) (lines.getWritePos() + 1));
    writePos = _mm_sub_pd (writePos, _mm_and_pd (_mm_cmpge_pd (writePos, lengthV), lengthV));
    __m128d deepest = _mm_setzero_pd();
    __m128d inside = _mm_castsi128_pd (_mm_set1_epi32 (-1));
    for (int k = 0; k < padded; k += 2)
    {
        const __m128d a = _mm_cvtps_pd (_mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (amountAt + k))));
        const __m128d depth = _mm_mul_pd (_mm_mul_pd (_mm_add_pd (_mm_set1_pd (0.4), _mm_mul_pd (_mm_set1_pd (0.6), a)),
                                                      _mm_set1_pd (0.008)),
                                          _mm_set1_pd (rate));
        deepest = _mm_max_pd (deepest, depth);
        const __m128d depthSin = _mm_mul_pd (depth, _mm_loadu_pd (s + k));
        const __m128d depthCos = _mm_mul_pd (depth, _mm_loadu_pd (c + k));
        const __m128d delays[numTaps] = { _mm_add_pd (baseV, depthSin), _mm_sub_pd (farBaseV, depthSin),
                                          _mm_add_pd (baseV, depthCos), _mm_add_pd (farBaseV, depthCos) };
        for (int t = 0; t < numTaps; ++t)
            inside = _mm_and_pd (inside, fxdelay::foldPairInto (_mm_sub_pd (writePos, delays[t]), lengthV, whole[t] + k,
                                                                frac[t] + k));
        writePos = _mm_add_pd (writePos, two);
        writePos = _mm_sub_pd (writePos, _mm_and_pd (_mm_cmpge_pd (writePos, lengthV), lengthV));
    }

    // Writing the whole stretch before reading it gives what the sample-by-sample order reads
    // while every tap lies behind its own sample (a delay above 0) and behind the slots the
    // stretch's later samples overwrite (a delay below len - n); the fold's one conditional wrap
    // then covers every position too. Every tap lies within the stretch's deepest depth of base
    // or of 1.45 base (the sweep's sines stay within +-1 to far below a sample here); the bounds
    // keep a sample to spare.
    double depthPair[2];
    _mm_storeu_pd (depthPair, deepest);
    const double deepestDepth = std::max (depthPair[0], depthPair[1]);
    if (! (base - deepestDepth > 2.0 && farBase + deepestDepth + (double) n + 3.0 < (double) len))
        return false;
    if (_mm_movemask_pd (inside) != 3)
        return false;

    lines.writeContiguousRun (xL, xR, n);

    // The one-pole's inputs, four samples at a time.
    const float* L = lines.leftData();
    const float* R = lines.rightData();
    alignas (16) float targetL[FxRun::maxLength], targetR[FxRun::maxLength];
    for (int k = 0; k < padded; k += 4)
    {
        const auto tap = [&] (const float* line, int t) { return fxdelay::readFour (line, len, whole[t] + k, _mm_load_ps (frac[t] + k)); };
        const __m128 l1 = tap (L, left1), l2 = tap (L, left2), r1 = tap (R, right1), r2 = tap (R, right2);
        _mm_store_ps (targetL + k, _mm_mul_ps (_mm_set1_ps (0.68f), _mm_add_ps (l1, _mm_mul_ps (_mm_set1_ps (0.55f), r2))));
        _mm_store_ps (targetR + k, _mm_mul_ps (_mm_set1_ps (0.68f), _mm_add_ps (r1, _mm_mul_ps (_mm_set1_ps (0.55f), l2))));
    }

    // The one-pole is serial: sample by sample, left and right side by side in the low two
    // lanes (the high two carry copies that are never used).
    const __m128 pole = _mm_set1_ps (1.0f - coeff);
    const auto step = [pole] (__m128 state, __m128 target) { return _mm_add_ps (state, _mm_mul_ps (_mm_sub_ps (target, state), pole)); };
    __m128 state = _mm_setr_ps (smooth[0], smooth[1], smooth[0], smooth[1]);
    for (int k = 0; k < padded; k += 4)
    {
        const __m128 tL = _mm_load_ps (targetL + k), tR = _mm_load_ps (targetR + k);
        const __m128 pairs01 = _mm_unpacklo_ps (tL, tR), pairs23 = _mm_unpackhi_ps (tL, tR); // L0 R0 L1 R1, L2 R2 L3 R3
        const __m128 s0 = step (state, pairs01);
        const __m128 s1 = step (s0, _mm_movehl_ps (pairs01, pairs01));
        const __m128 s2 = step (s1, pairs23);
        const __m128 s3 = step (s2, _mm_movehl_ps (pairs23, pairs23));
        const int count = std::min (4, n - k);
        state = count == 4 ? s3 : count == 3 ? s2 : count == 2 ? s1 : s0;
        const __m128 s01 = _mm_movelh_ps (s0, s1), s23 = _mm_movelh_ps (s2, s3);
        const __m128 sL = _mm_shuffle_ps (s01, s23, _MM_SHUFFLE (2, 0, 2, 0));
        const __m128 sR = _mm_shuffle_ps (s01, s23, _MM_SHUFFLE (3, 1, 3, 1));

        const __m128 a = _mm_load_ps (amountAt + k);
        const __m128 mid = _mm_mul_ps (_mm_set1_ps (0.5f), _mm_add_ps (sL, sR));
        const __m128 side = _mm_mul_ps (_mm_mul_ps (_mm_set1_ps (0.5f), _mm_sub_ps (sL, sR)),
                                        _mm_add_ps (_mm_set1_ps (1.35f), _mm_mul_ps (_mm_set1_ps (0.95f), a)));
        const __m128 wetL = _mm_add_ps (mid, side), wetR = _mm_sub_ps (mid, side);
        const __m128 pairsLo = _mm_unpacklo_ps (wetL, wetR), pairsHi = _mm_unpackhi_ps (wetL, wetR);
        const __m128 wetPairs[4] = { pairsLo, _mm_movehl_ps (pairsLo, pairsLo), pairsHi, _mm_movehl_ps (pairsHi, pairsHi) };
        for (int j = 0; j < count; ++j)
            _mm_storel_pi (reinterpret_cast<__m64*> (wet + (k + j) * wetStride), wetPairs[j]);

        const __m128 dry = _mm_sub_ps (_mm_set1_ps (1.0f), _mm_mul_ps (_mm_set1_ps (0.55f), a));
        const __m128 wetGain = _mm_mul_ps (_mm_set1_ps (0.72f), a);
        mixFourAt (xL, xR, k, n, [&] (float* l, float* r)
        {
            _mm_storeu_ps (l, _mm_add_ps (_mm_mul_ps (_mm_loadu_ps (l), dry), _mm_mul_ps (wetGain, wetL)));
            _mm_storeu_ps (r, _mm_add_ps (_mm_mul_ps (_mm_loadu_ps (r), dry), _mm_mul_ps (wetGain, wetR)));
        });
    }
    alignas (16) float last[4];
    _mm_store_ps (last, state);
    smooth[0] = last[0];
    smooth[1] = last[1];
    return true;
#else
    (void) xL, (void) xR, (void) amount, (void) n, (void) s, (void) c, (void) wet, (void) wetStride;
    return false;
#endif
}

bool NebulaCloud::processRun (const FxRun& run) noexcept
{
    float* const xL = run.left;
    float* const xR = run.right;
    const int n = run.n;
    const float* a = run.amount (EffectType::NebulaCloud);
    float* const wetRun = run.wet;
    const int stride = run.wetStride;
    if (std::all_of (a, a + n, [] (float v) { return v > FxRun::runAmount; }))
    {
        // Every sample runs: the sweep's sines for the whole stretch first. The line is short:
        // after a clear, its reads skip the checks for unwritten slots at once.
        lines.zeroUnwritten();
        double s[FxRun::maxLength], c[FxRun::maxLength];
        advanceSinCosRun (phase, 0.23 / rate, n, s, c);
        if (lines.isFull() && processFullRun (xL, xR, a, n, s, c, wetRun, stride))
            return true;
        for (int k = 0; k < n; ++k)
        {
            float* wet = wetRun + k * stride;
            processSampleAt (xL[k], xR[k], a[k], wet[0], wet[1], s[k], c[k]);
        }
        return true;
    }
    bool ran = false;
    for (int k = 0; k < n; ++k)
    {
        float* wet = wetRun + k * stride;
        wet[0] = wet[1] = 0.0f;
        if (a[k] > FxRun::runAmount)
        {
            processSample (xL[k], xR[k], a[k], wet[0], wet[1]);
            ran = true;
        }
    }
    return ran;
}
} // namespace velun
