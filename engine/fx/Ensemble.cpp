#include "engine/fx/Ensemble.h"

#include "engine/fx/FxFastTrig.h"
#include "engine/Float4.h"

#include <algorithm>
#include <cmath>

namespace velun
{
namespace
{
// The voices' phase offsets in radians (deliberately not exact multiples of pi/3), as sine and
// cosine: sin(theta + k) = sin(theta) cos(k) + cos(theta) sin(k) needs one sine/cosine pair per sample.
constexpr int numVoices = 6;
constexpr double voiceOffsets[numVoices] = { 0.0, 2.094, 1.047, 3.141, 4.188, 5.235 };

struct OffsetTable
{
    double sinK[numVoices], cosK[numVoices];
};

const OffsetTable offsetTable = []
{
    OffsetTable t {};
    for (int v = 0; v < numVoices; ++v)
    {
        t.sinK[v] = std::sin (voiceOffsets[v]);
        t.cosK[v] = std::cos (voiceOffsets[v]);
    }
    return t;
}();

#if SORVANE_SIMD_SSE2
// The voices' centre delays as multiples of the shortest, as processSampleAt scales them.
constexpr double voiceBaseScale[numVoices] = { 1.0, 1.42, 1.0, 1.42, 1.85, 1.85 };

// What processFullRun takes from a stretch's amount, as processSampleAt computes it: the sweep's
// and the flutter's depths (samples) two samples at a time, the dry and wet gains four at a
// time, and the largest amount (the deepest sweep) for the stretch's bounds.
struct HeldAmount
{
    float largest;
    __m128d depth, flutter;
    __m128 dry, wet;

    HeldAmount (float amount, double sweepDepth, double flutterDepth) noexcept
        : largest (amount), depth (_mm_set1_pd (sweepDepth)), flutter (_mm_set1_pd (flutterDepth)),
          dry (_mm_set1_ps (1.0f - 0.72f * amount)), wet (_mm_set1_ps (1.15f * amount))
    {
    }
    __m128d depthPair (int) const noexcept { return depth; }
    __m128d flutterPair (int) const noexcept { return flutter; }
    __m128 dryFour (int) const noexcept { return dry; }
    __m128 wetFour (int) const noexcept { return wet; }
};

/** A gliding amount: one per sample in amount, padded to whole groups of four. */
struct GlidingAmount
{
    const float* amount;
    float largest;
    double sampleRate;

    __m128d pairAt (int k) const noexcept
    {
        return _mm_cvtps_pd (_mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (amount + k))));
    }
    // (0.35 + 0.65 a) * 0.0019 * rate and 0.00024 a * rate, left to right as Ensemble takes them.
    __m128d depthPair (int k) const noexcept
    {
        const __m128d scale = _mm_add_pd (_mm_set1_pd (0.35), _mm_mul_pd (_mm_set1_pd (0.65), pairAt (k)));
        return _mm_mul_pd (_mm_mul_pd (scale, _mm_set1_pd (0.0019)), _mm_set1_pd (sampleRate));
    }
    __m128d flutterPair (int k) const noexcept
    {
        return _mm_mul_pd (_mm_mul_pd (_mm_set1_pd (0.00024), pairAt (k)), _mm_set1_pd (sampleRate));
    }
    __m128 dryFour (int k) const noexcept
    {
        return _mm_sub_ps (_mm_set1_ps (1.0f), _mm_mul_ps (_mm_set1_ps (0.72f), _mm_loadu_ps (amount + k)));
    }
    __m128 wetFour (int k) const noexcept { return _mm_mul_ps (_mm_set1_ps (1.15f), _mm_loadu_ps (amount + k)); }
};
#endif
} // namespace

void Ensemble::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    lines.allocate (fxdelay::lengthFor (0.075 * sampleRate, 256));
    reset();
}

void Ensemble::reset() noexcept
{
    lines.clear();
    phase = 0.0;
}

void Ensemble::processSample (float& left, float& right, float amount) noexcept
{
    if (! lines.isAllocated())
        return;

    advancePhase (phase, phaseStep (amount));
    processSampleAt (left, right, amount, sin2Pi (phase), cos2Pi (phase));
}

