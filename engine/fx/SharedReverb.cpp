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

    double offsets[4][maxRun];
    modulationRun (offsets, n);

    // Every tap of the run, line after line (the run's writes lie closer than any tap).
    float taps[numLines * maxRun];
    for (int j = 0; j < numLines; ++j)
        readTaps (j, offsets[j % 4], taps + j * maxRun, n);

    float lineWritten[numLines * maxRun];
#if defined(__SSE2__)
    filterAndMixRun (taps, dl, dr, sendLevel, outL, outR, writtenOut, writtenStride, lineWritten, n);
#else
    for (int k = 0; k < n; ++k)
    {
        float t[numLines];
        for (int j = 0; j < numLines; ++j)
            t[j] = taps[j * maxRun + k];
        float* w = writtenOut + k * writtenStride;
        filterAndMix (t, dl[k], dr[k], sendLevel[k], w);
        for (int j = 0; j < numLines; ++j)
            lineWritten[j * maxRun + k] = w[j];
        outL[k] = 0.65f * (t[0] + t[2] - t[4] + t[6]);
        outR[k] = 0.65f * (t[1] + t[3] - t[5] + t[7]);
    }
#endif

    for (int j = 0; j < numLines; ++j)
    {
        auto& line = lines[(size_t) j];
        line.writeContiguousRun (lineWritten + j * maxRun, n);
        // The next run's taps and writes.
        line.prefetchBehind ((int) ((double) baseLength[(size_t) j] + modDepth) + 1, n + (int) (2.0 * modDepth) + 2);
        line.prefetchBehind (line.length(), n);
    }
    for (auto& d : diffusers)
        d.prefetchBehind (d.length() - n, n);
    std::copy (writtenOut + (n - 1) * writtenStride, writtenOut + (n - 1) * writtenStride + numLines, written.begin());
}

void SharedReverb::modulationRun (double (*offsets)[maxRun], int n) noexcept
{
    // Line j's delay is base + modDepth * (s offsetCos[j] + c offsetSin[j]), s and c the sine and
    // cosine of the modulation phase. Its products by 1 are exact, those by 0 leave a zero the sum
    // drops (up to its sign, which the base then absorbs), and those by -1 and -0.7071 are exact
    // sign flips of those by 1 and 0.7071: so four offsets give every line's delay bit for bit,
    // modDepth times s, s k + c k, c and c k - s k (k = 0.7071), added for lines 0-3 and
    // subtracted for lines 4-7.
    constexpr double diagonal = 0.70710678118654752;
    int k = 0;
#if defined(__SSE2__)
    // Two samples at a time, sine and cosine by sin2PiPair (bit for bit sin2Pi and cos2Pi).
    const __m128d depth = _mm_set1_pd (modDepth), diag = _mm_set1_pd (diagonal), quarter = _mm_set1_pd (0.25);
    for (; k + 2 <= n; k += 2)
    {
        advanceModulation();
        const double first = modPhase;
        advanceModulation();
        const __m128d phase = _mm_setr_pd (first, modPhase);
        const __m128d s = sin2PiPair (phase);
        const __m128d c = sin2PiPair (_mm_add_pd (phase, quarter));
        const __m128d sk = _mm_mul_pd (s, diag), ck = _mm_mul_pd (c, diag);
        _mm_storeu_pd (offsets[0] + k, _mm_mul_pd (depth, s));
        _mm_storeu_pd (offsets[1] + k, _mm_mul_pd (depth, _mm_add_pd (sk, ck)));
        _mm_storeu_pd (offsets[2] + k, _mm_mul_pd (depth, c));
        _mm_storeu_pd (offsets[3] + k, _mm_mul_pd (depth, _mm_sub_pd (ck, sk)));
    }
#endif
    for (; k < n; ++k)
    {
        advanceModulation();
        const double s = sin2Pi (modPhase), c = cos2Pi (modPhase);
        offsets[0][k] = modDepth * s;
        offsets[1][k] = modDepth * (s * diagonal + c * diagonal);
        offsets[2][k] = modDepth * c;
        offsets[3][k] = modDepth * (c * diagonal - s * diagonal);
    }
}

