#include "engine/fx/NebulaCloud.h"

#include "engine/DspHelpers.h"
#include "engine/fx/FxFastTrig.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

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
#if defined(__SSE2__)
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
#if defined(__SSE2__)
    const int len = lines.length();
    const double base = 0.019 * rate;
    const double farBase = 1.45 * base;

    // Whole groups of four: the samples past n repeat the last one and read sane positions whose
    // results are dropped.
    const int padded = (n + 3) & ~3;
    alignas (16) float amountAt[FxRun::maxLength];
    alignas (16) double writeAt[FxRun::maxLength]; // each sample's write position, as it reads behind it
    for (int k = 0, p = lines.getWritePos(); k < padded; ++k)
    {
        const int from = std::min (k, n - 1);
        amountAt[k] = amount[from];
        s[k] = s[from];
        c[k] = c[from];
        writeAt[k] = (double) p;
        if (++p >= len)
            p = 0;
    }

    // Every tap's position for the stretch, two samples at a time, as processSampleAt takes them.
    // Writing the whole stretch before reading it gives what the sample-by-sample order reads
    // while every tap lies behind its own sample (a delay above 0) and behind the slots the
    // stretch's later samples overwrite (a delay below len - n); the fold's one conditional wrap
    // then covers every position too. Each tap is checked, as the amount may glide.
    enum { left1, left2, right1, right2, numTaps };
    alignas (16) int whole[numTaps][FxRun::maxLength];
    alignas (16) float frac[numTaps][FxRun::maxLength];
    const __m128d lengthV = _mm_set1_pd ((double) len);
    const __m128d shortest = _mm_set1_pd (1.0);
    const __m128d longest = _mm_set1_pd ((double) (len - n - 2));
    const __m128d baseV = _mm_set1_pd (base), farBaseV = _mm_set1_pd (farBase);
    __m128d inside = _mm_castsi128_pd (_mm_set1_epi32 (-1));
    for (int k = 0; k < padded; k += 2)
    {
        const __m128d a = _mm_cvtps_pd (_mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (amountAt + k))));
        const __m128d depth = _mm_mul_pd (_mm_mul_pd (_mm_add_pd (_mm_set1_pd (0.4), _mm_mul_pd (_mm_set1_pd (0.6), a)),
                                                      _mm_set1_pd (0.008)),
                                          _mm_set1_pd (rate));
        const __m128d depthSin = _mm_mul_pd (depth, _mm_loadu_pd (s + k));
        const __m128d depthCos = _mm_mul_pd (depth, _mm_loadu_pd (c + k));
        const __m128d delays[numTaps] = { _mm_add_pd (baseV, depthSin), _mm_sub_pd (farBaseV, depthSin),
                                          _mm_add_pd (baseV, depthCos), _mm_add_pd (farBaseV, depthCos) };
        const __m128d writePos = _mm_load_pd (writeAt + k);
        for (int t = 0; t < numTaps; ++t)
        {
            inside = _mm_and_pd (inside, _mm_and_pd (_mm_cmpgt_pd (delays[t], shortest), _mm_cmplt_pd (delays[t], longest)));
            inside = _mm_and_pd (inside, fxdelay::foldPairInto (_mm_sub_pd (writePos, delays[t]), lengthV, whole[t] + k,
                                                                frac[t] + k));
        }
    }
    if (_mm_movemask_pd (inside) != 3)
        return false;

    lines.writeRun (xL, xR, n);

    const float* L = lines.leftData();
    const float* R = lines.rightData();
    const float pole = 1.0f - coeff;
    float smoothL = smooth[0], smoothR = smooth[1];
    for (int k = 0; k < padded; k += 4)
    {
        const auto tap = [&] (const float* line, int t) { return fxdelay::readFour (line, len, whole[t] + k, _mm_load_ps (frac[t] + k)); };
        const __m128 l1 = tap (L, left1), l2 = tap (L, left2), r1 = tap (R, right1), r2 = tap (R, right2);
        alignas (16) float targetL[4], targetR[4];
        _mm_store_ps (targetL, _mm_mul_ps (_mm_set1_ps (0.68f), _mm_add_ps (l1, _mm_mul_ps (_mm_set1_ps (0.55f), r2))));
        _mm_store_ps (targetR, _mm_mul_ps (_mm_set1_ps (0.68f), _mm_add_ps (r1, _mm_mul_ps (_mm_set1_ps (0.55f), l2))));

        // The one-pole is serial: sample by sample, only the stretch's own samples.
        const int count = std::min (4, n - k);
        alignas (16) float smoothedL[4] = {}, smoothedR[4] = {};
        for (int j = 0; j < count; ++j)
        {
            smoothL += (targetL[j] - smoothL) * pole;
            smoothR += (targetR[j] - smoothR) * pole;
            smoothedL[j] = smoothL;
            smoothedR[j] = smoothR;
        }

        const __m128 sL = _mm_load_ps (smoothedL), sR = _mm_load_ps (smoothedR);
        const __m128 a = _mm_load_ps (amountAt + k);
        const __m128 mid = _mm_mul_ps (_mm_set1_ps (0.5f), _mm_add_ps (sL, sR));
        const __m128 side = _mm_mul_ps (_mm_mul_ps (_mm_set1_ps (0.5f), _mm_sub_ps (sL, sR)),
                                        _mm_add_ps (_mm_set1_ps (1.35f), _mm_mul_ps (_mm_set1_ps (0.95f), a)));
        const __m128 wetL = _mm_add_ps (mid, side), wetR = _mm_sub_ps (mid, side);
        alignas (16) float wetLeft[4], wetRight[4];
        _mm_store_ps (wetLeft, wetL);
        _mm_store_ps (wetRight, wetR);
        for (int j = 0; j < count; ++j)
        {
            float* pair = wet + (k + j) * wetStride;
            pair[0] = wetLeft[j];
            pair[1] = wetRight[j];
        }

        const __m128 dry = _mm_sub_ps (_mm_set1_ps (1.0f), _mm_mul_ps (_mm_set1_ps (0.55f), a));
        const __m128 wetGain = _mm_mul_ps (_mm_set1_ps (0.72f), a);
        mixFourAt (xL, xR, k, n, [&] (float* l, float* r)
        {
            _mm_storeu_ps (l, _mm_add_ps (_mm_mul_ps (_mm_loadu_ps (l), dry), _mm_mul_ps (wetGain, wetL)));
            _mm_storeu_ps (r, _mm_add_ps (_mm_mul_ps (_mm_loadu_ps (r), dry), _mm_mul_ps (wetGain, wetR)));
        });
    }
    smooth[0] = smoothL;
    smooth[1] = smoothR;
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