void Ensemble::processSampleAt (float& left, float& right, float amount, double sinTheta, double cosTheta) noexcept
{
    lines.write (left, right);

    double sweep[numVoices]; // sin(theta + offset) per voice
    for (int v = 0; v < numVoices; ++v)
        sweep[v] = sinTheta * offsetTable.cosK[v] + cosTheta * offsetTable.sinK[v];

    // All in samples.
    const double depth = sweepDepth (amount);
    const double base = 0.011 * sampleRate;
    const double flutter = flutterDepth (amount);
    // sin(5 theta) and cos(5 theta) by the quintuple-angle polynomials (exact identities; the
    // rounding stays near 1e-15, far below a sample).
    const double s2 = sinTheta * sinTheta, c2 = cosTheta * cosTheta;
    const double flutterSin = flutter * (sinTheta * (5.0 + s2 * (-20.0 + 16.0 * s2)));
    const double flutterCos = flutter * (cosTheta * (5.0 + c2 * (-20.0 + 16.0 * c2)));

    const float voice1 = lines.readLeft (base + depth * sweep[0] + flutterSin);
    const float voice2 = lines.readRight (1.42 * base + depth * sweep[1] + flutterCos);
    const float voice3 = lines.readRight (base + depth * sweep[2] + flutterCos);
    const float voice4 = lines.readLeft (1.42 * base + depth * sweep[3] + flutterSin);
    const float voice5 = lines.readLeft (1.85 * base + depth * sweep[4]);
    const float voice6 = lines.readRight (1.85 * base + depth * sweep[5]);
    lines.advance();

    const float wetLeft = 0.48f * (voice1 + voice2 + voice5);
    const float wetRight = 0.48f * (voice3 + voice4 + voice6);
    const float dry = 1.0f - 0.72f * amount;
    left = left * dry + 1.15f * amount * wetLeft;
    right = right * dry + 1.15f * amount * wetRight;
}

#if SORVANE_SIMD_SSE2
template <typename Amounts>
[[gnu::noinline]] bool Ensemble::processFullRun (float* xL, float* xR, int n, Amounts amounts, double* s, double* c) noexcept
{
    const int len = lines.length();
    // All in samples, as processSampleAt takes them; the depths at the stretch's largest amount
    // are the deepest the sweep and the flutter reach within it.
    const double depth = sweepDepth (amounts.largest);
    const double base = 0.011 * sampleRate;
    const double flutter = flutterDepth (amounts.largest);

    // Writing the whole stretch before reading it gives what the sample-by-sample order reads
    // while every read lies behind its own sample (a delay above 0) and behind the slots the
    // stretch's later samples overwrite (a delay below len - n); the fold's one conditional wrap
    // then covers every position too. The sweep and the flutter's sine stay within +-1.
    const double shortest = base - depth - flutter;
    const double longest = 1.85 * base + depth + flutter;
    if (! (shortest > 1.0 && longest + (double) n + 2.0 < (double) len))
        return false;

    // Whole groups of four: the samples past n repeat the last sweep and read sane positions
    // whose results are dropped.
    const int padded = (n + 3) & ~3;
    for (int k = n; k < padded; ++k)
    {
        s[k] = s[n - 1];
        c[k] = c[n - 1];
    }
    alignas (16) double writeAt[FxRun::maxLength]; // each sample's write position, as it reads behind it
    for (int k = 0, p = lines.getWritePos(); k < padded; ++k)
    {
        writeAt[k] = (double) p;
        if (++p >= len)
            p = 0;
    }

    // Every voice's read position for the stretch, two samples at a time.
    alignas (16) int whole[numVoices][FxRun::maxLength];
    alignas (16) float frac[numVoices][FxRun::maxLength];
    const __m128d lengthV = _mm_set1_pd ((double) len);
    __m128d voiceBase[numVoices], cosK[numVoices], sinK[numVoices];
    for (int v = 0; v < numVoices; ++v)
    {
        voiceBase[v] = _mm_set1_pd (voiceBaseScale[v] * base);
        cosK[v] = _mm_set1_pd (offsetTable.cosK[v]);
        sinK[v] = _mm_set1_pd (offsetTable.sinK[v]);
    }
    // sin(5 theta) or cos(5 theta) from sin or cos theta, as processSampleAt takes them.
    const auto quintuple = [] (__m128d x)
    {
        const __m128d x2 = _mm_mul_pd (x, x);
        const __m128d inner = _mm_add_pd (_mm_set1_pd (-20.0), _mm_mul_pd (_mm_set1_pd (16.0), x2));
        return _mm_mul_pd (x, _mm_add_pd (_mm_set1_pd (5.0), _mm_mul_pd (x2, inner)));
    };
    __m128d inside = _mm_castsi128_pd (_mm_set1_epi32 (-1));
    for (int k = 0; k < padded; k += 2)
    {
        const __m128d sinTheta = _mm_loadu_pd (s + k);
        const __m128d cosTheta = _mm_loadu_pd (c + k);
        const __m128d depthV = amounts.depthPair (k);
        const __m128d flutterV = amounts.flutterPair (k);
        const __m128d flutterSin = _mm_mul_pd (flutterV, quintuple (sinTheta));
        const __m128d flutterCos = _mm_mul_pd (flutterV, quintuple (cosTheta));
        const __m128d flutters[4] = { flutterSin, flutterCos, flutterCos, flutterSin };
        const __m128d writePos = _mm_load_pd (writeAt + k);
        for (int v = 0; v < numVoices; ++v)
        {
            const __m128d sweep = _mm_add_pd (_mm_mul_pd (sinTheta, cosK[v]), _mm_mul_pd (cosTheta, sinK[v]));
            __m128d delay = _mm_add_pd (voiceBase[v], _mm_mul_pd (depthV, sweep));
            if (v < 4)
                delay = _mm_add_pd (delay, flutters[v]);
            inside = _mm_and_pd (inside, fxdelay::foldPairInto (_mm_sub_pd (writePos, delay), lengthV,
                                                                whole[v] + k, frac[v] + k));
        }
    }
    if (_mm_movemask_pd (inside) != 3)
        return false;

    lines.writeRun (xL, xR, n);

    const float* left = lines.leftData();
    const float* right = lines.rightData();
    const __m128 voiceGain = _mm_set1_ps (0.48f);
    for (int k = 0; k < padded; k += 4)
    {
        const __m128 dry = amounts.dryFour (k);
        const __m128 wetGain = amounts.wetFour (k);
        // Voices 1, 4 and 5 read the left line, 2, 3 and 6 the right (one call each: a loop over
        // a table of lines is not unrolled and keeps spilling).
        const auto voice = [&] (const float* line, int v) { return fxdelay::readFour (line, len, whole[v] + k, _mm_load_ps (frac[v] + k)); };
        const __m128 voice1 = voice (left, 0), voice2 = voice (right, 1), voice3 = voice (right, 2);
        const __m128 voice4 = voice (left, 3), voice5 = voice (left, 4), voice6 = voice (right, 5);
        const __m128 wetLeft = _mm_mul_ps (voiceGain, _mm_add_ps (_mm_add_ps (voice1, voice2), voice5));
        const __m128 wetRight = _mm_mul_ps (voiceGain, _mm_add_ps (_mm_add_ps (voice3, voice4), voice6));
        const auto mix = [&] (float* l, float* r)
        {
            _mm_storeu_ps (l, _mm_add_ps (_mm_mul_ps (_mm_loadu_ps (l), dry), _mm_mul_ps (wetGain, wetLeft)));
            _mm_storeu_ps (r, _mm_add_ps (_mm_mul_ps (_mm_loadu_ps (r), dry), _mm_mul_ps (wetGain, wetRight)));
        };
        mixFourAt (xL, xR, k, n, mix);
    }
    return true;
}
#endif

