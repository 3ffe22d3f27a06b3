#include "engine/fx/SharedReverb.h"

#include "engine/DspHelpers.h"
#include "engine/fx/FxFastTrig.h"

#include <algorithm>

#include "engine/Float4.h"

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
    // Diffusers first, one whole run per all-pass (each run is shorter than the all-pass). They
    // are short: after a clear, their whole-run path serves at once.
    for (auto& d : diffusers)
        d.zeroUnwritten();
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
    filterAndMixRun (taps, dl, dr, sendLevel, outL, outR, writtenOut, writtenStride, lineWritten, n);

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
    // Two samples at a time, bit for bit sin2Pi and cos2Pi: the phase stays in [0, 1) (it starts
    // at 0 and advancePhase wraps it), so the cosine's phase + 0.25 needs no floor either.
    using D = Double2;
    const D depth = D::broadcast (modDepth), diag = D::broadcast (diagonal), quarter = D::broadcast (0.25);
    double phase = modPhase;
    for (; k + 2 <= n; k += 2)
    {
        advancePhase (phase, modPhaseStep); // as advanceModulation
        const double first = phase;
        advancePhase (phase, modPhaseStep);
        const D phases = D::lanes (first, phase);
        const D s = sin2PiPairInRange (phases);
        const D c = sin2PiPairInRange (phases + quarter);
        const D sk = s * diag, ck = c * diag;
        (depth * s).store (offsets[0] + k);
        (depth * (sk + ck)).store (offsets[1] + k);
        (depth * c).store (offsets[2] + k);
        (depth * (ck - sk)).store (offsets[3] + k);
    }
    modPhase = phase;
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
    // After a clear each line refills from its write position: its taps, one line length back
    // less a little, read nothing but unwritten slots until about `base` samples were written,
    // and nothing but written ones after that. Both ends need no checked reads. Sample k's tap
    // lies delay - k behind the write position (the run reads before it writes), and the delay
    // stays within modDepth of base; 2 more covers the interpolation's two slots and the
    // modulation's rounding.
    const int written = line.writtenBehind();
    const double reach = (double) modDepth + 2.0;
    if (base - reach - (double) n > (double) written)
    {
        std::fill_n (out, n, 0.0f); // what readAt gives between two unwritten slots
        return;
    }
    const bool tapsWritten = base + reach <= (double) written;
    int k = 0;
    if (tapsWritten)
    {
        // Four taps at a time. The delay moves by far less than a sample per sample, so the four
        // almost always lie in four neighbouring slots: then both ends of their interpolations
        // are two overlapping loads. Anything else takes readAtPosition tap by tap.
        using D = Double2;
        using F = Float4;
        const float* data = line.data();
        const D lengthV = D::broadcast ((double) len), zero = D::zero(), four = D::broadcast (4.0);
        const D baseV = D::broadcast (base), flip = opposite ? D::broadcast (-0.0) : zero;
        const Int4 ramp = Int4::lanes (0, 1, 2, 3);
        // Samples at..at+3 with their write positions (whole numbers: exact in doubles) in pLo, pHi.
        const auto fourTaps = [&] (int at, D pLo, D pHi) {
            // base + (-offset) is base - offset; flipping the sign bit is the exact negation.
            const D qLo = pLo - (baseV + bitXor (D::load (offset + at), flip));
            const D qHi = pHi - (baseV + bitXor (D::load (offset + at + 2), flip));

            // readAt's fold, whole part and fraction.
            const D foldLo = qLo + bitAnd (lessThan (qLo, zero), lengthV);
            const D foldHi = qHi + bitAnd (lessThan (qHi, zero), lengthV);
            const Int4 wholeLo = foldLo.truncateToInts(), wholeHi = foldHi.truncateToInts();
            const Int4 whole = Int4::lowHalves (wholeLo, wholeHi);
            const int i = whole.lane<0>();
            // Slots i..i+3 with i at least 1 (a position in (-1, 0) truncates to 0 as well) and
            // i + 3 not the last slot (whose next is slot 0); out-of-range and NaN positions
            // truncate to INT_MIN and fail too.
            if ((unsigned) (i - 1) < (unsigned) (len - 5)
                && signBits (equalLanes (whole, Int4::broadcast (i) + ramp)) == 0xf)
            {
                const F frac = narrowPairs (foldLo - D::fromLowInts (wholeLo), foldHi - D::fromLowInts (wholeHi));
                fxdelay::lerp4 (F::load (data + i), F::load (data + i + 1), frac).store (out + at);
                return;
            }
            double q[4];
            qLo.store (q);
            qHi.store (q + 2);
            for (int m = 0; m < 4; ++m)
                out[at + m] = line.readAtPosition (q[m]);
        };

        // The write position wraps at most once in a run: four at a time on either side of the
        // wrap, one by one for the samples before it that do not fill a four.
        const int wrapAt = len - writePos;
        const auto stretch = [&] (int end, int firstPos) {
            D pLo = D::broadcast ((double) firstPos) + D::lanes (0.0, 1.0);
            D pHi = D::broadcast ((double) firstPos) + D::lanes (2.0, 3.0);
            for (; k + 4 <= end; k += 4)
            {
                fourTaps (k, pLo, pHi);
                pLo = pLo + four;
                pHi = pHi + four;
            }
        };
        stretch (std::min (n, wrapAt), writePos);
        if (wrapAt < n)
        {
            for (; k < wrapAt; ++k)
                out[k] = line.readAtPosition ((double) (writePos + k) - (opposite ? base - offset[k] : base + offset[k]));
            stretch (n, writePos + k - len);
        }
    }
    for (; k < n; ++k)
    {
        const int p = writePos + k < len ? writePos + k : writePos + k - len;
        out[k] = line.readAtPosition ((double) p - (opposite ? base - offset[k] : base + offset[k]));
    }
}