void SharedReverb::readTaps (int j, const double* offset, float* out, int n) const noexcept
{
    // out[k] = line j's tap at sample k of the run, as readBehind gives it then.
    const auto& line = lines[(size_t) j];
    const int len = line.length();
    const double base = (double) baseLength[(size_t) j];
    const bool opposite = j >= numLines / 2; // sin (x + pi) = -sin x
    const int writePos = line.getWritePos();
    int k = 0;
#if defined(__SSE2__)
    if (line.isFull())
    {
        // Four taps at a time. The delay moves by far less than a sample per sample, so the four
        // almost always lie in four neighbouring slots: then both ends of their interpolations
        // are two overlapping loads. Anything else takes readAtPosition tap by tap.
        const float* data = line.data();
        const __m128d lengthV = _mm_set1_pd ((double) len), zero = _mm_setzero_pd(), four = _mm_set1_pd (4.0);
        const __m128d baseV = _mm_set1_pd (base), flip = opposite ? _mm_set1_pd (-0.0) : zero;
        const __m128i ramp = _mm_setr_epi32 (0, 1, 2, 3);
        // Write positions of the four samples (whole numbers: exact in doubles), wrapped as used.
        __m128d pLo = _mm_add_pd (_mm_set1_pd ((double) writePos), _mm_setr_pd (0.0, 1.0));
        __m128d pHi = _mm_add_pd (_mm_set1_pd ((double) writePos), _mm_setr_pd (2.0, 3.0));
        for (; k + 4 <= n; k += 4)
        {
            pLo = _mm_sub_pd (pLo, _mm_and_pd (_mm_cmpge_pd (pLo, lengthV), lengthV));
            pHi = _mm_sub_pd (pHi, _mm_and_pd (_mm_cmpge_pd (pHi, lengthV), lengthV));
            // base + (-offset) is base - offset; flipping the sign bit is the exact negation.
            const __m128d qLo = _mm_sub_pd (pLo, _mm_add_pd (baseV, _mm_xor_pd (_mm_loadu_pd (offset + k), flip)));
            const __m128d qHi = _mm_sub_pd (pHi, _mm_add_pd (baseV, _mm_xor_pd (_mm_loadu_pd (offset + k + 2), flip)));
            pLo = _mm_add_pd (pLo, four);
            pHi = _mm_add_pd (pHi, four);

            // readAt's fold, whole part and fraction.
            const __m128d foldLo = _mm_add_pd (qLo, _mm_and_pd (_mm_cmplt_pd (qLo, zero), lengthV));
            const __m128d foldHi = _mm_add_pd (qHi, _mm_and_pd (_mm_cmplt_pd (qHi, zero), lengthV));
            const __m128i wholeLo = _mm_cvttpd_epi32 (foldLo), wholeHi = _mm_cvttpd_epi32 (foldHi);
            const __m128i whole = _mm_unpacklo_epi64 (wholeLo, wholeHi);
            const int i = _mm_cvtsi128_si32 (whole);
            // Slots i..i+3 with i at least 1 (a position in (-1, 0) truncates to 0 as well) and
            // i + 3 not the last slot (whose next is slot 0); out-of-range and NaN positions
            // truncate to INT_MIN and fail too.
            if ((unsigned) (i - 1) < (unsigned) (len - 5)
                && _mm_movemask_epi8 (_mm_cmpeq_epi32 (whole, _mm_add_epi32 (_mm_set1_epi32 (i), ramp))) == 0xffff)
            {
                const __m128 frac = _mm_movelh_ps (_mm_cvtpd_ps (_mm_sub_pd (foldLo, _mm_cvtepi32_pd (wholeLo))),
                                                   _mm_cvtpd_ps (_mm_sub_pd (foldHi, _mm_cvtepi32_pd (wholeHi))));
                _mm_storeu_ps (out + k, fxdelay::lerp4 (_mm_loadu_ps (data + i), _mm_loadu_ps (data + i + 1), frac));
            }
            else
            {
                double q[4];
                _mm_storeu_pd (q, qLo);
                _mm_storeu_pd (q + 2, qHi);
                for (int m = 0; m < 4; ++m)
                    out[k + m] = line.readAtPosition (q[m]);
            }
        }
    }
#endif
    for (; k < n; ++k)
    {
        const int p = writePos + k < len ? writePos + k : writePos + k - len;
        out[k] = line.readAtPosition ((double) p - (opposite ? base - offset[k] : base + offset[k]));
    }
}

