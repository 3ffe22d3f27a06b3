#include "engine/fx/WornTape.h"
#include "engine/fx/FxPhase.h"

#include "engine/DspHelpers.h"
#include "engine/fx/FxFastTrig.h"

#include <algorithm>
#include <cmath>

#include "engine/Float4.h"

namespace velun
{

void WornTape::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    setPhaseSteps();
    lines.allocate (fxdelay::lengthFor (0.075 * sampleRate, 256));
    reset();
}

void WornTape::reset() noexcept
{
    lines.clear();
    phase1 = 0.0;
    phase2 = 1.3; // wraps into range over its first steps
    phase3 = 0.7;
    phase4 = 0.4;
    toneLeft = toneRight = 0.0f;
}

void WornTape::setPhaseSteps() noexcept
{
    // The oscillator rates in Hz over the rate, divided once instead of per sample.
    steps[0] = 0.52 / sampleRate;
    steps[1] = 1.18 / sampleRate;
    steps[2] = 5.1 / sampleRate;
    steps[3] = 0.37 / sampleRate;
}

double WornTape::cornerHz (double m, double rate) noexcept
{
    const double clamped = std::clamp (std::isfinite (m) ? m : 0.0, 0.0, 1.0);
    return std::min (0.44 * rate, 12000.0 * std::pow (2.0, -3.0 * clamped));
}

void WornTape::beginBlock (const FxBlockContext& ctx, float targetAmount, float smoothedAmount) noexcept
{
    sampleRate = ctx.sampleRate;
    setPhaseSteps();
    const double m = 0.5 * ((double) targetAmount + (double) smoothedAmount);
    poleFactor = 1.0f - onePoleCoefficient (cornerHz (m, sampleRate), sampleRate);
}

void WornTape::processSample (float& left, float& right, float amount) noexcept
{
    if (! lines.isAllocated())
        return;

    advancePhase (phase1, steps[0]);
    advancePhase (phase2, steps[1]);
    advancePhase (phase3, steps[2]);
    advancePhase (phase4, steps[3]);
    processSampleAt (left, right, amount, sin2Pi (phase1), sin2Pi (phase2), sin2Pi (phase3), sin2Pi (phase4));
}

void WornTape::processSampleAt (float& left, float& right, float amount, double sin1, double sin2, double sin3,
                                double sin4) noexcept
{
    const float drive = 1.0f + 1.8f * amount;
    const float makeup = 1.0f / (1.0f + 0.5f * amount);
    lines.write (softClip (left * drive) * makeup, softClip (right * drive) * makeup);

    const double wow = 0.78 * sin1 + 0.22 * sin2;
    const double flutter = 0.06 * sin3;
    const double m = 0.5 * (wow + flutter) + 0.5;

    const double depthMs = (0.3 + 0.7 * amount) * amount * 2.1;
    const double leftMs = m * depthMs + 4.0;
    const double rightMs = leftMs + 0.35 * amount;
    const float readLeft = lines.readLeft (leftMs * 0.001 * sampleRate);
    const float readRight = lines.readRight (rightMs * 0.001 * sampleRate);
    lines.advance();

    toneLeft += (readLeft - toneLeft) * poleFactor;
    toneRight += (readRight - toneRight) * poleFactor;

    // The tenth power by squaring: within a few ulp of pow, at a fraction of its cost.
    const double lift = 0.5 + 0.5 * sin4;
    const double lift2 = lift * lift, lift4 = lift2 * lift2;
    const float dropout = (float) (lift4 * lift4 * lift2);
    const float mix = std::min (1.65f * amount, 1.0f);
    const float level = 1.0f - 0.52f * amount * dropout;
    left = (left * (1.0f - mix) + mix * toneLeft) * level;
    right = (right * (1.0f - mix) + mix * toneRight) * level;
}

#if SORVANE_SIMD_SSE2
namespace
{
inline float lane1 (__m128 v) noexcept { return _mm_cvtss_f32 (_mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 1, 1, 1))); }
} // namespace