void SharedReverb::filterAndMixRun (const float* taps, const float* dl, const float* dr, const float* sendLevel,
                                    float* outL, float* outR, float* writtenOut, int writtenStride,
                                    float* lineWritten, int n) noexcept
{
    // filterAndMix four samples at a time, every lane with the same operations in the same order.
    // The dampers and DC blockers run sample after sample with the eight lines in two registers;
    // the matrix, the injection and the soft clip then take one register per line holding the
    // four samples, which needs no shuffles (x - y stays x - y, where the scalar form adds -y).
    using F = Float4;
    const F oneMinusDamp = F::broadcast (1.0f - dampCoeff);
    const F pole = F::broadcast (dcR);
    F dampLo = F::load (dampState.data()), dampHi = F::load (dampState.data() + 4);
    F inLo = F::load (dcIn.data()), inHi = F::load (dcIn.data() + 4);
    F outLo = F::load (dcOut.data()), outHi = F::load (dcOut.data() + 4);

    const auto softClip = [] (F v) {
        // Without branches: clamping to +-3 first gives exactly +-1 there (a NaN gives -1, as
        // in filterAndMix).
        const F x = min (max (v, F::broadcast (-3.0f)), F::broadcast (3.0f));
        const F x2 = x * x;
        return (x * (x2 + F::broadcast (27.0f))) / (F::broadcast (9.0f) * x2 + F::broadcast (27.0f));
    };

    // Samples 0..count-1 of four: line j's taps at t + j * tStride, the values to write to
    // lw + j * lwStride and (sample after sample) to wo, the outputs to oL and oR.
    const auto fourSamples = [&] (const float* t, int tStride, const float* dl4, const float* dr4, const float* send4,
                                  int count, float* lw, int lwStride, float* wo, float* oL, float* oR) {
        F lo[4], hi[4];
        for (int j = 0; j < 4; ++j)
        {
            lo[j] = F::load (t + j * tStride);
            hi[j] = F::load (t + (j + 4) * tStride);
        }
        transpose4 (lo[0], lo[1], lo[2], lo[3]);
        transpose4 (hi[0], hi[1], hi[2], hi[3]);
        for (int m = 0; m < count; ++m)
        {
            const F lpLo = dampLo + (lo[m] - dampLo) * oneMinusDamp;
            const F lpHi = dampHi + (hi[m] - dampHi) * oneMinusDamp;
            outLo = outLo * pole + (lpLo - inLo);
            outHi = outHi * pole + (lpHi - inHi);
            dampLo = inLo = lpLo;
            dampHi = inHi = lpHi;
            lo[m] = outLo;
            hi[m] = outHi;
        }
        transpose4 (lo[0], lo[1], lo[2], lo[3]);
        transpose4 (hi[0], hi[1], hi[2], hi[3]);

        // Unnormalised Walsh-Hadamard transform in natural order, then the gain.
        const F a0 = lo[0] + lo[1], a1 = lo[0] - lo[1];
        const F a2 = lo[2] + lo[3], a3 = lo[2] - lo[3];
        const F a4 = hi[0] + hi[1], a5 = hi[0] - hi[1];
        const F a6 = hi[2] + hi[3], a7 = hi[2] - hi[3];
        const F b0 = a0 + a2, b1 = a1 + a3, b2 = a0 - a2, b3 = a1 - a3;
        const F b4 = a4 + a6, b5 = a5 + a7, b6 = a4 - a6, b7 = a5 - a7;
        const F g = F::broadcast (0.35355338f) * (F::broadcast (0.74f) + F::broadcast (0.215f) * F::load (send4));
        const F l = F::load (dl4), r = F::load (dr4);
        // The injection { dl, dr, dl, -dr, -dl, dr, -dl, -dr }: h + (-d) is h - d.
        F w[numLines] = {
            softClip ((b0 + b4) * g + l),
            softClip ((b1 + b5) * g + r),
            softClip ((b2 + b6) * g + l),
            softClip ((b3 + b7) * g - r),
            softClip ((b0 - b4) * g - l),
            softClip ((b1 - b5) * g + r),
            softClip ((b2 - b6) * g - l),
            softClip ((b3 - b7) * g - r),
        };
        for (int j = 0; j < numLines; ++j)
            w[j].store (lw + j * lwStride);

        // ((t0 + t2) - t4) + t6 and ((t1 + t3) - t5) + t7 of the filtered taps.
        const F gain = F::broadcast (0.65f);
        (gain * (lo[0] + lo[2] - hi[0] + hi[2])).store (oL);
        (gain * (lo[1] + lo[3] - hi[1] + hi[3])).store (oR);

        transpose4 (w[0], w[1], w[2], w[3]);
        transpose4 (w[4], w[5], w[6], w[7]);
        for (int m = 0; m < count; ++m)
        {
            w[m].store (wo + m * writtenStride);
            w[m + 4].store (wo + m * writtenStride + 4);
        }
    };

    int k = 0;
    for (; k + 4 <= n; k += 4)
        fourSamples (taps + k, maxRun, dl + k, dr + k, sendLevel + k, 4, lineWritten + k, maxRun,
                     writtenOut + k * writtenStride, outL + k, outR + k);
    if (k < n)
    {
        // The run's last one to three samples, padded with zeros that go nowhere.
        const int count = n - k;
        float t[numLines * 4] = {}, d[3][4] = {}, lw[numLines * 4], o[2][4];
        for (int m = 0; m < count; ++m)
        {
            for (int j = 0; j < numLines; ++j)
                t[j * 4 + m] = taps[j * maxRun + k + m];
            d[0][m] = dl[k + m];
            d[1][m] = dr[k + m];
            d[2][m] = sendLevel[k + m];
        }
        fourSamples (t, 4, d[0], d[1], d[2], count, lw, 4, writtenOut + k * writtenStride, o[0], o[1]);
        for (int m = 0; m < count; ++m)
        {
            for (int j = 0; j < numLines; ++j)
                lineWritten[j * maxRun + k + m] = lw[j * 4 + m];
            outL[k + m] = o[0][m];
            outR[k + m] = o[1][m];
        }
    }

    dampLo.store (dampState.data());
    dampHi.store (dampState.data() + 4);
    inLo.store (dcIn.data());
    inHi.store (dcIn.data() + 4);
    outLo.store (dcOut.data());
    outHi.store (dcOut.data() + 4);
}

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
