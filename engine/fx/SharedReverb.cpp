#include "engine/fx/SharedReverb.h"

#include "engine/DspHelpers.h"
#include "engine/fx/FxFastTrig.h"

#include <algorithm>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

namespace velun
{
namespace
{
constexpr int diffuserPeriods[4] = { 479, 823, 521, 887 };
constexpr int linePeriods[SharedReverb::numLines] = { 3571, 4409, 5381, 6421, 7607, 8923, 10459, 12377 };
constexpr float allPassGain = 0.58f;

// sin and cos of j * pi/4: line j's modulation is sin(theta + j pi/4), built from one sin/cos pair.
constexpr double offsetCos[SharedReverb::numLines] = { 1.0, 0.70710678118654752, 0.0, -0.70710678118654752,
                                                       -1.0, -0.70710678118654752, 0.0, 0.70710678118654752 };
constexpr double offsetSin[SharedReverb::numLines] = { 0.0, 0.70710678118654752, 1.0, 0.70710678118654752,
                                                       0.0, -0.70710678118654752, -1.0, -0.70710678118654752 };
} // namespace

void SharedReverb::prepare (double sampleRate)
{
    rate = sampleRate;
    const double scale = sampleRate / 48000.0;

    for (int i = 0; i < 4; ++i)
        diffusers[(size_t) i].allocate (fxdelay::lengthFor (diffuserPeriods[i] * scale, 32));

    modDepth = std::max (10.5 * scale, 2.0);
    for (int j = 0; j < numLines; ++j)
    {
        baseLength[(size_t) j] = std::max (256, roundHalfAway (linePeriods[j] * scale));
        lines[(size_t) j].allocate (baseLength[(size_t) j] + (int) std::ceil (modDepth) + 16);
    }

    int shortest = diffusers[0].length();
    for (const auto& d : diffusers)
        shortest = std::min (shortest, d.length());
    for (int j = 0; j < numLines; ++j)
        shortest = std::min (shortest, baseLength[(size_t) j] - (int) std::ceil (modDepth) - 2);
    runLimit = std::max (1, std::min (maxRun, shortest));

    modPhaseStep = 0.34 / sampleRate;
    dampCoeff = onePoleCoefficient (4200.0, sampleRate);
    dcR = onePoleCoefficient (90.0, sampleRate);
    reset();
}

void SharedReverb::reset() noexcept
{
    for (auto& d : diffusers)
        d.clear();
    for (auto& l : lines)
        l.clear();
    dampState.fill (0.0f);
    dcIn.fill (0.0f);
    dcOut.fill (0.0f);
    written.fill (0.0f);
    modPhase = 0.0;
    silent = true;
}

void SharedReverb::advanceModulation() noexcept
{
    modPhase += modPhaseStep;
    if (modPhase >= 1.0)
        modPhase -= 1.0;
}

void SharedReverb::skipSilentSamples (int n) noexcept
{
    for (auto& d : diffusers)
        d.advanceBy (n);
    for (auto& l : lines)
        l.advanceBy (n);
    for (int k = 0; k < n; ++k)
        advanceModulation();
}

void SharedReverb::skipSilentSample() noexcept
{
    // Zeros into an empty reverb give zeros; only positions and the modulation move on.
    for (auto& d : diffusers)
        d.advance();
    for (auto& l : lines)
        l.advance();
    advanceModulation();
}

void SharedReverb::processBlock (const float* inL, const float* inR, const float* sendLevel, float* outL,
                                 float* outR, float* writtenOut, int writtenStride, int n) noexcept
{
    int k = 0;
    while (k < n)
    {
        if (silent)
        {
            // Zeros into an empty reverb give zeros: the whole stretch of them at once.
            int end = k;
            while (end < n && inL[end] == 0.0f && inR[end] == 0.0f)
                ++end;
            if (end > k)
            {
                skipSilentSamples (end - k);
                for (int m = k; m < end; ++m)
                {
                    outL[m] = outR[m] = 0.0f;
                    std::copy (written.begin(), written.end(), writtenOut + m * writtenStride);
                }
                k = end;
                continue;
            }
            silent = false;
        }
        const int run = std::min (runLimit, n - k);
        processRun (inL + k, inR + k, sendLevel + k, outL + k, outR + k, writtenOut + k * writtenStride,
                    writtenStride, run);
        k += run;
    }
}

void SharedReverb::processRun (const float* inL, const float* inR, const float* sendLevel, float* outL,
                               float* outR, float* writtenOut, int writtenStride, int n) noexcept
{
    // Diffusers first, one whole run per all-pass (each run is shorter than the all-pass).
    float dl[maxRun], dr[maxRun];
    diffusers[0].allPassRun (inL, dl, n, allPassGain);
    diffusers[1].allPassRun (dl, dl, n, allPassGain);
    diffusers[2].allPassRun (inR, dr, n, allPassGain);
    diffusers[3].allPassRun (dr, dr, n, allPassGain);

    double s[maxRun], c[maxRun];
    for (int k = 0; k < n; ++k)
    {
        advanceModulation();
        s[k] = sin2Pi (modPhase);
        c[k] = cos2Pi (modPhase);
    }

    // Every tap of the run, line by line, sample-major (the run's writes lie closer than any tap).
    float taps[maxRun * numLines];
    for (int j = 0; j < numLines; ++j)
        readTaps (j, s, c, taps + j, n);

#if defined(__SSE2__)
    filterAndMixRun (taps, dl, dr, sendLevel, outL, outR, writtenOut, writtenStride, n);
#else
    for (int k = 0; k < n; ++k)
    {
        float* t = taps + k * numLines;
        filterAndMix (t, dl[k], dr[k], sendLevel[k], writtenOut + k * writtenStride);
        outL[k] = 0.65f * (t[0] + t[2] - t[4] + t[6]);
        outR[k] = 0.65f * (t[1] + t[3] - t[5] + t[7]);
    }
#endif

    for (int j = 0; j < numLines; ++j)
    {
        lines[(size_t) j].writeRun (writtenOut + j, writtenStride, n);
        // The next run's taps and writes.
        auto& line = lines[(size_t) j];
        line.prefetchBehind ((int) ((double) baseLength[(size_t) j] + modDepth) + 1, n + (int) (2.0 * modDepth) + 2);
        line.prefetchBehind (line.length(), n);
    }
    for (auto& d : diffusers)
        d.prefetchBehind (d.length() - n, n);
    std::copy (writtenOut + (n - 1) * writtenStride, writtenOut + (n - 1) * writtenStride + numLines, written.begin());
}

void SharedReverb::readTaps (int j, const double* s, const double* c, float* out, int n) const noexcept
{
    // out[k * numLines] = line j's tap at sample k of the run, as readBehind gives it then.
    const auto& line = lines[(size_t) j];
    const int len = line.length();
    const double base = (double) baseLength[(size_t) j];
    double pos[maxRun];
    const int writePos = line.getWritePos();
    int k0 = 0;
#if defined(__SSE2__)
    // Two samples at a time, each lane with the scalar operations in their order.
    {
        const __m128d baseV = _mm_set1_pd (base), depthV = _mm_set1_pd (modDepth);
        const __m128d cosV = _mm_set1_pd (offsetCos[j]), sinV = _mm_set1_pd (offsetSin[j]);
        for (; k0 + 2 <= n; k0 += 2)
        {
            const int p0 = writePos + k0 < len ? writePos + k0 : writePos + k0 - len;
            const int p1 = writePos + k0 + 1 < len ? writePos + k0 + 1 : writePos + k0 + 1 - len;
            const __m128d mod = _mm_add_pd (_mm_mul_pd (_mm_loadu_pd (s + k0), cosV), _mm_mul_pd (_mm_loadu_pd (c + k0), sinV));
            const __m128d delay = _mm_add_pd (baseV, _mm_mul_pd (depthV, mod));
            _mm_storeu_pd (pos + k0, _mm_sub_pd (_mm_setr_pd ((double) p0, (double) p1), delay));
        }
    }
#endif
    for (int k = k0; k < n; ++k)
    {
        const int p = writePos + k < len ? writePos + k : writePos + k - len;
        pos[k] = (double) p - (base + modDepth * (s[k] * offsetCos[j] + c[k] * offsetSin[j]));
    }

    if (! line.isFull())
    {
        for (int k = 0; k < n; ++k)
            out[k * numLines] = line.readAtPosition (pos[k]);
        return;
    }

    // Every slot written: the plain interpolated read (the same arithmetic as readAtPosition).
    const float* data = line.data();
    const double length = (double) len;
    int k = 0;
#if defined(__SSE2__)
    // Two taps at a time: the wrap, the whole part and the fraction in one register each.
    const __m128d zero = _mm_setzero_pd(), lengthV = _mm_set1_pd (length);
    for (; k + 2 <= n; k += 2)
    {
        __m128d q = _mm_loadu_pd (pos + k);
        q = _mm_add_pd (q, _mm_and_pd (_mm_cmplt_pd (q, zero), lengthV));
        if (_mm_movemask_pd (_mm_and_pd (_mm_cmpge_pd (q, zero), _mm_cmplt_pd (q, lengthV))) != 3)
        {
            out[k * numLines] = line.readAtPosition (pos[k]);
            out[(k + 1) * numLines] = line.readAtPosition (pos[k + 1]);
            continue;
        }
        const __m128i whole = _mm_cvttpd_epi32 (q);
        const __m128 frac = _mm_cvtpd_ps (_mm_sub_pd (q, _mm_cvtepi32_pd (whole)));
        const int i0 = _mm_cvtsi128_si32 (whole), j0 = _mm_cvtsi128_si32 (_mm_shuffle_epi32 (whole, 1));
        const int i1 = i0 + 1 < len ? i0 + 1 : 0, j1 = j0 + 1 < len ? j0 + 1 : 0;
        const __m128 a = _mm_setr_ps (data[i0], data[j0], 0.0f, 0.0f);
        const __m128 b = _mm_setr_ps (data[i1], data[j1], 0.0f, 0.0f);
        const __m128 tap = _mm_add_ps (a, _mm_mul_ps (_mm_sub_ps (b, a), frac));
        out[k * numLines] = _mm_cvtss_f32 (tap);
        out[(k + 1) * numLines] = _mm_cvtss_f32 (_mm_shuffle_ps (tap, tap, 1));
    }
#endif
    for (; k < n; ++k)
    {
        double q = pos[k];
        if (q < 0.0)
            q += length;
        if (! (q >= 0.0 && q < length))
        {
            out[k * numLines] = line.readAtPosition (pos[k]);
            continue;
        }
        const int i0 = (int) q;
        const int i1 = i0 + 1 < len ? i0 + 1 : 0;
        const float frac = (float) (q - (double) i0);
        const float a = data[i0], b = data[i1];
        out[k * numLines] = a + (b - a) * frac;
    }
}

#if defined(__SSE2__)
void SharedReverb::filterAndMixRun (const float* taps, const float* dl, const float* dr, const float* sendLevel,
                                    float* outL, float* outR, float* writtenOut, int writtenStride, int n) noexcept
{
    // filterAndMix with the eight lanes in two registers; the same operations in the same order.
    const __m128 oneMinusDamp = _mm_set1_ps (1.0f - dampCoeff);
    const __m128 pole = _mm_set1_ps (dcR);
    __m128 dampLo = _mm_loadu_ps (dampState.data()), dampHi = _mm_loadu_ps (dampState.data() + 4);
    __m128 inLo = _mm_loadu_ps (dcIn.data()), inHi = _mm_loadu_ps (dcIn.data() + 4);
    __m128 outLo = _mm_loadu_ps (dcOut.data()), outHi = _mm_loadu_ps (dcOut.data() + 4);

    const __m128 negOdd = _mm_castsi128_ps (_mm_setr_epi32 (0, (int) 0x80000000, 0, (int) 0x80000000));
    const __m128 negUpper = _mm_castsi128_ps (_mm_setr_epi32 (0, 0, (int) 0x80000000, (int) 0x80000000));
    const __m128 injectSignLo = _mm_castsi128_ps (_mm_setr_epi32 (0, 0, 0, (int) 0x80000000));
    const __m128 injectSignHi = _mm_castsi128_ps (_mm_setr_epi32 ((int) 0x80000000, 0, (int) 0x80000000, (int) 0x80000000));
    const __m128 three = _mm_set1_ps (3.0f), minusThree = _mm_set1_ps (-3.0f);
    const __m128 nine = _mm_set1_ps (9.0f), twentySeven = _mm_set1_ps (27.0f);

    for (int k = 0; k < n; ++k)
    {
        const __m128 tLo = _mm_loadu_ps (taps + k * numLines), tHi = _mm_loadu_ps (taps + k * numLines + 4);
        const __m128 lpLo = _mm_add_ps (dampLo, _mm_mul_ps (_mm_sub_ps (tLo, dampLo), oneMinusDamp));
        const __m128 lpHi = _mm_add_ps (dampHi, _mm_mul_ps (_mm_sub_ps (tHi, dampHi), oneMinusDamp));
        const __m128 yLo = _mm_add_ps (_mm_mul_ps (outLo, pole), _mm_sub_ps (lpLo, inLo));
        const __m128 yHi = _mm_add_ps (_mm_mul_ps (outHi, pole), _mm_sub_ps (lpHi, inHi));
        dampLo = inLo = lpLo;
        dampHi = inHi = lpHi;
        outLo = yLo;
        outHi = yHi;

        // Walsh-Hadamard: x - y is computed as x + (-y), which is the same operation.
        const __m128 aLo = _mm_add_ps (_mm_shuffle_ps (yLo, yLo, _MM_SHUFFLE (2, 2, 0, 0)),
                                       _mm_xor_ps (_mm_shuffle_ps (yLo, yLo, _MM_SHUFFLE (3, 3, 1, 1)), negOdd));
        const __m128 aHi = _mm_add_ps (_mm_shuffle_ps (yHi, yHi, _MM_SHUFFLE (2, 2, 0, 0)),
                                       _mm_xor_ps (_mm_shuffle_ps (yHi, yHi, _MM_SHUFFLE (3, 3, 1, 1)), negOdd));
        const __m128 bLo = _mm_add_ps (_mm_shuffle_ps (aLo, aLo, _MM_SHUFFLE (1, 0, 1, 0)),
                                       _mm_xor_ps (_mm_shuffle_ps (aLo, aLo, _MM_SHUFFLE (3, 2, 3, 2)), negUpper));
        const __m128 bHi = _mm_add_ps (_mm_shuffle_ps (aHi, aHi, _MM_SHUFFLE (1, 0, 1, 0)),
                                       _mm_xor_ps (_mm_shuffle_ps (aHi, aHi, _MM_SHUFFLE (3, 2, 3, 2)), negUpper));
        const __m128 g = _mm_set1_ps (0.35355338f * (0.74f + 0.215f * sendLevel[k]));
        const __m128 hLo = _mm_mul_ps (_mm_add_ps (bLo, bHi), g);
        const __m128 hHi = _mm_mul_ps (_mm_sub_ps (bLo, bHi), g);

        const __m128 d = _mm_setr_ps (dl[k], dr[k], dl[k], dr[k]);
        const __m128 xLo = _mm_min_ps (_mm_max_ps (_mm_add_ps (hLo, _mm_xor_ps (d, injectSignLo)), minusThree), three);
        const __m128 xHi = _mm_min_ps (_mm_max_ps (_mm_add_ps (hHi, _mm_xor_ps (d, injectSignHi)), minusThree), three);
        const __m128 x2Lo = _mm_mul_ps (xLo, xLo), x2Hi = _mm_mul_ps (xHi, xHi);
        _mm_storeu_ps (writtenOut + k * writtenStride,
                       _mm_div_ps (_mm_mul_ps (xLo, _mm_add_ps (x2Lo, twentySeven)), _mm_add_ps (_mm_mul_ps (nine, x2Lo), twentySeven)));
        _mm_storeu_ps (writtenOut + k * writtenStride + 4,
                       _mm_div_ps (_mm_mul_ps (xHi, _mm_add_ps (x2Hi, twentySeven)), _mm_add_ps (_mm_mul_ps (nine, x2Hi), twentySeven)));

        float t[numLines];
        _mm_storeu_ps (t, yLo);
        _mm_storeu_ps (t + 4, yHi);
        outL[k] = 0.65f * (t[0] + t[2] - t[4] + t[6]);
        outR[k] = 0.65f * (t[1] + t[3] - t[5] + t[7]);
    }

    _mm_storeu_ps (dampState.data(), dampLo);
    _mm_storeu_ps (dampState.data() + 4, dampHi);
    _mm_storeu_ps (dcIn.data(), inLo);
    _mm_storeu_ps (dcIn.data() + 4, inHi);
    _mm_storeu_ps (dcOut.data(), outLo);
    _mm_storeu_ps (dcOut.data() + 4, outHi);
}
#endif

float SharedReverb::processSample (float inL, float inR, float sendLevel, float& outL, float& outR) noexcept
{
    if (silent && inL == 0.0f && inR == 0.0f)
    {
        skipSilentSample();
        outL = outR = 0.0f;
        return 0.0f;
    }
    silent = false;

    const float dl = diffusers[1].allPass (diffusers[0].allPass (inL, allPassGain), allPassGain);
    const float dr = diffusers[3].allPass (diffusers[2].allPass (inR, allPassGain), allPassGain);

    advanceModulation();
    const double s = sin2Pi (modPhase), c = cos2Pi (modPhase);

    // Taps first (scalar reads), then the filters and the injection as plain loops over eight
    // lanes so the compiler can vectorise them.
    float t[numLines];
    for (int j = 0; j < numLines; ++j)
    {
        const double mod = s * offsetCos[j] + c * offsetSin[j];
        t[j] = lines[(size_t) j].readBehind ((double) baseLength[(size_t) j] + modDepth * mod);
    }

    float energy = 0.0f;
    filterAndMix (t, dl, dr, sendLevel, written.data());
    for (int j = 0; j < numLines; ++j)
    {
        energy += std::abs (written[(size_t) j]);
        auto& line = lines[(size_t) j];
        line.write (written[(size_t) j]);
        line.advance();
    }

    outL = 0.65f * (t[0] + t[2] - t[4] + t[6]);
    outR = 0.65f * (t[1] + t[3] - t[5] + t[7]);
    return energy;
}

void SharedReverb::filterAndMix (float* t, float dl, float dr, float sendLevel, float* writtenOut) noexcept
{
    const float oneMinusDamp = 1.0f - dampCoeff;
    for (int j = 0; j < numLines; ++j)
    {
        const float lp = dampState[(size_t) j] + (t[j] - dampState[(size_t) j]) * oneMinusDamp;
        const float y = dcOut[(size_t) j] * dcR + (lp - dcIn[(size_t) j]);
        dampState[(size_t) j] = lp;
        dcIn[(size_t) j] = lp;
        dcOut[(size_t) j] = y;
        t[j] = y;
    }

    // Unnormalised Walsh-Hadamard transform in natural order.
    const float a0 = t[0] + t[1], a1 = t[0] - t[1], a2 = t[2] + t[3], a3 = t[2] - t[3];
    const float a4 = t[4] + t[5], a5 = t[4] - t[5], a6 = t[6] + t[7], a7 = t[6] - t[7];
    const float b0 = a0 + a2, b1 = a1 + a3, b2 = a0 - a2, b3 = a1 - a3;
    const float b4 = a4 + a6, b5 = a5 + a7, b6 = a4 - a6, b7 = a5 - a7;
    const float g = 0.35355338f * (0.74f + 0.215f * sendLevel);
    const float h[numLines] = { (b0 + b4) * g, (b1 + b5) * g, (b2 + b6) * g, (b3 + b7) * g,
                                (b0 - b4) * g, (b1 - b5) * g, (b2 - b6) * g, (b3 - b7) * g };
    const float inject[numLines] = { dl, dr, dl, -dr, -dl, dr, -dl, -dr };

    for (int j = 0; j < numLines; ++j)
    {
        // softClip without branches: clamping to +-3 first gives exactly +-1 there.
        const float x = std::min (3.0f, std::max (-3.0f, h[j] + inject[j]));
        const float x2 = x * x;
        writtenOut[j] = x * (x2 + 27.0f) / (9.0f * x2 + 27.0f);
    }
}
} // namespace velun