void WornTape::processFullRun (float* xL, float* xR, const float* amount, int n, const double* sin1,
                               const double* sin2, const double* sin3, const double* sin4) noexcept
{
    // Left in lane 0, right in lane 1 of each float register, the lanes' operations those of
    // processSampleAt; the slots are written here and the position moves on at the end.
    float* const lineL = lines.fullLeftData();
    float* const lineR = lines.fullRightData();
    const int len = lines.length();
    int writePos = lines.getWritePos();
    __m128 tone = _mm_setr_ps (toneLeft, toneRight, 0.0f, 0.0f);
    const __m128 pole = _mm_set1_ps (poleFactor);
    const __m128d toSamples = _mm_set1_pd (sampleRate);

    for (int k = 0; k < n; ++k)
    {
        const float a = amount[k];
        const float drive = 1.0f + 1.8f * a;
        const float makeup = 1.0f / (1.0f + 0.5f * a);
        const __m128 dry = _mm_setr_ps (xL[k], xR[k], 0.0f, 0.0f);
        const __m128 taped = _mm_mul_ps (softClip4 (_mm_mul_ps (dry, _mm_set1_ps (drive))), _mm_set1_ps (makeup));
        lineL[writePos] = _mm_cvtss_f32 (taped);
        lineR[writePos] = lane1 (taped);

        const double wow = 0.78 * sin1[k] + 0.22 * sin2[k];
        const double flutter = 0.06 * sin3[k];
        const double m = 0.5 * (wow + flutter) + 0.5;
        const double depthMs = (0.3 + 0.7 * a) * a * 2.1;
        const double leftMs = m * depthMs + 4.0;
        const double rightMs = leftMs + 0.35 * a;
        const __m128d delays = _mm_mul_pd (_mm_mul_pd (_mm_setr_pd (leftMs, rightMs), _mm_set1_pd (0.001)), toSamples);
        const __m128d pos = _mm_sub_pd (_mm_set1_pd ((double) writePos), delays);
        __m128 read;
        fxdelay::FoldedPair f;
        if (fxdelay::foldPair (pos, len, f))
            read = fxdelay::lerp4 (_mm_setr_ps (lineL[f.i0[0]], lineR[f.i0[1]], 0.0f, 0.0f),
                                   _mm_setr_ps (lineL[f.i1[0]], lineR[f.i1[1]], 0.0f, 0.0f), f.frac);
        else
            read = _mm_setr_ps (lines.readLeftAt (_mm_cvtsd_f64 (pos)), lines.readRightAt (_mm_cvtsd_f64 (_mm_unpackhi_pd (pos, pos))),
                                0.0f, 0.0f);
        if (++writePos >= len)
            writePos = 0;

        tone = _mm_add_ps (tone, _mm_mul_ps (_mm_sub_ps (read, tone), pole));

        const double lift = 0.5 + 0.5 * sin4[k];
        const double lift2 = lift * lift, lift4 = lift2 * lift2;
        const float dropout = (float) (lift4 * lift4 * lift2);
        const float mix = std::min (1.65f * a, 1.0f);
        const float level = 1.0f - 0.52f * a * dropout;
        const __m128 out = _mm_mul_ps (_mm_add_ps (_mm_mul_ps (dry, _mm_set1_ps (1.0f - mix)), _mm_mul_ps (_mm_set1_ps (mix), tone)),
                                       _mm_set1_ps (level));
        xL[k] = _mm_cvtss_f32 (out);
        xR[k] = lane1 (out);
    }
    lines.skipWritten (n);
    toneLeft = _mm_cvtss_f32 (tone);
    toneRight = lane1 (tone);
}
#endif

bool WornTape::processRun (const FxRun& run) noexcept
{
    float* const xL = run.left;
    float* const xR = run.right;
    const int n = run.n;
    const float* a = run.amount (EffectType::WornTape);
    if (! lines.isAllocated() || ! std::all_of (a, a + n, [] (float v) { return v > FxRun::runAmount; }))
        return forEachRunningSample (a, n, [&] (int k) { processSample (xL[k], xR[k], a[k]); });

    // Every sample runs: the four oscillators' sines for the whole stretch first.
    double s[4][FxRun::maxLength];
    lines.zeroUnwritten(); // a short line: after a clear, the full-line path at once
#if SORVANE_SIMD_SSE2
    if (lines.isFull())
    {
        double unused[4][FxRun::maxLength]; // the oscillators' cosines
        advanceSinCosRunPair (phase1, steps[0], s[0], unused[0], phase2, steps[1], s[1], unused[1], n);
        advanceSinCosRunPair (phase3, steps[2], s[2], unused[2], phase4, steps[3], s[3], unused[3], n);
        processFullRun (xL, xR, a, n, s[0], s[1], s[2], s[3]);
        return true;
    }
#endif
    double c[FxRun::maxLength];
    advanceSinCosRun (phase1, steps[0], n, s[0], c);
    advanceSinCosRun (phase2, steps[1], n, s[1], c);
    advanceSinCosRun (phase3, steps[2], n, s[2], c);
    advanceSinCosRun (phase4, steps[3], n, s[3], c);
    for (int k = 0; k < n; ++k)
        processSampleAt (xL[k], xR[k], a[k], s[0][k], s[1][k], s[2][k], s[3][k]);
    return true;
}
} // namespace velun