void Ensemble::processGlidingRun (float* xL, float* xR, int n, const float* amount) noexcept
{
    // The phases as processSample moves them, one step per sample at that sample's amount, then
    // all their sines and cosines at once.
    double phases[FxRun::maxLength], s[FxRun::maxLength], c[FxRun::maxLength];
    for (int k = 0; k < n; ++k)
    {
        advancePhase (phase, phaseStep (amount[k]));
        phases[k] = phase;
    }
    sinCos2PiRun (phases, n, s, c);
    lines.zeroUnwritten(); // a short line: after a clear, the full-line path at once
#if SORVANE_SIMD_SSE2
    if (lines.isFull())
    {
        // Whole groups of four: the samples past n repeat the last amount (their results are dropped).
        alignas (16) float padded[FxRun::maxLength];
        padAmountsToFour (amount, n, padded);
        const float largest = *std::max_element (amount, amount + n);
        if (processFullRun (xL, xR, n, GlidingAmount { padded, largest, sampleRate }, s, c))
            return;
    }
#endif
    for (int k = 0; k < n; ++k)
        processSampleAt (xL[k], xR[k], amount[k], s[k], c[k]);
}

bool Ensemble::processRun (const FxRun& run) noexcept
{
    float* const xL = run.left;
    float* const xR = run.right;
    const int n = run.n;
    const float* a = run.amount (EffectType::Ensemble);
    if (lines.isAllocated() && a[0] > FxRun::runAmount && std::all_of (a, a + n, [a] (float v) { return v == a[0]; }))
    {
        // A held amount: one sweep rate, so the sweep's sines for the whole stretch first.
        double s[FxRun::maxLength], c[FxRun::maxLength];
        advanceSinCosRun (phase, phaseStep (a[0]), n, s, c);
        lines.zeroUnwritten(); // a short line: after a clear, the full-line path at once
#if SORVANE_SIMD_SSE2
        if (lines.isFull() && processFullRun (xL, xR, n, HeldAmount { a[0], sweepDepth (a[0]), flutterDepth (a[0]) }, s, c))
            return true;
#endif
        for (int k = 0; k < n; ++k)
            processSampleAt (xL[k], xR[k], a[k], s[k], c[k]);
        return true;
    }
    if (! lines.isAllocated())
        return forEachRunningSample (a, n, [&] (int k) { processSample (xL[k], xR[k], a[k]); });

    // A gliding amount (or one dipping to the running threshold): each unbroken stretch of
    // running samples whole; the samples between leave the phase and the lines as they are.
    return forEachRunningSubRun (a, n, [&] (int k, int count) { processGlidingRun (xL + k, xR + k, count, a + k); });
}
} // namespace velun
