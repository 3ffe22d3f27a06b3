#include "engine/fx/HaloShimmer.h"
#include "engine/fx/FxPhase.h"

#include "engine/DspHelpers.h"
#include "engine/fx/FxFastTrig.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

namespace velun
{
namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double damping = 0.048;
constexpr float bandGain = 0.048f; // the band-pass peaks at 1/damping: unity at resonance
constexpr float weightsL[HaloShimmer::numNotes] = { 1.05f, 0.62f, 0.88f, 0.72f };
constexpr float weightsR[HaloShimmer::numNotes] = { 0.95f, 0.72f, 0.8f, 0.82f };
constexpr double glidePerReference = 0.22;             // fraction of the way to the chord...
constexpr double glideReferenceSeconds = 512.0 / 48000.0; // ...per this much time



/** The crossfade window of a tap pair, from the cosine of its phase. */
inline float window (double cosine) noexcept { return (float) (0.5 - 0.5 * cosine); }

#if defined(__SSE2__)
/** A sample's six tap reads from a pair whose every slot is written, the folds two at a time and
    the interpolations four at a time: out[0..1] the right line at delays[0..1], out[2..3] the left
    line at delays[2..3], out[4..7] left, right at delays[4], then left, right at delays[5].
    Bit for bit readRight, readLeft and readBoth; false when a position needs their general fold. */
bool readTapsFull (const StereoDelayPair& pair, const double* delays, float* out) noexcept
{
    const int len = pair.length();
    const __m128d writePos = _mm_set1_pd ((double) pair.getWritePos());
    fxdelay::FoldedPair f[3];
    for (int j = 0; j < 3; ++j)
        if (! fxdelay::foldPair (_mm_sub_pd (writePos, _mm_loadu_pd (delays + 2 * j)), len, f[j]))
            return false;
    const float* L = pair.leftData();
    const float* R = pair.rightData();
    const __m128 a = _mm_setr_ps (R[f[0].i0[0]], R[f[0].i0[1]], L[f[1].i0[0]], L[f[1].i0[1]]);
    const __m128 b = _mm_setr_ps (R[f[0].i1[0]], R[f[0].i1[1]], L[f[1].i1[0]], L[f[1].i1[1]]);
    _mm_storeu_ps (out, fxdelay::lerp4 (a, b, _mm_movelh_ps (f[0].frac, f[1].frac)));
    const __m128 a3 = _mm_setr_ps (L[f[2].i0[0]], R[f[2].i0[0]], L[f[2].i0[1]], R[f[2].i0[1]]);
    const __m128 b3 = _mm_setr_ps (L[f[2].i1[0]], R[f[2].i1[0]], L[f[2].i1[1]], R[f[2].i1[1]]);
    _mm_storeu_ps (out + 4, fxdelay::lerp4 (a3, b3, _mm_unpacklo_ps (f[2].frac, f[2].frac)));
    return true;
}
#endif
} // namespace

void HaloShimmer::reset() noexcept
{
    rotating = false;
    phaseL = 0.0;
    phaseR = 0.27;
    phase3 = 0.13;
    chordHz.fill (0.0f);
    bankS1.fill (0.0f);
    bankS2.fill (0.0f);
}

std::array<float, HaloShimmer::numNotes> HaloShimmer::targetChord (int key, bool minor, float tuningHz) noexcept
{
    const double tuning = std::isfinite (tuningHz) && tuningHz > 0.0f ? (double) tuningHz : 440.0;
    const int root = key < 0 ? -9 : std::min (key, 11) - 9; // semitones from A
    const int notes[numNotes] = { root, root + 4 - (minor ? 1 : 0), root + 7, root + 12 };
    std::array<float, numNotes> hz {};
    for (int n = 0; n < numNotes; ++n)
        hz[(size_t) n] = (float) (tuning * std::pow (2.0, notes[n] / 12.0));
    return hz;
}

void HaloShimmer::beginBlock (const FxBlockContext& ctx, bool active) noexcept
{
    if (! active)
    {
        coefficients.fill (FxSvfCoefficients {});
        bankA1.fill (0.0f);
        bankA2.fill (0.0f);
        bankA3.fill (0.0f);
        return;
    }

    const double sampleRate = ctx.sampleRate;
    const auto target = targetChord (ctx.key, ctx.minor, ctx.tuningHz);
    // The glide covers 0.22 of the way per 512 samples at 48 kHz, scaled by the block's length
    // so that its speed in seconds does not depend on the host's block size.
    const double blockSeconds = (double) std::max (0, ctx.numSamples) / sampleRate;
    const float glide = (float) (1.0 - std::pow (1.0 - glidePerReference, blockSeconds / glideReferenceSeconds));
    for (int n = 0; n < numNotes; ++n)
    {
        float& F = chordHz[(size_t) n];
        F = F < 20.0f ? target[(size_t) n] : F + (target[(size_t) n] - F) * glide;

        const double cap = 0.43 * sampleRate;
        const double detune[2] = { 0.9977, 1.0023 };
        for (int c = 0; c < 2; ++c)
        {
            const double f = std::min (cap, (double) F * detune[c]);
            coefficients[(size_t) (c * numNotes + n)] = FxSvfCoefficients::fromCorner (f, sampleRate, damping);
        }
    }
    for (size_t i = 0; i < coefficients.size(); ++i)
    {
        bankA1[i] = coefficients[i].a1;
        bankA2[i] = coefficients[i].a2;
        bankA3[i] = coefficients[i].a3;
    }
}