#if defined(__SSE2__)
void SharedReverb::filterAndMixRun (const float* taps, const float* dl, const float* dr, const float* sendLevel,
                                    float* outL, float* outR, float* writtenOut, int writtenStride,
                                    float* lineWritten, int n) noexcept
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
    const __m128 outGain = _mm_set1_ps (0.65f);

    // Sample k: taps tLo (lines 0-3) and tHi (4-7) in; the eight values to write in wLo and wHi
    // (and to writtenOut); the output sums before their gain, ((t0 + t2) - t4) + t6 and
    // ((t1 + t3) - t5) + t7 of the filtered taps, in lanes 0 and 1 of the result.
    const auto step = [&] (__m128 tLo, __m128 tHi, int k, __m128& wLo, __m128& wHi) {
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
        wLo = _mm_div_ps (_mm_mul_ps (xLo, _mm_add_ps (x2Lo, twentySeven)), _mm_add_ps (_mm_mul_ps (nine, x2Lo), twentySeven));
        wHi = _mm_div_ps (_mm_mul_ps (xHi, _mm_add_ps (x2Hi, twentySeven)), _mm_add_ps (_mm_mul_ps (nine, x2Hi), twentySeven));
        _mm_storeu_ps (writtenOut + k * writtenStride, wLo);
        _mm_storeu_ps (writtenOut + k * writtenStride + 4, wHi);

        return _mm_add_ps (_mm_sub_ps (_mm_add_ps (yLo, _mm_movehl_ps (yLo, yLo)), yHi), _mm_movehl_ps (yHi, yHi));
    };

    int k = 0;
    for (; k + 4 <= n; k += 4)
    {
        // Four samples' taps turned from line after line into sample after sample, and their
        // written values back.
        __m128 lo[4], hi[4], sums[4];
        for (int j = 0; j < 4; ++j)
        {
            lo[j] = _mm_loadu_ps (taps + j * maxRun + k);
            hi[j] = _mm_loadu_ps (taps + (j + 4) * maxRun + k);
        }
        _MM_TRANSPOSE4_PS (lo[0], lo[1], lo[2], lo[3]);
        _MM_TRANSPOSE4_PS (hi[0], hi[1], hi[2], hi[3]);
        for (int m = 0; m < 4; ++m)
            sums[m] = step (lo[m], hi[m], k + m, lo[m], hi[m]);
        _MM_TRANSPOSE4_PS (lo[0], lo[1], lo[2], lo[3]);
        _MM_TRANSPOSE4_PS (hi[0], hi[1], hi[2], hi[3]);
        for (int j = 0; j < 4; ++j)
        {
            _mm_storeu_ps (lineWritten + j * maxRun + k, lo[j]);
            _mm_storeu_ps (lineWritten + (j + 4) * maxRun + k, hi[j]);
        }
        // (L0, L1, R0, R1) and (L2, L3, R2, R3), then the lefts and the rights.
        const __m128 first = _mm_unpacklo_ps (sums[0], sums[1]), second = _mm_unpacklo_ps (sums[2], sums[3]);
        _mm_storeu_ps (outL + k, _mm_mul_ps (outGain, _mm_movelh_ps (first, second)));
        _mm_storeu_ps (outR + k, _mm_mul_ps (outGain, _mm_movehl_ps (second, first)));
    }
    for (; k < n; ++k)
    {
        const float* t = taps + k;
        __m128 wLo, wHi;
        const __m128 sum = step (_mm_setr_ps (t[0], t[maxRun], t[2 * maxRun], t[3 * maxRun]),
                                 _mm_setr_ps (t[4 * maxRun], t[5 * maxRun], t[6 * maxRun], t[7 * maxRun]), k, wLo, wHi);
        float w[numLines], o[4];
        _mm_storeu_ps (w, wLo);
        _mm_storeu_ps (w + 4, wHi);
        for (int j = 0; j < numLines; ++j)
            lineWritten[j * maxRun + k] = w[j];
        _mm_storeu_ps (o, _mm_mul_ps (outGain, sum));
        outL[k] = o[0];
        outR[k] = o[1];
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