void HaloShimmer::updateSteps (const StereoDelayPair& pair) noexcept
{
    if (pair.length() != stepLength) // divide once per line size, not per sample
    {
        const double W = (double) (pair.length() - 12);
        stepLength = pair.length();
        stepL = 1.0 / W;
        stepR = 1.0017 / W;
        step3 = 1.9977 / W;
    }
}

void HaloShimmer::startRotors (const StereoDelayPair& pair) noexcept
{
    updateSteps (pair);
    rotorL.start (phaseL, stepL);
    rotorR.start (phaseR, stepR);
    rotor3.start (phase3, step3);
    rotating = true;
}

void HaloShimmer::processSample (const StereoDelayPair& pair, float& xL, float& xR, float amount,
                                 float& haloL, float& haloR) noexcept
{
    const double W = (double) (pair.length() - 12);
    updateSteps (pair);
    advancePhase (phaseL, stepL);
    advancePhase (phaseR, stepR);
    advancePhase (phase3, step3);
    double cosL, cosR, cos3;
    if (rotating)
    {
        rotorL.next();
        rotorR.next();
        rotor3.next();
        cosL = rotorL.c;
        cosR = rotorR.c;
        cos3 = rotor3.c;
    }
    else
    {
        cosL = cos2Pi (phaseL);
        cosR = cos2Pi (phaseR);
        cos3 = cos2Pi (phase3);
    }

    // A tap whose delay shrinks as its phase grows reads faster than real time: one octave up.
    auto tap = [W] (double p) { return (1.0 - p) * W + 4.0; };

    const double delays[6] = { tap (phaseR), tap (shiftedPhase (phaseL)), tap (phaseL), tap (shiftedPhase (phaseR)),
                               tap (phase3), tap (shiftedPhase (phase3)) };
    float taps[8];
    bool read = false;
#if defined(__SSE2__)
    read = pair.isFull() && readTapsFull (pair, delays, taps);
#endif
    if (! read)
    {
        taps[0] = pair.readRight (delays[0]);
        taps[1] = pair.readRight (delays[1]);
        taps[2] = pair.readLeft (delays[2]);
        taps[3] = pair.readLeft (delays[3]);
        pair.readBoth (delays[4], taps[4], taps[5]);
        pair.readBoth (delays[5], taps[6], taps[7]);
    }

    const float wR = window (cosR);
    const float octR = wR * taps[0] + (1.0f - wR) * taps[1];
    const float wL = window (cosL);
    const float octL = wL * taps[2] + (1.0f - wL) * taps[3];

    const float w3 = window (cos3);
    const float aL = taps[4], aR = taps[5], bL = taps[6], bR = taps[7];
    const float thirdL = w3 * aL + (1.0f - w3) * bL;
    const float thirdR = w3 * aR + (1.0f - w3) * bR;

    const float uL = softClip (2.4f * (0.65f * xL + 0.95f * octL + 0.25f * thirdR));
    const float uR = softClip (2.4f * (0.65f * xR + 0.95f * octR + 0.25f * thirdL));

    // FxSvfState::step on every lane; the weighted bands are summed in chord order.
    float weightedL[numNotes], weightedR[numNotes];
#if defined(__SSE2__)
    {
        const __m128 two = _mm_set1_ps (2.0f);
        const __m128 x[2] = { _mm_set1_ps (uL), _mm_set1_ps (uR) };
        float* weighted[2] = { weightedL, weightedR };
        const float* weights[2] = { weightsL, weightsR };
        for (int c = 0; c < 2; ++c)
        {
            const int o = c * numNotes;
            const __m128 s1 = _mm_load_ps (bankS1.data() + o), s2 = _mm_load_ps (bankS2.data() + o);
            const __m128 a2 = _mm_load_ps (bankA2.data() + o);
            const __m128 t = _mm_sub_ps (x[c], s2);
            const __m128 band = _mm_add_ps (_mm_mul_ps (_mm_load_ps (bankA1.data() + o), s1), _mm_mul_ps (a2, t));
            const __m128 low = _mm_add_ps (_mm_add_ps (s2, _mm_mul_ps (a2, s1)), _mm_mul_ps (_mm_load_ps (bankA3.data() + o), t));
            _mm_store_ps (bankS1.data() + o, _mm_sub_ps (_mm_mul_ps (two, band), s1));
            _mm_store_ps (bankS2.data() + o, _mm_sub_ps (_mm_mul_ps (two, low), s2));
            _mm_storeu_ps (weighted[c], _mm_mul_ps (_mm_loadu_ps (weights[c]), band));
        }
    }
#else
    for (int c = 0; c < 2; ++c)
    {
        for (int n = 0; n < numNotes; ++n)
        {
            const size_t i = (size_t) (c * numNotes + n);
            const float s1 = bankS1[i], s2 = bankS2[i], t = (c == 0 ? uL : uR) - s2;
            const float band = bankA1[i] * s1 + bankA2[i] * t;
            const float low = s2 + bankA2[i] * s1 + bankA3[i] * t;
            bankS1[i] = 2.0f * band - s1;
            bankS2[i] = 2.0f * low - s2;
            (c == 0 ? weightedL : weightedR)[n] = (c == 0 ? weightsL : weightsR)[n] * band;
        }
    }
#endif
    float sumL = 0.0f, sumR = 0.0f;
    for (int n = 0; n < numNotes; ++n)
    {
        sumL += weightedL[n];
        sumR += weightedR[n];
    }
    haloL = 1.15f * bandGain * sumL + 0.28f * octL;
    haloR = 1.15f * bandGain * sumR + 0.28f * octR;

    xL = xL * (1.0f - 0.65f * amount) + 0.58f * amount * haloL;
    xR = xR * (1.0f - 0.65f * amount) + 0.58f * amount * haloR;
}
} // namespace velun
